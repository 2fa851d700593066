// Groups: members by path (never the group, an ancestor or a group that
// holds it), by type, by attribute value and by filter; list values spread
// over the members, answers joined from them; the members' common type; a
// member deleted elsewhere; the group's own ids; saving and loading.
#include "TQ_Group.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TQ_LiveObjects.h"
#include "TQ_Object.h"
#include "fw_test_classes.h"
#include "fw_test_support.h"
#include "tq_test_support.h"

using fw_test::S;

namespace {

struct Dirs {
  Dirs() { fw_test::UseAttributeDirs(); }
};

// Root/Things/{a (Level1), b (Level3), c (Level1)} and the group Root/G.
struct Tree : Dirs {
  TQ_Object root{"Root", nullptr};
  TQ_Object* things;
  TQ_TestLevel1* a;
  TQ_TestLevel3* b;
  TQ_TestLevel1* c;
  TQ_Group* g;

  Tree() {
    things = new TQ_Object("Things", &root);
    root.AddComponent(things);
    a = new TQ_TestLevel1("a", things);
    things->AddComponent(a);
    b = new TQ_TestLevel3("b", things);
    things->AddComponent(b);
    c = new TQ_TestLevel1("c", things);
    things->AddComponent(c);
    g = new TQ_Group("G", &root);
    root.AddComponent(g);
  }
  std::string members() const { return S(g->Get("ContainedObjectsList")); }
};

const char* kSep = "%TQ_SEP%";

std::string list(std::initializer_list<const char*> items) {
  std::string s;
  for (const char* i : items) s += std::string(i) + kSep;
  return s;
}

}  // namespace

TEST(TQ_Group, AppendObjectTakesPathsFromTheGroupOrTheRootAndRefusesWhatHoldsTheGroup) {
  Tree t;
  EXPECT_EQ(t.members(), "");
  t.g->Set("AppendObject", "Things/a");
  t.g->Set("AppendObject", "/Things/b");
  t.g->Set("AppendObject", "Root/Things/a");  // already a member
  t.g->Set("AppendObject", "Things/nothing");
  t.g->Set("AppendObject", "G");            // the group itself
  t.g->Set("AppendObject", "");             // the root holds the group
  t.g->Set("AppendObject", "../Things/c");  // relative to the group
  EXPECT_EQ(t.members(), list({"../Things/a", "../Things/b", "../Things/c"}));
  EXPECT_EQ(S(t.g->Get("GetComponentList")), list({"a", "b", "c"}));
  EXPECT_EQ(S(TQ_Object::_execStatus), "");

  // A group inside a container cannot take that container, and two groups
  // cannot hold each other.
  TQ_Group* inner = new TQ_Group("Inner", t.things);
  t.things->AddComponent(inner);
  inner->Set("AppendObject", "Things");
  inner->Set("AppendObject", "G");
  EXPECT_EQ(S(inner->Get("ContainedObjectsList")), list({"../../G"}));
  t.g->Set("AppendObject", "Things/Inner");
  t.g->Set("ContainedObjectsList", list({"../Things/Inner", "../Things"}).c_str());
  EXPECT_EQ(t.members(), list({"../Things/a", "../Things/b", "../Things/c"}));
  // Walks over the tree end, and commands fanned out never come back.
  EXPECT_GT(t.root.NumObjects(), 0);
  EXPECT_EQ(S(inner->Get("Size")), list({"1", "7", "1"}) + kSep);

  // ContainedObjectsList appends paths relative to the group; members stay.
  t.g->Set("ContainedObjectsList", list({"../Things/c", "../Things/a", "nowhere"}).c_str());
  EXPECT_EQ(t.members(), list({"../Things/a", "../Things/b", "../Things/c"}));
  t.g->Set("RemoveObject", "b");
  EXPECT_EQ(t.members(), list({"../Things/a", "../Things/c"}));
  t.g->Set("RemoveAllObjects", "");
  EXPECT_EQ(t.members(), "");
}

