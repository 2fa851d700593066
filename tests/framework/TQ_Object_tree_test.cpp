// Object tree: ids and their uniqueness among siblings, paths and lookups,
// ownership, references and deletion.
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>

#include "TQ_Container.h"
#include "TQ_Object.h"
#include "TQ_System.h"
#include "fw_test_classes.h"
#include "fw_test_support.h"
#include "tq_test_support.h"

using fw_test::S;

namespace {

// Constructs a child with the given id under parent and adds it (owned).
template <class T = TQ_Object>
T* add(TQ_Object* parent, const char* id) {
  // The id is made unique against the parent's children during construction, and AddComponent then
  // hands the object to the parent. The returned pointer is borrowed: the parent deletes it.
  T* c = new T(id, parent);
  parent->AddComponent(c);
  return c;
}

}  // namespace

TEST(TQ_Object, IdsAreCleanedAndMadeUniqueAmongSiblings) {
  fw_test::UseAttributeDirs();
  TQ_Object root("root_obj", nullptr);
  EXPECT_EQ(S(add(&root, "A")->_id), "A");
  EXPECT_EQ(S(add(&root, "A")->_id), "A_0001");
  // Numbers are tried upwards until one is free: A_0001 is taken by the second child, so the third
  // becomes A_0002.
  EXPECT_EQ(S(add(&root, "A")->_id), "A_0002");
  // A_0001 is taken: the number after the last "_" is counted on.
  EXPECT_EQ(S(add(&root, "A_0001")->_id), "A_0003");
  // Blanks and slashes become underscores. A slash inside an id could not be told from the
  // separator between the steps of a path.
  EXPECT_EQ(S(add(&root, "a b/c")->_id), "a_b_c");
  add(&root, "my_name");
  // What follows the last underscore is "name" and not a number, so a new suffix is added instead
  // of being counted on.
  EXPECT_EQ(S(add(&root, "my_name")->_id), "my_name_0001");
  add(&root, "Object_12");
  // Here the part after the underscore is a number, so 12 is counted on to 13 and written with
  // four digits.
  EXPECT_EQ(S(add(&root, "Object_12")->_id), "Object_0013");
  add(&root, "X_9999");
  // 9999 is the last number that fits four digits, so an "x" is put behind it instead of counting
  // to 10000.
  EXPECT_EQ(S(add(&root, "X_9999")->_id), "X_9999x");
  // Past that the numbering starts again, so that ids stay short however
  // many siblings share a name.
  EXPECT_EQ(S(add(&root, "X_9999")->_id), "X_9999x_0001");
  EXPECT_EQ(S(add(&root, "X_9999")->_id), "X_9999x_0002");
}

TEST(TQ_Object, AnIdIndexGivesTheIdsTheWalkGives) {
  fw_test::UseAttributeDirs();
  const char* ids[] = {"A", "A", "A_0001", "B_0003", "B_0003", "A", "B", "B", "A_0007", "A", "A"};
  // Both roots get the same requests, one by searching the siblings and one through the index, so
  // a difference in ids points to the index.
  TQ_Object walked("w", nullptr), indexed("i", nullptr);
  for (const char* id : ids) add(&walked, id);
  {
    // The index is in force until the end of this block. Additions, a rename and a lookup all
    // happen while it is, so it has to follow each of them.
    const TQ_Object::ScopedIdIndex index(indexed);
    for (const char* id : ids) add(&indexed, id);
    // A rename meanwhile leaves the index right.
    indexed._components[0]->Id("Z");
    walked._components[0]->Id("Z");
    // The first child is now Z, so the name A is free again. An index that still held the old id
    // would give this child a number.
    add(&indexed, "A");
    add(&walked, "A");
    // Component is asked while the index is in force and must find the second child, which became
    // A_0001.
    EXPECT_EQ(indexed.Component("A_0001"), indexed._components[1]);
  }
  // The counts are asserted first because the loop reads both lists at the same position.
  ASSERT_EQ(walked._components.count, indexed._components.count);
  for (int i = 0; i < walked._components.count; i++)
    EXPECT_EQ(S(walked._components[i]->_id), S(indexed._components[i]->_id)) << i;
  // Beyond 9999 siblings of one name, under the index as without it.
  TQ_Object many("m", nullptr);
  const TQ_Object::ScopedIdIndex index(many);
  // The first child is plain "c", so position and number agree from c_0001 on. Position 9999 holds
  // the last four-digit number and the two after it need the "x" form.
  for (int i = 0; i < 10002; i++) add(&many, "c");
  EXPECT_EQ(S(many._components[9999]->_id), "c_9999");
  EXPECT_EQ(S(many._components[10000]->_id), "c_9999x");
  EXPECT_EQ(S(many._components[10001]->_id), "c_9999x_0001");
}

