// Scalar executors: wrap-around and conversions per type, order of
// evaluation, checked division and bounds with their messages, and running
// a namespace's initialisation code.
#include <cmath>
#include <csignal>

#include "script_test_util.h"

namespace {

// Runs short script bodies through the tree's executors and checks the globals they leave, the
// messages they print and the signal they raise. The fixture swaps the library's raise hook for
// one that notes the signal in lastSignal and returns, so a body goes on after an error. Run
// parses globals and one body as f, clears the messages and executes the tree; Value then reads a
// global through its symbol's address. Because lastSignal is shared state, it is set to 0 in SetUp
// and again before further runs inside a test.
int lastSignal = 0;
int recordRaise(int sig) {
  lastSignal = sig;
  // Returning instead of unwinding lets the failed statement finish, so a test can look at the
  // target afterwards, such as r being 0 after 1 / 0.
  return 0;
}

class Exec : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    savedRaise_ = orx_sci_raise;
    orx_sci_raise = recordRaise;
    lastSignal = 0;
  }
  void TearDown() override {
    // The hook goes back before the base class tears down, so recordRaise does not outlive the
    // test that installed it.
    orx_sci_raise = savedRaise_;
    ScriptTest::TearDown();
  }

  // Parses the globals and a body, then runs the body once.
  void Run(const std::string& globals, const std::string& body) {
    // A second Run in the same test defines f again, so the old one must go first. The globals
    // stay, which is why a later Run with empty globals can still use i and r.
    orx_sci_SymbolRemove("f");
    ASSERT_EQ(ParseBody(globals, body), "") << Messages();
    // Whatever parsing printed is dropped here; the tests compare the whole message text with what
    // execution alone prints.
    ClearMessages();
    Node* b = Body();
    b->ex(b);
  }

  template <class T>
  T Value(const char* name) {
    // T has to match the script declaration, because the cast checks nothing, and the name must be
    // declared, because an unknown symbol comes back null.
    return *static_cast<T*>(orx_sci_Symbol(name)->addr);
  }

 private:
  int (*savedRaise_)(int) = nullptr;
};

TEST_F(Exec, CastsWrapAndTruncate) {
  Run("char c1, c2; int i1; float f1;",
      "c1 = (char) 300; c2 = (char) 200.7; i1 = (int) -2.9; f1 = (float) 0.1;");
  // 300 - 256 = 44 for the first cast. In the second, 200.7 is cut to 200 and then wraps to 200 -
  // 256 = -56.
  EXPECT_EQ(Value<char>("c1"), 44);
  EXPECT_EQ(Value<char>("c2"), -56);
  EXPECT_EQ(Value<int>("i1"), -2);
  EXPECT_EQ(Value<float>("f1"), 0.1f);
}

TEST_F(Exec, CharAndIntArithmeticWrapsAround) {
  Run("char x, y, r1, r2, m, q; int d1, m1, m2, big;",
      "x = 127; y = 127; r1 = x++; r2 = ++y; m = -128; q = m / (char) -1;"
      "d1 = -7 / 2; m1 = -7 % 2; m2 = 7 % -2; big = 2147483647; big = big + 1;");
  EXPECT_EQ(Value<char>("r1"), 127);
  EXPECT_EQ(Value<char>("x"), -128);
  EXPECT_EQ(Value<char>("r2"), -128);
  // -128 / -1 is 128, one more than a char holds, so it wraps back to -128.
  EXPECT_EQ(Value<char>("q"), -128);
  // Division cuts toward zero and the remainder takes the sign of the left operand: -7 = -3 * 2 -
  // 1 and 7 = -3 * -2 + 1.
  EXPECT_EQ(Value<int>("d1"), -3);
  EXPECT_EQ(Value<int>("m1"), -1);
  EXPECT_EQ(Value<int>("m2"), 1);
  EXPECT_EQ(Value<int>("big"), INT32_MIN);
}