// RemoveObject took only a bare id: the path the member list answers, or
// the one the member was appended with, removed nothing and passed for done.
TEST(TQ_Group, RemoveObjectTakesAnIdOrAMemberPathAndFailsWhenNothingMatches) {
  Tree t;
  const struct {
    const char* remove;
    const char* left;  // the members after it; null: refused, none removed
  } cases[] = {
      {"b", "../Things/a../Things/c"},
      {"../Things/b", "../Things/a../Things/c"},  // as ContainedObjectsList answers
      {"Things/b", "../Things/a../Things/c"},     // as appended, from the root
      {"Root/Things/b", "../Things/a../Things/c"},
      {"Things", nullptr},  // an object, no member
      {"Things/gone", nullptr},
      {"x", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remove);
    t.g->Set("RemoveAllObjects", "");
    t.g->Set("ContainedObjectsList", list({"../Things/a", "../Things/b", "../Things/c"}).c_str());
    TQ_Object::_execStatus = "";
    t.g->Set("RemoveObject", c.remove);
    const std::string status = S(TQ_Object::_execStatus);
    std::string members = t.members();
    for (size_t at; (at = members.find(kSep)) != std::string::npos;) members.erase(at, 8);
    if (c.left) {
      EXPECT_EQ(status, "");
      EXPECT_EQ(members, c.left);
    } else {
      EXPECT_EQ(status, "Root/G: RemoveObject: '" + std::string(c.remove) +
                            "' names no member (looked up by id, from Root/G and from Root)");
      EXPECT_EQ(members, "../Things/a../Things/b../Things/c");
    }
  }
  TQ_Object::_execStatus = "";
}

TEST(TQ_Group, AMemberThatNamesNothingOrAnotherTypeIsRefusedNamingWhereItWasLookedUp) {
  // A group of one type is read member by member as that type: another
  // object or a saved path to nothing would leave its user without it.
  Tree t;
  t.g->Set("SelectedObjectType", "Level1");
  t.g->Set("SingleType", "1");
  TQ_Object::_execStatus = "";
  t.g->Set("AppendObject", "Things");
  EXPECT_EQ(S(TQ_Object::_execStatus),
            "Root/G: AppendObject: 'Things' names a Object, no Level1 (looked up from Root/G and "
            "from the root Root)");
  EXPECT_EQ(t.members(), "");

  // As a load replays it: the members that are there join.
  TQ_Object::_execStatus = "";
  t.g->Set("ContainedObjectsList", list({"../Things/gone", "../Things/a", "../Things"}).c_str());
  EXPECT_EQ(S(TQ_Object::_execStatus),
            "Root/G: ContainedObjectsList: '../Things/gone' names nothing (looked up from Root/G "
            "and from the root Root)");
  EXPECT_EQ(t.members(), list({"../Things/a"}));
}

TEST(TQ_Group, SelectsByTypeAndFilter) {
  Tree t;
  t.g->Set("SelectedObjectType", "Level3");
  t.g->Set("AppendAllObjectsOfType", "");
  EXPECT_EQ(t.members(), list({"../Things/b"}));
  // Base types match too; members are not appended twice.
  t.g->Set("SelectedObjectType", "Level1");
  EXPECT_EQ(S(t.g->Get("GetObjectsOfTypeList")), list({"Root/Things/a", "Root/Things/c"}));
  t.g->Set("Filter", "return istrstr(id, \"Things/c\") < 0;");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(S(t.g->Get("GetObjectsOfTypeList")), list({"Root/Things/a"}));
  t.g->Set("AppendAllObjectsOfType", "");
  EXPECT_EQ(t.members(), list({"../Things/b", "../Things/a"}));

  // A body that does not compile is refused and the filter stays.
  std::string out = tq_test::CaptureStdout([&] { t.g->Set("Filter", "return id[0] ==;"); });
  EXPECT_NE(S(TQ_Object::_execStatus).find("cannot compile filter"), std::string::npos);
  EXPECT_EQ(S(t.g->Get("Filter")), "return istrstr(id, \"Things/c\") < 0;");
  // An empty body removes it.
  t.g->Set("Filter", "");
  EXPECT_EQ(S(t.g->Get("Filter")), "");
  EXPECT_EQ(S(t.g->Get("GetObjectsOfTypeList")), list({"Root/Things/c"}));

  t.g->Set("RemoveAllObjectsOfType", "");
  EXPECT_EQ(t.members(), "");
  // The type-wide lists of the tree.
  const std::string types = S(t.g->Get("GetObjectTypesList"));
  for (const char* type : {"Object", "Level1", "Level3", "Level2", "Group"})
    EXPECT_NE(types.find(std::string(type) + kSep), std::string::npos) << type;
}

