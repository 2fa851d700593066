// Shared set-up of the visualisation tests: the attributes directories (the
// program's own class files, with the fixture directory searched first) and
// helpers that walk a class's attribute file.
#pragma once

#include <string>
#include <vector>

#include "TQ_Object.h"

namespace vis_test {

// Points the framework at files/TQ_Attributes and at tests/vis/data (as the
// user attributes directory), and clears the status a test may have left.
void UseAttributeDirs();

std::string DataDir();

inline std::string S(const TQ_String& s) { return s.c_str(); }

// The attribute nodes of a class's own tree (not its base classes'), in
// tree order.
struct AtrNode {
  std::string get;  // value: the get id ("" none)
  std::string set;  // "set" child ("" none)
  bool isVolatile;
  bool documented;  // English doc with its German text, and a German label
};
std::vector<AtrNode> OwnNodes(const TQ_Object& o);

}  // namespace vis_test
