// Run-time errors: with the default raise hook the process ends by the
// signal after the exact message; with the unwinding hook the host's call
// returns with the failure, from any depth of loops, calls, host routines,
// exec code and sort comparisons, and everything is usable again afterwards.
// Recursion and wrong calls through handles end the process under the
// default hook and unwind under the host's.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <vector>

#include "script_test_util.h"
#include "tq_test_support.h"

namespace {

class RunError : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    savedRaise_ = orx_sci_raise;
    orx_sci_raise = orx_sci_raise_unwind;
  }
  void TearDown() override {
    orx_sci_raise = savedRaise_;
    ScriptTest::TearDown();
  }
  Symbol* Func(const char* name) { return orx_sci_FuncPtr(name); }
  static double AsDouble(uint64_t w) {
    double d;
    memcpy(&d, &w, sizeof d);
    return d;
  }
  // The interpreter is back at rest: no level or call left over.
  static void ExpectAtRest() {
    EXPECT_EQ(jumpDep, -1);
    EXPECT_EQ(orx_sci_StackDepth(), 0);
    EXPECT_EQ(hostCallTop, nullptr);
  }

 private:
  int (*savedRaise_)(int) = nullptr;
};

// ---- The default hook ends the process ------------------------------------------

struct Fatal {
  const char* script;
  int signal;
  const char* message;
};

TEST_F(RunError, DefaultHookEndsTheProcessWithTheSignal) {
  const Fatal cases[] = {
      {"int z; void main() { int i; i = 1 / z; }", SIGFPE,
       "\norx_sci_execute:ERROR: int-division by zero!\n"},
      {"int z; void main() { int i; i = 5 % z; }", SIGFPE,
       "\norx_sci_execute:ERROR: int-division by zero!\n"},
      {"double a[5]; void main() { int i = 5; a[i] = 1; }", SIGSEGV,
       "\norx_sci_execute:ERROR: 'a[5]': index out of bounds: 5\n"},
      {"double h(double x); void main() { h(1.0); }", SIGILL,
       "\norx_sci_execute:ERROR: calling unbound extern function 'h'!\n"},
      {"FUNC* f; void main() { f(1); }", SIGSEGV,
       "\norx_sci_execute:ERROR: calling invalid function pointer 'f'!\n"},
  };
  for (const Fatal& c : cases) {
    ASSERT_EQ(Parse(c.script), 0) << Messages();
    Symbol* m = Func("main");
    tq_test::ChildResult r = tq_test::RunInChild([m, &c] {
      signal(c.signal, SIG_DFL);  // a sanitizer's handler would turn it into an exit
      orx_sci_raise = raise;
      orx_sci_SetMessageBuffer(nullptr, 0);
      orx_sci_ResetOutputStream(stdout);
      orx_sci_Call(m);
      fflush(stdout);
    });
    EXPECT_TRUE(r.signaled) << c.script;
    EXPECT_EQ(r.signal, c.signal) << c.script;
    EXPECT_EQ(r.out, c.message);
    orx_sci_Clear();
  }
}

// Errors the run cannot go on from: a recursive call (also through exec
// code calling back into a running function) and a wrong call through a
// handle. The default hook ends the process as it always did (status 1 for
// recursion, abort otherwise); a host's unwinding hook makes them run-time
// errors that return to the host.
struct Unrecoverable {
  const char* script;
  bool aborts;
  const char* message;
};
const Unrecoverable kUnrecoverable[] = {
    {"int f(int n) { return f(n); } void main() { f(1); }", false,
     "no recursive call supported (f)!\n"},
    {"int g(int n); int f(int n) { return g(n); } int g(int n) { return f(n); }"
     "void main() { f(1); }",
     false, "no recursive call supported (f)!\n"},
    {"void f() { exec(\"f();\"); } void main() { f(); }", false,
     "no recursive call supported (f)!\n"},
    {"double dmult(double a, double b) { return a * b; } FUNC* f;"
     "void main() { f = dmult; f(2); }",
     true,
     "\norx_sci_execute:FATAL: calling function 'dmult' via function pointer 'f' with 1 "
     "instead of 2 arguments!\n"},
    {"double g(int k) { return k; } FUNC* fa[1]; double v[2];"
     "void main() { fa[0] = g; fa[0](v); }",
     true,
     "cannot cast double array 'v' to type int\nERROR: cannot cast array to another type\n"
     "\norx_sci_execute:FATAL: wrong type 'double' instead of 'int' of argument 1 of "
     "function 'g' called via function pointer 'pointer'\n"},
};