// A filter may include a file. One that names a device or a directory is
// refused when it is set; one whose file is gone or replaced by then
// admits nothing, rather than every candidate.
TEST(TQ_Group, AFilterIncludesOnlyARegularFileAndAdmitsNothingWithoutIt) {
  Tree t;
  t.g->Set("SelectedObjectType", "Level1");
  for (const char* device : {"/dev/zero", "/"}) {
    TQ_Object::_execStatus = "";
    std::string out = tq_test::CaptureStdout([&] {
      t.g->Set("Filter", (std::string("\n#include \"") + device + "\"\nreturn 1;").c_str());
    });
    EXPECT_NE(out.find(std::string("include file '") + device + "' is not a regular file!"),
              std::string::npos)
        << out;
    EXPECT_NE(S(TQ_Object::_execStatus).find("cannot compile filter"), std::string::npos);
    EXPECT_EQ(S(t.g->Get("Filter")), "");
  }
  tq_test::WriteFile("part.h", "return istrstr(id, \"Things/c\") < 0;\n");
  TQ_Object::_execStatus = "";
  t.g->Set("Filter", "\n#include \"part.h\"\n");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(S(t.g->Get("GetObjectsOfTypeList")), list({"Root/Things/a", "Root/Things/b"}));
  ASSERT_EQ(std::remove("part.h"), 0);
  ASSERT_EQ(mkdir("part.h", 0700), 0);
  std::string out = tq_test::CaptureStdout([&] {
    EXPECT_EQ(S(t.g->Get("GetObjectsOfTypeList")), "");
    t.g->Set("AppendAllObjectsOfType", "");
  });
  EXPECT_EQ(S(TQ_Object::_execStatus), "Root/G: cannot compile filter '\n#include \"part.h\"\n'");
  EXPECT_EQ(t.members(), "");
}

TEST(TQ_Group, FilterRunsWithoutCurrentObjectAndStopsOnARunTimeError) {
  Tree t;
  t.g->Set("SelectedObjectType", "Level1");
  // Host calls inside a filter find no object: get gives "", set answers 2.
  t.g->Set("Filter",
           "char v[64]; strcpy(v, \"x\"); get(\"\", \"Id\", v);"
           "return strlen(v) == 0 && set(\"\", \"Id\", \"renamed\") == 2;");
  t.g->Set("AppendAllObjectsOfType", "");
  EXPECT_EQ(t.members(), list({"../Things/a", "../Things/b", "../Things/c"}));
  EXPECT_EQ(S(t.g->Id()), "G");
  t.g->Set("RemoveAllObjects", "");
  // A filter that fails at run time admits nothing more and fails the command.
  t.g->Set("Filter", "int z; z = 0; if (istrstr(id, \"Things/b\") >= 0) return 1 / z; return 1;");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  std::string out = tq_test::CaptureStdout([&] { t.g->Set("AppendAllObjectsOfType", ""); });
  EXPECT_NE(S(TQ_Object::_execStatus).find("run-time error in ORX_SCI function 'pass'"),
            std::string::npos)
      << S(TQ_Object::_execStatus);
  EXPECT_EQ(t.members(), list({"../Things/a"}));
}