TEST_F(Exec, OrderOfEvaluation) {
  Run("int i, r, a[4]; double x, p;",
      "i = 1; r = i + (i = 5); i = 1; a[i] = i++; x = 2; p = x ** (x = 3);");
  // The left i is read as 1 before the assignment makes it 5, giving 1 + 5.
  EXPECT_EQ(Value<int>("r"), 6);
  // The right side runs before the index: i++ yields 1 and leaves i at 2, so a[2] receives the 1.
  EXPECT_EQ(static_cast<int*>(orx_sci_Symbol("a")->addr)[2], 1);
  // The power sees x after its right operand has set it: 3 ** 3 = 27, where the old x would give 2
  // ** 3 = 8.
  EXPECT_EQ(Value<double>("p"), 27.0);
}

TEST_F(Exec, LogicalOperatorsShortCircuitAndTestAgainstZero) {
  Run("int i, r1, r2, r3; double h;",
      "h = 0.5; r1 = h && 1; r2 = 0 && (i = 5); r3 = 1 || (i = 6);");
  // 0.5 counts as true because it is compared with zero as a double; cut to an int first it would
  // be 0.
  EXPECT_EQ(Value<int>("r1"), 1);
  EXPECT_EQ(Value<int>("r2"), 0);
  EXPECT_EQ(Value<int>("r3"), 1);
  EXPECT_EQ(Value<int>("i"), 0);
}

TEST_F(Exec, NaNComparesFalseExceptNotEqual) {
  Run("double n; int lt, eq, ne, cond; double z, c;",
      "z = 0.0; n = z / z; lt = n < 1.0; eq = n == n; ne = n != n; cond = !n;"
      "c = (lt ? 1 : 2.5);");
  EXPECT_EQ(Value<int>("lt"), 0);
  EXPECT_EQ(Value<int>("eq"), 0);
  EXPECT_EQ(Value<int>("ne"), 1);
  EXPECT_EQ(Value<int>("cond"), 0);  // a NaN counts as true
  EXPECT_EQ(Value<double>("c"), 2.5);
}

TEST_F(Exec, CheckedIntegerDivisionReportsAndRaises) {
  Run("int i, r;", "i = 7; r = 1 / 0;");
  EXPECT_EQ(Messages(), "\norx_sci_execute:ERROR: int-division by zero!\n");
  EXPECT_EQ(lastSignal, SIGFPE);
  EXPECT_EQ(Value<int>("r"), 0);

  lastSignal = 0;
  Run("", "i /= 0; r = 5 % 0;");
  EXPECT_EQ(Messages(), "\norx_sci_execute:ERROR: int-division by zero!\n"
                        "\norx_sci_execute:ERROR: int-division by zero!\n");
  // The compound form leaves its target alone when the divisor is zero. The second message above
  // comes from the next statement, so the body went on.
  EXPECT_EQ(Value<int>("i"), 7);
}

TEST_F(Exec, FloatingDivisionIsCheckedOnlyInMode2) {
  Run("double d;", "d = 1.0 / 0.0;");
  EXPECT_EQ(Messages(), "");
  EXPECT_TRUE(std::isinf(Value<double>("d")));
  // The same quotient gave a silent infinity before; with the mode at 2 it prints a message and
  // raises SIGFPE.
  orx_sci_on_div_by_zero = 2;
  ASSERT_EQ(Parse("void g() { d = 1.0 / 0.0; }"), 0);
  ClearMessages();
  Body("g")->ex(Body("g"));
  EXPECT_EQ(Messages(), "\norx_sci_execute:ERROR: double-division by zero!\n");
  EXPECT_EQ(lastSignal, SIGFPE);
}

