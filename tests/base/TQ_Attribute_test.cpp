// Tests of the attribute-definition parser (line syntax, continuation, folding,
// indentation, shared base trees, fatal text) and of the tree queries the
// object framework relies on, on small class files under data/attr_*.
#include "TQ_Attribute.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "tq_test_support.h"

namespace {

// Makes line ends, tabs and carriage returns visible as two characters. The backslash is doubled
// as well, so a literal backslash followed by n can't be mistaken for a line end.
std::string escaped(const TQ_String& s) {
  std::string out;
  for (const char* p = s.c_str(); *p; p++) {
    switch (*p) {
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += *p;
    }
  }
  return out;
}

// One node per entry, "id=value", children in braces: "A{b=1,c{d}}".
std::string dump(const TQ_Attribute* a) {
  std::string out = escaped(a->id);
  // An empty value prints like a missing one, so "x:" and "x" both dump as "x".
  if (a->value.c_str()[0] != '\0') out += "=" + escaped(a->value);
  // Braces depend on the number of children and not on their text: a single child with an empty id
  // and value shows as "A{}", while a node without children shows as "A".
  if (a->children.count > 0) {
    out += "{";
    for (int i = 0; i < a->children.count; i++) {
      if (i > 0) out += ",";
      out += dump(a->children.data[i]);
    }
    out += "}";
  }
  return out;
}

// Copies the ids into plain strings in list order, so one vector comparison checks content, order
// and count together.
std::vector<std::string> ids(const TQ_List<const TQ_Attribute*>& l) {
  std::vector<std::string> out;
  for (int i = 0; i < l.count; i++) out.push_back(l.data[i]->id.c_str());
  return out;
}

std::vector<std::string> texts(const TQ_List<TQ_String>& l) {
  std::vector<std::string> out;
  for (int i = 0; i < l.count; i++) out.push_back(l.data[i].c_str());
  return out;
}

// Trees live until the process ends, as in the program: keep every root
// reachable so that leak checkers see no lost nodes.
const TQ_Attribute* parse(const std::string& text, const TQ_Attribute* base = nullptr) {
  // The vector is allocated once and never deleted. A derived tree points into its base tree, so
  // no root may go away while another tree can still reach it.
  static auto* roots = new std::vector<const TQ_Attribute*>;
  roots->push_back(new TQ_Attribute(text.c_str(), base, 0));
  return roots->back();
}

const TQ_Attribute* parseFile(const char* name, const TQ_Attribute* base) {
  std::string text = tq_test::ReadFile(std::string(TQ_TEST_DATA_DIR) + "/" + name);
  // This only records the failure and goes on. Parsing an empty text then aborts the process, so
  // the file name given here is the hint to a missing data file.
  EXPECT_FALSE(text.empty()) << name;
  return parse(text, base);
}

// The class trees Object <- Mesh <- SubMesh, parsed once like class attributes.
struct Classes {
  // Members are initialised in the order of declaration, and each tree takes the one before it as
  // its base. Reordering these lines would hand an unset pointer to the parser.
  const TQ_Attribute* object = parseFile("attr_object.atr", nullptr);
  const TQ_Attribute* mesh = parseFile("attr_mesh.atr", object);
  const TQ_Attribute* submesh = parseFile("attr_submesh_no_final_newline.atr", mesh);
};
const Classes& classes() {
  // Parsed on the first call and then shared by the tests, which therefore must not change these
  // trees.
  static const Classes c;
  return c;
}

}  // namespace