TEST(TQ_Object, EmptyIdIsNamedAfterTheRootTypeAndCounter) {
  fw_test::UseAttributeDirs();
  TQ_Object root("r", nullptr);
  TQ_Container* c = add<TQ_Container>(&root, "");
  // The id is given while the object is still a TQ_Object.
  EXPECT_EQ(S(c->_id), "Object_" + std::to_string(TQ_Object::_object_counter));
  // The finished object reports its own type although its id was built from the name of the base
  // class.
  EXPECT_EQ(S(c->Type()), "Container");
  // The macro file name is derived from the generated id and not from the empty string that was
  // passed in.
  EXPECT_EQ(S(c->_macroFileName), S(c->_id) + ".macro");
}

TEST(TQ_Object, ObjectByIdResolvesEveryPathForm) {
  fw_test::UseAttributeDirs();
  TQ_Object root("Viewer", nullptr);
  TQ_Object* project = add(&root, "Project");
  TQ_Object* dhms = add(project, "DHMs");
  TQ_Object* mesh = add(dhms, "m1");
  TQ_Object* areas = add(project, "Areas");

  // The root answers to "/", "root" and its own id, whichever object the path starts from. Other
  // paths start at the object asked, ".." goes up one level, and a step that leads nowhere gives
  // null, as does ".." from the root.
  struct Case {
    TQ_Object* from;
    const char* path;
    TQ_Object* expected;
  } cases[] = {
      {mesh, "", mesh},
      {mesh, "/", &root},
      {mesh, "root", &root},
      {mesh, "Viewer", &root},
      {mesh, "/Project/DHMs/m1", mesh},
      {mesh, "root/Project/Areas", areas},
      {mesh, "Viewer/Project/DHMs/m1", mesh},
      {areas, "Viewer/Project/DHMs/m1", mesh},
      {mesh, "..", dhms},
      {mesh, "../..", project},
      {mesh, "../../Areas", areas},
      {project, "DHMs/m1", mesh},
      {project, "DHMs/m2", nullptr},
      {project, "Nothing", nullptr},
      {&root, "..", nullptr},
      {areas, "../DHMs/m1/..", dhms},
  };
  for (const Case& c : cases) EXPECT_EQ(c.from->ObjectById(c.path), c.expected) << c.path;
  // The absolute path of every object names it from anywhere.
  for (TQ_Object* o : {&root, project, dhms, mesh, areas})
    EXPECT_EQ(areas->ObjectById(o->IdAbs().c_str()), o) << S(o->IdAbs());
}

TEST(TQ_Object, PointerTextsResolveOnlyToLiveObjects) {
  fw_test::UseAttributeDirs();
  TQ_Object root("r", nullptr);
  TQ_Object* a = add(&root, "a");
  // The address is a text form of the pointer that ObjectById accepts like a path. It can outlive
  // the object, so it has to be checked against live objects before it is used.
  TQ_String address = a->Get("Address");
  EXPECT_EQ(root.ObjectById(address.c_str()), a);
  EXPECT_EQ(root.DeleteComponent("a"), 1);
  // The text still has the right form but its object is gone, so the answer is null and the old
  // address is not followed.
  EXPECT_EQ(root.ObjectById(address.c_str()), nullptr);
  EXPECT_EQ(root.ObjectById("%tq_ptr%0x1234"), nullptr);
}

TEST(TQ_Object, IdAbsAbsoluteAndRelative) {
  fw_test::UseAttributeDirs();
  TQ_Object root("Viewer", nullptr);
  TQ_Object* p = add(&root, "Project");
  TQ_Object* d = add(p, "DHMs");
  TQ_Object* m = add(d, "m1");
  TQ_Object* s = add(p, "Sims");
  TQ_Object* s1 = add(s, "s1");
  EXPECT_EQ(S(m->IdAbs()), "Viewer/Project/DHMs/m1");
  // An object's path relative to itself is empty, which ObjectById resolves back to that object.
  EXPECT_EQ(S(m->IdAbs(m)), "");
  EXPECT_EQ(S(m->IdAbs(d)), "m1");
  // An ancestor is reached by going up alone, and the text then keeps its trailing slash.
  EXPECT_EQ(S(p->IdAbs(m)), "../../");
  // From s1 two steps up lead to Project, the nearest common ancestor, and the rest goes down from
  // there.
  EXPECT_EQ(S(m->IdAbs(s1)), "../../DHMs/m1");
  EXPECT_EQ(S(s->IdAbs(d)), "../Sims");
}