TEST_F(RunError, UnrecoverableErrorsEndTheProcessUnderTheDefaultHook) {
  for (const Unrecoverable& c : kUnrecoverable) {
    ASSERT_EQ(Parse(c.script), 0) << Messages();
    Symbol* m = Func("main");
    tq_test::ChildResult r = tq_test::RunInChild([m] {
      orx_sci_raise = raise;
      orx_sci_SetMessageBuffer(nullptr, 0);
      orx_sci_ResetOutputStream(stdout);
      orx_sci_Call(m);
    });
    if (c.aborts) {
      EXPECT_TRUE(r.signaled) << c.script;
      EXPECT_EQ(r.signal, SIGABRT) << c.script;
    } else {
      EXPECT_TRUE(r.exited) << c.script;
      EXPECT_EQ(r.exitCode, 1) << c.script;
    }
    EXPECT_EQ(r.out, c.message);
    orx_sci_Clear();
  }
}

TEST_F(RunError, UnrecoverableErrorsUnwindUnderTheHostHook) {
  for (const Unrecoverable& c : kUnrecoverable) {
    ASSERT_EQ(Parse(c.script), 0) << Messages();
    ClearMessages();
    EXPECT_EQ(orx_sci_CallArgs(Func("main"), 0, nullptr, nullptr), SIGABRT) << c.script;
    EXPECT_EQ(orx_sci_RunError(), SIGABRT);
    EXPECT_EQ(Messages(), c.message);
    ExpectAtRest();
    // Nothing is left marked as running: the same call fails the same way.
    ClearMessages();
    EXPECT_EQ(orx_sci_CallArgs(Func("main"), 0, nullptr, nullptr), SIGABRT) << c.script;
    EXPECT_EQ(Messages(), c.message);
    orx_sci_Clear();
  }
}

// ---- The unwinding hook ---------------------------------------------------------

TEST_F(RunError, UnwindingEndsTheCallAndLeavesTheStateUsable) {
  ASSERT_EQ(Parse("int d = 0; int after = 0;"
                  "int inner(int x) { int i; for (i = 0; i < 3; i++) while (1) return x / d;"
                  "                   return 0; }"
                  "int outer(int x) { int k, s = 0; for (k = 0; k < 2; k++) s = s + inner(x);"
                  "                   after = 1; return s; }"),
            0);
  int x = 12;
  uint64_t before = orx_sci_Call(Func("outer"), &x);  // d is 0
  EXPECT_EQ(orx_sci_RunError(), SIGFPE);
  EXPECT_EQ(Messages(), "\norx_sci_execute:ERROR: int-division by zero!\n");
  EXPECT_EQ(*static_cast<int*>(orx_sci_Address("after")), 0);
  ExpectAtRest();
  (void)before;
  // Nothing is left half-done: the same functions run again, no recursion
  // is seen, and the result is right.
  *static_cast<int*>(orx_sci_Address("d")) = 4;
  EXPECT_EQ(static_cast<int32_t>(orx_sci_Call(Func("outer"), &x)), 6);
  EXPECT_EQ(orx_sci_RunError(), 0);
  EXPECT_EQ(*static_cast<int*>(orx_sci_Address("after")), 1);
  ExpectAtRest();
}

int hookCalls = 0;
int printingHook(int sig) {
  hookCalls++;
  return orx_sci_raise_unwind(sig);
}

TEST_F(RunError, AHostHookMayUnwindAfterItsOwnWork) {
  orx_sci_raise = printingHook;
  hookCalls = 0;
  ASSERT_EQ(Parse("double a[2]; int i = 2; double f() { return a[i]; }"), 0);
  orx_sci_InitAll();
  orx_sci_Call(Func("f"));
  EXPECT_EQ(orx_sci_RunError(), SIGSEGV);
  EXPECT_EQ(hookCalls, 1);
  ExpectAtRest();
}

Symbol* innerFunc = nullptr;
int innerError = 0;
int afterInner = 0;

double callInner(double* x) {
  orx_sci_Call(innerFunc, x);
  innerError = orx_sci_RunError();
  // A second entry while the abandonment is on its way out runs nothing.
  orx_sci_Call(innerFunc, x);
  afterInner = 1;
  return 0;
}