// Each text is parsed without a base and compared through dump. The expected strings are escaped
// twice: a value of "first", backslash, line end, "second" is dumped with two backslashes and then
// \n, which the C++ literal writes as six backslashes and an n. Among the cases, one leading empty
// line is skipped, but with two the root becomes an empty node and the rest is ignored. A line two
// levels below its parent is not taken as a child, and a second line at root level ends the tree.
TEST(TQ_Attribute, ParsesLineSyntaxIndentationAndFolding) {
  struct Case {
    const char* text;
    const char* tree;
  } cases[] = {
      {"a\n", "a"},
      {"obj.Mesh\n\tatt.Nx:Nx\n\t\tset:SetNx\n", "obj.Mesh{att.Nx=Nx{set=SetNx}}"},
      {"x:a:b\n", "x=a:b"},
      {"x:\n", "x"},
      // A continued child keeps backslash and newline; the indentation goes.
      {"A\n\tdoc:first\\\n\t\tsecond\n", "A{doc=first\\\\\\nsecond}"},
      {"A\n\tdoc:one\\\n\t\t\t\ttwo\\\n\t\tthree\n\tb\n", "A{doc=one\\\\\\ntwo\\\\\\nthree,b}"},
      // The root's continuation lines need no indentation.
      {"A:x\\\ny\n\tb\n", "A=x\\\\\\ny{b}"},
      {"A:x\\\n\t\ty\n", "A=x\\\\\\ny"},
      // An id is not folded.
      {"A\n\tp\\\n\t\tq:v\n", "A{p\\\\\\n\\t\\tq=v}"},
      // A continuation with one tab too few becomes a sibling.
      {"A\n\tb:x\\\n\ty\n", "A{b=x\\\\\\ny,y}"},
      {"\n\nA\n\tb\n", ""},
      {"\nA\n\tb\n", "A{b}"},
      {"A\n\tb\nC\n\tc\n", "A{b}"},
      {"A\n\t\tb\n", "A"},
      {"A\n\tb\n\t\tc\n\t\t\td:1\n\t\te\n\tf\n", "A{b{c{d=1},e},f}"},
      {"A\r\n\tb:v\r\n", "A\\r{b=v\\r}"},
      {"A\n\t\n\t:v\n", "A{,=v}"},
      // Without a final newline the last line is read as if it had one.
      {"A\n\tb:v", "A{b=v}"},
      {"obj.X", "obj.X"},
      {"A\n\t", "A{}"},
      // Empty lines end a subtree; after the root they are ignored.
      {"A\n\tb\n\n\tc\n", "A{b}"},
      {"A\n\tb\n\n", "A{b}"},
      // A line whose first colon lies in its indentation: the id starts at its column.
      {"A\n\tb\n:\tc\n", "A{b{c}}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dump(parse(c.text)), c.tree) << escaped(c.text);
  }
}

// A line holding just a tab makes a child whose id is empty. Looking up "" has to return that
// child and not null, so an empty id is no sign of "not found".
TEST(TQ_Attribute, EmptyChildIdIsAnOrdinaryNode) {
  const TQ_Attribute* a = parse("A\n\t\n");
  ASSERT_EQ(a->children.count, 1);
  EXPECT_EQ(a->children.data[0]->id, "");
  EXPECT_EQ(a->Component(""), a->children.data[0]);
}

// The first value must come out 400002 characters long: twice 200000 plus the kept backslash and
// line end, with the two tabs of the continuation removed. The second covers a long last line that
// has no line end, so a fixed line buffer or a read past the end would show up here.
TEST(TQ_Attribute, ReadsLinesOfAnyLength) {
  std::string longValue(200000, 'v');
  std::string text = "obj.Big\n\tatt.x:" + longValue + "\\\n\t\t" + longValue + "\n";
  text += "\tdoc:" + std::string(70000, 'd');  // and no final newline
  const TQ_Attribute* a = parse(text);
  ASSERT_EQ(a->children.count, 2);
  EXPECT_EQ(std::string(a->children.data[0]->value.c_str()), longValue + "\\\n" + longValue);
  EXPECT_EQ(std::string(a->children.data[1]->value.c_str()), std::string(70000, 'd'));
}

// A missing final newline alone is accepted, as "A\n\tb:v" shows above. Fatal are a text without
// any node line and one that ends while a backslash still asks for another line. The message
// quotes the offending line as it stands, including its indentation, so the last case reports the
// child and not the root.
TEST(TQ_Attribute, NodeLineWithoutLineEndIsFatal) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "ERROR:FATAL:invalid attribute string:\t(src/TQ_Attribute:N)\n"},
      {"\n", "ERROR:FATAL:invalid attribute string:\t(src/TQ_Attribute:N)\n"},
      // The text ends inside a continued line, with or without its last newline.
      {"a\\\n", "ERROR:FATAL:invalid attribute string:a\\\n\t(src/TQ_Attribute:N)\n"},
      {"a\\", "ERROR:FATAL:invalid attribute string:a\\\t(src/TQ_Attribute:N)\n"},
      {"A\n\tb\\\n", "ERROR:FATAL:invalid attribute string:\tb\\\n\t(src/TQ_Attribute:N)\n"},
  };
  for (const auto& c : cases) {
    // The constructor aborts, so it runs in a child process whose output and signal can be
    // examined; run here it would end the whole test program.
    auto r = tq_test::RunInChild([&] { TQ_Attribute a(c.text, nullptr, 0); });
    EXPECT_TRUE(r.signaled) << escaped(c.text);
    EXPECT_EQ(r.signal, SIGABRT);
    // The source line in the message is masked to N, which keeps the expected text valid when the
    // parser's code moves.
    EXPECT_EQ(tq_test::MaskLines(r.out), c.message) << escaped(c.text);
  }
}