// The number that ends a message is the size of the dimension that failed, not the index: a[-1]
// reports 5. Dimensions are checked from the left, so m[3][0] is named as m[3] with size 3, while
// m[1][7] passes the first check and fails against 4.
TEST_F(Exec, BoundsMessagesNameTheElement) {
  struct Case {
    const char* body;
    const char* message;
  } cases[] = {
      {"x = a[5];", "\norx_sci_execute:ERROR: 'a[5]': index out of bounds: 5\n"},
      {"x = a[-1];", "\norx_sci_execute:ERROR: 'a[-1]': index out of bounds: 5\n"},
      {"x = m[1][7];", "\norx_sci_execute:ERROR: 'm[1][7]': index out of bounds: 4\n"},
      {"x = m[3][0];", "\norx_sci_execute:ERROR: 'm[3]': index out of bounds: 3\n"},
  };
  ASSERT_EQ(Parse("double x, a[5], m[3][4];"), 0);
  for (const Case& c : cases) {
    ASSERT_EQ(Parse(std::string("void f() { ") + c.body + " }"), 0) << Messages();
    ClearMessages();
    lastSignal = 0;
    Body()->ex(Body());
    EXPECT_EQ(Messages(), c.message);
    EXPECT_EQ(lastSignal, SIGSEGV);
    orx_sci_SymbolRemove("f");
  }
}

// Arithmetic on handles has no meaning: each form is a run-time error, and
// a hook that returns leaves a null handle, never a made-up one.
TEST_F(Exec, PointerArithmeticIsARunTimeError) {
  const struct {
    const char* body;
    const char* op;
  } cases[] = {
      {"p = p + q;", "PLUS_"},   {"p = p - q;", "MINUS_"},  {"p = p * q;", "TIMES_"},
      {"p = p / q;", "OVER_"},   {"p += q;", "ADD_"},       {"p -= q;", "SUB_"},
      {"p *= q;", "MULT_"},      {"p /= q;", "DIV_"},       {"p = -q;", "UMINUS_"},
      {"p = +q;", "UPLUS_"},     {"p++;", "INC_"},          {"p--;", "DEC_"},
      {"++p;", "INC_PRE_"},      {"--p;", "DEC_PRE_"},
  };
  ASSERT_EQ(Parse("FUNC* p; FUNC* q; int g() { return 4; }"), 0);
  for (const auto& c : cases) {
    orx_sci_SymbolRemove("f");
    ASSERT_EQ(Parse(std::string("void f() { q = g; p = q; ") + c.body + " }"), 0) << c.body;
    ClearMessages();
    lastSignal = 0;
    Body()->ex(Body());
    EXPECT_EQ(Messages(), std::string("dummy operator ") + c.op + "pointer must never be called!\n")
        << c.body;
    EXPECT_EQ(lastSignal, SIGILL) << c.body;
    // Two outcomes are accepted: p is null, or p still holds the handle that p = q gave it before
    // the operator ran.
    EXPECT_TRUE(Value<void*>("p") == nullptr || Value<void*>("p") == Value<void*>("q")) << c.body;
  }
}

TEST_F(Exec, InitAllRunsTheGlobalInitialisationsEachTime) {
  ASSERT_EQ(Parse("int k = 5; double d = k * 0.5; char c = 'z';"), 0);
  orx_sci_InitAll();
  EXPECT_EQ(Value<int>("k"), 5);
  EXPECT_EQ(Value<double>("d"), 2.5);
  EXPECT_EQ(Value<char>("c"), 'z');
  *static_cast<int*>(orx_sci_Symbol("k")->addr) = 9;
  // The host's 9 is overwritten, since running the initialisation code again assigns 5 once more.
  orx_sci_InitAll();
  EXPECT_EQ(Value<int>("k"), 5);
}

TEST_F(Exec, CurrentCodeShowsTheCheckedNode) {
  Run("int i, j;", "j = 0; i = 3 / j;");
  char buf[64];
  orx_sci_GetCurrentCode(buf, sizeof buf);
  EXPECT_STREQ(buf, "3 / j");
  // A size of 3 leaves room for two characters and the terminating null, so the text is cut to 3
  // and a blank.
  orx_sci_GetCurrentCode(buf, 3);
  EXPECT_STREQ(buf, "3 ");
}

}  // namespace
