// What hosts do to running code: a host routine that clears the namespace
// or parses a new body for a function that is running leaves it alone; an
// operator's vector result passed as an array keeps its length; a void
// array of computed size is a run-time error.
#include <csignal>
#include <cstring>
#include <string>

#include "script_test_util.h"

namespace {

// Runs script functions that call host routines which try to change the namespace being executed,
// and checks that the running code survives. clearIt and redefineIt reach that namespace through
// scriptNs, so SetUp stores it before a script can call them, and redefineIt leaves its result in
// parseResult for the test to read. The later tests cover vector results passed as arrays and void
// arrays. SetUp installs the unwinding raise hook, so a run error ends the call and
// orx_sci_CallArgs returns the signal number.
Namespace* scriptNs = nullptr;
int parseResult = -1;

// The return value is 0 whether or not the clearing was refused; a refusal shows only in the
// messages. The caller's current namespace is put back, since the script goes on after this
// returns.
int clearIt() {
  Namespace* previous = orx_sci_NamespaceGetCurrent();
  orx_sci_NamespaceSwitchTo(scriptNs);
  orx_sci_Clear();
  orx_sci_NamespaceSwitchTo(previous);
  return 0;
}

// Parses a new twice() into the script's namespace, replacing the old one.
int redefineIt() {
  Namespace* previous = orx_sci_NamespaceGetCurrent();
  orx_sci_NamespaceSwitchTo(scriptNs);
  // Redefinition is allowed just for this parse, so a refusal comes from twice being in use and
  // not from the general ban on defining a name again.
  orx_sci_allow_symbol_redefinition(1);
  parseResult = orx_sci_ParseString("double twice(double x) { return 3 * x; }");
  orx_sci_allow_symbol_redefinition(0);
  orx_sci_NamespaceSwitchTo(previous);
  return parseResult;
}

class HostChange : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    savedRaise_ = orx_sci_raise;
    orx_sci_raise = orx_sci_raise_unwind;
    scriptNs = orx_sci_NamespaceGetCurrent();
    ASSERT_EQ(Parse("int clear_it(); int redefine_it();"), 0) << Messages();
    orx_sci_Bind("clear_it", reinterpret_cast<void*>(clearIt));
    orx_sci_Bind("redefine_it", reinterpret_cast<void*>(redefineIt));
  }
  void TearDown() override {
    orx_sci_raise = savedRaise_;
    ScriptTest::TearDown();
  }
  double Run(const char* name) {
    uint64_t bits = 0;
    double x = 2;
    // Arguments are passed by address, and the result arrives as the raw bits of a double, which
    // memcpy below turns back into a value.
    void* args[1] = {&x};
    EXPECT_EQ(orx_sci_CallArgs(orx_sci_FuncPtr(name), 1, args, &bits), 0) << Messages();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }

 private:
  int (*savedRaise_)(int) = nullptr;
};

TEST_F(HostChange, ARunningFunctionIsNeitherClearedNorReplaced) {
  ASSERT_EQ(Parse("double k = 5;"
                  "double twice(double x) { int i; double s = 0; redefine_it(); clear_it();"
                  "  for (i = 0; i < 100; i++) s = s + 0.01 * x; return s * k; }"
                  "double other(double x) { redefine_it(); return twice(x); }"),
            0)
      << Messages();
  // k gets its 5 here. With x = 2 the loop adds 0.02 a hundred times, giving 2, and 2 * 5 = 10.
  orx_sci_InitAll();
  // The running body goes on to its own end, and stays.
  EXPECT_DOUBLE_EQ(Run("twice"), 10);
  EXPECT_NE(parseResult, 0);
  EXPECT_NE(Messages().find("function 'twice' is running and cannot be redefined now"),
            std::string::npos)
      << Messages();
  EXPECT_NE(Messages().find("the namespace runs code and is not cleared"), std::string::npos);
  // A second call still gives 10, so neither the old body nor k was lost once the first call
  // ended.
  EXPECT_DOUBLE_EQ(Run("twice"), 10);
  // A function that is not running is replaced as before.
  parseResult = -1;
  // Only other is running when the new twice is parsed, so the replacement is accepted. The call
  // in other, parsed earlier, reaches the new body: 3 * 2 = 6 instead of 10.
  EXPECT_DOUBLE_EQ(Run("other"), 6);
  EXPECT_EQ(parseResult, 0);
  EXPECT_NE(orx_sci_FuncPtr("twice"), nullptr);
}