TEST(TQ_Object, AppendRemoveAndDetach) {
  fw_test::UseAttributeDirs();
  TQ_Object root("r", nullptr);
  TQ_Object* a = add(&root, "a");
  TQ_Object* group = add(&root, "g");
  // AddComponent makes the parent the owner, while AppendComponent adds a reference. The object
  // stays owned by root and now has an entry in both lists.
  group->AppendComponent(a);
  EXPECT_EQ(S(group->VariableValue("$latest_comp")), "a");
  TQ_Object* b = add(&root, "b");
  // A marker value is stored so that the repeated append below would show if it wrote the variable
  // again.
  group->SetVariableValue("$latest_comp", "other");
  group->AppendComponent(a);  // already there: nothing changes
  EXPECT_EQ(group->_components.count, 1);
  EXPECT_EQ(S(group->VariableValue("$latest_comp")), "other");
  // Each entry is followed by the separator, the last one too.
  EXPECT_EQ(S(group->GetComponentList()), "a%TQ_SEP%");
  EXPECT_EQ(root.GetRecursiveComponentList().Length() > 0, true);
  EXPECT_EQ(S(group->GetRecursiveComponentList()), "");  // references are not listed
  // Owned vs reference: each removal only takes its own kind.
  EXPECT_EQ(group->DeleteComponent("a"), 0);
  EXPECT_EQ(root.RemoveComponent("a"), 0);
  // RemoveComponent drops the group's reference and leaves the object with its owner, root.
  EXPECT_EQ(group->RemoveComponent("a"), 1);
  EXPECT_EQ(group->_components.count, 0);
  // Detach takes the object off its parent's list without deleting it, and _parent still points at
  // the old parent. Nobody owns it afterwards, so the test deletes it.
  b->Detach("");
  EXPECT_EQ(root.Component("b"), nullptr);
  EXPECT_EQ(b->_parent, &root);
  delete b;
}

// "AddNewComponent" once made nothing and said nothing where no factory
// made a component: it read as done.
TEST(TQ_Object, AddNewComponentAddsWhatItsFactoryMakesOrFails) {
  fw_test::UseAttributeDirs();
  TQ_Object root("r", nullptr);
  // The status is a static that other commands write too. Clearing it first makes sure that the
  // text read afterwards comes from this command.
  TQ_Object::_execStatus = "";
  EXPECT_EQ(tq_test::CaptureStdout([&] { root.Set("AddNewComponent", "x"); }).find("ERROR: "), 0u);
  EXPECT_EQ(S(TQ_Object::_execStatus),
            "r: AddNewComponent 'x' made nothing: it has no component factory; a container makes "
            "its components with its own commands");
  EXPECT_EQ(root._components.count, 0);
  // The factory returns an object without a parent, or null for an id it does not know. Adding the
  // object sets its parent, as the last line of the test checks.
  root._componentCreator = [](const TQ_String& id) -> TQ_Object* {
    return id == "made" ? new TQ_Object(id, nullptr) : nullptr;
  };
  TQ_Object::_execStatus = "";
  // With a factory in place the message has to differ from the one above, so that a missing
  // factory and an unknown id can be told apart.
  tq_test::CaptureStdout([&] { root.Set("AddNewComponent", "none"); });
  EXPECT_NE(S(TQ_Object::_execStatus).find("its component factory makes no such component"),
            std::string::npos);
  EXPECT_EQ(root._components.count, 0);
  TQ_Object::_execStatus = "";
  root.Set("AddNewComponent", "made");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_NE(root.Component("made"), nullptr);
  EXPECT_EQ(root.Component("made")->_parent, &root);
}

TEST(TQ_Object, ARemovalOfTheWrongKindSaysWhatTheEntryIs) {
  fw_test::UseAttributeDirs();
  TQ_Object root("r", nullptr);
  add(&root, "a");
  TQ_Object* group = add(&root, "g");
  group->AppendComponent(root.Component("a"));
  // DeleteComponent acts on owned children and RemoveComponent on references. Used on the wrong
  // kind, each names the other command, and an unknown name gets a message that lists where it was
  // looked up.
  const struct {
    TQ_Object* from;
    const char* command;
    const char* value;
    const char* expect;
  } cases[] = {
      {&root, "RemoveComponent", "a", "cannot remove 'a': it is an owned component of r, not a member"},
      {&root, "RemoveComponent", "a", "(DeleteComponent deletes it)"},
      {group, "DeleteComponent", "a", "cannot delete 'a': it is a member r/g refers to"},
      {group, "DeleteComponent", "a", "(RemoveComponent removes it)"},
      // From the root there is one place to look, named once.
      {&root, "DeleteComponent", "x", "it names no component of r (looked up by id, and as a path from r)"},
      {group, "RemoveComponent", "x", "no member of r/g (looked up by id, and as a path from r/g and from r)"},
  };
  for (const auto& c : cases) {
    TQ_Object::_execStatus = "";
    tq_test::CaptureStdout([&] { c.from->Set(c.command, c.value); });
    EXPECT_NE(std::string(S(TQ_Object::_execStatus)).find(c.expect), std::string::npos)
        << c.command << ": " << S(TQ_Object::_execStatus);
  }
  // The refused commands must leave the tree as it was: the owned child and the reference to it
  // are both still there.
  EXPECT_NE(root.Component("a"), nullptr);
  EXPECT_EQ(group->_components.count, 1);
}