TEST_F(RunError, UnwindingPassesThroughHostRoutinesToTheOutermostCall) {
  ASSERT_EQ(Parse("double call_inner(double x); int z = 0; int reached = 0;"
                  "double inner(double x) { return 1 / z; }"
                  "double outer(double x) { call_inner(x); reached = 1; return 5; }"),
            0);
  orx_sci_Bind("call_inner", reinterpret_cast<void*>(callInner));
  innerFunc = Func("inner");
  afterInner = 0;
  double x = 1;
  orx_sci_Call(Func("outer"), &x);
  EXPECT_EQ(innerError, SIGFPE);  // the host routine saw its own call fail
  EXPECT_EQ(afterInner, 1);       // and returned normally
  EXPECT_EQ(orx_sci_RunError(), SIGFPE);
  EXPECT_EQ(*static_cast<int*>(orx_sci_Address("reached")), 0);
  EXPECT_EQ(Messages(), "\norx_sci_execute:ERROR: int-division by zero!\n");
  ExpectAtRest();
  // outer is not left counted as running.
  *static_cast<int*>(orx_sci_Address("z")) = 1;
  EXPECT_EQ(AsDouble(orx_sci_Call(Func("outer"), &x)), 5.0);
  EXPECT_EQ(orx_sci_RunError(), 0);
}

TEST_F(RunError, UnwindingLeavesSortsAndExecCode) {
  ASSERT_EQ(Parse("int order[4]; int z = 0;"
                  "int cmp(int a, int b) { return (b - a) / z; }"
                  "int sorted() { return iqsort(4, order, \"cmp\"); }"
                  "int run() { return exec(\"int q; q = 1 / z;\"); }"),
            0);
  Namespace* active = gActiveNamespace;
  orx_sci_Call(Func("sorted"));
  EXPECT_EQ(orx_sci_RunError(), SIGFPE);
  ExpectAtRest();
  orx_sci_Call(Func("run"));
  EXPECT_EQ(orx_sci_RunError(), SIGFPE);
  EXPECT_EQ(gActiveNamespace, active);
  ExpectAtRest();
  *static_cast<int*>(orx_sci_Address("z")) = 1;
  EXPECT_EQ(static_cast<int32_t>(orx_sci_Call(Func("sorted"))), 0);
  int* order = static_cast<int*>(orx_sci_Address("order"));
  EXPECT_EQ(order[0] * 1000 + order[1] * 100 + order[2] * 10 + order[3], 3210);
  EXPECT_EQ(static_cast<int32_t>(orx_sci_Call(Func("run"))), 0);
}

TEST_F(RunError, AHookThatReturnsGetsNoCallAndNoStrayAccess) {
  orx_sci_raise = [](int) { return 0; };
  ASSERT_EQ(Parse("double h(double x); double a[2]; int i = 7;"
                  "double unbound() { return 2.5; }"
                  "double f() { unbound(); return h(1.0); }"
                  "double g() { a[i] = 3; return a[i]; }"),
            0);
  orx_sci_InitAll();
  // The unbound routine is not called; the slot holds the previous result.
  EXPECT_EQ(AsDouble(orx_sci_Call(Func("f"))), 2.5);
  EXPECT_EQ(orx_sci_RunError(), 0);
  // Out-of-bounds writes and reads go to a stand-in, never beside the array.
  EXPECT_EQ(AsDouble(orx_sci_Call(Func("g"))), 0.0);
  EXPECT_EQ(static_cast<double*>(orx_sci_Address("a"))[1], 0.0);
}

