// Declarations: where names live, which repeated declarations are accepted,
// storage, arrays and their dimensions, functions and string literals.
#include "script_test_util.h"

namespace {

// One row of the table below: a script text and the whole message its parse must leave. The
// message is compared for equality, so a change of wording or punctuation in the parser's errors
// has to be made here as well.
struct DeclCase {
  const char* text;
  const char* error;  // "" when the text is accepted
};

// Readable, stable test names.
void PrintTo(const DeclCase& c, std::ostream* os) { *os << c.text; }

// ScriptTest serves the plain TEST_F tests too, so the parameter comes in through
// WithParamInterface instead of being built into the shared fixture.
class Declarations : public ScriptTest, public ::testing::WithParamInterface<DeclCase> {};

TEST_P(Declarations, AcceptOrRefuse) {
  int r = Parse(GetParam().text);
  // Acceptance is judged by the return value and mapped to the empty string, so a warning left in
  // the messages does not fail an accepted text. For a refused text the message counts and the
  // number of errors does not.
  EXPECT_EQ(r == 0 ? "" : ErrorMessage(), std::string(GetParam().error)) << Messages();
}

// Many rows come in pairs that differ in one detail and so mark where a rule ends. An open first
// dimension may later be given as 7 but a second dimension of 3 may not become 4; five dimensions
// pass and six fail; a local x may hide the global x, but a second x in the same scope is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, Declarations,
    ::testing::Values(
        DeclCase{"int x; int x;", "symbol 'x' already defined"},
        DeclCase{"int x; void f() { int x; x = 1; }", ""},
        DeclCase{"extern int x; extern int x;", ""},
        DeclCase{"extern int x; extern double x;", "inconsistent redeclaration of symbol 'x'"},
        DeclCase{"int x; extern int x;", "inconsistent redeclaration of symbol 'x'"},
        DeclCase{"double a[];", "invalid array definition with unspecified dimension!"},
        DeclCase{"extern double a[][3];", ""},
        DeclCase{"extern double a[][3]; extern double a[][4];",
                 "inconsistent dimension 2 in redeclaration of symbol 'a'"},
        DeclCase{"extern double a[][3]; extern double a[7][3];", ""},
        DeclCase{"int a[3][4];", ""},
        DeclCase{"int a[4][];", "only first array dimension may be ommitted!"},
        DeclCase{"int n; int a[2][n];", "only first array dimension may be dynamic!"},
        DeclCase{"int c[2][3][4][5][6][7];", "array dimension must be <= 5!"},
        DeclCase{"int c[2][3][4][5][6];", ""},
        DeclCase{"double f(int i); double f(int i) { return i; }", ""},
        DeclCase{"double f(int i); double f(double i) { return i; }",
                 "type of argument 1 differs from initial declaration"},
        DeclCase{"double f(int i); int f(int i) { return i; }",
                 "function already declared with different type"},
        DeclCase{"double f(int i); double f(int i, int j) { return i; }",
                 "function already declared with different number of arguments"},
        DeclCase{"double f() { return 1; } double f() { return 2; }", "function 'f' already defined"},
        DeclCase{"int f; double f() { return 1; }", "symbol 'f' already declared"},
        DeclCase{"void f() { static int k = 0; int j = 1; j = k; }", ""},
        DeclCase{"static double d = 2, e[3] = {1, 2, 3};", ""}));

// The second declaration fails on its type after the parser has already seen 'extern'. If that
// storage class survived into the next parse, y would come out as extern with a null address
// instead of as a plain variable with storage.
TEST_F(ScriptTest, FailedExternDeclarationDoesNotLeakItsStorageClass) {
  EXPECT_EQ(Parse("extern int x; extern double x;"), 1);
  ASSERT_EQ(Parse("int y;"), 0);
  EXPECT_EQ(orx_sci_Symbol("y")->storage, SC_PLAIN);
  EXPECT_NE(orx_sci_Symbol("y")->addr, nullptr);
}