TEST(TQ_Object, DeleteRemovesEveryReferenceAndOnlyItsOwnDirectory) {
  fw_test::UseAttributeDirs();
  TQ_Object root("r", nullptr);
  // Children added from here on get a directory path built from this one and their ids, such as
  // proj/Areas/area. The directories themselves are made further down.
  root.ProjectDir("proj");
  TQ_Object* areas = add(&root, "Areas");
  TQ_Object* area = add(areas, "area");
  TQ_Object* keep = add(areas, "keep");
  TQ_Object* g1 = add(&root, "g1");
  TQ_Object* g2 = add(g1, "g2");
  g1->AppendComponent(area);
  g2->AppendComponent(area);
  g2->AppendComponent(keep);
  g2->AppendComponent(g1);  // a reference back to an ancestor must not loop
  EXPECT_EQ(S(area->_projectDir), "proj/Areas/area");
  // The container's directory is the project's own, as after a save or load.
  areas->_filesDir = areas->_projectDir;
  ASSERT_EQ(TQ_System::CreateDirRecursively("proj/Areas/area/sub"), 0);
  ASSERT_EQ(TQ_System::CreateDirRecursively("proj/Areas/keep"), 0);
  tq_test::WriteFile("proj/Areas/area/sub/f", "x");
  // A second object pointing its directory at the container's must not take it along.
  TQ_Object* stray = add(areas, "stray");
  // The stray object now shares its container's directory. Deleting the stray must not remove
  // proj/Areas, which still holds keep's files.
  stray->_projectDir = "proj/Areas";

  EXPECT_EQ(areas->DeleteComponent("area"), 1);
  EXPECT_EQ(S(g1->GetComponentList()), "g2%TQ_SEP%");
  // Both groups referred to area, so both lose the entry, and the entries that remain keep their
  // order.
  EXPECT_EQ(S(g2->GetComponentList()), "keep%TQ_SEP%g1%TQ_SEP%");
  EXPECT_FALSE(TQ_System::FileExists("proj/Areas/area"));
  EXPECT_TRUE(TQ_System::FileExists("proj/Areas/keep"));
  EXPECT_EQ(areas->DeleteComponent("stray"), 1);
  EXPECT_TRUE(TQ_System::FileExists("proj/Areas"));
  // The object is already gone, so the second call finds nothing and returns 0.
  EXPECT_EQ(areas->DeleteComponent("area"), 0);
  // The five are root, Areas, keep, g1 and g2. The back reference from g2 to g1 adds nothing to
  // the count.
  EXPECT_EQ(root.NumObjects(), 5);  // each object once, however many entries lead to it
}

TEST(TQ_Object, RenamingMovesAnExistingProjectDirectory) {
  fw_test::UseAttributeDirs();
  TQ_Object root("r", nullptr);
  root.ProjectDir("p");
  TQ_Object* a = add(&root, "a");
  TQ_Object* b = add(a, "b");
  ASSERT_EQ(TQ_System::CreateDirRecursively("p/a/b"), 0);
  // The rename moves p/a to p/z on disc and rewrites the stored path of every object below, or b
  // would still point at p/a/b.
  a->Id("z");
  EXPECT_EQ(S(a->_id), "z");
  EXPECT_EQ(S(a->_projectDir), "p/z");
  EXPECT_EQ(S(b->_projectDir), "p/z/b");
  EXPECT_TRUE(TQ_System::FileExists("p/z/b"));
  // Without a directory on disc only the id changes.
  TQ_Object* c = add(&root, "c");
  c->Id("d");
  EXPECT_EQ(S(c->_id), "d");
  // There was no directory to move, so the stored path keeps the old name and no longer matches
  // the id.
  EXPECT_EQ(S(c->_projectDir), "p/c");
}