// A host that tells how much its arrays hold has them bounded like a
// script's own; an untold size is trusted as before, and a size told for
// one call does not stay with the parameter for the next.
TEST_F(RunError, ArraysOfAHostAreBoundedByTheRoomItTells) {
  ASSERT_EQ(Parse("double at(double a[], int i) { return a[i]; }"
                  "double row(double m[][3], int i) { return m[i][0]; }"),
            0);
  double data[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const char* func;
    int64_t room;  // of the array; negative: not told
    int index;
    int code;
    double value;
  } cases[] = {
      {"at", 4, 3, 0, 3},        {"at", 4, 4, SIGSEGV, 0}, {"at", 0, 0, SIGSEGV, 0},
      {"at", -1, 8, 0, 8},       {"row", 6, 1, 0, 3},      {"row", 6, 2, SIGSEGV, 0},
      {"row", 5, 1, SIGSEGV, 0},  // a row that is not whole is no row
  };
  for (const Case& c : cases) {
    int i = c.index;
    void* args[2] = {data, &i};
    const int types[2] = {T_DOUBLE, T_INT};
    const int64_t room[2] = {c.room, 1};
    uint64_t w = 0;
    EXPECT_EQ(orx_sci_CallArgsBounded(Func(c.func), 2, args, types, room, &w), c.code)
        << c.func << " " << c.room << " " << c.index;
    if (c.code == 0) {
      EXPECT_EQ(AsDouble(w), c.value) << c.func << " " << c.index;
    }
    ExpectAtRest();
  }
  int i = 8;
  void* args[2] = {data, &i};
  const int types[2] = {T_DOUBLE, T_INT};
  const int64_t room[2] = {4, 1};
  uint64_t w = 0;
  ASSERT_EQ(orx_sci_CallArgsBounded(Func("at"), 2, args, types, room, &w), SIGSEGV);
  EXPECT_EQ(orx_sci_CallArgs(Func("at"), 2, args, &w), 0);
  EXPECT_EQ(AsDouble(w), 8.0);
  EXPECT_EQ(orx_sci_CallArgsBounded(Func("at"), 2, args, nullptr, nullptr, &w), 0);
}

// A host tells the type of its storage: a formal of another type would walk
// it in elements of another size (a double formal on a text buffer, eight
// bytes a step), so the function does not run; the failure names the
// function and the argument. Guard bytes after the storage catch any write
// past it.
TEST_F(RunError, AFormalOfAnotherTypeThanItsHostsStorageIsRefused) {
  ASSERT_EQ(Parse("void fc(char b[]) { b[7] = 1; } void fi(int b[]) { b[7] = 1; }"
                  "void ff(float b[]) { b[7] = 1; } void fd(double b[]) { b[7] = 1; }"
                  "void sd(double x) { x = 1; } void si(int x) { x = 1; }"),
            0);
  struct Case {
    const char* func;
    int storage;
    int64_t room;
    int code;
    const char* message;
  } cases[] = {
      {"fc", T_CHAR, 8, 0, ""},
      {"fi", T_CHAR, 8, SIGSEGV, "argument 1 of 'fi': char storage passed for int array 'b'!"},
      {"ff", T_CHAR, 8, SIGSEGV, "argument 1 of 'ff': char storage passed for float array 'b'!"},
      {"fd", T_CHAR, 8, SIGSEGV, "argument 1 of 'fd': char storage passed for double array 'b'!"},
      {"fc", T_DOUBLE, 8, SIGSEGV, "argument 1 of 'fc': double storage passed for char array 'b'!"},
      {"fi", T_DOUBLE, 8, SIGSEGV, "argument 1 of 'fi': double storage passed for int array 'b'!"},
      {"ff", T_DOUBLE, 8, SIGSEGV,
       "argument 1 of 'ff': double storage passed for float array 'b'!"},
      {"fd", T_DOUBLE, 8, 0, ""},
      {"sd", T_CHAR, 8, SIGSEGV, "argument 1 of 'sd': char storage passed for double 'x'!"},
      {"si", T_DOUBLE, 8, SIGSEGV, "argument 1 of 'si': double storage passed for int 'x'!"},
      {"sd", T_DOUBLE, 0, SIGSEGV, "argument 1 of 'sd': no double passed for 'x'!"},
      {"sd", T_DOUBLE, 1, 0, ""},
  };
  for (const Case& c : cases) {
    const size_t bytes = static_cast<size_t>(c.room) * (c.storage == T_CHAR ? 1 : 8), guard = 64;
    std::vector<unsigned char> storage(bytes + guard, '#');
    std::fill(storage.begin(), storage.begin() + static_cast<std::ptrdiff_t>(bytes), 0);
    void* args[1] = {storage.data()};
    const int types[1] = {c.storage};
    const int64_t room[1] = {c.room};
    ClearMessages();
    EXPECT_EQ(orx_sci_CallArgsBounded(Func(c.func), 1, args, types, room, nullptr), c.code)
        << c.func << " " << c.storage;
    if (*c.message) {
      EXPECT_NE(Messages().find(c.message), std::string::npos) << Messages();
    } else {
      EXPECT_EQ(Messages(), "");
    }
    EXPECT_EQ(std::string(storage.end() - static_cast<std::ptrdiff_t>(guard), storage.end()),
              std::string(guard, '#'))
        << c.func << " " << c.storage;
    ExpectAtRest();
  }
}