// The switch tolerates a repeat of the same type but not a different one: 'int y; double y;' still
// counts one error. An accepted repeat does not resize, so a keeps its 2 elements although the
// second declaration says 5.
TEST_F(ScriptTest, RedefinitionWhenAllowed) {
  orx_sci_allow_symbol_redefinition(1);
  EXPECT_EQ(Parse("int x; int x; double a[2]; double a[5];"), 0) << Messages();
  EXPECT_EQ(orx_sci_Symbol("a")->dims[0], 2);  // returned unchanged
  EXPECT_EQ(Parse("int y; double y;"), 1);
  EXPECT_EQ(ErrorMessage(), "symbol 'y' already used with differing declaration");
  EXPECT_EQ(Parse("double f() { return 1; } double f() { return 2; }"), 0) << Messages();
}

// Covers which symbols get an address at parse time. Externs, prototype arguments and an array of
// zero elements have none, so code that reads addr must be ready for null even when the
// declaration was accepted.
TEST_F(ScriptTest, StorageIsAllocatedOnlyWhereItBelongs) {
  ASSERT_EQ(Parse("double d; static int s; extern double ext; int z[0]; char c[3][2];"
                  "extern double u[][3]; double p(double x);"),
            0);
  EXPECT_NE(orx_sci_Symbol("d")->addr, nullptr);
  EXPECT_EQ(*static_cast<double*>(orx_sci_Symbol("d")->addr), 0.0);
  EXPECT_NE(orx_sci_Symbol("s")->addr, nullptr);
  EXPECT_EQ(orx_sci_Symbol("ext")->addr, nullptr);
  EXPECT_EQ(orx_sci_Symbol("z")->addr, nullptr);
  // The element count is the product of the dimensions, 3 * 2 = 6. With an open dimension, as in u
  // below, it is negative, which tells an unknown size apart from an empty array.
  EXPECT_EQ(orx_sci_Symbol("c")->nElements, 6);
  EXPECT_LT(orx_sci_Symbol("u")->nElements, 0);
  Symbol* p = orx_sci_FuncPtr("p");
  EXPECT_EQ(p->storage, SC_EXTERN);
  // The part before the colon names a function whose local namespace is searched. The variable d
  // has no such namespace, so the lookup of d:x further down gives null rather than an error.
  EXPECT_EQ(orx_sci_Symbol("p:x")->storage, SC_FORMAL);
  EXPECT_EQ(orx_sci_Symbol("p:x")->addr, nullptr);
  EXPECT_EQ(orx_sci_Symbol("d:x"), nullptr);
}

// The definition takes over the symbol its prototype made: storage goes from extern to plain and
// exFun is null, unlike the host prototypes tested next. The parser must also step back out of the
// function's local namespace, or later globals would land inside it.
TEST_F(ScriptTest, FunctionSymbolsLiveInTheEnclosingNamespace) {
  ASSERT_EQ(Parse("double p(double x); double p(double x) { double loc; loc = x; return loc; }"), 0);
  Symbol* p = orx_sci_FuncPtr("p");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->storage, SC_PLAIN);
  EXPECT_EQ(p->exFun, nullptr);
  EXPECT_EQ(gActiveNamespace, ns_);
  EXPECT_EQ(p->locNs->parent, ns_);
  EXPECT_NE(orx_sci_Symbol("p:loc"), nullptr);
  EXPECT_EQ(orx_sci_Symbol("loc"), nullptr);
  ClearMessages();
  orx_sci_PrintFunctionCode(p);
  EXPECT_EQ(Messages(), "double x;\ndouble loc;\nloc = x;\nreturn(loc);\n");
}