// A path kept relative to one object, to another object or into it, reads
// after a rename what it named before; a path elsewhere stays as it is.
TEST(TQ_Object, PathsToARenamedObjectFollowIt) {
  fw_test::UseAttributeDirs();
  TQ_Object root("r", nullptr);
  TQ_Object* a = add(&root, "a");
  TQ_Object* x = add(a, "x");
  add(x, "deep");
  TQ_Object* b = add(&root, "b");
  TQ_Object* y = add(b, "y");
  // The holder y lies at r/b/y, so "../../" reaches the root from it. The row with "./b/../" shows
  // that a path which has to change is also written in its shortest form.
  struct Case {
    TQ_Object* renamed;
    const char* newId;
    const char* path;  // from y
    const char* after;
  } cases[] = {
      {x, "x2", "../../a/x", "../../a/x2"},
      {x, "x2", "../../a/x/deep", "../../a/x2/deep"},
      {a, "a2", "../../a/x", "../../a2/x"},
      {a, "a2", "../../a", "../../a2"},
      {a, "a2", "../.././b/../a/x", "../../a2/x"},
      {b, "b2", "../../a/x", "../../a/x"},   // above the holder only
      {y, "y2", "../../a/x", "../../a/x"},   // the holder itself
      {x, "x2", "../../a/xx", "../../a/xx"},  // a name that only starts alike
      {x, "x2", "/r/a/x", "/r/a/x"},          // not a relative path
      {x, "x2", "../../../../a/x", "../../../../a/x"},
  };
  // Every row renames its object and takes the rename back at the end, so all rows start from the
  // same tree.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " after renaming " + S(c.renamed->_id));
    // A copy is needed because the rename overwrites _id, and both the path update and the way
    // back need the old name.
    const TQ_String oldId = c.renamed->_id;
    c.renamed->Id(c.newId);
    // The new id could have been altered to keep it unique. The expected paths hold only if it was
    // taken as given.
    ASSERT_EQ(S(c.renamed->_id), c.newId);
    EXPECT_EQ(S(y->PathAfterRenaming(c.path, *c.renamed, oldId)), c.after);
    c.renamed->Id(oldId);
  }
  // Inside the renamed object, a path out of it and back in is kept short.
  a->Id("a2");
  EXPECT_EQ(S(x->PathAfterRenaming("deep", *a, "a")), "deep");
  // The path is read from x, so it leaves the renamed object without naming it, and no step in it
  // needs to change.
  EXPECT_EQ(S(x->PathAfterRenaming("../../b/y", *a, "a")), "../../b/y");
}

namespace {

// A container that makes level-1 objects, as the program's containers make
// theirs.
const TQ_ComponentType kBoxTypes[] = {TQ_ComponentType::Of<TQ_TestLevel1>("Level1")};

struct Box : TQ_Container {
  Box(const TQ_String& id, TQ_Object* parent) : TQ_Container(id, parent) {}
  // The span points at the constant array above, which lives as long as the program, so the
  // returned view stays valid.
  std::span<const TQ_ComponentType> ComponentTypes() const override { return kBoxTypes; }
};

}  // namespace

TEST(TQ_Object, IdsNeverShareADirectoryWithComponentsOnDisc) {
  fw_test::UseAttributeDirs();
  TQ_TestLevel1 root("root", nullptr);
  root.ProjectDir("proj");
  Box* box = add<Box>(&root, "box");
  // The size of 7 is a mark that is saved with x and looked for after the reload at the end of the
  // test.
  add<TQ_TestLevel1>(box, "x")->Set("Size", "7");
  add<TQ_TestLevel1>(box, "y");
  // Saving writes a directory with an attribute file for each component, which gives the unloaded
  // x below a place on disc.
  tq_test::CaptureStdout([&] { root.Set("SaveProject", ""); });
  // Unloading takes x out of memory and leaves proj/box/x on disc. The name looks free in the
  // tree, so the disc has to be asked as well.
  tq_test::CaptureStdout([&] { box->UnloadComponent("x"); });
  tq_test::WriteFile("proj/box/notes", "");

  // A new component takes no name that is on disc: unloaded, or any file.
  // A directory that holds no saved object is free.
  ASSERT_EQ(TQ_System::CreateDirRecursively("proj/box/steps"), 0);
  tq_test::WriteFile("proj/box/steps/t_0005.TimeStep", "");
  // Among loaded siblings x is free, but its saved directory is not. Taking the name would let the
  // new object overwrite the saved one.
  EXPECT_EQ(S(add<TQ_TestLevel1>(box, "x")->_id), "x_0001");
  EXPECT_EQ(S(add<TQ_TestLevel1>(box, "notes")->_id), "notes_0001");
  EXPECT_EQ(S(add<TQ_TestLevel1>(box, "steps")->_id), "steps");
  // A rename onto one is refused and changes nothing.
  TQ_Object* y = box->Component("y");
  // A new component is given another name in this case, but a rename asks for one exact id, so it
  // is refused instead of being altered.
  std::string out = tq_test::CaptureStdout([&] { y->Set("Id", "x"); });
  EXPECT_EQ(S(TQ_Object::_execStatus),
            "cannot rename root/box/y to x: proj/box/x holds a component that is not loaded");
  EXPECT_NE(out.find("ERROR: cannot rename root/box/y to x"), std::string::npos) << out;
  EXPECT_EQ(S(y->_id), "y");
  EXPECT_TRUE(TQ_System::FileExists("proj/box/y/Level1.atr"));
  // What is loaded from disc keeps the name of its directory.
  tq_test::CaptureStdout([&] { box->LoadComponent("x"); });
  ASSERT_NE(box->Component("x"), nullptr);
  // The value 7 shows that the saved x came back, and that adding x_0001 meanwhile did not touch
  // its files.
  EXPECT_EQ(S(box->Component("x")->Get("Size")), "7");
  // Outside a container the names on disc are the object's fixed children.
  tq_test::WriteFile("proj/free", "");
  EXPECT_EQ(S(add<TQ_TestLevel1>(&root, "free")->_id), "free");
}

