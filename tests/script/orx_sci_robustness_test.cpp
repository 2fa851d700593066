// The parser against hostile text: definitions that would grow the text
// without end, code trees deeper than the interpreter can walk, and repeated
// array declarations with dimension expressions. Every such text fails to
// parse with a message, quickly, or parses without leaking.
#include <chrono>
#include <string>

#include "script_test_util.h"

namespace {

const char* const kGrowthMessage = "define expansion grows the text by more than 1 MiB!";
const char* const kDepthMessage = "code nested deeper than 10000 levels";

template <class F>
double secondsFor(F fn) {
  auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string repeated(const std::string& item, const std::string& separator, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += (i ? separator : "") + item;
  return s;
}

std::string doublingChain(int lines) {
  std::string text = "#define T0 1+1\n";
  for (int k = 1; k < lines; k++)
    text += "#define T" + std::to_string(k) + " T" + std::to_string(k - 1) + "+T" +
            std::to_string(k - 1) + "\n";
  return text + "int x = T" + std::to_string(lines - 1) + ";\n";
}

TEST_F(ScriptTest, DefinitionsThatGrowWithoutEndAreRefusedQuickly) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      // The key glued to "#define" substitutes into every later value.
      {"glued key", "#define+ + +\n#define+ + +\n#define+ + +\n#define+ + +\n#define+ + +\n"
                    "int x = 1 + 1;\n"},
      // A glued carriage return whose value makes new definitions.
      {"glued key, found",
       "#define\t\t\t\t\t\t\t\r\t#define\r\t\t\t\t\t\t\t\t\r\t\t\t#d\311iqso\377\377\377\377\377];\n"
       "\r\rx[3];\rx[3;\r\n"
       "\n"
       "]\r\005\r\r\n"
       ";\n"
       "\r+\rxK8];\n"
       "\r\r\r[4];8dx[:\n"
       "\r+\rx[4];4];\n"
       "\r\rx[3];\n"
       "\r\t\r\t\tc\r\rx[8]plai\n"
       "\r+\r\377\377\377\377\377\r\rx[3];\n"
       "\r\t\r\t\tc\r\rxX\r\rn[4];\n"
       "\r\r\r;\n"
       "[4];ine88\255\255\032 x N"},
      {"doubling chain", doublingChain(40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int result = 0;
    double seconds = secondsFor([&] { result = Parse(c.text); });
    EXPECT_EQ(result, 1);
    EXPECT_LT(seconds, 20.0);
    std::string m = Messages();
    EXPECT_NE(m.find(kGrowthMessage), std::string::npos) << m.substr(0, 2000);
    EXPECT_NE(m.find("preprocessing failed\n"), std::string::npos);
  }
  EXPECT_EQ(orx_sci_Symbol("x"), nullptr);
}

// Text that never grows but is scanned again by every definition: bounded
// by the work, so it fails in about a second instead of tens of seconds.
TEST_F(ScriptTest, DefinitionsThatScanTooMuchAreRefusedQuickly) {
  std::string text;
  for (int k = 0; k < 60; k++) text += "#define UNUSED" + std::to_string(k) + " 1\n";
  text += "// " + std::string(10 << 20, 'a') + "\nint x = 1;\n";
  int result = 0;
  double seconds = secondsFor([&] { result = Parse(text); });
  EXPECT_EQ(result, 1);
  EXPECT_LT(seconds, 20.0);
  EXPECT_NE(Messages().find("define expansion needs too much work!"), std::string::npos);
  EXPECT_EQ(orx_sci_Symbol("x"), nullptr);
}

TEST_F(ScriptTest, DefinitionGrowthBelowTheBoundIsAccepted) {
  // 2^16 terms of two bytes each: about 256 KiB of text in all.
  std::string text = doublingChain(16);
  text.replace(text.rfind("int x = T15;"), 12, "int x = 0;");
  EXPECT_EQ(Parse(text), 0) << Messages().substr(0, 2000);
}

// Many substitutions in one long word, and many growing ones: each costs
// what it touches, not the text before it.
TEST_F(ScriptTest, ManySubstitutionsStayLinear) {
  std::string shorter =
      "#define LONGKEY 7\n// " + repeated("LONGKEY", ",", 100000) + "\nint a[LONGKEY];\n";
  std::string longer = "#define K 12345\n// " + repeated("K", " ", 250000) + "\nint b[K];\n";
  int r1 = 0, r2 = 0;
  double seconds = secondsFor([&] {
    r1 = Parse(shorter);
    r2 = Parse(longer);
  });
  ASSERT_EQ(r1, 0) << Messages();
  ASSERT_EQ(r2, 0) << Messages();
  EXPECT_LT(seconds, 20.0);
  EXPECT_EQ(orx_sci_Symbol("a")->dims[0], 7);
  EXPECT_EQ(orx_sci_Symbol("b")->dims[0], 12345);
}

// What definitions make of a text is unchanged by the bounds, the quirks of
// the substitution included.
TEST_F(ScriptTest, DefinitionResultsAreKept) {
  struct Case {
    const char* text;
    int expected;
  };
  const Case cases[] = {
      {"#define T0 1\n#define T1 T0+T0\n#define T2 T1+T1\nvoid f() { v = T2*10+T0; }", 14},
      {"#define K 1\n#define K 2\nvoid f() { v = K; }", 2},
      // A key glued to "#define" is no whole word there, so the first
      // definition goes on past the second one.
      {"#defineK 1\n#defineK 2\nvoid f() { v = K; }", 1},
      {"#define AB 3\n#define ABC AB+AB\nvoid f() { v = ABC*AB; }", 12},
      {"#define LONG 4\nvoid f() { v = LONG*LONG+LONG-(LONG); }", 16},
      {"#define S 2\n#define SSS S+S+S\nvoid f() { v = SSS*SSS+S; }", 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    orx_sci_SymbolRemove("f");
    orx_sci_SymbolRemove("v");
    ASSERT_EQ(Parse(std::string("int v;\n") + c.text + "\n"), 0) << Messages();
    Node* b = Body();
    b->ex(b);
    EXPECT_EQ(*static_cast<int*>(orx_sci_Symbol("v")->addr), c.expected);
  }
}

// ---- Tree depth -------------------------------------------------------------------

// "v = 1+1+...;" with n terms in f's body: the sum is a left chain n deep.
std::string sumBody(int terms) { return "void f() { v = " + repeated("1", "+", terms) + "; }"; }
std::string statementsBody(int n) { return "void f() { " + repeated("v++;", " ", n) + " }"; }

class DepthTest : public ScriptTest {
 protected:
  // Finds the largest n whose body is accepted; the body is then exactly as
  // deep as the limit and one more term or statement is refused.
  void CheckLimit(std::string (*body)(int), int expectedValue(int)) {
    ASSERT_EQ(Parse("int v;"), 0);
    int n = MAX_NODE_HEIGHT - 3;
    while (n < MAX_NODE_HEIGHT && Parse(body(n + 1)) == 0) {
      orx_sci_SymbolRemove("f");
      n++;
    }
    ASSERT_EQ(Parse(body(n)), 0) << ErrorMessage();
    EXPECT_EQ(Body()->height, MAX_NODE_HEIGHT);
    // Running, listing and releasing such a tree is safe.
    *static_cast<int*>(orx_sci_Symbol("v")->addr) = 0;
    Body()->ex(Body());
    EXPECT_EQ(*static_cast<int*>(orx_sci_Symbol("v")->addr), expectedValue(n));
    NodePrintCode(Body());
    ClearMessages();
    orx_sci_SymbolRemove("f");
    EXPECT_EQ(Parse(body(n + 1)), 1);
    EXPECT_EQ(ErrorMessage(), kDepthMessage);
    EXPECT_EQ(orx_sci_FuncPtr("f"), nullptr);
  }
};

TEST_F(DepthTest, ExpressionAtTheLimitRunsAndOneTermMoreIsRefused) {
  CheckLimit(sumBody, [](int n) { return n; });
}

TEST_F(DepthTest, StatementListAtTheLimitRunsAndOneStatementMoreIsRefused) {
  CheckLimit(statementsBody, [](int n) { return n; });
}

TEST_F(ScriptTest, DeepButSaneCodeStillWorks) {
  std::string nested = repeated("(", "", 300) + "1" + repeated("+1)", "", 300);
  ASSERT_EQ(Parse("int v; void f() { " + repeated("v = v + " + nested + ";", " ", 500) + " }"), 0)
      << ErrorMessage();
  Body()->ex(Body());
  EXPECT_EQ(*static_cast<int*>(orx_sci_Symbol("v")->addr), 500 * 301);
  EXPECT_FALSE(Code().empty());
  EXPECT_FALSE(Tree(Body()).empty());
}

TEST_F(ScriptTest, TooDeepTreesAreRefusedAndRolledBack) {
  ASSERT_EQ(Parse("int kept = 1; int init = 2;"), 0);
  std::string terms = repeated("1", "+", 300000);
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      // 2^15 terms from fifteen doubling definitions.
      {"defined", doublingChain(15)},
      {"long initialisation", "int x = " + terms + ";\n"},
      {"long initialisation, then a syntax error", "int x = " + terms + ";\nint y = ;\n"},
      {"long body", "int x; void g() { " + repeated("x++;", "", 300000) + " }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int result = 0;
    mess[0] = '\0';
    double seconds = secondsFor([&] { result = Parse(c.text); });
    EXPECT_EQ(result, 1);
    EXPECT_LT(seconds, 20.0);
    // The excerpt of such a text may fill the message buffer.
    EXPECT_STREQ(mess, kDepthMessage);
    EXPECT_EQ(orx_sci_Symbol("x"), nullptr);
    EXPECT_EQ(orx_sci_Symbol("g"), nullptr);
    EXPECT_NE(orx_sci_Symbol("kept"), nullptr);
  }
}

// Trees deeper than any parse allows (built by hand) are released without
// recursion, whole or all but a kept subtree.
TEST(NodeRelease, ReleasesVeryDeepTreesWithoutRecursion) {
  NodeValue one{};
  one.i = 1;
  Node* chain = ConNew(T_INT, one);
  Node* middle = nullptr;
  for (int i = 1; i < 1000000; i++) {
    chain = OprNew('+', 2, chain, ConNew(T_INT, one));
    if (i == 500000) middle = chain;
  }
  EXPECT_GT(chain->height, MAX_NODE_HEIGHT);
  NodeDeleteExcept(chain, middle);
  EXPECT_EQ(middle->height, 500001);
  NodeDelete(middle);
}

// ---- Repeated array declarations ---------------------------------------------------

TEST_F(ScriptTest, RepeatedArrayDeclarationsKeepTheFirstSize) {
  ASSERT_EQ(Parse("extern int ext_q[4];\nextern int ext_q[1+1];\n"), 0) << Messages();
  EXPECT_EQ(orx_sci_Symbol("ext_q")->dims[0], 4);
  orx_sci_allow_symbol_redefinition(1);
  ASSERT_EQ(Parse("int n = 2;\nint a[n];\nint a[n];\n"), 0) << Messages();
  Symbol* a = orx_sci_Symbol("a");
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a->dynDim, nullptr);
  // The leak checker of the sanitizer build sees the unused expressions.
}

}  // namespace