TEST_F(ScriptTest, PrototypesGetTheDispatcherOfTheirReturnType) {
  ASSERT_EQ(Parse("void pv(); char pc(); int pi2(); float pf(); double pd(); FILE* pp();"), 0);
  EXPECT_STREQ(ExecutorName(orx_sci_FuncPtr("pv")->exFun), "exFun_void");
  EXPECT_STREQ(ExecutorName(orx_sci_FuncPtr("pc")->exFun), "exFun_char");
  EXPECT_STREQ(ExecutorName(orx_sci_FuncPtr("pi2")->exFun), "exFun_int");
  EXPECT_STREQ(ExecutorName(orx_sci_FuncPtr("pf")->exFun), "exFun_float");
  EXPECT_STREQ(ExecutorName(orx_sci_FuncPtr("pd")->exFun), "exFun_double");
  EXPECT_STREQ(ExecutorName(orx_sci_FuncPtr("pp")->exFun), "exFun_pointer");
}

TEST_F(ScriptTest, GlobalInitialisationsRunInTextOrderAndExitCodeNewestFirst) {
  ASSERT_EQ(Parse("int n = 4; double a = 1.5; double b[n]; double c[2 * n];"), 0) << Messages();
  // The tree is printed into the same buffer as the messages and compared exactly, so anything the
  // parse left there has to go first.
  ClearMessages();
  NodePrintTree(ns_->initCode, 0);
  EXPECT_EQ(Messages(),
            ";\n  ;\n    ;\n      =\n        VAR 'n'\n        CONST INT 4\n"
            "      =\n        VAR 'a'\n        CONST DOUBLE 1.5\n"
            "    OPR UNKNOWN, type 7, data type 0\n  OPR UNKNOWN, type 7, data type 0\n");
  // Newer exit code is put in front: c, declared last, is args[0] and is released before b. The
  // initialisation tree nests the other way, ((n; a); b); c, so n already holds 4 when the sizes
  // of b and 2 * n are worked out.
  EXPECT_EQ(ns_->exitCode->opr, ';');
  EXPECT_EQ(ns_->exitCode->args[0]->value.sym, orx_sci_Symbol("c"));
  EXPECT_EQ(Ex(ns_->exitCode->args[0]), "exFREE_");
  EXPECT_EQ(ns_->exitCode->args[1]->value.sym, orx_sci_Symbol("b"));
  EXPECT_NE(orx_sci_Symbol("b")->dynDim, nullptr);
  // Parsing only records the run-time dimension in dynDim; there is no storage for b until the
  // initialisation code runs.
  EXPECT_EQ(orx_sci_Symbol("b")->addr, nullptr);
}

TEST_F(ScriptTest, LocalInitialisationsWrapTheBody) {
  ASSERT_EQ(Parse("int n; void f() { static int k = 1; int j = 2; double t[n]; j = k; }"), 0)
      << Messages();
  // Read from the innermost node outwards, this is the run order: k inside its STATIC node, j = 2,
  // the node for t[n], the body's j = k, and last the type 8 node, which has to stay behind the
  // body because the body may use t.
  EXPECT_EQ(Tree(Body()),
            ";\n  ;\n    ;\n      ;\n        STATIC\n          =\n            VAR 'k'\n"
            "            CONST INT 1\n        =\n          VAR 'j'\n          CONST INT 2\n"
            "      OPR UNKNOWN, type 7, data type 0\n    =\n      VAR 'j'\n      VAR 'k'\n"
            "  OPR UNKNOWN, type 8, data type 0\n");
}

// A cast in an initialiser must not change the type of later declarators.
TEST_F(ScriptTest, CastInInitialiserKeepsTheDeclaredType) {
  ASSERT_EQ(Parse("double p = (int) 2.5, q; int r = (char) 3, s;"), 0);
  EXPECT_EQ(orx_sci_Symbol("q")->dataType, T_DOUBLE);
  EXPECT_EQ(orx_sci_Symbol("s")->dataType, T_INT);
}