TEST(TQ_Attribute, BaseTreeIsSharedAsLastChild) {
  const Classes& c = classes();
  ASSERT_GT(c.mesh->children.count, 0);
  // These compare pointers, not contents: the base is linked in and not copied, so several derived
  // trees can hold the same node.
  EXPECT_EQ(c.mesh->children.Top(), c.object);
  EXPECT_EQ(c.submesh->children.Top(), c.mesh);
  const TQ_Attribute* bare = parse("obj.Bare\n", c.object);
  // A class that adds nothing of its own still has one child, the base, which is then both first
  // and last.
  ASSERT_EQ(bare->children.count, 1);
  EXPECT_EQ(bare->children.data[0], c.object);
  // The dump descends through the shared base nodes, so the whole chain appears nested, each base
  // after the derived class's own children.
  EXPECT_EQ(dump(c.submesh),
            "obj.SubMesh{att.Nx2=Nx2{set=SetNx},att.Flag=Flag{set=SetFlag},"
            "obj.Mesh{doc=A terrain mesh.\\\\\\nSecond line: more.,"
            "att.Nx=Nx{set=SetNx,volatile},"
            "opr.Grid{att.Dx=Dx{set=SetDx,doc=cell size\\\\\\nin metres},cmd.Run{set=Run}},"
            "att.Empty{set},"
            "obj.Object{att.Id=Id{set=SetId},opr.Edit{att.Name=Name{set=SetName},"
            "german=Bearbeiten}}}}");
}

// Components are separated by dots and counted from 0. Empty ones keep their place, so "a..b" has
// "" at 1 and "b" at 2. An index below zero or past the end gives an empty text, which a caller
// can't tell from an empty component.
TEST(TQ_Attribute, IdComponents) {
  struct Case {
    const char* id;
    int k;
    const char* want;
  } cases[] = {
      {"obj.Mesh", 0, "obj"}, {"obj.Mesh", 1, "Mesh"}, {"obj.Mesh", 2, ""}, {"obj", 0, "obj"},
      {"obj", 1, ""},         {".x", 0, ""},           {".x", 1, "x"},      {"a..b", 1, ""},
      {"a..b", 2, "b"},       {"obj.", 1, ""},         {"a.b", -1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(std::string(c.id) + "\n")->Id(c.k), c.want) << c.id << " " << c.k;
  }
  TQ_List<TQ_String> tokens;
  tokens.Append("pre");
  // Tokens are appended to what the list already holds, and the result is the new length: "pre"
  // plus two components makes 3.
  EXPECT_EQ(parse("obj.Mesh\n")->GetTokens(tokens), 3);
  EXPECT_EQ(texts(tokens), (std::vector<std::string>{"pre", "obj", "Mesh"}));
}

// With duplicate ids the first one wins, so x yields "1" and the later "2" is not reached by name.
// The lookup is case-sensitive.
TEST(TQ_Attribute, ComponentFindsFirstDirectChild) {
  const TQ_Attribute* a = parse("A\n\tx:1\n\ty\n\t\tz\n\tx:2\n");
  ASSERT_NE(a->Component("x"), nullptr);
  EXPECT_EQ(a->Component("x")->value, "1");
  EXPECT_EQ(a->Component("z"), nullptr);  // a grandchild
  EXPECT_EQ(a->Component("X"), nullptr);
}

