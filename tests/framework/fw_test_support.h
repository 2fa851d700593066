// Shared set-up of the framework tests: the attributes directories (the
// program's own class files and the test-only fixtures) and small helpers.
#pragma once

#include <string>

#include "TQ_Object.h"

namespace fw_test {

// Points the framework at files/TQ_Attributes and at the fixture directory
// (as the user attributes directory, searched first), and clears the global
// status and switches that a test may have left.
void UseAttributeDirs();

// The fixture directory tests/framework/data.
std::string DataDir();

// Makes a class load its files again at its next construction, as in a fresh
// process (used inside forked children, whose parent may have loaded it).
void ForgetClass(const TQ_ClassStatics& cls);

inline std::string S(const TQ_String& s) { return s.c_str(); }

}  // namespace fw_test