TEST_F(ScriptTest, StringLiteralsBecomeHiddenCharArrays) {
  // Literals are numbered by this global counter, so its value is taken before the parse to work
  // out the two names. Equal texts are not shared: each "ab" gets a symbol and a number of its
  // own.
  int before = nTexts;
  ASSERT_EQ(ParseBody("", "printf(\"ab\"); printf(\"ab\");"), "");
  char first[32], second[32];
  // Literals inside a function body live in its local namespace.
  snprintf(first, sizeof first, "f:0const_char_%06d", before);
  snprintf(second, sizeof second, "f:0const_char_%06d", before + 1);
  Symbol* s1 = orx_sci_Symbol(first);
  Symbol* s2 = orx_sci_Symbol(second);
  ASSERT_NE(s1, nullptr);
  ASSERT_NE(s2, nullptr);
  EXPECT_EQ(s1->storage, SC_PLAIN);
  // Two characters and the terminating zero.
  EXPECT_EQ(s1->dims[0], 3);
  EXPECT_STREQ(static_cast<const char*>(s1->addr), "ab");
}

}  // namespace

// Storage a script does not own (host-bound extern arrays, formals) must
// never be allocated over or released by the code of a run-time dimension,
// and an accepted repeated declaration adds no such code of its own.
TEST_F(ScriptTest, RunTimeDimensionAllocatesOnlyStorageTheScriptOwns) {
  int host[4] = {1, 2, 3, 4};
  int other[2] = {8, 9};
  ASSERT_EQ(Parse("int n = 4; extern int hx[n]; extern int q[4]; extern int q[1 + 1];"
                  "void g() { extern int q[n * 2]; q[0] = 7; }"),
            0)
      << Messages();
  EXPECT_EQ(ns_->initCode->type, NT_OPERATOR);  // n = 4 only
  EXPECT_EQ(ns_->exitCode, nullptr);
  // Binding comes before the initialisation code runs, so an allocation made for hx[n] or q[n * 2]
  // would replace these addresses and show up in the checks below.
  ASSERT_NE(orx_sci_Bind("hx", host), nullptr);
  ASSERT_NE(orx_sci_Bind("q", other), nullptr);
  orx_sci_InitAll();
  orx_sci_Call(orx_sci_FuncPtr("g"));
  orx_sci_ExitAll();
  EXPECT_EQ(orx_sci_Symbol("hx")->addr, host);
  EXPECT_EQ(orx_sci_Symbol("q")->addr, other);
  EXPECT_EQ(orx_sci_Symbol("q")->dims[0], 4);
  EXPECT_EQ(host[0] + host[1] + host[2] + host[3], 10);
  EXPECT_EQ(other[0], 7);
  EXPECT_EQ(other[1], 9);

  // A formal points at the caller's array.
  ASSERT_EQ(Parse("int b[3]; void h(int fa[n]) { fa[0] = 5; } void k() { h(b); }"), 0)
      << Messages();
  // If the dimension of fa led to an allocation, the 5 would go into a new block or b would change
  // its address; the address and the value together rule out both.
  void* bStorage = orx_sci_Symbol("b")->addr;
  orx_sci_Call(orx_sci_FuncPtr("k"));
  EXPECT_EQ(orx_sci_Symbol("b")->addr, bStorage);
  EXPECT_EQ(static_cast<int*>(bStorage)[0], 5);
}