// Run from a script macro, a filter finds the project; the objects the
// group looks at stay while it looks: deleting one is a run-time error.
TEST(TQ_Group, AFilterCannotDeleteWhatTheGroupLooksAt) {
  Tree t;
  t.g->Set("SelectedObjectType", "Level1");
  t.g->Set("Filter",
           "if (istrstr(id, \"Things/a\") >= 0) set(\"Things\", \"DeleteComponent\", \"c\");"
           "return 1;");
  TQ_Object::_curObj.Append(&t.root);
  std::string out = tq_test::CaptureStdout([&] { t.g->Set("AppendAllObjectsOfType", ""); });
  TQ_Object::_curObj.count--;
  EXPECT_TRUE(TQ_Object::IsLiveObject(t.c));
  EXPECT_EQ(t.things->Component("c"), t.c);
  EXPECT_NE(out.find("Things/c: a running command uses"), std::string::npos) << out;
  EXPECT_NE(S(TQ_Object::_execStatus).find("run-time error in ORX_SCI function 'pass'"),
            std::string::npos)
      << S(TQ_Object::_execStatus);
  EXPECT_EQ(t.members(), "");
  // Once the group is done, the same deletion is a plain command.
  TQ_Object::_execStatus = "";
  t.things->Set("DeleteComponent", "c");
  EXPECT_FALSE(TQ_Object::IsLiveObject(t.c));
}

TEST(TQ_Group, SelectsByAttributeValue) {
  Tree t;
  t.a->flag = 1;
  t.c->flag = 1;
  t.g->Set("SelectedObjectType", "Level1");
  t.g->Set("SelectedAttribute", "Flag");
  t.g->Set("SelectedValue", "1");
  EXPECT_EQ(S(t.g->Get("ValueOptions")), list({"1", "0"}));
  const std::string options = S(t.g->Get("AttributeOptions"));
  EXPECT_EQ(options.rfind(kSep, 0), 0u);  // the empty first item
  EXPECT_NE(options.find(std::string(kSep) + "Flag" + kSep), std::string::npos);
  EXPECT_EQ(S(t.g->Get("AttributeVisibility")), "w");
  t.g->Set("AppendAllMatchingObjects", "");
  EXPECT_EQ(t.members(), list({"../Things/a", "../Things/c"}));
  t.c->flag = 0;
  t.g->Set("RemoveAllMatchingObjects", "");
  EXPECT_EQ(t.members(), list({"../Things/c"}));
  // Without an attribute every object of the type matches; of type
  // "Object" that is everything but the group and what holds it.
  t.g->Set("SelectedAttribute", "");
  EXPECT_EQ(S(t.g->Get("ValueOptions")), "");
  t.g->Set("SelectedObjectType", "Object");
  t.g->Set("AppendAllMatchingObjects", "");
  EXPECT_EQ(t.members(), list({"../Things/c", "../Things", "../Things/a", "../Things/b"}));
  EXPECT_EQ(S(t.g->Get("GetAllObjectsList")), "");
}