// A path lists the nodes from the one asked down to the match, both included, and is empty when
// nothing matches. For "set" it ends at the node carrying the set child, for "get" at the node
// whose own value is the text, and for "opr" or "obj" at the node with that id. As the base is the
// last child, a derived class's entry is found before an inherited one: SetNx stops at att.Nx2.
TEST(TQ_Attribute, PathToCommandRunsThroughBaseTrees) {
  const Classes& c = classes();
  using V = std::vector<std::string>;
  struct Case {
    const char* cmd;
    const char* kind;
    V path;
  } cases[] = {
      {"SetDx", "set", {"obj.SubMesh", "obj.Mesh", "opr.Grid", "att.Dx"}},
      {"Dx", "get", {"obj.SubMesh", "obj.Mesh", "opr.Grid", "att.Dx"}},
      {"Grid", "opr", {"obj.SubMesh", "obj.Mesh", "opr.Grid"}},
      {"SetName", "set", {"obj.SubMesh", "obj.Mesh", "obj.Object", "opr.Edit", "att.Name"}},
      // The derived class's carrier comes first in pre-order.
      {"SetNx", "set", {"obj.SubMesh", "att.Nx2"}},
      {"Mesh", "obj", {"obj.SubMesh", "obj.Mesh"}},
      {"SetNothing", "set", {}},
      // "get" matches any node whose value is the text, "set" children included.
      {"SetDx", "get", {"obj.SubMesh", "obj.Mesh", "opr.Grid", "att.Dx", "set"}},
      {"Dx", "set", {}},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(ids(c.submesh->AttributePathToCmd(k.cmd, k.kind)), k.path) << k.cmd << " " << k.kind;
  }
  // Asked of an inner node, the path starts there.
  EXPECT_EQ(ids(c.mesh->AttributePathToCmd("SetNx", "set")), (V{"obj.Mesh", "att.Nx"}));
}

// The owner is the last obj node on the path to the command. SetName runs through SubMesh, Mesh
// and Object, so the answer is Object, while SetNx is already carried by SubMesh itself. A plain
// value such as Dx is no set command and gives an empty text.
TEST(TQ_Attribute, ObjectTypeOfSetCommandIsTheOwningClass) {
  const Classes& c = classes();
  struct Case {
    const char* cmd;
    const char* type;
  } cases[] = {
      {"SetFlag", "SubMesh"}, {"SetNx", "SubMesh"}, {"SetDx", "Mesh"}, {"Run", "Mesh"},
      {"SetName", "Object"},  {"SetId", "Object"},  {"Missing", ""},   {"Dx", ""},
  };
  for (const auto& k : cases) EXPECT_EQ(c.submesh->ObjectTypeOfSetCmd(k.cmd), k.type) << k.cmd;
  EXPECT_EQ(c.mesh->ObjectTypeOfSetCmd("SetNx"), "Mesh");
  // No obj node lies on this path, so the command is found but has no owning class, and the result
  // is empty as for an unknown command.
  EXPECT_EQ(parse("group\n\tatt.a:A\n\t\tset:SetA\n")->ObjectTypeOfSetCmd("SetA"), "");
}

TEST(TQ_Attribute, SearchesForSetCommandsAndValues) {
  const Classes& c = classes();
  // The result is the node that carries the set child, not the set child itself; an unknown
  // command gives null.
  const TQ_Attribute* dx = c.submesh->AttributeOfSetCmd("SetDx");
  ASSERT_NE(dx, nullptr);
  EXPECT_EQ(dx->id, "att.Dx");
  EXPECT_EQ(c.submesh->AttributeOfSetCmd("SetNx")->id, "att.Nx2");
  EXPECT_EQ(c.mesh->AttributeOfSetCmd("SetNx")->id, "att.Nx");
  EXPECT_EQ(c.submesh->AttributeOfSetCmd("Dx"), nullptr);
  EXPECT_EQ(c.submesh->AttributeOfSetCmd("Nope"), nullptr);

  // Both the value and the set command lead to the same node, whereas AttributeOfSetCmd above
  // refuses the plain value Dx.
  EXPECT_EQ(c.submesh->SubAttribute("Dx"), dx);
  EXPECT_EQ(c.submesh->SubAttribute("SetDx"), dx);
  EXPECT_EQ(c.submesh->SubAttribute("Nope"), nullptr);
  // Here the search goes by the part of the id after the dot, and it reaches into the base trees
  // down to the root class.
  EXPECT_EQ(c.submesh->Attribute("Grid")->id, "opr.Grid");
  EXPECT_EQ(c.submesh->Attribute("Object"), c.object);
  EXPECT_EQ(c.submesh->Attribute("Nope"), nullptr);
}

