// Attribute access: the Get/Set chain over class levels, the root class's
// ids and fallbacks ("$" variables, ".macro" files, "Type::id", "path:id"),
// execution stamps and attribute-name lists.
#include <gtest/gtest.h>

#include "TQ_Container.h"
#include "TQ_Object.h"
#include "fw_test_classes.h"
#include "fw_test_support.h"
#include "tq_test_support.h"

using fw_test::S;

// Checks how Set and Get find the owner of an id, what they return and what they leave in
// _execStatus, then the stamps and name lists built on the same ids. The tests make small trees by
// constructing a child with its parent and handing it over with AddComponent. Status, language,
// log and colorVis are static and outlive a test, so a test clears or restores those it depends
// on.
TEST(TQ_ObjectGetSet, ChainRunsOwnIdsThenBaseAndReportsUnknownIds) {
  fw_test::UseAttributeDirs();
  TQ_TestLevel3 o("o", nullptr);
  // The log is shared by all objects of these test classes, so it is emptied for the exact compare
  // below.
  TQ_TestLevel1::log.clear();
  EXPECT_EQ(o.Set("Log", "x"), 1);  // the most derived level handles it
  EXPECT_EQ(TQ_TestLevel1::log, "3:x;");
  EXPECT_EQ(o.Set("Size", "12"), 1);  // a level-1 id through levels 3 and 2
  EXPECT_EQ(S(o.Get("Size")), "12");
  EXPECT_EQ(S(o.Get("Extra")), "9");
  EXPECT_EQ(S(o.Get("Type")), "Level3");
  // A handled id clears the status; an unknown one leaves it and answers
  // 0 / "%TQ_NULL%".
  TQ_Object::_execStatus = "old";
  EXPECT_EQ(o.Set("NoSuchId", "1"), 0);
  EXPECT_EQ(S(o.Get("NoSuchId")), "%TQ_NULL%");
  EXPECT_EQ(S(TQ_Object::_execStatus), "old");
  EXPECT_EQ(S(o.Get("Id")), "o");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  // The return value tells that the id was known, and _execStatus whether the action worked, so a
  // caller has to look at both.
  EXPECT_EQ(o.Set("Fail", "it failed"), 1);  // handled even when the action fails
  EXPECT_EQ(S(TQ_Object::_execStatus), "it failed");
}