TEST(TQ_Group, ListValuesSpreadOverTheMembersAndAnswersAreJoined) {
  Tree t;
  // Empty: every id that is not the group's own answers "".
  EXPECT_EQ(S(t.g->Get("Color")), "");
  EXPECT_EQ(S(t.g->Get("Type")), "");
  for (const char* p : {"Things/a", "Things/b", "Things/c"}) t.g->Set("AppendObject", p);
  EXPECT_EQ(t.g->Set("Color", list({"1 0 0", "0 1 0"}).c_str()), 3);
  EXPECT_EQ(S(t.a->color), "1 0 0");
  EXPECT_EQ(S(t.b->color), "0 1 0");
  EXPECT_EQ(S(t.c->color), "1 0 0");
  EXPECT_EQ(S(t.g->Get("Color")), list({"1 0 0", "0 1 0", "1 0 0"}));
  EXPECT_EQ(S(t.g->Get("Type")), list({"Level1", "Level3", "Level1"}));
  EXPECT_EQ(S(t.g->Get("IdAbs")), list({"Root/Things/a", "Root/Things/b", "Root/Things/c"}));
  // An id some member does not know is the group's own question.
  EXPECT_EQ(S(t.g->Get("Extra")), "%TQ_NULL%");
  // "Id" renames the group; "Active" reaches the members only.
  t.g->Set("Active", "0");
  EXPECT_EQ(t.a->_active + t.b->_active + t.c->_active, 0);
  EXPECT_EQ(t.g->_active, 1);
  t.g->Set("Id", "Selection");
  EXPECT_EQ(S(t.g->Id()), "Selection");
  EXPECT_EQ(S(t.a->Id()), "a");
  // Stamps: the group's own, else the latest of the members.
  EXPECT_EQ(t.g->ExecTime("AppendObject"), t.g->TQ_Object::ExecTime("AppendObject"));
  EXPECT_GT(t.g->ExecTime("AppendObject"), 0);
  EXPECT_EQ(t.g->ExecTime("Color"), t.c->ExecTime("Color"));
  EXPECT_GT(t.c->ExecTime("Color"), t.a->ExecTime("Color"));
}

TEST(TQ_Group, OffersTheMembersCommonTypeAndIsOnlyAGroup) {
  Tree t;
  auto lastChild = [&]() {
    const TQ_Attribute* tree = t.g->Attributes();
    return S(tree->children[tree->children.count - 1]->id);
  };
  const int own = TQ_Group::_attributes->children.count;
  EXPECT_EQ(t.g->Attributes()->children.count, own);
  t.g->Set("AppendObject", "Things/b");
  EXPECT_EQ(lastChild(), "obj.Level3");
  t.g->Set("AppendObject", "Things/a");
  EXPECT_EQ(lastChild(), "obj.Level1");
  // (Asked by id, the list would be the members' answers joined.)
  const std::string names = S(t.g->AttributeNamesList('g', 0, 0));
  EXPECT_NE(names.find(std::string("Size") + kSep), std::string::npos) << names;
  EXPECT_NE(names.find(std::string("ContainedObjectsList") + kSep), std::string::npos);
  EXPECT_EQ(S(t.g->Type()), "Group");
  EXPECT_TRUE(t.g->IsOfType("Group"));
  EXPECT_FALSE(t.g->IsOfType("Level1"));
  EXPECT_FALSE(t.g->IsOfType("Object"));
  t.g->Set("AppendObject", "Things");
  EXPECT_EQ(lastChild(), "obj.Object");
  t.g->Set("RemoveAllObjects", "");
  EXPECT_EQ(t.g->Attributes()->children.count, own);
}

TEST(TQ_Group, AMemberDeletedElsewhereLeavesTheGroup) {
  Tree t;
  t.g->Set("AppendObject", "Things/a");
  t.g->Set("AppendObject", "Things/b");
  EXPECT_EQ(t.things->DeleteComponent("a"), 1);
  EXPECT_EQ(t.members(), list({"../Things/b"}));
  // Deleting the group leaves its members alone.
  EXPECT_EQ(t.root.DeleteComponent("G"), 1);
  EXPECT_EQ(S(t.b->Get("Id")), "b");
  EXPECT_EQ(t.things->_components.count, 2);
}

TEST(TQ_Group, EverySetIdOfItsFileIsHandled) {
  Tree t;
  TQ_List<TQ_String> ids;
  TQ_Group::_attributes->GetSetCmds(ids);
  ASSERT_GT(ids.count, 10);
  for (int i = 0; i < ids.count; i++)
    EXPECT_EQ(t.g->Set(ids[i], ids[i] == "Id" ? "G" : ""), 1) << S(ids[i]);
}