TEST_F(HostChange, InitialisationCodeIsNotClearedNorAddedToUnderItself) {
  ASSERT_EQ(Parse("double k = 5; int c = clear_it(); int p = redefine_it(); double m = 2;"
                  "double twice(double x) { return m * x * k; }"),
            0)
      << Messages();
  orx_sci_InitAll();
  EXPECT_EQ(orx_sci_RunError(), 0) << Messages();
  EXPECT_NE(Messages().find("the namespace runs code and is not cleared"), std::string::npos);
  EXPECT_NE(parseResult, 0);
  // m is initialised after both host calls, so 2 * 2 * 5 = 20 shows that the remaining
  // initialisers still ran and that the script's own twice stayed; the host's version would give
  // 6.
  EXPECT_DOUBLE_EQ(Run("twice"), 20);
}

TEST_F(HostChange, VectorResultsPassedAsArraysKeepTheirLength) {
  ASSERT_EQ(Parse("double a[3] = {1, 2, 3}; double two[2] = {1, 2}; char s[4]; char none[1];"
                  "double r1; double r2; int n;"
                  "double sum3(double b[3]) { return b[0] + b[1] + b[2]; }"
                  "double sumn(double b[], int m) { int i; double t = 0;"
                  "  for (i = 0; i < m; i++) t = t + b[i]; return t; }"
                  "void main() { strcpy(s, \"abc\"); r1 = sum3(a * 2.0); r2 = sumn(a * 2.0, 3);"
                  "  n = strlen(s + none); }"
                  "void short3() { r1 = sum3(two * 2.0); }"
                  "void past() { r2 = sumn(a * 2.0, 4); }"),
            0)
      << Messages();
  orx_sci_InitAll();
  ASSERT_EQ(orx_sci_CallArgs(orx_sci_FuncPtr("main"), 0, nullptr, nullptr), 0) << Messages();
  // a * 2.0 is {2, 4, 6}, whose sum is 12 through either the fixed or the open array parameter.
  EXPECT_DOUBLE_EQ(*static_cast<double*>(orx_sci_Address("r1")), 12);
  EXPECT_DOUBLE_EQ(*static_cast<double*>(orx_sci_Address("r2")), 12);
  EXPECT_EQ(*static_cast<int*>(orx_sci_Address("n")), 3);
  // Still bounded by the length the vector has.
  ClearMessages();
  // The parameter b[3] asks for three elements and two * 2.0 has two, so the call itself is
  // refused.
  EXPECT_EQ(orx_sci_CallArgs(orx_sci_FuncPtr("short3"), 0, nullptr, nullptr), SIGSEGV);
  EXPECT_NE(Messages().find("of 2 elements passed for 3"), std::string::npos) << Messages();
  ClearMessages();
  // b[] states no length, so the call is accepted and the vector's own length of 3 stops the loop
  // when it reads b[3].
  EXPECT_EQ(orx_sci_CallArgs(orx_sci_FuncPtr("past"), 0, nullptr, nullptr), SIGSEGV);
  EXPECT_NE(Messages().find("'b[3]': index out of bounds: 3"), std::string::npos) << Messages();
}

TEST_F(HostChange, VoidArraysOfComputedSizeAreRunTimeErrors) {
  for (const char* body : {"int n = 3; void v[n];", "void v[0.5];"}) {
    ASSERT_EQ(Parse(std::string("void f() { ") + body + " }"), 0) << body << Messages();
    ClearMessages();
    EXPECT_EQ(orx_sci_CallArgs(orx_sci_FuncPtr("f"), 0, nullptr, nullptr), SIGSEGV) << body;
    EXPECT_NE(Messages().find("array 'v' of type void has no elements to store"),
              std::string::npos)
        << body << Messages();
    // f has to go before the next round defines it again; nothing is running now, so the clearing
    // is not refused.
    orx_sci_Clear();
  }
}

}  // namespace
