// Implementation of the visualisation tests' shared set-up.
#include "vis_test_support.h"

namespace vis_test {

// Points the framework's static settings at the test directories and flattens an object's
// attribute tree into a list of AtrNode records, parents before their children.
std::string DataDir() { return TQ_TEST_DATA_DIR; }

void UseAttributeDirs() {
  TQ_Object::SetAttributesDirectory(TQ_String(TQ_SOURCE_DIR "/files/TQ_Attributes"));
  TQ_Object::SetUserAttributesDirectory(TQ_String(TQ_TEST_DATA_DIR));
  TQ_Object::_execStatus = "";
  TQ_Object::_reportCommands = 0;
  TQ_Object::_explainCommands = 0;
}

namespace {

void collect(const TQ_Attribute* n, bool volatileAbove, std::vector<AtrNode>& out) {
  // Volatility is inherited: a marked node makes the nodes walked below it volatile too.
  const bool isVolatile = volatileAbove || n->Component("volatile") != nullptr;
  const TQ_Attribute* set = n->Component("set");
  const TQ_String kind = n->Id(0);
  // These kinds are only left out of the list; their children are still walked. A node with an
  // empty value counts if it has a set component.
  if (!(kind == "doc") && !(kind == "german") && !(kind == "set") && !(kind == "vis") &&
      !(kind == "options") && !(kind == "volatile") && (n->value.Length() > 0 || set)) {
    const TQ_Attribute* doc = n->Component("doc");
    // A doc text alone is not enough: both the doc and the node itself need a german component.
    const bool documented =
        doc && doc->value.Length() > 0 && doc->Component("german") && n->Component("german");
    out.push_back({n->value.c_str(), set ? set->value.c_str() : "", isVolatile, documented});
  }
  for (int i = 0; i < n->children.count; i++) {
    const TQ_Attribute* c = n->children[i];
    if (c->Id(0) == "obj") continue;  // the base class's tree
    collect(c, isVolatile, out);
  }
}

}  // namespace

std::vector<AtrNode> OwnNodes(const TQ_Object& o) {
  std::vector<AtrNode> out;
  collect(o.Attributes(), false, out);
  return out;
}

}  // namespace vis_test
