// Documentation texts and the HTML reference: full labels, formula and
// reference expansion, and the reference pages of a subtree and of every
// class, in English and German, read back by an independent HTML parser that
// checks every element is closed and nested properly.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "TQ_Group.h"
#include "TQ_Object.h"
#include "TQ_System.h"
#include "TQ_UserObj.h"
#include "fw_test_classes.h"
#include "fw_test_support.h"
#include "tq_test_support.h"

using fw_test::S;

namespace {

// Reads an HTML file with python3's html.parser and prints "OK <anchors>"
// followed by every anchor name, or the problems found: an end tag that does
// not close the innermost open element, elements left open, a block element
// inside an inline one, an index link to a missing anchor.
const char* kChecker = R"PY(
import sys, html.parser
VOID = {'br', 'hr', 'meta', 'link', 'img', 'input', 'col', 'area', 'base', 'param'}
BLOCK = {'p', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'hr', 'div', 'table', 'ul', 'ol'}
INLINE = {'a', 'b', 'i', 'font', 'sub', 'sup', 'span'}
class Checker(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack, self.names, self.links, self.errors = [], [], [], []
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == 'a' and 'name' in a: self.names.append(a['name'])
        if tag == 'a' and 'href' in a: self.links.append(a['href'])
        if tag in BLOCK and any(t in INLINE for t, _ in self.stack):
            self.errors.append('block <%s> inside inline at %s' % (tag, self.getpos()))
        if tag not in VOID: self.stack.append((tag, self.getpos()))
    def handle_endtag(self, tag):
        if tag in VOID: return
        if not self.stack or self.stack[-1][0] != tag:
            self.errors.append('</%s> at %s closes %s' % (tag, self.getpos(), self.stack[-1:]))
            return
        self.stack.pop()
c = Checker()
c.feed(open(sys.argv[1], encoding='latin-1').read())
c.close()
if c.stack: c.errors.append('left open: %s' % c.stack)
for link in c.links:
    if link.startswith('#') and sys.argv[2:] and link[1:] not in c.names and link[1:] in sys.argv[2:]:
        c.errors.append('no anchor for ' + link)
if c.errors: print('\n'.join(c.errors))
else: print('OK %d' % len(c.names)); print('\n'.join(c.names))
)PY";

// What the checker says of a file.
std::string check(const std::string& file) {
  tq_test::WriteFile("check.py", kChecker);
  return tq_test::RunCommand("/usr/bin/python3 check.py " + file);
}

bool hasAnchor(const std::string& checked, const std::string& name) {
  return checked.find("\n" + name + "\n") != std::string::npos;
}

std::string expanded(const char* text, int* calls) {
  TQ_String t(text);
  *calls = 0;
  while (TQ_Object::ExpandFormulaHtml(t)) ++*calls;
  return S(t);
}

}  // namespace

TEST(TQ_Html, FormulasExpandWithoutBreakingWords) {
  const struct {
    const char* text;
    const char* html;
    int calls;
  } cases[] = {
      {"@@x_i^2/@", "<I>x<SUB>i</SUB><SUP>2</SUP></I>", 1},
      {"@@alfa*beta/@", "<I>&#945;&#183;&#946;</I>", 1},
      {"@@theta+zeta-eta/@", "<I>&#952;+&#950;&#8722;&#951;</I>", 1},
      {"@@Theta Epsilon/@", "<I>&#920; &#917;</I>", 1},
      {"@@pipe+pi/@", "<I>pipe+&#960;</I>", 1},
      {"@@tau_theta/@", "<I>&#964;<SUB>&#952;</SUB></I>", 1},
      {"@@x_i_j/@", "<I>x<SUB>i<SUB>j</SUB></SUB></I>", 1},
      {"@@x_i>=1/@", "<I>x<SUB>i</SUB>&#8805;1</I>", 1},
      {"@@x_i=1/@", "<I>x<SUB>i</SUB>=1</I>", 1},
      {"@@sqrt(a)!=b<=c/@", "<I>&#8730;(a)&#8800;b&#8804;c</I>", 1},
      {"a @@rho/@ and @@tau_0/@ b", "a <I>&#961;</I> and <I>&#964;<SUB>0</SUB></I> b", 2},
      {"no formula @@ here", "no formula @@ here", 0},
  };
  for (const auto& c : cases) {
    int calls = 0;
    EXPECT_EQ(expanded(c.text, &calls), c.html) << c.text;
    EXPECT_EQ(calls, c.calls) << c.text;
  }
  TQ_String fox("a @@x/@ b");
  TQ_Object::ExpandFormulaFox(fox);
  EXPECT_EQ(S(fox), "a x b");
}

