// Double expressions run as compiled code when their function is defined:
// the same value bit for bit as node by node, operands left to right, and
// whatever the code cannot hold (deep or long expressions, other nodes
// inside) still runs correctly.
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "script_test_util.h"

namespace {

double hostHalf(double* x) { return *x / 2.0; }
double hostBump(double* x) {
  *x += 1.0;
  return *x;
}
// What a one-argument routine saw of its argument while it ran.
int64_t seenCapacity;
double seenValue;
double hostTriple(double* x) {
  seenCapacity = orx_sci_ArgCapacity(0);
  seenValue = *x;
  return *x * 3.0;
}

class DoubleCode : public ScriptTest {
 protected:
  static double AsDouble(uint64_t w) {
    double d;
    memcpy(&d, &w, sizeof d);
    return d;
  }
  static uint64_t Bits(double d) {
    uint64_t w;
    memcpy(&w, &d, sizeof w);
    return w;
  }
  // Roots with code below n, and how many there are.
  static int CountCode(Node* n) {
    if (!n || n == &dummyNode) return 0;
    int count = n->code ? 1 : 0;
    if (n->type == NT_OPERATOR || n->type == NT_CALL)
      for (int i = 0; i < n->nArgs; i++) count += CountCode(n->args[i]);
    if (n->type == NT_SUBARR) count += CountCode(n->base) + CountCode(n->index);
    return count;
  }
  static void DropCode(Node* n) {
    if (!n || n == &dummyNode) return;
    free(n->code);
    n->code = nullptr;
    free(n->bodyCode);
    n->bodyCode = nullptr;
    if (n->type == NT_OPERATOR || n->type == NT_CALL)
      for (int i = 0; i < n->nArgs; i++) DropCode(n->args[i]);
    if (n->type == NT_SUBARR) {
      DropCode(n->base);
      DropCode(n->index);
    }
  }
};

TEST_F(DoubleCode, GivesTheValueOfNodeByNodeBitForBit) {
  // Values chosen so that a different order of operations rounds differently.
  double a = 0.1, b = 0.7, c = 1e16, d = -3.3;
  ASSERT_EQ(Parse("double half(double x); double bump(double x);"
                  "extern double ext; int k = 3; double arr[4] = {1.5, 2.5, 3.5, 4.5};"
                  "double twice(double x) { return x + x; }"),
            0);
  orx_sci_InitAll();
  orx_sci_Bind("half", reinterpret_cast<void*>(hostHalf));
  orx_sci_Bind("bump", reinterpret_cast<void*>(hostBump));
  double ext = 0.3;
  orx_sci_Bind("ext", &ext);
  struct Case {
    const char* expr;
    std::function<double()> expected;
  };
  const Case cases[] = {
      {"a + b + c - c", [&] { return a + b + c - c; }},
      {"a + (b + (c - c))", [&] { return a + (b + (c - c)); }},
      {"a * b / d - (a - b) * (c + d)", [&] { return a * b / d - (a - b) * (c + d); }},
      {"-a - -b * -(c / d)", [&] { return -a - -b * -(c / d); }},
      {"a / 3.0 + 0.2 * b - 1.0e-3", [&] { return a / 3.0 + 0.2 * b - 1.0e-3; }},
      {"(a + b) / (c - d) * (a - d) / (b + c)",
       [&] { return (a + b) / (c - d) * (a - d) / (b + c); }},
      {"k * a + k / 2", [&] { return 3 * a + static_cast<double>(3 / 2); }},
      {"half(a * b + c) - twice(d) * arr[k - 1]",
       [&] { return (a * b + c) / 2.0 - (d + d) * 3.5; }},
      {"ext * a + ext", [&] { return ext * a + ext; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.expr);
    ASSERT_EQ(Parse(std::string("double g(double a, double b, double c, double d) { return ") +
                    k.expr + "; }"),
              0)
        << Messages();
    Symbol* g = orx_sci_FuncPtr("g");
    EXPECT_GE(CountCode(g->body), 1);
    const uint64_t compiled = orx_sci_Call(g, &a, &b, &c, &d);
    EXPECT_EQ(orx_sci_RunError(), 0) << Messages();
    EXPECT_EQ(compiled, Bits(k.expected())) << Messages();
    DropCode(g->body);
    EXPECT_EQ(orx_sci_Call(g, &a, &b, &c, &d), compiled);
    orx_sci_allow_symbol_redefinition(1);
  }
}

TEST_F(DoubleCode, EvaluatesOperandsLeftToRight) {
  ASSERT_EQ(Parse("double order;"
                  "double t(double x) { order = order * 10.0 + x; return x; }"
                  "double g() { return t(1.0) * t(2.0) - -t(3.0) / (t(4.0) + t(5.0)); }"),
            0);
  Symbol* g = orx_sci_FuncPtr("g");
  ASSERT_GE(CountCode(g->body), 1);
  EXPECT_EQ(AsDouble(orx_sci_Call(g)), 1.0 * 2.0 - -3.0 / (4.0 + 5.0));
  Symbol* order = orx_sci_Symbol("order");
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(*static_cast<double*>(order->addr), 12345.0);
}

TEST_F(DoubleCode, AHostRoutineStillGetsTheVariablesAddress) {
  ASSERT_EQ(Parse("double bump(double x);"
                  "double g(double v) { return bump(v) * 2.0 + v; }"),
            0);
  orx_sci_Bind("bump", reinterpret_cast<void*>(hostBump));
  double v = 1.0;
  EXPECT_EQ(AsDouble(orx_sci_Call(orx_sci_FuncPtr("g"), &v)), 2.0 * 2.0 + 2.0);
  EXPECT_EQ(v, 2.0);
}

// A routine of one double argument is called in place wherever a double is
// wanted: it still gets the argument's own storage and its capacity, its
// value lands in the target, and the function's result slot holds it.
TEST_F(DoubleCode, OneArgumentHostRoutinesSeeTheirArgumentAsBefore) {
  ASSERT_EQ(Parse("double triple(double x); double bump(double x);"
                  "double arr[4] = {1.5, 2.5, 3.5, 4.5};"
                  "double byVar(double v) { double r; r = triple(v); return r; }"
                  "double byElement(double v) { double r; r = triple(arr[2]); return r; }"
                  "double byExpression(double v) { double r; r = triple(v * v + 1.0); return r; }"
                  "double inCode(double v) { return 1.0 + triple(v - 0.5) * 2.0; }"
                  "double writes(double v) { double r; r = bump(v); return r + v; }"),
            0);
  orx_sci_InitAll();
  orx_sci_Bind("triple", reinterpret_cast<void*>(hostTriple));
  orx_sci_Bind("bump", reinterpret_cast<void*>(hostBump));
  struct Case {
    const char* func;
    double result, seen;
    int64_t capacity;
  } cases[] = {
      {"byVar", 6.0, 2.0, 1},
      {"byElement", 10.5, 3.5, 2},
      {"byExpression", 15.0, 5.0, 1},
      {"inCode", 1.0 + 4.5 * 2.0, 1.5, 1},
      {"writes", 6.0, 2.0, 1},  // bump wrote through the formal's address
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.func);
    seenCapacity = -7;
    seenValue = -7.0;
    double v = 2.0;
    EXPECT_EQ(AsDouble(orx_sci_Call(orx_sci_FuncPtr(k.func), &v)), k.result);
    EXPECT_EQ(orx_sci_RunError(), 0) << Messages();
    if (std::string(k.func) == "writes") {
      EXPECT_EQ(v, 3.0);
      continue;
    }
    EXPECT_EQ(seenValue, k.seen);
    EXPECT_EQ(seenCapacity, k.capacity);
  }
  EXPECT_EQ(orx_sci_ArgCapacity(0), -1);  // the call frame is gone
}

TEST_F(DoubleCode, AnUnboundOneArgumentRoutineIsARunError) {
  ASSERT_EQ(Parse("double missing(double x);"
                  "double g(double v) { double r; r = missing(v) * 2.0; return r; }"),
            0);
  double v = 2.0;
  auto (*savedRaise)(int) = orx_sci_raise;
  orx_sci_raise = orx_sci_raise_unwind;
  orx_sci_Call(orx_sci_FuncPtr("g"), &v);
  orx_sci_raise = savedRaise;
  EXPECT_EQ(orx_sci_RunError(), SIGILL);
  EXPECT_NE(Messages().find("calling unbound extern function 'missing'"), std::string::npos)
      << Messages();
}

// Too deep for the code's stack: node by node, same value; a long chain
// needs no stack and is compiled.
TEST_F(DoubleCode, DeepAndLongExpressionsRunNodeByNode) {
  struct Case {
    std::string expr;
    double expected;
    bool compiled;
  };
  std::string deep = "x", longer = "x";
  double deepValue = 0.5, longValue = 0.5;
  for (int i = 0; i < 40; i++) {
    deep = "(x + " + deep + ")";
    deepValue = 0.5 + deepValue;
  }
  for (int i = 0; i < 600; i++) {
    longer += " + x";
    longValue += 0.5;
  }
  std::string shallow = "x";
  double shallowValue = 0.5;
  for (int i = 0; i < 20; i++) {
    shallow = "(x + " + shallow + ")";
    shallowValue = 0.5 + shallowValue;
  }
  const Case cases[] = {{deep, deepValue, false},
                        {longer, longValue, true},
                        {shallow, shallowValue, true}};
  orx_sci_allow_symbol_redefinition(1);
  for (const Case& k : cases) {
    ASSERT_EQ(Parse("double g(double x) { return " + k.expr + "; }"), 0) << Messages();
    Symbol* g = orx_sci_FuncPtr("g");
    EXPECT_EQ(CountCode(g->body) > 0, k.compiled) << k.expr.size();
    double x = 0.5;
    EXPECT_EQ(AsDouble(orx_sci_Call(g, &x)), k.expected);
  }
}

// Statements compiled with the body behave as the executors do: every
// comparison with NaN among its operands, else chains, int conditions,
// a return from inside a loop, falling off the end, assignments read back.
TEST_F(DoubleCode, CompiledStatementsBehaveAsTheirExecutors) {
  struct Case {
    const char* body;
    bool compiled;
  };
  const Case cases[] = {
      {"if (x < y) return 1.0; if (x > y) return 2.0; if (x == y) return 3.0;"
       "return 4.0;",
       true},
      {"if (x <= y) return 1.0; else if (x >= y) return 2.0; else return 3.0;", true},
      {"if (x != y) return x - y; return x * y;", true},
      {"if (x >= y) return 1.0; if (y <= x) return 2.0; return 3.0;", true},
      {"if (y >= x) { if (y <= x) return 1.0; return 2.0; } return 3.0;", true},
      {"double s; s = x * x; s = s + y; if (s < 0.0) { s = -s; } return s / 2.0;", true},
      {"int n; n = 0; if (x) n = 2; if (n) return x; return y;", true},
      {"int i; double s; s = 0.0; for (i = 0; i < 5; i++) { s = s + x; "
       "if (s > y) return s; } return -s;",
       true},
      {"double s; s = x + y; if (s < 0.0) return 0.0;", true},  // falls off the end
      {"while (1) { if (x < y) break; return 5.0; } return 6.0;", true},
  };
  const double nan = std::nan("");
  const double values[][2] = {{1.0, 2.0}, {2.0, 1.0}, {1.5, 1.5}, {nan, 1.0},
                              {1.0, nan}, {-0.0, 0.0}, {-3.0, 0.5}, {0.25, 7.0}};
  orx_sci_allow_symbol_redefinition(1);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.body);
    ASSERT_EQ(Parse(std::string("double g(double x, double y) { ") + k.body + " }"), 0)
        << Messages();
    Symbol* g = orx_sci_FuncPtr("g");
    EXPECT_EQ(g->body->bodyCode != nullptr, k.compiled);
    uint64_t compiled[8];
    for (int i = 0; i < 8; i++) {
      double x = values[i][0], y = values[i][1];
      memset(returnValue, 0x5a, 8);  // a fall-off leaves the slot as it was
      compiled[i] = orx_sci_Call(g, &x, &y);
      EXPECT_EQ(orx_sci_RunError(), 0) << Messages();
    }
    DropCode(g->body);
    for (int i = 0; i < 8; i++) {
      double x = values[i][0], y = values[i][1];
      memset(returnValue, 0x5a, 8);
      EXPECT_EQ(orx_sci_Call(g, &x, &y), compiled[i]) << i;
    }
  }
}

TEST_F(DoubleCode, AFailedParseLeavesNoCodeBehind) {
  // Under the sanitizers a leak of the compiled code fails this test.
  EXPECT_NE(Parse("double g(double x) { return x * 2.0 + 1.0; } double h( {"), 0);
  EXPECT_EQ(orx_sci_FuncPtr("g"), nullptr);
  ASSERT_EQ(Parse("double g(double x) { return x * 2.0 + 1.0; }"), 0);
  double x = 4.0;
  EXPECT_EQ(AsDouble(orx_sci_Call(orx_sci_FuncPtr("g"), &x)), 9.0);
}

}  // namespace