TEST(TQ_ObjectGetSet, ObjectIdsAndNumbers) {
  fw_test::UseAttributeDirs();
  TQ_Object root("r", nullptr);
  TQ_Container* c = new TQ_Container("c", &root);
  root.AddComponent(c);
  TQ_Object* leaf = new TQ_Object("leaf", c);
  c->AddComponent(leaf);
  // The rows run in order on the same leaf. MacroRepetitions stays 1 through two refused values,
  // then takes " -3 " with its blanks. Reading just the leading 0 of "0xyz" would have turned
  // Active to 0. The last row renames the leaf to "new_id", which the path checked further down
  // relies on.
  struct Case {
    const char* id;
    const char* value;
    const char* getId;
    const char* expected;
  } cases[] = {
      // An int that is no int is refused by name; the setting stays.
      {"MacroRepetitions", "abc", "MacroRepetitions", "1"},
      {"MacroRepetitions", " -3x", "MacroRepetitions", "1"},
      {"MacroRepetitions", " -3 ", "MacroRepetitions", "-3"},
      {"Active", "0xyz", "Active", "1"},
      {"SuppressCreatingComponents", "2", "SuppressCreatingComponents", "2"},
      {"MacroFileName", "m.txt", "MacroFileName", "m.txt"},
      {"ProjectDir", "pd", "ProjectDir", "pd"},
      {"SetLanguage", "german", "Language", "german"},
      {"SetLanguage", "klingon", "Language", "klingon"},
      {"Id", "new id", "Id", "new_id"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(leaf->Set(k.id, k.value), 1) << k.id;
    EXPECT_EQ(S(leaf->Get(k.getId)), k.expected) << k.id << "=" << k.value;
  }
  // "klingon" is kept as the language's name, yet the index used for choosing texts is 0, the same
  // as for the default.
  EXPECT_EQ(TQ_Object::_lang, 0);
  TQ_Object::SetLanguage("german");
  EXPECT_EQ(TQ_Object::_lang, 1);
  TQ_Object::SetLanguage("default");
  EXPECT_EQ(S(leaf->Get("IdVis")), "w");  // under a container
  EXPECT_EQ(S(c->Get("IdVis")), "r");
  EXPECT_EQ(S(root.Get("ProjectDir")), "");
  EXPECT_EQ(S(c->Get("ProjectDir")), "");
  root.Set("ProjectDir", "top");
  // The leaf was given "pd" in the table, but once the root has a directory the leaf answers the
  // root's one followed by its own path: top, c, new_id.
  EXPECT_EQ(S(leaf->Get("ProjectDir")), "top/c/new_id");
  EXPECT_EQ(S(leaf->Get("VisNone")), "-");
  EXPECT_EQ(S(leaf->Get("LanguageOptions")), "default%TQ_SEP%german");
  EXPECT_EQ(S(leaf->Get("ParameterSet")), "none");
}

TEST(TQ_ObjectGetSet, Variables) {
  fw_test::UseAttributeDirs();
  TQ_Object o("o", nullptr);
  EXPECT_EQ(o.Set("$x", "5"), 1);
  EXPECT_EQ(S(o.Get("$x")), "5");
  EXPECT_EQ(S(o.Get("$y")), "");  // reading creates it
  // The whole list is compared: $y is in it because the line above read it, and the last entry is
  // followed by a separator too.
  EXPECT_EQ(S(o.Get("VariableValues")), "$x=5%TQ_SEP%$y=%TQ_SEP%");
  EXPECT_EQ(o.Set("$", "1"), 0);  // not a variable name
  EXPECT_EQ(o.Set("$a-b", "1"), 0);

  // Set answers 1 for all these rows and reports a bad assignment through the status. The rows
  // after a failing one expect "", so a message must not survive the next handled Set. "$z=a=b" is
  // split at the first "=", which leaves "a=b" as the value.
  struct Case {
    const char* assignment;
    const char* status;
  } cases[] = {
      {"x=1", "invalid variable name 'x'"},
      {"$x", "missing '=' in variable assignment '$x'"},
      {"=1", ""},
      {"", ""},
      {"$z=a=b", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(o.Set("SetVariableValue", c.assignment), 1);
    EXPECT_EQ(S(TQ_Object::_execStatus), c.status) << c.assignment;
  }
  EXPECT_EQ(S(o.Get("$z")), "a=b");
  // The bad entry in the middle is named in the status but does not end the list: $a before it and
  // $b after it are both set.
  EXPECT_EQ(o.Set("VariableValues", "$a=1%TQ_SEP%bad=2%TQ_SEP%$b=2%TQ_SEP%"), 1);
  EXPECT_EQ(S(TQ_Object::_execStatus), "invalid variable name 'bad'");
  EXPECT_EQ(S(o.Get("$a")), "1");
  EXPECT_EQ(S(o.Get("$b")), "2");
}

TEST(TQ_ObjectGetSet, MacroRemoteAndTypeWideIds) {
  fw_test::UseAttributeDirs();
  TQ_Object root("r", nullptr);
  TQ_Container* c = new TQ_Container("c", &root);
  root.AddComponent(c);
  TQ_TestLevel1* a = new TQ_TestLevel1("a", c);
  c->AddComponent(a);
  TQ_TestLevel3* b = new TQ_TestLevel3("b", c);
  c->AddComponent(b);
  TQ_Object* plain = new TQ_Object("plain", c);
  c->AddComponent(plain);

  // "Type::id": every owned object of the type or a derived type.
  EXPECT_EQ(root.Set("Level1::Size", "33"), 1);
  EXPECT_EQ(a->size, 33);
  EXPECT_EQ(b->size, 33);
  // A type without objects still answers 1, so the result does not prove that something was
  // changed.
  EXPECT_EQ(root.Set("Nothing::Size", "1"), 1);

  // "path:id" from the object asked.
  EXPECT_EQ(root.Set("c/a:Size", "4"), 1);
  EXPECT_EQ(a->size, 4);
  EXPECT_EQ(S(c->Get("b:Extra")), "9");
  EXPECT_EQ(S(a->Get(":Size")), "4");  // an empty path is the object itself
  EXPECT_EQ(root.Set("c/none:Size", "4"), 0);
  EXPECT_EQ(S(root.Get("c/none:Size")), "%TQ_NULL%");
  EXPECT_EQ(S(root.Get("c::")), "%TQ_NULL%");  // "::" is no remote id
  TQ_String path;
  TQ_String id;
  // The split is at the first colon, and the rest, colons included, is the id. A "::" makes the
  // call answer 0, which keeps "Type::id" apart from "path:id".
  EXPECT_EQ(TQ_Object::ParseRemoteCommand("a:b:c", path, id), 1);
  EXPECT_EQ(S(path) + "|" + S(id), "a|b:c");
  EXPECT_EQ(TQ_Object::ParseRemoteCommand("a::b", path, id), 0);

  // An id ending in ".macro" plays that file from the object.
  tq_test::WriteFile("set.macro", "set(\"\", \"Size\", \"77\")\n");
  // The value given to Set plays no part: the size becomes 77 from the command in the file, whose
  // empty path means the object playing it.
  EXPECT_EQ(a->Set("set.macro", "ignored"), 1);
  EXPECT_EQ(a->size, 77);
  EXPECT_EQ(a->Set(".macr", ""), 0);
  EXPECT_EQ(a->Set("macro", ""), 0);

  // Copying attributes: every settable, non-volatile attribute but the id.
  a->color = "blue";
  a->file = "f.txt";
  TQ_TestLevel1::log.clear();
  // The path is looked up from b, so "../a" goes up to c and down to a. The size of b changes from
  // 33 to the 77 that a got from the macro.
  EXPECT_EQ(b->Set("AssignAttributesOf", "../a"), 1);
  EXPECT_EQ(S(b->color), "blue");
  EXPECT_EQ(S(b->file), "f.txt");
  EXPECT_EQ(b->size, 77);
  EXPECT_EQ(S(b->_id), "b");
  EXPECT_EQ(TQ_TestLevel1::log, "");  // "Log" is volatile
  EXPECT_EQ(b->Set("AssignAttributesOf", "nowhere"), 1);
  EXPECT_EQ(S(TQ_Object::_execStatus),
            "object 'nowhere' not found (looked up from r/c/b and from the root r)");
}

TEST(TQ_ObjectGetSet, StampsGrowStrictly) {
  fw_test::UseAttributeDirs();
  TQ_Object root("r", nullptr);
  TQ_TestLevel1* a = new TQ_TestLevel1("a", &root);
  root.AddComponent(a);
  // 0 stands for an attribute that was never set.
  EXPECT_EQ(a->ExecTime("Size"), 0);
  a->Set("Size", "1");
  long t1 = a->ExecTime("Size");
  a->Set("Size", "2");
  long t2 = a->ExecTime("Size");
  EXPECT_GT(t1, 0);
  EXPECT_GT(t2, t1);
  root.Update();
  // Update takes its stamp from the same growing sequence as Set, so the two can be compared: t2,
  // then the update, then the stamp of "Flag".
  EXPECT_GT(a->_updateTime, t2);
  a->Set("Flag", "1");
  EXPECT_GT(a->ExecTime("Flag"), a->_updateTime);
  EXPECT_EQ(a->ModificationTime(), a->ExecTime("Flag"));
  // The root has had no attribute set itself and answers 0; the Rec forms look into the components
  // as well and find the stamps of a.
  EXPECT_EQ(root.ModificationTime(), 0);
  EXPECT_EQ(root.ModificationTimeRec(), a->ExecTime("Flag"));
  EXPECT_EQ(root.ExecTimeRec("Size"), t2);
  EXPECT_EQ(root.ExecTime("a:Size"), t2);
  EXPECT_EQ(root.ExecTime("b:Size"), 0);
  // Many stamps in a row: never two equal.
  long last = 0;
  // Stamps read from a clock alone could repeat within so quick a loop, hence the strict
  // comparison with the previous one.
  for (int i = 0; i < 1000; i++) {
    a->SetExecTime("X");
    ASSERT_GT(a->ExecTime("X"), last);
    last = a->ExecTime("X");
  }
  // Variables are not stamped.
  a->Set("$v", "1");
  EXPECT_EQ(a->ExecTime("$v"), 0);
}

TEST(TQ_ObjectGetSet, AttributeNameLists) {
  fw_test::UseAttributeDirs();
  TQ_TestLevel1 o("o", nullptr);
  // rfind with position 0 can match at the very start alone. The lists go on with further ids, so
  // the tests compare their beginning.
  auto startsWith = [](const TQ_String& s, const std::string& p) {
    return std::string(s.c_str()).rfind(p, 0) == 0;
  };
  TQ_TestLevel1::colorVis = "w";
  EXPECT_TRUE(startsWith(o.Get("GetCommandsList"),
                         "Log%TQ_SEP%Size%TQ_SEP%Flag%TQ_SEP%Color%TQ_SEP%File%TQ_SEP%Dir%TQ_SEP%"
                         "Where%TQ_SEP%Type%TQ_SEP%Id%TQ_SEP%"))
      << o.Get("GetCommandsList");
  // "-" takes Color out of the visible list. The setting is static, so it is put back to "w"
  // afterwards.
  TQ_TestLevel1::colorVis = "-";
  EXPECT_TRUE(
      startsWith(o.Get("VisibleGetCommandsList"),
                 "Size%TQ_SEP%Flag%TQ_SEP%File%TQ_SEP%Dir%TQ_SEP%Where%TQ_SEP%Type%TQ_SEP%"))
      << o.Get("VisibleGetCommandsList");
  TQ_TestLevel1::colorVis = "w";
  TQ_Object::SetLanguage("german");
  EXPECT_TRUE(startsWith(o.Get("GetLabelsList"), "Log%TQ_SEP%Groesse%TQ_SEP%Flag%TQ_SEP%"))
      << o.Get("GetLabelsList");
  TQ_Object::SetLanguage("default");
  EXPECT_EQ(S(TQ_Object::Label(&o)), "Level1");
  // An entry reads "object:attribute" and ends with a separator. Dir is not listed, so a directory
  // attribute does not count as a filename.
  EXPECT_EQ(S(o.ListOfAttributesOfType("filename", nullptr)), "o:File%TQ_SEP%");
}