namespace {

// A host routine that calls the script function running it again, by one of
// the host's ways in.
Symbol* reentered = nullptr;
int reentryWay = 0;
char innerBuffer[8];
void reenter() {
  void* args[1] = {innerBuffer};
  switch (reentryWay) {
    case 0: {
      const int types[1] = {T_CHAR};
      const int64_t room[1] = {8};
      (void)orx_sci_CallArgsBounded(reentered, 1, args, types, room, nullptr);
      break;
    }
    case 1: (void)orx_sci_CallArgs(reentered, 1, args, nullptr); break;
    case 2: orx_sci_Call(reentered, innerBuffer); break;
    case 3: orx_sci_Execute(reentered); break;
    default: orx_sci_BindArg(reentered, 0, innerBuffer); break;  // ignored while it runs
  }
}

}  // namespace

// Calling a function again from a host routine it runs would bind its
// formals to the inner call's storage, gone when that call returns, while
// the outer call goes on writing through them: refused like a recursive
// call, and the running call fails with it.
TEST_F(RunError, AHostCannotCallAFunctionAgainWhileItRuns) {
  ASSERT_EQ(Parse("void reenter(); void getpar(char b[]) { reenter(); b[0] = 'x'; b[1] = 0; }"), 0);
  orx_sci_Bind("reenter", reinterpret_cast<void*>(reenter));
  reentered = Func("getpar");
  for (int way = 0; way <= 4; way++) {
    reentryWay = way;
    char outer[8] = "";
    memset(innerBuffer, 0, sizeof innerBuffer);
    void* args[1] = {outer};
    const int types[1] = {T_CHAR};
    const int64_t room[1] = {8};
    ClearMessages();
    const int code = orx_sci_CallArgsBounded(reentered, 1, args, types, room, nullptr);
    if (way < 4) {
      EXPECT_EQ(code, SIGABRT) << way;
      EXPECT_NE(Messages().find("no recursive call supported (getpar)!"), std::string::npos)
          << Messages();
      EXPECT_STREQ(outer, "") << way;
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_NE(Messages().find("cannot bind argument 0 of 'getpar' while it runs"),
                std::string::npos)
          << Messages();
      EXPECT_STREQ(outer, "x");
    }
    EXPECT_STREQ(innerBuffer, "") << way;
    ExpectAtRest();
  }
  // Not running any more, it may be called again.
  char again[8] = "";
  void* args[1] = {again};
  reentryWay = 4;
  EXPECT_EQ(orx_sci_CallArgs(reentered, 1, args, nullptr), 0);
  EXPECT_STREQ(again, "x");
}

TEST_F(RunError, DynamicArraysKeepTheirStorageWhenAnAllocationFails) {
  // Sizes beyond any address space, so that they fail under every
  // overcommit policy.
  ASSERT_EQ(Parse("double a[0][100000]; int n = 2000000000;"
                  "int grow() { return resize(a, n); }"
                  "int declare() { double d[n][100000]; return 1; }"),
            0);
  ASSERT_EQ(Parse("int setup() { resize(a, 3); a[2][99999] = 7.5; return 0; }"), 0);
  orx_sci_InitAll();
  orx_sci_Call(Func("setup"));
  Symbol* a = orx_sci_Symbol("a");
  void* storage = a->addr;
  EXPECT_EQ(static_cast<int32_t>(orx_sci_Call(Func("grow"))), 0);
  EXPECT_EQ(orx_sci_RunError(), 0);
  EXPECT_EQ(a->addr, storage);
  EXPECT_EQ(a->dims[0], 3);
  EXPECT_EQ(a->nElements, 300000);
  EXPECT_EQ(static_cast<double*>(a->addr)[299999], 7.5);

  ClearMessages();
  orx_sci_Call(Func("declare"));
  EXPECT_EQ(orx_sci_RunError(), ORX_SCI_RUN_ABANDONED);
  EXPECT_EQ(Messages(), "ERROR: cannot allocate 1600000000000000 bytes for array d\n");
  ExpectAtRest();
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// Allocations far too large to be had must fail as they do without the
// sanitizer, not end the test run.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

int pollsUntilStop = 0;
int pollCount = 0;
int stopAfterSomePolls() {
  pollCount++;
  return pollCount >= pollsUntilStop;
}

}  // namespace