TEST(TQ_Html, FullLabelsAndReferences) {
  fw_test::UseAttributeDirs();
  EXPECT_EQ(S(TQ_Object::FullLabel("Object", "Id")), "Object:Identity:Id");
  EXPECT_EQ(S(TQ_Object::FullLabel("Object", "Identity")), "Object:Identity");
  EXPECT_EQ(S(TQ_Object::FullLabel("Object", "Object")), "Object");
  EXPECT_EQ(S(TQ_Object::FullLabel("Object", "Unknown")), "Object:Unknown");
  EXPECT_EQ(S(TQ_Object::FullLabel("Nope", "x")), "Nope:x");
  TQ_Object::SetLanguage("german");
  EXPECT_EQ(S(TQ_Object::FullLabel("Object", "Id")), "Objekt:Identitaet:Kennung");
  TQ_Object::SetLanguage("default");

  const struct {
    const char* text;
    int link;
    const char* want;
  } cases[] = {
      {"see ->Object.Id.", 1, "see <A HREF=\"f.html#Object_Id\">Object:Identity:Id</A>."},
      {"see ->Object.Id.", 0, "see ->'Object:Identity:Id'."},
      {"a ->Polyline.. b", 1, "a <A HREF=\"f.html#Polyline_Polyline\">Polyline</A>. b"},
      {"image ->Mesh.png here", 1, "image ->Mesh.png here"},
      {"no dot ->here", 1, "no dot ->here"},
      // Text of a page never ends the link's attribute; plain text stays plain.
      {"x ->a\"b.c y", 1, "x <A HREF=\"f.html#a&#34;b_c\">a&#34;b:c</A> y"},
      {"->a<b.c", 0, "->'a<b:c'"},
      {"->Group.Filter and ->Group.", 1,
       "<A HREF=\"f.html#Group_Filter\">Group:SelectionByType:Filter</A> and "
       "<A HREF=\"f.html#Group_Group\">Group</A>"},
  };
  for (const auto& c : cases) {
    TQ_String t(c.text);
    TQ_Object::ResolveDocReferences(t, c.link, "f.html");
    EXPECT_EQ(S(t), c.want) << c.text;
  }
}

TEST(TQ_Html, SubtreeReferenceInBothLanguagesIsWellFormed) {
  fw_test::UseAttributeDirs();
  TQ_Object root("Root", nullptr);
  TQ_Group* g = new TQ_Group("G", &root);
  root.AddComponent(g);
  TQ_UserObj* u = new TQ_UserObj("U", &root);
  root.AddComponent(u);
  TQ_TestLevel3* l = new TQ_TestLevel3("L", &root);
  root.AddComponent(l);
  g->Set("AppendObject", "L");

  root.Set("WriteHtmlReferenceRecursive", "ref_en.html");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  const std::string en = tq_test::ReadFile("ref_en.html");
  std::string checked = check("ref_en.html");
  ASSERT_EQ(checked.rfind("OK", 0), 0u) << checked;
  // Every class of the subtree once (base classes where first met), and the
  // attributes with their anchors.
  for (const char* anchor :
       {"Object_Object", "Group_Group", "UserObject_UserObject", "Level3_Level3", "Level2_Level2",
        "Level1_Level1", "Object_Id", "Group_Filter", "Group_Members", "UserObject_AttributesName",
        "Level1_Color"})
    EXPECT_TRUE(hasAnchor(checked, anchor)) << anchor;
  EXPECT_EQ(en.find("<A NAME=\"Object_Object\">"), en.rfind("<A NAME=\"Object_Object\">"));
  EXPECT_NE(en.find("<TITLE>ref_en</TITLE>"), std::string::npos);
  EXPECT_NE(en.find("Description of unknown:Object and all related objects"), std::string::npos);
  EXPECT_NE(en.find("List of Object Types"), std::string::npos);
  EXPECT_NE(en.find("Is a specialization of <A HREF=\"#Level2_Level2\">"), std::string::npos);
  // The group is no specialization of anything; its own texts are there.
  EXPECT_EQ(en.find("Is a specialization of <A HREF=\"#Group_Group\">"), std::string::npos);
  EXPECT_NE(en.find("This attribute is saved with the object."), std::string::npos);
  // The style sheet of the attributes directory is in the head.
  EXPECT_LT(en.find("<STYLE"), en.find("</HEAD>"));
  // Index: attribute entries read attribute first, class last.
  EXPECT_NE(en.find("<A HREF=\"#Group_Filter\">Filter, SelectionByType, Group</A><BR>"),
            std::string::npos);

  TQ_Object::SetLanguage("german");
  root.Set("WriteHtmlReferenceRecursive", "ref_de.html");
  TQ_Object::SetLanguage("default");
  const std::string de = tq_test::ReadFile("ref_de.html");
  checked = check("ref_de.html");
  ASSERT_EQ(checked.rfind("OK", 0), 0u) << checked;
  EXPECT_NE(de.find("Beschreibung von unknown:Objekt und aller untergeordneten Objekte"),
            std::string::npos);
  EXPECT_NE(de.find("Liste der Objekttypen"), std::string::npos);
  EXPECT_NE(de.find("Dieses Attribut wird mit dem Objekt gespeichert."), std::string::npos);
  EXPECT_NE(de.find(">Gruppe</A></H1>"), std::string::npos);
}