TEST(TQ_Object, IdsTooLongToNameADirectoryAreCutOrRefused) {
  fw_test::UseAttributeDirs();
  TQ_TestLevel1 root("root", nullptr);
  root.ProjectDir("proj");
  const std::string longId(400, 'L');
  TQ_Object* made = nullptr;
  std::string out =
      tq_test::CaptureStdout([&] { made = add<TQ_TestLevel1>(&root, longId.c_str()); });
  // The constructor cannot refuse an id, so it cuts it to the limit of 200 and prints a warning.
  EXPECT_EQ(S(made->_id), longId.substr(0, TQ_Object::kMaxIdLength));
  EXPECT_NE(out.find("WARNING: an id of 400 characters is cut to its first 200"), std::string::npos)
      << out;
  // The uniqueness suffix still fits a name.
  EXPECT_EQ(S(add<TQ_TestLevel1>(&root, longId.c_str())->_id),
            longId.substr(0, TQ_Object::kMaxIdLength) + "_0001");
  // Saving creates real directories with these names, 200 and 205 characters long, so an empty
  // status shows that the file system takes them.
  tq_test::CaptureStdout([&] { root.Set("SaveProject", ""); });
  EXPECT_EQ(S(TQ_Object::_execStatus), "");

  TQ_Object* a = add<TQ_TestLevel1>(&root, "a");
  // A rename can be refused, and so a long id is rejected here and not cut. The object keeps its
  // old id.
  tq_test::CaptureStdout([&] { a->Set("Id", std::string(300, 'M').c_str()); });
  EXPECT_EQ(S(TQ_Object::_execStatus),
            "cannot rename root/a: the new id has 300 characters, more than 200 (an id names a "
            "directory)");
  EXPECT_EQ(S(a->_id), "a");
  // Exactly 200 characters are still accepted: the limit itself is a valid length.
  a->Set("Id", std::string(200, 'M').c_str());
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(a->_id.Length(), 200);
}

TEST(TQ_Object, ARenameWhoseDirectoryCannotMoveIsReported) {
  fw_test::UseAttributeDirs();
  TQ_TestLevel1 root("root", nullptr);
  root.ProjectDir("proj");
  TQ_Object* m = add<TQ_TestLevel1>(&root, "m");
  tq_test::CaptureStdout([&] { root.Set("SaveProject", ""); });
  ASSERT_EQ(TQ_System::CreateDirRecursively("proj/n"), 0);
  // The file keeps proj/n from being empty. A rename may replace an empty directory, so without it
  // the move could succeed.
  tq_test::WriteFile("proj/n/keep", "");
  std::string out = tq_test::CaptureStdout([&] { m->Set("Id", "n"); });
  EXPECT_EQ(S(TQ_Object::_execStatus),
            "cannot rename root/m to n: cannot move proj/m to proj/n (Directory not empty)");
  EXPECT_NE(out.find("ERROR: cannot rename root/m to n"), std::string::npos) << out;
  // The id, the stored path and the directory have to stay together. When the move fails, the
  // first two keep their old values and the contents of the target are left alone.
  EXPECT_EQ(S(m->_id), "m");
  EXPECT_EQ(S(m->_projectDir), "proj/m");
  EXPECT_TRUE(TQ_System::FileExists("proj/n/keep"));
}