TEST_F(RunError, TheHostsInterruptQueryStopsEndlessCode) {
  // Loops of every kind and calls in a loop: each is stopped by the query,
  // which is asked only every few hundred passes.
  const char* const scripts[] = {
      "void main() { while (1) { } }",
      "void main() { for (;;) { } }",
      "int k; void step() { k++; } void main() { while (1) step(); }",
      "void main() { int i; while (1) for (i = 0; i < 3; i++) { } }",
      "void main() { exec(\"while (1) { }\"); }",
  };
  orx_sci_interrupt = stopAfterSomePolls;
  for (const char* s : scripts) {
    ASSERT_EQ(Parse(s), 0) << Messages();
    pollsUntilStop = 3;
    pollCount = 0;
    ClearMessages();
    EXPECT_EQ(orx_sci_CallArgs(Func("main"), 0, nullptr, nullptr), SIGINT) << s;
    EXPECT_EQ(pollCount, 3) << s;
    EXPECT_EQ(Messages(), "\norx_sci_execute:ERROR: interrupted!\n") << s;
    ExpectAtRest();
    orx_sci_Clear();
  }
  // Code that ends by itself is never stopped while the query answers 0.
  ASSERT_EQ(Parse("int n; void main() { int i; for (i = 0; i < 100000; i++) n++; }"), 0);
  pollsUntilStop = 1 << 30;
  pollCount = 0;
  EXPECT_EQ(orx_sci_CallArgs(Func("main"), 0, nullptr, nullptr), 0);
  EXPECT_EQ(*static_cast<int*>(orx_sci_Address("n")), 100000);
  EXPECT_GE(pollCount, 100000 / ORX_SCI_POLL_INTERVAL - 1);
  EXPECT_LE(pollCount, 100000 / ORX_SCI_POLL_INTERVAL + 1);
  orx_sci_interrupt = nullptr;
}

// Ctrl-C that ends the read of an include in exec code stops the script
// as one in a loop does: the code after the exec does not run.
TEST_F(RunError, AnInterruptThatEndsAnIncludeReadStopsTheScript) {
  tq_test::WriteFile("long.h", std::string(size_t{1} << 20, '\n') + "int late;\n");
  ASSERT_EQ(Parse("int k; void main() { exec(\"\\n#include \\\"long.h\\\"\\nk = 2;\"); k = 1; }"),
            0)
      << Messages();
  orx_sci_interrupt = stopAfterSomePolls;
  pollsUntilStop = 1;
  pollCount = 0;
  ClearMessages();
  EXPECT_EQ(orx_sci_CallArgs(Func("main"), 0, nullptr, nullptr), SIGINT);
  orx_sci_interrupt = nullptr;
  EXPECT_EQ(*static_cast<int*>(orx_sci_Address("k")), 0);
  EXPECT_NE(Messages().find("reading include file 'long.h' interrupted!\n"), std::string::npos)
      << Messages();
  EXPECT_NE(Messages().find("\norx_sci_execute:ERROR: interrupted!\n"), std::string::npos)
      << Messages();
  ExpectAtRest();
}

namespace {

volatile sig_atomic_t pressed = 0;
void onPress(int) { pressed = 1; }
int queries = 0;
// The press comes as the script starts to wait, when the host is first asked.
int pressWhenFirstAsked() {
  if (queries++ == 0) raise(SIGINT);
  const int answer = pressed;
  pressed = 0;
  return answer;
}
int neverPressed() { return 0; }

}  // namespace