TEST_F(ScriptTest, RepeatedRunTimeDimensionKeepsTheFirstDeclaration) {
  orx_sci_allow_symbol_redefinition(1);
  // In each pair the first declaration decides: a and d get 3 elements from n, c keeps its
  // constant 2, and l has 3, so l[2] is its last valid element.
  ASSERT_EQ(Parse("int n = 3; int a[n]; int a[n]; int c[2]; int c[n]; int d[n]; int d[5];"
                  "void f() { int l[n]; int l[n + 1]; l[2] = 1; }"),
            0)
      << Messages();
  // One allocation each for a and d, released once each.
  orx_sci_InitAll();
  Symbol* a = orx_sci_Symbol("a");
  Symbol* c = orx_sci_Symbol("c");
  Symbol* d = orx_sci_Symbol("d");
  ASSERT_NE(a->addr, nullptr);
  EXPECT_EQ(a->nElements, 3);
  EXPECT_EQ(d->nElements, 3);
  void* cStorage = c->addr;
  ASSERT_NE(cStorage, nullptr);
  EXPECT_EQ(c->nElements, 2);
  orx_sci_Call(orx_sci_FuncPtr("f"));
  EXPECT_EQ(orx_sci_RunError(), 0);
  orx_sci_ExitAll();
  EXPECT_EQ(a->addr, nullptr);
  EXPECT_EQ(d->addr, nullptr);
  EXPECT_EQ(c->addr, cStorage);  // a constant array keeps its storage
}

TEST_F(ScriptTest, HostLimitOnArrayBytesHoldsForDeclarationsAndRunTimeSizes) {
  const int64_t saved = orx_sci_max_array_bytes;
  orx_sci_max_array_bytes = 1000;
  // A double takes 8 bytes: 125 of them are exactly the 1000 allowed and 126 make 1008. The limit
  // itself is still accepted.
  EXPECT_EQ(Parse("double at_limit[125];"), 0) << Messages();
  EXPECT_EQ(Parse("double past_limit[126];"), 1);
  EXPECT_EQ(ErrorMessage(), "array 'past_limit' is too large (more than 1000 bytes)");
  // The bytes of all dimensions count together, 2 * 501 = 1002, and the limit holds for an extern
  // array even though the script allocates nothing for it.
  EXPECT_EQ(Parse("extern char rows[2][501];"), 1);
  ASSERT_EQ(Parse("int n = 125; double d[n]; int grown;"
                  "void grow() { grown = resize(d, 126); }"),
            0)
      << Messages();
  orx_sci_InitAll();
  EXPECT_EQ(orx_sci_RunError(), 0);
  EXPECT_EQ(orx_sci_Symbol("d")->dims[0], 125);
  orx_sci_Call(orx_sci_FuncPtr("grow"));
  EXPECT_EQ(*static_cast<int*>(orx_sci_Address("grown")), 0);  // refused, nothing changed
  EXPECT_EQ(orx_sci_Symbol("d")->dims[0], 125);
  orx_sci_max_array_bytes = saved;
}

// A function with a result that may fall off its end would hand its caller
// whatever the value slot holds: the compiler says so, and compiles it.
TEST_F(ScriptTest, AFunctionThatMayEndWithoutAValueIsWarnedAbout) {
  struct Case {
    const char* text;
    bool warned;
  };
  // The compiler judges by the shape of the code. A loop on a variable may not run at all and a
  // break leaves even while (1), so both are warned about; an endless loop without break, a call
  // of exit or a return in both branches never reaches the end.
  const Case cases[] = {
      {"int f1(int a) { if (a) return 1; }", true},
      {"int f2(char id[]) { strlen(id); }", true},
      {"double f3() { while (k) { return 1; } }", true},
      {"int f4() { while (1) { if (k) break; } }", true},
      {"int f5(int a) { if (a) return 1; else return 2; }", false},
      {"int f6() { while (1) { k++; if (k > 3) return k; } }", false},
      {"int f7() { for (;;) { k++; } }", false},
      {"int f8() { exit(1); }", false},
      {"int f9() { { k = 1; return k; } }", false},
      {"void f10() { k = 1; }", false},
  };
  // The case texts use k, and all are parsed into one namespace after it. That is why each
  // function has a name of its own: a second f1 would be refused as already defined.
  ASSERT_EQ(Parse("int k;"), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Parse(c.text), 0) << Messages();
    // Unwarned cases follow warned ones without a ClearMessages between them, so this check relies
    // on each Parse starting with no messages from the one before.
    EXPECT_EQ(Messages().find("may end without returning a value") != std::string::npos, c.warned)
        << Messages();
  }
}
