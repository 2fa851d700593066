// Documentation texts of attribute nodes: the language, the cleaning of the
// file's layout marks, and the remark that each node form gets.
#include <gtest/gtest.h>

#include "TQ_Attribute.h"
#include "TQ_Object.h"
#include "fw_test_support.h"

using fw_test::S;

// Builds one attribute tree from a text literal and compares what DocText answers for the root and
// for five kinds of node, in both languages. The table names a node by its path and gives its
// English and German text. The language is a setting of the whole process, so the loop switches it
// before both calls, and the test puts back the default before it ends.
TEST(TQ_ObjectDocText, RemarksFollowTheNodeForm) {
  fw_test::UseAttributeDirs();
  const char* tree =
      "obj.Thing\n"
      "\tdoc:A  thing,   spaced\\ out.\n"
      "\t\tgerman:Ein Ding.\n"
      "\tatt.Saved:Saved\n"
      "\t\tset:SetSaved\n"
      "\t\tdoc:First line \\\n"  // a blank before the line end keeps the break
      "\t\t second line.\n"
      "\tatt.Transient:Transient\n"
      "\t\tset:Transient\n"
      "\t\tvolatile\n"
      "\tapply.Run:\n"
      "\t\tset:Run\n"
      "\tatt.ReadOnly:ReadOnly\n"
      "\topr.Group\n";
  // Trees live for the whole process, as class trees do.
  static const TQ_Attribute& root = *new TQ_Attribute(tree, nullptr, 0);
  struct Case {
    const char* node;  // "" for the root
    const char* en;
    const char* de;
  };
  // The remark follows from the entries below a node: a set id means saved, a set id with
  // "volatile" NOT saved, no set id not editable. A node without a doc entry gets the "No
  // documentation" sentence before its remark.
  const Case cases[] = {
      {"", "A thing, spaced out.", "Ein Ding."},
      {"att.Saved",
       "First line \nsecond line. \nThis attribute is saved with the object. \n(set-ID:SetSaved) "
       "\n(get-ID:Saved)",
       "First line \nsecond line. \nDieses Attribut wird mit dem Objekt gespeichert. "
       "\n(set-ID:SetSaved) \n(get-ID:Saved)"},
      {"att.Transient",
       "No documentation available. \nThis attribute is NOT saved with the object. "
       "\n(set-ID:Transient) \n(get-ID:Transient)",
       "Keine Dokumentation verfuegbar. \nDieses Attribut wird NICHT mit dem Objekt "
       "gespeichert. \n(set-ID:Transient) \n(get-ID:Transient)"},
      {"apply.Run",
       "No documentation available. \nThis is an operation on the object. \n(set-ID:Run)",
       "Keine Dokumentation verfuegbar. \nDies ist eine Operation auf dem Objekt. \n(set-ID:Run)"},
      {"att.ReadOnly",
       "No documentation available. \nThis attribute cannot be edited. \n(get-ID:ReadOnly)",
       "Keine Dokumentation verfuegbar. \nDieses Attribut kann nicht editiert werden. "
       "\n(get-ID:ReadOnly)"},
      {"opr.Group",
       "No documentation available. \n(This label comprises of a group of attributes or "
       "opertions.)",
       "Keine Dokumentation verfuegbar. \n(Dieser Titel fasst eine Gruppe von Attributen oder "
       "Operationen zusammen.)"},
  };
  for (const Case& c : cases) {
    const TQ_Attribute* node = c.node[0] ? root.Component(c.node) : &root;
    ASSERT_NE(node, nullptr) << c.node;
    TQ_Object::SetLanguage("default");
    EXPECT_EQ(S(TQ_Object::DocText(node)), c.en) << c.node;
    TQ_Object::SetLanguage("german");
    EXPECT_EQ(S(TQ_Object::DocText(node)), c.de) << c.node;
  }
  TQ_Object::SetLanguage("default");
  // The cast picks the overload, since a bare nullptr would fit both pointer types.
  EXPECT_EQ(S(TQ_Object::DocText(static_cast<const TQ_Attribute*>(nullptr))), "");
  EXPECT_EQ(S(TQ_Object::DocText(static_cast<const TQ_Object*>(nullptr))), "");
}
