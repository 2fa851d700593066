// Shared set-up of the visualisation tests: the attributes directories (the
// program's own class files, with this folder's fixtures searched first) and
// the walks of a class's attribute file. Inline, as the fixture directory is
// this binary's own.
#pragma once

#include <string>

#include "TQ_Object.h"
#include "tq_framework_test_support.h"

namespace vis_test {

using tq_fw_test::AtrNode;
using tq_fw_test::OwnNodes;
using tq_fw_test::S;

// The fixture directory tests/vis/data.
inline std::string DataDir() { return TQ_TEST_DATA_DIR; }

// Points the framework at files/TQ_Attributes and at tests/vis/data (as the
// user attributes directory), and clears the status a test may have left.
inline void UseAttributeDirs() { tq_fw_test::UseAttributeDirs(TQ_TEST_DATA_DIR); }

}  // namespace vis_test