// A press while a script sleeps, or one that a command run by system()
// took, stops the script as a press in a loop does.
TEST_F(RunError, AnInterruptStopsASleepingOrWaitingScript) {
  struct sigaction press = {}, saved = {};
  press.sa_handler = onPress;
  sigemptyset(&press.sa_mask);
  sigaction(SIGINT, &press, &saved);
  ASSERT_EQ(Parse("int after; int status;"
                  "void sleeps() { sleep(5); after = 1; }"
                  "void waits() { status = system(\"kill -INT $$\"); after = 1; }"),
            0);
  int* after = static_cast<int*>(orx_sci_Address("after"));
  // The press reaches "waits" only through its command: its host never
  // answers that it was pressed.
  for (const char* f : {"sleeps", "waits"}) {
    orx_sci_interrupt = f[0] == 's' ? pressWhenFirstAsked : neverPressed;
    orx_sci_pollCountdown = ORX_SCI_POLL_INTERVAL;  // no loop-pass query first
    queries = 0;
    pressed = 0;
    *after = 0;
    ClearMessages();
    EXPECT_EQ(orx_sci_CallArgs(Func(f), 0, nullptr, nullptr), SIGINT) << f;
    EXPECT_EQ(*after, 0) << f;
    EXPECT_EQ(Messages(), "\norx_sci_execute:ERROR: interrupted!\n") << f;
    ExpectAtRest();
  }
  // A host that takes no interrupts lets the script go on; a sleep without
  // a press sleeps.
  orx_sci_interrupt = nullptr;
  *after = 0;
  EXPECT_EQ(orx_sci_CallArgs(Func("waits"), 0, nullptr, nullptr), 0);
  EXPECT_EQ(*after, 1);
  ASSERT_EQ(Parse("void naps() { sleep(0.01); after = 2; }"), 0);
  orx_sci_interrupt = neverPressed;
  EXPECT_EQ(orx_sci_CallArgs(Func("naps"), 0, nullptr, nullptr), 0);
  EXPECT_EQ(*after, 2);
  orx_sci_interrupt = nullptr;
  sigaction(SIGINT, &saved, nullptr);
}

// A script waiting for input that does not come, or for a command, wakes
// on a press that only the program itself got.
TEST_F(RunError, AnInterruptStopsAScriptWaitingForInputOrForACommand) {
  struct sigaction press = {}, saved = {};
  press.sa_handler = onPress;
  sigemptyset(&press.sa_mask);
  press.sa_flags = SA_RESTART;  // as the program's handler: reads restart
  sigaction(SIGINT, &press, &saved);
  ASSERT_EQ(Parse("int after; int k; int status;"
                  "void reads() { scanf(\"%d\", k); after = 1; }"
                  "void runs() { status = system(\"sleep 30\"); after = 1; }"),
            0)
      << Messages();
  int* after = static_cast<int*>(orx_sci_Address("after"));
  // Standard input: a pipe that stays open and empty.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int savedIn = dup(0);
  dup2(fds[0], 0);
  clearerr(stdin);
  for (const char* f : {"reads", "runs"}) {
    orx_sci_interrupt = pressWhenFirstAsked;
    orx_sci_pollCountdown = ORX_SCI_POLL_INTERVAL;
    queries = 0;
    pressed = 0;
    *after = 0;
    ClearMessages();
    EXPECT_EQ(orx_sci_CallArgs(Func(f), 0, nullptr, nullptr), SIGINT) << f;
    EXPECT_EQ(*after, 0) << f;
    EXPECT_NE(Messages().find("\norx_sci_execute:ERROR: interrupted!\n"), std::string::npos)
        << f << Messages();
    ExpectAtRest();
  }
  orx_sci_interrupt = nullptr;
  dup2(savedIn, 0);
  close(savedIn);
  close(fds[0]);
  close(fds[1]);
  clearerr(stdin);
  sigaction(SIGINT, &saved, nullptr);
}

TEST_F(RunError, AHostThatCallsMainAfterAFailedInitialisationGetsARunTimeError) {
  // The allocation fails; a host that goes on anyway must not write through
  // storage that was never had.
  ASSERT_EQ(Parse("int n = -1; char name[n]; double v[n];"
                  "void main() { name[0] = 1; } void vec() { v = v + 1; }"),
            0);
  orx_sci_InitAll();
  EXPECT_EQ(orx_sci_RunError(), ORX_SCI_RUN_ABANDONED);
  EXPECT_EQ(orx_sci_CallArgs(Func("main"), 0, nullptr, nullptr), SIGSEGV);
  EXPECT_NE(Messages().find("'name[0]': index out of bounds: 0"), std::string::npos)
      << Messages();
  EXPECT_EQ(orx_sci_CallArgs(Func("vec"), 0, nullptr, nullptr), SIGSEGV);
  ExpectAtRest();
}