TEST(TQ_Object, AChildMadeWithoutItsParentGetsAnIdOfItsOwnWhenAdded) {
  fw_test::UseAttributeDirs();
  TQ_TestLevel1 root("root", nullptr);
  root.ProjectDir("proj");
  add<TQ_TestLevel1>(&root, "DHMs");
  // Built without a parent, the object cannot see its siblings, so its id is still the plain
  // "DHMs" at this point. It is made unique when root takes it over.
  auto* second = new TQ_TestLevel1("DHMs", nullptr);
  root.AddComponent(second);
  EXPECT_EQ(S(second->_id), "DHMs_0001");
  // The variable must hold the id after the change, or a lookup by it would find the first DHMs.
  EXPECT_EQ(S(root.VariableValue("$latest_comp")), "DHMs_0001");
  tq_test::CaptureStdout([&] { root.Set("SaveProject", ""); });
  // Two directories on disc show that neither object was saved over the other.
  EXPECT_TRUE(TQ_System::FileExists("proj/DHMs/Level1.atr"));
  EXPECT_TRUE(TQ_System::FileExists("proj/DHMs_0001/Level1.atr"));
}

TEST(TQ_Object, MissingChildIsLoadedFromADirectoryWithOneAttributeFile) {
  fw_test::UseAttributeDirs();
  TQ_TestLevel1 root("root1", nullptr);
  // Only a tree that saved or loaded the project finds its saved parts.
  tq_test::CaptureStdout([&] { root.Set("SaveProjectAs", "proj"); });
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_EQ(TQ_System::CreateDirRecursively("proj/one/inner"), 0);
  // The name of the attribute file gives the type to build and its lines set the values, so "one"
  // becomes a Level1 with a size of 42.
  tq_test::WriteFile("proj/one/Level1.atr", "set(\"\", \"Size\", \"42\")\n");
  tq_test::WriteFile("proj/one/inner/Level3.atr", "set(\"\", \"Extra\", \"5\")\n");
  ASSERT_EQ(TQ_System::CreateDirRecursively("proj/two"), 0);
  // With two attribute files the type is ambiguous, so nothing is loaded and the lookup gives
  // null.
  tq_test::WriteFile("proj/two/Level1.atr", "");
  tq_test::WriteFile("proj/two/Level3.atr", "");
  ASSERT_EQ(TQ_System::CreateDirRecursively("proj/unknown"), 0);
  // The single file names a type that no class here answers to, which also leads to null.
  tq_test::WriteFile("proj/unknown/Other.atr", "");

  std::string out = tq_test::CaptureStdout([&] {
    // One lookup loads two objects: "one" is missing and is read from disc, then the search goes
    // on inside it and loads "inner" the same way.
    TQ_Object* inner = root.ObjectById("one/inner");
    // A failed ASSERT returns from this lambda alone, and the checks after the capture still run.
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(S(inner->Type()), "Level3");
    EXPECT_EQ(S(inner->Get("Extra")), "5");
    TQ_Object* one = root.Component("one");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(S(one->Get("Size")), "42");
    EXPECT_EQ(S(one->_projectDir), "proj/one");
  });
  EXPECT_NE(out.find("loading 'one' from proj/one"), std::string::npos) << out;
  EXPECT_EQ(root.ObjectById("two"), nullptr);
  EXPECT_EQ(root.ObjectById("unknown"), nullptr);
  EXPECT_EQ(root.ObjectById("absent"), nullptr);
  // A tree only pointed at the project keeps its paths in memory.
  TQ_TestLevel1 fresh("root2", nullptr);
  fresh.ProjectDir("proj");
  // The same directory that was loaded above gives nothing here, because this tree has neither
  // saved nor loaded the project.
  EXPECT_EQ(fresh.ObjectById("one"), nullptr);
  EXPECT_EQ(fresh.Component("one"), nullptr);
}

TEST(TQ_Object, TypesAndWalks) {
  fw_test::UseAttributeDirs();
  TQ_Object root("r", nullptr);
  TQ_Container* c = add<TQ_Container>(&root, "c");
  TQ_TestLevel3* l3 = add<TQ_TestLevel3>(c, "l3");
  TQ_TestLevel1* l1 = add<TQ_TestLevel1>(c, "l1");
  // This second entry for l3 is a reference. The lists and walks below must still give the object
  // once.
  root.AppendComponent(l3);
  EXPECT_TRUE(l3->IsOfType("Level3"));
  EXPECT_TRUE(l3->IsOfType("Level1"));
  EXPECT_TRUE(l3->IsOfType("Object"));
  EXPECT_FALSE(l1->IsOfType("Level3"));
  TQ_List<TQ_String> types;
  l3->GetTypesList(types);
  // The list goes from the most derived type to the base.
  EXPECT_EQ(S(TQ_String(types, ",")), "Level3,Level2,Level1,Object,");
  TQ_List<TQ_String> all;
  root.GetTypesListRecursive(all);
  // Types are listed in the order the walk meets them and once each: l3 already brings in Level1,
  // so l1 adds nothing.
  EXPECT_EQ(S(TQ_String(all, ",")), "Object,Container,Level3,Level2,Level1,");
  // Level1 also matches l3, which derives from it, and the paths are relative to the second
  // argument.
  EXPECT_EQ(S(root.ObjectsOfTypeList("Level1", &root, nullptr)), "c/l3%TQ_SEP%c/l1%TQ_SEP%");
  // The last argument filters the result: of l3 and l1 only the first contains a "3".
  EXPECT_EQ(S(root.ObjectsOfTypeList("Level1", &root, "3")), "c/l3%TQ_SEP%");
  // Paths are relative to l1 here, and its path to itself is empty, which explains the bare second
  // entry.
  EXPECT_EQ(S(l1->Get("AllObjectsOfSameTypeList")), "../l3%TQ_SEP%%TQ_SEP%");
  TQ_List<TQ_Object*> objs;
  root.GetObjectsOfType("Level1", objs);
  EXPECT_EQ(objs.count, 2);
  TQ_List<TQ_Object*> everything;
  root.GetComponentsRec(everything);
  // The three are c, l3 and l1. The root itself is not part of its list.
  EXPECT_EQ(everything.count, 3);  // owned entries only
}