TEST(TQ_Html, EntireReferenceCoversEveryClassFile) {
  fw_test::UseAttributeDirs();
  TQ_Object o("o", nullptr);
  for (const char* language : {"default", "german"}) {
    TQ_Object::SetLanguage(language);
    o.Set("WriteEntireHtmlReference", "all.html");
    TQ_Object::SetLanguage("default");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << language;
    const std::string checked = check("all.html");
    ASSERT_EQ(checked.rfind("OK", 0), 0u) << language << checked;
    for (const char* type : {"Object", "Group", "UserObject", "Container"})
      EXPECT_TRUE(hasAnchor(checked, std::string(type) + "_" + type)) << type;
    // Each class tree is written alone: no specialization lines.
    EXPECT_EQ(tq_test::ReadFile("all.html").find("specialization"), std::string::npos);
  }
  // A file that cannot be created is the command's failure.
  o.Set("WriteEntireHtmlReference", "no/such/dir/all.html");
  EXPECT_EQ(S(TQ_Object::_execStatus),
            "cannot open file 'no/such/dir/all.html' for writing references!");
}

TEST(TQ_Html, IndexSortsCaseBlindAndStartsAParagraphPerLetter) {
  fw_test::UseAttributeDirs();
  TQ_Object o("o", nullptr);
  // Classes of a directory of this test's own; the class trees are loaded
  // once per process, so the page is written by a child.
  ASSERT_EQ(TQ_System::CreateDir("cls"), 0);
  tq_test::WriteFile("cls/b.atr",
                     "obj.beta\n\tdoc:Second, see ->Alpha. and @@x_i<=2/@ in 'stressed' words.\n"
                     "\tatt.Weird:weird\n\t\tset:weird\n"
                     "\t\tdoc:An odd' quote, a 'dangling one and <tag> & more.\n");
  tq_test::WriteFile("cls/a.atr", "obj.Alpha\n\tdoc:First.\n");
  tq_test::ChildResult r = tq_test::RunInChild([&] {
    TQ_Object::SetAttributesDirectory("cls");
    TQ_Object::SetUserAttributesDirectory("cls");
    TQ_Object::_allAttributes.count = 0;
    o.WriteEntireHtmlReference("index.html");
  });
  ASSERT_TRUE(r.exited) << r.out;
  const std::string checked = check("index.html");
  ASSERT_EQ(checked.rfind("OK", 0), 0u) << checked;
  const std::string page = tq_test::ReadFile("index.html");
  const size_t alpha = page.find("</P><P>\n<A HREF=\"#Alpha_Alpha\">Alpha</A><BR>");
  const size_t beta = page.find("</P><P>\n<A HREF=\"#beta_beta\">beta</A><BR>");
  EXPECT_NE(alpha, std::string::npos) << page;
  EXPECT_NE(beta, std::string::npos) << page;
  EXPECT_LT(alpha, beta);
  EXPECT_NE(page.find("<A HREF=\"#beta_weird\">Weird, beta</A>"), std::string::npos);
  // Escaped before formulas are expanded: "<=" stays an escaped "<" and "=".
  EXPECT_NE(page.find("<I>x<SUB>i</SUB>&#60;=2</I>"), std::string::npos) << page;
  EXPECT_NE(page.find("see <A HREF=\"#Alpha_Alpha\">Alpha</A> and"), std::string::npos);
  EXPECT_NE(page.find(" <B>stressed</B> words"), std::string::npos);
  // Quote marks that pair with nothing stay quote marks.
  EXPECT_NE(page.find("An odd' quote, a 'dangling one and &#60;tag&#62; &amp; more."),
            std::string::npos);
}