// Ids are appended in pre-order, the derived class's own before those of its base, and entries
// already in the list stay.
TEST(TQ_Attribute, CollectsIdsOfOneKindWithoutTheBaseObject) {
  const Classes& c = classes();
  TQ_List<TQ_String> got;
  got.Append("kept");
  c.submesh->GetIdsOfTypeRec("att", got);
  // att.Empty has no get-ID; the base object's Id and Name are not collected.
  EXPECT_EQ(texts(got), (std::vector<std::string>{"kept", "Nx2", "Flag", "Nx", "Dx"}));

  // The root class is left out even when it is the node asked, so the result is empty although it
  // has attributes.
  TQ_List<TQ_String> none;
  c.object->GetIdsOfTypeRec("att", none);
  EXPECT_EQ(none.count, 0);

  TQ_List<TQ_String> sets;
  c.submesh->GetSetCmds(sets);
  // Nothing is merged or filtered: SetNx appears twice, once for Nx2 and once for the inherited
  // Nx, and the final empty entry comes from att.Empty, whose set child has no value. SetId and
  // SetName of the base object are absent.
  EXPECT_EQ(texts(sets),
            (std::vector<std::string>{"SetNx", "SetFlag", "SetNx", "SetDx", "Run", ""}));
}

// The walk goes from a node to its last child for as long as the id's first component is obj. It
// therefore relies on the base being linked in last.
TEST(TQ_Attribute, ObjectHierarchyFollowsLastChildren) {
  const Classes& c = classes();
  TQ_List<const TQ_Attribute*> chain;
  c.submesh->GetObjHierarchy(chain);
  EXPECT_EQ(ids(chain), (std::vector<std::string>{"obj.SubMesh", "obj.Mesh", "obj.Object"}));

  const TQ_Attribute* b = parse("obj.B\n\tatt.y:Y\n", parse("obj.Object\n\tatt.x:X\n"));
  TQ_List<const TQ_Attribute*> two;
  b->GetObjHierarchy(two);
  EXPECT_EQ(ids(two), (std::vector<std::string>{"obj.B", "obj.Object"}));

  TQ_List<const TQ_Attribute*> empty;
  // "objMesh" merely begins with obj and has no such component, so the walk ends at once, even
  // though its child would qualify.
  parse("objMesh\n\tobj.X\n")->GetObjHierarchy(empty);
  EXPECT_EQ(empty.count, 0);
}

TEST(TQ_Attribute, AttributesOfTypeMatchFirstComponentAsSubstring) {
  const Classes& c = classes();
  TQ_List<const TQ_Attribute*> got;
  // Several kinds can be asked for in one text, since a node matches when its first component
  // occurs in it. The search enters matching nodes too, so cmd.Run inside opr.Grid is found, and
  // unlike GetIdsOfTypeRec it includes the base object.
  c.mesh->GetAttributesOfType("opr cmd", got);
  EXPECT_EQ(ids(got), (std::vector<std::string>{"opr.Grid", "cmd.Run", "opr.Edit"}));
}

TEST(TQ_Attribute, PrintWritesIndentedIdsAndValues) {
  const TQ_Attribute* a = parse("obj.A\n\tatt.x:X\n\t\tset:SetX\n\tvolatile\n");
  // The argument is the indentation of the root in tabs, and each level adds one. The "cmd:" part
  // is written for nodes with a value and left out for the others.
  std::string out = tq_test::CaptureStdout([&] { a->Print(1); });
  EXPECT_EQ(out,
            "\tid:obj.A\n"
            "\t\tid:att.x cmd:X\n"
            "\t\t\tid:set cmd:SetX\n"
            "\t\tid:volatile\n");
  // The root itself is not counted, but nested nodes are: att.x, its set child and volatile.
  EXPECT_EQ(a->NumAttributes(), 3);
}
