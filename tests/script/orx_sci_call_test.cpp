// The host interface for running code: calling script functions with
// addresses (variadic and counted), the return slot, binding rules, the call
// stack seen from a host routine, nested calls, argument capacities,
// namespaces that outlive their parent, and namespaces given up while their
// code runs.
#include <cstring>

#include "script_test_util.h"

namespace {

// Drives scripts from the host side: a test parses a small script, looks a function up by name and
// runs it with pointers to its own variables. The result comes back as a 64-bit word, which
// AsDouble reads as a double, or through orx_sci_GetReturnValue. Host routines that scripts call
// back exchange data with the tests through variables at namespace scope, so innerFunc and givenUp
// have to be set before the script runs. Refusals are checked by their message, and for calls also
// by orx_sci_RunError.
class Call : public ScriptTest {
 protected:
  // Searches the active namespace only, so the one that holds the function has to be switched to
  // first. A failed lookup is reported, but the test goes on with the null handle.
  Symbol* Func(const char* name) {
    Symbol* f = orx_sci_FuncPtr(name);
    EXPECT_NE(f, nullptr) << name;
    return f;
  }
  // The word holds the bit pattern of the double, so its bytes are copied; a numeric conversion
  // would give an unrelated large number.
  static double AsDouble(uint64_t w) {
    double d;
    memcpy(&d, &w, sizeof d);
    return d;
  }
};

TEST_F(Call, ChangesTheHostsVariablesThroughTheirAddresses) {
  ASSERT_EQ(Parse("double swap(double a, double b) { double t; t = a; a = b; b = t; return a + b; }"),
            0);
  double x = 1.5, y = -4.0;
  // The parameters are the host's x and y themselves: the script leaves -4 in x and 1.5 in y, and
  // returns their sum, -2.5.
  EXPECT_EQ(AsDouble(orx_sci_Call(Func("swap"), &x, &y)), -2.5);
  EXPECT_EQ(x, -4.0);
  EXPECT_EQ(y, 1.5);
  EXPECT_EQ(orx_sci_RunError(), 0);
}

TEST_F(Call, ResultsSitInTheLowBytesOfTheWord) {
  ASSERT_EQ(Parse("char c() { return 'x'; } int i() { return -2; } float f() { return 1.5; }"
                  "double d() { return 2.5; } void v() { }"),
            0);
  // Only the bytes of the result type are looked at; nothing here relies on the rest of the word.
  EXPECT_EQ(static_cast<char>(orx_sci_Call(Func("c")) & 0xff), 'x');
  EXPECT_EQ(static_cast<int32_t>(orx_sci_Call(Func("i")) & 0xffffffffu), -2);
  uint32_t fbits = static_cast<uint32_t>(orx_sci_Call(Func("f")));
  float fv;
  memcpy(&fv, &fbits, sizeof fv);
  EXPECT_EQ(fv, 1.5f);
  EXPECT_EQ(AsDouble(orx_sci_Call(Func("d"))), 2.5);
  // A void function leaves the slot as the last call left it.
  EXPECT_EQ(AsDouble(orx_sci_Call(Func("v"))), 2.5);
}

TEST_F(Call, GetReturnValueCopiesTheWidthOfTheType) {
  ASSERT_EQ(Parse("char c() { return 'x'; } int i() { return 7; } void v() { }"), 0);
  unsigned char dest[8];
  // The filler shows how far a copy reaches: one byte for char, four for int and none for void,
  // with the byte after it still 0xAA.
  memset(dest, 0xAA, sizeof dest);
  orx_sci_Execute(Func("c"));
  orx_sci_GetReturnValue(Func("c"), dest);
  EXPECT_EQ(dest[0], 'x');
  EXPECT_EQ(dest[1], 0xAA);
  orx_sci_Execute(Func("i"));
  orx_sci_GetReturnValue(Func("i"), dest);
  int i;
  memcpy(&i, dest, 4);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(dest[4], 0xAA);
  memset(dest, 0xAA, sizeof dest);
  orx_sci_GetReturnValue(Func("v"), dest);
  EXPECT_EQ(dest[0], 0xAA);
}

TEST_F(Call, ExecuteRunsWithArgumentsBoundBeforehand) {
  ASSERT_EQ(Parse("int add(int a, int b) { return a + b; }"), 0);
  int a = 40, b = 2, r = 0;
  // Positions count from 0, so a function of two parameters takes 0 and 1, and binding position 2
  // is refused below.
  orx_sci_BindArg(Func("add"), 0, &a);
  orx_sci_BindArg(Func("add"), 1, &b);
  orx_sci_Execute(Func("add"));
  orx_sci_GetReturnValue(Func("add"), &r);
  EXPECT_EQ(r, 42);
  ClearMessages();
  orx_sci_BindArg(Func("add"), 2, &a);
  EXPECT_EQ(Messages(), "cannot bind argument 2 of 'add'\n");
}

TEST_F(Call, CountedCallRefusesWhatItCannotRun) {
  ASSERT_EQ(Parse("double two(double a, double b) { return a * b; } double proto(double x);"), 0);
  double a = 3, b = 4;
  void* args[] = {&a, &b};
  uint64_t w = 0;
  EXPECT_EQ(orx_sci_CallArgs(Func("two"), 2, args, &w), 0);
  EXPECT_EQ(AsDouble(w), 12.0);

  struct Refusal {
    Symbol* f;
    int n;
    const char* message;
  } refusals[] = {
      {Func("two"), 1, "cannot call 'two' with 1 instead of 2 arguments\n"},
      {Func("two"), 3, "cannot call 'two' with 3 instead of 2 arguments\n"},
      {Func("proto"), 1, "cannot call 'proto': not a defined script function\n"},
      {nullptr, 0, "cannot call '(null)': not a defined script function\n"},
  };
  for (const Refusal& r : refusals) {
    ClearMessages();
    // Clears the 12.0 of the successful call, so that the check below shows a refused call
    // delivers no result.
    w = 0;
    EXPECT_EQ(orx_sci_CallArgs(r.f, r.n, args, &w), ORX_SCI_CALL_REFUSED);
    EXPECT_EQ(Messages(), r.message);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(orx_sci_RunError(), ORX_SCI_CALL_REFUSED);
  }
  // The variadic form cannot count, but runs nothing for a missing handle.
  orx_sci_Call(nullptr);
  EXPECT_EQ(orx_sci_RunError(), ORX_SCI_CALL_REFUSED);
  orx_sci_Call(Func("proto"), &a);
  EXPECT_EQ(orx_sci_RunError(), ORX_SCI_CALL_REFUSED);
}

TEST_F(Call, FuncPtrLooksInTheActiveTableOnly) {
  ASSERT_EQ(Parse("double g(double x) { return x; } int v; double proto(double x);"), 0);
  EXPECT_NE(orx_sci_FuncPtr("g"), nullptr);
  EXPECT_NE(orx_sci_FuncPtr("proto"), nullptr);
  // A variable's name gives null just as an unknown one does, while a prototype without a body is
  // found.
  EXPECT_EQ(orx_sci_FuncPtr("v"), nullptr);
  EXPECT_EQ(orx_sci_FuncPtr("nothing"), nullptr);
  orx_sci_NamespaceOpen();
  EXPECT_EQ(orx_sci_FuncPtr("g"), nullptr);  // its parent's, though scripts there call it
  ASSERT_EQ(Parse("double h(double x) { return g(x) + 1; }"), 0);
  double x = 1;
  EXPECT_EQ(AsDouble(orx_sci_Call(orx_sci_FuncPtr("h"), &x)), 2.0);
  orx_sci_NamespaceClose();
}

// Script arguments reach a host routine as addresses, hence the pointer parameter; the result is
// returned by value.
double hostTwice(double* x) { return 2 * *x; }

TEST_F(Call, BindOnlyAttachesToExternSymbols) {
  ASSERT_EQ(Parse("double twice(double x); extern double ext; double plain;"
                  "double defined(double x) { return x; }"
                  "double use() { return twice(ext); }"),
            0);
  // Taken before the refused attempt to bind plain, to show afterwards that the variable has not
  // moved.
  double* plainAddr = static_cast<double*>(orx_sci_Address("plain"));
  static double hostValue = 21;
  struct Case {
    const char* name;
    bool bound;
    const char* message;
  } cases[] = {
      {"twice", true, ""},
      {"ext", true, ""},
      {"plain", false, "cannot bind non-extern symbol 'plain' to extern address\n"},
      {"defined", false, "cannot bind non-extern symbol 'defined' to extern address\n"},
      {"unknown", false, "cannot bind unknown symbol 'unknown'\n"},
  };
  for (const Case& c : cases) {
    ClearMessages();
    // ext is a variable and needs the address of data; the other names get the routine, whether or
    // not the binding is accepted.
    void* address = strcmp(c.name, "ext") == 0 ? static_cast<void*>(&hostValue)
                                               : reinterpret_cast<void*>(hostTwice);
    EXPECT_EQ(orx_sci_Bind(c.name, address) != nullptr, c.bound) << c.name;
    EXPECT_EQ(Messages(), c.message);
  }
  EXPECT_EQ(orx_sci_Address("plain"), plainAddr);
  EXPECT_EQ(AsDouble(orx_sci_Call(Func("use"))), 42.0);
  // The script uses the host's storage itself; binding again replaces it.
  static double other = 5;
  hostValue = 1;
  EXPECT_EQ(AsDouble(orx_sci_Call(Func("use"))), 2.0);
  orx_sci_Bind("ext", &other);
  EXPECT_EQ(AsDouble(orx_sci_Call(Func("use"))), 10.0);
}

TEST_F(Call, BindFindsPrototypesOfParentNamespaces) {
  ASSERT_EQ(Parse("double twice(double x);"), 0);
  orx_sci_NamespaceOpen();
  ASSERT_EQ(Parse("double four(double x) { return twice(twice(x)); }"), 0);
  // The prototype belongs to the parent, yet it can be bound from the child, and after four has
  // been parsed. The call then gives 2 * (2 * 1.25) = 5.
  EXPECT_NE(orx_sci_Bind("twice", reinterpret_cast<void*>(hostTwice)), nullptr);
  double x = 1.25;
  EXPECT_EQ(AsDouble(orx_sci_Call(Func("four"), &x)), 5.0);
  orx_sci_NamespaceClose();
}

// ---- Host routines that look at the running call -------------------------------

int probeDepth = 0;
std::string probeNames;
Symbol* innerFunc = nullptr;
double innerResult = 0;
int innerError = 0;

// Index 0 is the outermost script function. The host routine itself is not counted, so outer
// calling inner gives depth 2, and the index equal to the depth gives null.
void probe() {
  probeDepth = orx_sci_StackDepth();
  probeNames.clear();
  for (int i = 0; i < probeDepth; i++) probeNames += std::string(orx_sci_StackFuncName(i)) + " ";
  EXPECT_EQ(orx_sci_StackFuncName(probeDepth), nullptr);
}

double callInner(double* x) {
  uint64_t w = orx_sci_Call(innerFunc, x);
  // Read while the outer script is still running, so that it tells how the nested call ended.
  innerError = orx_sci_RunError();
  memcpy(&innerResult, &w, sizeof innerResult);
  return innerResult + 1;
}

TEST_F(Call, HostRoutinesSeeTheCallStack) {
  ASSERT_EQ(Parse("void probe(); void inner() { probe(); } void outer() { inner(); }"), 0);
  orx_sci_Bind("probe", reinterpret_cast<void*>(probe));
  orx_sci_Call(Func("outer"));
  EXPECT_EQ(probeDepth, 2);
  EXPECT_EQ(probeNames, "outer inner ");
  EXPECT_EQ(orx_sci_StackDepth(), 0);
}

TEST_F(Call, HostRoutinesMayCallBackIntoScripts) {
  ASSERT_EQ(Parse("double call_inner(double x);"
                  "double inner(double x) { return x * 10; }"
                  "double outer(double x) { return call_inner(x + 1) + 100; }"),
            0);
  orx_sci_Bind("call_inner", reinterpret_cast<void*>(callInner));
  innerFunc = Func("inner");
  double x = 2;
  // outer passes 2 + 1 = 3, inner returns 30, callInner adds 1 and outer adds 100, which makes
  // 131.
  EXPECT_EQ(AsDouble(orx_sci_Call(Func("outer"), &x)), 131.0);
  EXPECT_EQ(innerResult, 30.0);
  EXPECT_EQ(innerError, 0);
}

// ---- Capacity of arguments -----------------------------------------------------

int64_t capacities[4];

// The arguments themselves are ignored; capacities are asked for by position and have to be read
// while the host call is running.
void capture(void*, void*, void*, void*) {
  for (int i = 0; i < 4; i++) capacities[i] = orx_sci_ArgCapacity(i);
}

// Capacity counts the elements from the address passed to the end of its array: v[2] of 5 leaves
// 3, m[1] of 3 x 4 leaves 8, and "abc" has 4 with its terminator. A formal with a declared size
// reports that size, so b[4] gives 4 although v has 5.
TEST_F(Call, HostRoutinesLearnTheCapacityOfTheirArguments) {
  ASSERT_EQ(Parse("void capture(double a[], double b[], double x, char s[]);"
                  "double v[5], m[3][4];"
                  "void whole() { capture(v, v[2], v[4], \"abc\"); }"
                  "void rows() { capture(m, m[1], m[2][3], \"\"); }"
                  "void passed_on(double a[], double b[4]) { capture(a, b, 1.0, \"x\"); }"
                  "void caller() { passed_on(v, v); }"),
            0);
  orx_sci_Bind("capture", reinterpret_cast<void*>(capture));
  struct Case {
    const char* func;
    int64_t want[4];
  } cases[] = {
      {"whole", {5, 3, 1, 4}},
      {"rows", {12, 8, 1, 1}},
      {"caller", {5, 4, 1, 2}},  // a formal of unspecified size holds its argument
  };
  for (const Case& c : cases) {
    orx_sci_Call(Func(c.func));
    for (int i = 0; i < 4; i++) EXPECT_EQ(capacities[i], c.want[i]) << c.func << " arg " << i;
  }
  EXPECT_EQ(orx_sci_ArgCapacity(0), -1);  // no host call running
}

TEST_F(Call, NamespacesOutliveTheirDestroyedParent) {
  Namespace* parent = orx_sci_NamespaceOpen();
  ASSERT_EQ(Parse("double p = 1;"), 0);
  // Creating a namespace puts it under the active one but does not activate it, so the switch
  // follows separately.
  Namespace* child = orx_sci_NamespaceCreate();
  orx_sci_NamespaceSwitchTo(child);
  ASSERT_EQ(Parse("double k(double x) { return x * 4.5; }"), 0);
  orx_sci_NamespaceSwitchTo(ns_);
  orx_sci_NamespaceDestroy(parent);
  // The child has moved up to its grandparent, and its function k still runs.
  EXPECT_EQ(orx_sci_NamespaceParent(child), ns_);
  orx_sci_NamespaceSwitchTo(child);
  double x = 2;
  EXPECT_EQ(AsDouble(orx_sci_Call(Func("k"), &x)), 9.0);
  orx_sci_NamespaceSwitchTo(ns_);
  orx_sci_NamespaceDestroy(child);
}

// A host routine that gives up the namespace of the function running it, as
// a formula does that selects another formula of its own area.
Namespace* givenUp = nullptr;
// Called from getpar, whose own namespace this is. getpar reads text only afterwards, so the
// storage has to last until the call returns.
void giveUp() { orx_sci_NamespaceDestroy(givenUp); }

TEST_F(Call, ANamespaceGivenUpByItsRunningCodeStaysUntilTheCallEnds) {
  ASSERT_EQ(Parse("void give_up();"), 0);
  orx_sci_Bind("give_up", reinterpret_cast<void*>(giveUp));
  givenUp = orx_sci_NamespaceOpen();
  ASSERT_EQ(Parse("char text[64] = \"kept while it runs\";"
                  "void getpar(char b[]) { give_up(); strcpy(b, text); }"),
            0);
  orx_sci_InitAll();
  Symbol* getpar = Func("getpar");
  // The child serves as a witness: its parent is givenUp as long as that namespace exists and
  // becomes ns_ once it is freed, so the test need not touch the namespace itself.
  Namespace* child = orx_sci_NamespaceCreate();
  orx_sci_NamespaceSwitchTo(ns_);
  char out[64] = "";
  void* args[1] = {out};
  const int types[1] = {T_CHAR};
  // Tells the callee how many chars out can hold, which a bare address does not show.
  const int64_t room[1] = {sizeof out};
  EXPECT_EQ(orx_sci_CallArgsBounded(getpar, 1, args, types, room, nullptr), 0);
  EXPECT_STREQ(out, "kept while it runs");
  EXPECT_EQ(orx_sci_NamespaceParent(child), givenUp);  // not freed yet
  // The next run from the host, with nothing running, frees it.
  ASSERT_EQ(Parse("double one() { return 1; }"), 0);
  EXPECT_EQ(AsDouble(orx_sci_Call(Func("one"))), 1.0);
  EXPECT_EQ(orx_sci_NamespaceParent(child), ns_);
  orx_sci_NamespaceDestroy(child);
}

}  // namespace