TEST(TQ_Object, ContainerSortsOnUpdateKeepingFlags) {
  fw_test::UseAttributeDirs();
  TQ_Object root("r", nullptr);
  TQ_Container* c = add<TQ_Container>(&root, "c");
  TQ_Object* other = add(&root, "m");
  // The order is chosen so that sorting has to move entries: z, m and b become b, m and z.
  add(c, "z");
  c->AppendComponent(other);
  add(c, "b");
  EXPECT_EQ(S(c->Get("DeleteVisibility")), "w");
  c->Update();
  EXPECT_EQ(S(c->GetComponentList()), "b%TQ_SEP%m%TQ_SEP%z%TQ_SEP%");
  // The reference flags sit in a list beside the components, so the sort has to reorder both
  // together. A flag left on the wrong entry would make the container delete an object it does not
  // own.
  EXPECT_EQ(c->_isReference[1], 1);
  EXPECT_EQ(c->_isReference[0] + c->_isReference[2], 0);
  EXPECT_EQ(c->Set("DeleteAll", ""), 1);
  EXPECT_EQ(c->_components.count, 0);
  EXPECT_EQ(root.Component("m"), other);  // a reference is dropped, not deleted
  // The value is "w" while there is something to delete and "r" once the container is empty.
  EXPECT_EQ(S(c->Get("DeleteVisibility")), "r");
}

TEST(TQ_Object, IndexPathOutOfRangeIsFatal) {
  fw_test::UseAttributeDirs();
  tq_test::ChildResult r = tq_test::RunInChild([] {
    TQ_Object root("r", nullptr);
    // The root has no components, so even index 0 is out of range. The failed check ends the
    // process, which is why this runs in a child.
    unsigned idx[1] = {0};
    root.ObjectByIndexPath(1, idx);
  });
  EXPECT_TRUE(r.signaled);
  EXPECT_NE(tq_test::MaskLines(r.out).find(
                "ERROR:FATAL:indices[0] < _components.Size() failed!\t(src/TQ_Object_paths:N)"),
            std::string::npos)
      << r.out;
}

TEST(TQ_Object, UpdateVisitsActiveOwnedComponentsOnly) {
  fw_test::UseAttributeDirs();
  TQ_Object root("r", nullptr);
  TQ_Object* a = add(&root, "a");
  TQ_Object* off = add(&root, "off");
  TQ_Object* below = add(off, "below");
  // The object has no parent and is known to a by reference alone, so it remains the test's to
  // delete.
  TQ_Object* elsewhere = new TQ_Object("elsewhere", nullptr);
  a->AppendComponent(elsewhere);
  a->AppendComponent(&root);  // a reference back to the root
  // Switching off one object must also keep the update from everything below it, which "below"
  // checks although it is active itself.
  off->Set("Active", "0");
  root.Update();
  EXPECT_GT(a->_updateTime, 0);
  // The root's time is the later one, so the update finishes the children before their parent.
  EXPECT_GT(root._updateTime, a->_updateTime);
  // A time of 0 means that the object has not been updated since it was made.
  EXPECT_EQ(off->_updateTime, 0);
  EXPECT_EQ(below->_updateTime, 0);
  EXPECT_EQ(elsewhere->_updateTime, 0);
  root.UnloadAllContainers("");  // walks references too, and ends
  // The reference has to go before the object is deleted, or a would keep a pointer to freed
  // memory in its list.
  a->RemoveAllReferencesTo(elsewhere);
  EXPECT_EQ(S(a->GetComponentList()), "r%TQ_SEP%");
  delete elsewhere;
}