TEST(TQ_Group, SaveThenLoadReproducesItsAttributesAndMembers) {
  const std::string filter = "return istrstr(id, \"a\") >= 0 || id[0] == 'x';";
  {
    Tree t;
    t.g->Set("AppendObject", "Things/c");
    t.g->Set("AppendObject", "Things/a");
    t.g->Set("SelectedObjectType", "Level1");
    t.g->Set("SelectedAttribute", "Flag");
    t.g->Set("SelectedValue", "1");
    t.g->Set("SingleType", "1");
    t.g->Set("Filter", filter.c_str());
    ASSERT_EQ(S(t.g->Get("Filter")), filter);
    t.root.Set("ProjectDir", "proj");
    t.root.Set("SaveProject", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    // Only the group's own attributes are saved, not its members'.
    const std::string saved = tq_test::ReadFile("proj/G/Group.atr");
    EXPECT_EQ(saved.find("Color"), std::string::npos) << saved;
    EXPECT_NE(saved.find("ContainedObjectsList"), std::string::npos) << saved;
  }
  Tree t;
  t.root.Set("LoadProject", "proj");
  EXPECT_EQ(t.members(), list({"../Things/c", "../Things/a"}));
  EXPECT_EQ(S(t.g->Get("SelectedObjectType")), "Level1");
  EXPECT_EQ(S(t.g->Get("SelectedAttribute")), "Flag");
  EXPECT_EQ(S(t.g->Get("SelectedValue")), "1");
  EXPECT_EQ(S(t.g->Get("SingleType")), "1");
  EXPECT_EQ(S(t.g->Get("Filter")), filter);
  // Unloading empties the group.
  t.g->UnloadAllContainers("");
  EXPECT_EQ(t.members(), "");
}

// A walk over a copy of members that an earlier member's command changed
// asks by the number an object was made as: a member freed during the walk,
// and whatever is made later at its address, are skipped.
TEST(TQ_Group, AWalkTellsAnObjectMadeAtAFreedMembersAddressFromTheMember) {
  Dirs dirs;
  TQ_Object* first = new TQ_Object("x", nullptr);
  const void* address = first;
  const long long serial = TQ_LiveSerial(first);
  EXPECT_GT(serial, 0);
  delete first;
  EXPECT_EQ(TQ_LiveSerial(address), 0);
  // Made until one lands at the freed address (the allocator's choice).
  std::vector<TQ_Object*> made;
  for (int i = 0; i < 64 && (made.empty() || made.back() != address); i++)
    made.push_back(new TQ_Object("y", nullptr));
  for (TQ_Object* o : made) {
    EXPECT_GT(TQ_LiveSerial(o), serial);
    delete o;
  }
  EXPECT_EQ(TQ_LiveSerial(nullptr), 0);
}

// A filter body that may end without a return would admit objects by what
// its last host call left behind: the user is told when it is set, once,
// and the filter is kept as set.
TEST(TQ_Group, AFilterThatMayEndWithoutAReturnIsWarnedAboutWhenSet) {
  Tree t;
  t.g->Set("SelectedObjectType", "Level1");
  std::string out = tq_test::CaptureStdout([&] { t.g->Set("Filter", "strlen(id);"); });
  EXPECT_NE(out.find("WARNING: line 1: function 'pass' may end without returning a value"),
            std::string::npos)
      << out;
  EXPECT_EQ(S(t.g->Get("Filter")), "strlen(id);");
  out = tq_test::CaptureStdout([&] { t.g->Set("Filter", "if (strlen(id) > 0) return 1;"); });
  EXPECT_NE(out.find("may end without returning a value"), std::string::npos) << out;
  // Using it says nothing more.
  out = tq_test::CaptureStdout([&] { t.g->Set("AppendAllObjectsOfType", ""); });
  EXPECT_EQ(out.find("may end without returning a value"), std::string::npos) << out;
  out = tq_test::CaptureStdout([&] { t.g->Set("Filter", "return 1;"); });
  EXPECT_EQ(out.find("may end without returning a value"), std::string::npos) << out;
}
