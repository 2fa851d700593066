// Precedence, associativity and the shapes of the trees the grammar builds,
// checked through code and tree listings.
#include "script_test_util.h"

namespace {

// Parses single statements against one fixed set of globals and compares the tree with a listing,
// printed back as code or as indented nodes. GrammarCode pairs a statement with its expected code,
// and GrammarRefuses holds statements that must end in a syntax error. Both go through ParseBody,
// which wraps the statement in a function and returns an empty string on success or the error
// message. The remaining tests look at node fields directly or at the limit of the parser's stack.
const char* kGlobals =
    "int a, b, c, x, y, i; double d, e, v[3]; FUNC* fa[3]; double g(int p);"
    "double h(double p, double q);";

// The expected code is the exact listing, line feeds included, and not an echo of the statement:
// 2.0 comes back as 2 and for (;;) as while(1).
struct CodeCase {
  const char* statement;
  const char* code;
};

// Readable, stable test names.
void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.statement; }

class GrammarCode : public ScriptTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(GrammarCode, PrintsTheTreeAsCode) {
  ASSERT_EQ(ParseBody(kGlobals, GetParam().statement), "");
  EXPECT_EQ(Code(), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Precedence, GrammarCode,
    ::testing::Values(
        CodeCase{"a + b * c;", "(a + b * c)"},
        CodeCase{"(a + b) * c;", "(a + b) * c"},
        CodeCase{"a - b - c;", "((a - b) - c)"},
        // an lvalue followed by an assignment operator is an assignment
        CodeCase{"a + b = c;", "(a + b = c)"},
        CodeCase{"a = b = c;", "a = b = c"},
        CodeCase{"c ? x : y = 0;", "?(c, x, y = 0)"},
        CodeCase{"a || b ? x : y;", "?(a || b, x, y)"},
        CodeCase{"x = c ? a : b;", "x = ?(c, a, b)"},
        CodeCase{"x = a > 0 ? 1 : (a < 0 ? -1 : 0);", "x = ?(a > 0, 1, ?(a < 0, -1, 0))"},
        CodeCase{"c ? a ? 1 : 2 : 3;", "?(c, ?(a, 1, 2), 3)"},
        // unary operators bind tighter than the power
        CodeCase{"-d ** 2.0;", "(-d ** 2)"},
        CodeCase{"-(d ** 2.0);", "-(d ** 2)"},
        CodeCase{"d ** e ** d;", "((d ** e) ** d)"},
        CodeCase{"x = -a++;", "x = -a++"},
        CodeCase{"| |v| |;", "||v||"},
        CodeCase{"if (a) if (b) x = 1; else x = 2;", "if(a) if(b){\nx = 1}else{\nx = 2}"},
        CodeCase{"if (a) { if (b) x = 1; } else x = 2;", "if(a){\nif(b) x = 1}else{\nx = 2}"},
        CodeCase{"g(print a, b);", "g(print a, b)"},
        CodeCase{"h(d, e);", "h(d, e)"},
        CodeCase{"fa[2](d, e);", "func_call(fa[2], d, e)"},
        CodeCase{"v = {1.5, 2.5, 3.5};", "v = {1.5, 2.5, 3.5}"},
        CodeCase{"printf(\"a\\tb\\n\", i);", "printf(\"a\\tb\\n\", i)"},
        CodeCase{"x = 1; y = 2;", "x = 1;\ny = 2;\n"},
        CodeCase{"if (d) x = 1; y = 2;", "if(d) x = 1;\ny = 2;\n"},
        CodeCase{"if (d) x = 1; else x = 2; y = 2;", "if(d){\nx = 1}else{\nx = 2}\ny = 2;\n"},
        CodeCase{"while (a) { a--; } return;", "while(a){\na--}\nreturn;\n"},
        CodeCase{"for (i = 0; i < 3; i++) x += i;", "for(i = 0; i < 3; i++){\nx += i}"},
        CodeCase{"for (;;) break;", "while(1){\nbreak}"},
        // statement lists lean left: each inner list ends its own line
        CodeCase{"x = i % 2; x /= 3; x *= 4;", "x = i % 2;\nx /= 3;\n\nx *= 4;\n"},
        CodeCase{"x = !a && b != c;", "x = !a && b != c"}));

// With a = 3, b = 2, c = 0 this tree gives (3 < 2) == 0, so 1; grouped to the right it would be 3
// < (2 == 0), so 0.
TEST_F(ScriptTest, ComparisonsShareOneLevelAndAssociateLeft) {
  ASSERT_EQ(ParseBody(kGlobals, "a < b == c;"), "");
  EXPECT_EQ(Tree(Body()), "EQ\n  <\n    VAR 'a'\n    VAR 'b'\n  VAR 'c'\n");
}

// For d = 2.5 and e = 2.0 this means 2 * 2.0 = 4; casting the product instead would give 5.
TEST_F(ScriptTest, CastBindsTighterThanTimes) {
  ASSERT_EQ(ParseBody(kGlobals, "(int) d * e;"), "");
  EXPECT_EQ(Tree(Body()), "*\n  CAST\n    CAST\n      VAR 'd'\n  VAR 'e'\n");
}

TEST_F(ScriptTest, ElementCallBuildsFuncCallWithTheElementFirst) {
  ASSERT_EQ(ParseBody(kGlobals, "fa[2](d, e);"), "");
  Node* n = Body();
  ASSERT_EQ(n->opr, FUNCCALL);
  // The called element takes the first place among the arguments, so two arguments make three.
  ASSERT_EQ(n->nArgs, 3);
  EXPECT_EQ(n->args[0]->type, NT_SUBARR);
}

TEST_F(ScriptTest, EmptyBodyIsTheDummyNode) {
  ASSERT_EQ(Parse("int g2() { }"), 0);
  // An empty body is the one shared dummyNode, compared by address, so code that walks trees has
  // to test for it as well as for null.
  EXPECT_EQ(Body("g2"), &dummyNode);
  ASSERT_EQ(Parse(""), 0);
}

struct SyntaxCase {
  const char* statement;
};

// Readable, stable test names.
void PrintTo(const SyntaxCase& c, std::ostream* os) { *os << c.statement; }

class GrammarRefuses : public ScriptTest, public ::testing::WithParamInterface<SyntaxCase> {};

TEST_P(GrammarRefuses, WithSyntaxError) {
  EXPECT_EQ(ParseBody(kGlobals, GetParam().statement), "syntax error") << Messages();
}

// The first row is accepted once its inner choice stands in parentheses, as a row of GrammarCode
// shows. Likewise | |v| | parses with blanks, but ||v|| does not. A for loop may leave out its
// parts together, yet not the condition alone.
INSTANTIATE_TEST_SUITE_P(
    Syntax, GrammarRefuses,
    ::testing::Values(SyntaxCase{"x = a > 0 ? 1 : a < 0 ? -1 : 0;"},  // nonassoc ?:
                      SyntaxCase{"fa[1]();"}, SyntaxCase{"g(1)(2);"}, SyntaxCase{"g(1)[0];"},
                      SyntaxCase{"for (i = 0; ; i++) ;"}, SyntaxCase{"x = 1; int late;"},
                      SyntaxCase{"{ int inner; }"}, SyntaxCase{"||v||;"}, SyntaxCase{"a + ;"}));

TEST_F(ScriptTest, ExternPrototypeIsASyntaxError) {
  EXPECT_EQ(Parse("extern int f(int x);"), 1);
  EXPECT_EQ(ErrorMessage(), "syntax error");
}

// The parser stack holds 500 entries: 490 nested parentheses in this
// statement fit, one more does not.
TEST_F(ScriptTest, ParserStackLimit) {
  auto nested = [](int depth) {
    return "int x; void f() { x = " + std::string(depth, '(') + "1" + std::string(depth, ')') +
           "; }";
  };
  EXPECT_EQ(Parse(nested(490)), 0) << ErrorMessage();
  orx_sci_NamespaceSwitchTo(ns_);
  // The first parse succeeded and declared x and f. Clearing them leaves the nesting depth as the
  // only difference for the second parse.
  orx_sci_Clear();
  EXPECT_EQ(Parse(nested(491)), 1);
  EXPECT_EQ(ErrorMessage(), "parser stack overflow");
}

}  // namespace
