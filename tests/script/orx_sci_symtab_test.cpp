// Symbol tables and namespaces: the hash index and its growth, lookups
// through parents, deletion, inspection, binding and namespace lifetimes.
#include <regex>

#include "script_test_util.h"
#include "tq_test_support.h"

namespace {

// The starts 10 and 22 lead to 11 and 23, the two index sizes the growth test below expects. 0 and
// 1 lie under the smallest prime and must still give 2.
TEST(SymbolTable, NextPrime) {
  EXPECT_EQ(next_prime(10), 11);
  EXPECT_EQ(next_prime(22), 23);
  EXPECT_EQ(next_prime(0), 2);
  EXPECT_EQ(next_prime(1), 2);
}

// Both thresholds are tested from each side: 102 symbols leave the table without an index and the
// 103rd creates it, 120 keep size 11 and the 121st, which is 11 * 11, brings size 23. The count of
// 103 right after creation shows that the symbols added earlier are entered too.
TEST(SymbolTable, IndexAppearsAt103AndGrowsAt121) {
  Symtab* tab = SymtabNew();
  auto add = [&](int i) { SymtabAdd(tab, SymbolNew(("s" + std::to_string(i)).c_str(), 2, 0, 2)); };
  for (int i = 0; i < 102; i++) add(i);
  EXPECT_EQ(tab->index, nullptr);
  add(102);
  ASSERT_NE(tab->index, nullptr);
  EXPECT_EQ(tab->index->size, 11);
  EXPECT_EQ(tab->index->count, 103);
  for (int i = 103; i < 120; i++) add(i);
  EXPECT_EQ(tab->index->size, 11);
  add(120);
  EXPECT_EQ(tab->index->size, 23);
  EXPECT_EQ(tab->index->count, 121);
  // Growing changes the bucket count, so each name has to be found again under the new size.
  for (int i = 0; i < 121; i++)
    EXPECT_STREQ(SymtabFind(tab, ("s" + std::to_string(i)).c_str())->name,
                 ("s" + std::to_string(i)).c_str());
  // s59 itself stays, so s0 to s59 remain, 60 symbols. List, index count and last symbol must
  // shrink together; an index entry left behind would still lead to a deleted symbol.
  SymtabDeleteAfter(tab, SymtabFind(tab, "s59"));
  EXPECT_EQ(tab->index->count, 60);
  EXPECT_EQ(SymtabFind(tab, "s60"), nullptr);
  EXPECT_EQ(SymtabLastSymbol(tab), SymtabFind(tab, "s59"));
  SymtabDelete(tab);
}

// Adding a name twice is accepted, and the later symbol stays hidden behind the earlier one. The
// 200 further names bring the table to 202 symbols, well past the 103 where the index appears, so
// the second lookup checks that building and growing the index keep this order.
TEST(SymbolTable, FirstOfTwoEqualNamesWinsBeforeAndAfterIndexing) {
  Symtab* tab = SymtabNew();
  Symbol* first = SymtabAdd(tab, SymbolNew("x", 2, 0, 2));
  SymtabAdd(tab, SymbolNew("x", 2, 0, 4));
  EXPECT_EQ(SymtabFind(tab, "x"), first);
  for (int i = 0; i < 200; i++) SymtabAdd(tab, SymbolNew(("y" + std::to_string(i)).c_str(), 2, 0, 2));
  EXPECT_EQ(SymtabFind(tab, "x"), first);
  SymtabDelete(tab);
}

// For "ab" the sum is 97 * 97 + 98 * 98 = 19013, and 19013 modulo 11 is 5. An empty name has
// nothing to sum and lands in bucket 0.
TEST(SymbolTable, BucketOfANameIsTheSumOfSquares) {
  SymHashTab* index = SymHashTabNew(11);
  EXPECT_EQ(SymHashTabIndex(index, "ab"), 5);
  EXPECT_EQ(SymHashTabIndex(index, ""), 0);
  SymHashTabDelete(index);
}

// The formal x hides the global x, while y is found in the parent although it is declared after f.
// In "f:x" the part before the colon names the function whose local table is searched; with no
// function v, the result is null.
TEST_F(ScriptTest, LookupGoesOutwardThroughParents) {
  ASSERT_EQ(Parse("double x; double f(double x) { return x; } double y;"), 0);
  Symbol* formal = orx_sci_Symbol("f:x");
  EXPECT_EQ(FindSymbolRecursively(orx_sci_FuncPtr("f")->locNs, "x"), formal);
  EXPECT_EQ(FindSymbolRecursively(orx_sci_FuncPtr("f")->locNs, "y"), orx_sci_Symbol("y"));
  EXPECT_EQ(orx_sci_Symbol("v:x"), nullptr);
}

TEST_F(ScriptTest, InspectionAndListing) {
  ASSERT_EQ(Parse("FILE* fp; int a[3][4];"), 0);
  EXPECT_STREQ(orx_sci_SymbolDataType(orx_sci_Symbol("fp")), "ptr");
  EXPECT_STREQ(orx_sci_SymbolType(orx_sci_Symbol("a")), "arr");
  ClearMessages();
  SymtabPrintDecls(ns_->symtab);
  EXPECT_EQ(Messages(), "* fp;\nint a[3][4];\n");
  // The walk keeps its position between calls: declaration order, then null once, then the first
  // symbol again. A caller that stops early leaves the next walk starting in the middle.
  Symbol* s1 = orx_sci_NextSymbol();
  Symbol* s2 = orx_sci_NextSymbol();
  EXPECT_STREQ(s1->name, "fp");
  EXPECT_STREQ(s2->name, "a");
  EXPECT_EQ(orx_sci_NextSymbol(), nullptr);
  EXPECT_EQ(orx_sci_NextSymbol(), s1);
  EXPECT_EQ(orx_sci_IsInvalidNamespace(), 0);
  EXPECT_EQ(orx_sci_SymbolRemove("a"), 1);
  EXPECT_EQ(orx_sci_Symbol("a"), nullptr);
}

// A prototype without a body counts as unbound just like an extern variable, and so does an extern
// declared inside a function body. Counting also writes one message per symbol, hence the cleared
// buffer before each count.
TEST_F(ScriptTest, UnboundExternsAreCountedAndNamed) {
  ASSERT_EQ(Parse("double f(double x); extern double g; void h() { extern int k; k = 1; }"), 0);
  ClearMessages();
  EXPECT_EQ(orx_sci_NumUnboundExternSymbols(), 3);
  EXPECT_EQ(Messages(), "unbound extern symbol f\nunbound extern symbol g\nunbound extern symbol k\n");
  static double host;
  EXPECT_NE(orx_sci_Bind("g", &host), nullptr);
  ClearMessages();
  EXPECT_EQ(orx_sci_NumUnboundExternSymbols(), 2);
}

// A variable with storage of its own, a function with a body and an unknown name are each refused
// with null and a message. The variable must keep its own address afterwards.
TEST_F(ScriptTest, BindingNeedsAnExternSymbol) {
  ASSERT_EQ(Parse("double v; double s() { return 1; }"), 0);
  static double host;
  ClearMessages();
  EXPECT_EQ(orx_sci_Bind("v", &host), nullptr);
  EXPECT_EQ(orx_sci_Bind("s", &host), nullptr);
  EXPECT_EQ(orx_sci_Bind("none", &host), nullptr);
  EXPECT_EQ(Messages(),
            "cannot bind non-extern symbol 'v' to extern address\n"
            "cannot bind non-extern symbol 's' to extern address\n"
            "cannot bind unknown symbol 'none'\n");
  EXPECT_NE(orx_sci_Symbol("v")->addr, &host);
  EXPECT_EQ(orx_sci_FuncPtr("v"), nullptr);
}

// The child is active and empty, so the binding can only reach hostf through the parent, whereas
// the function lookup does not go outward.
TEST_F(ScriptTest, BindingSearchesParentNamespaces) {
  ASSERT_EQ(Parse("double hostf(double x);"), 0);
  Namespace* child = orx_sci_NamespaceOpen();
  static double fake;
  EXPECT_NE(orx_sci_Bind("hostf", &fake), nullptr);
  EXPECT_EQ(orx_sci_FuncPtr("hostf"), nullptr);  // only the active table
  EXPECT_EQ(orx_sci_NamespaceClose(), 0);
  EXPECT_EQ(gActiveNamespace, ns_);
  (void)child;
}

// Opening makes mid active, so leaf is created below it. The switch back to ns_ comes first so
// that mid is not the active namespace when it is destroyed. The test destroys leaf itself, since
// the fixture closes ns_ only.
TEST_F(ScriptTest, DestroyingANamespaceReparentsItsChildren) {
  Namespace* mid = orx_sci_NamespaceOpen();
  Namespace* leaf = orx_sci_NamespaceCreate();
  EXPECT_EQ(orx_sci_NamespaceParent(leaf), mid);
  orx_sci_NamespaceSwitchTo(ns_);
  orx_sci_NamespaceDestroy(mid);
  EXPECT_EQ(orx_sci_NamespaceParent(leaf), ns_);
  orx_sci_NamespaceDestroy(leaf);
}

TEST_F(ScriptTest, RootCannotBeClosedOrDestroyed) {
  orx_sci_NamespaceSwitchTo(rootNamespace);
  EXPECT_EQ(orx_sci_NamespaceClose(), 1);
  orx_sci_NamespaceDestroy(rootNamespace);
  EXPECT_EQ(gActiveNamespace, rootNamespace);
  orx_sci_NamespaceSwitchTo(ns_);
}

// The size of b depends on the value of a, so this text needs code run at setup, not just
// declarations. Declaring a again at the end shows that the old name no longer blocks it.
TEST_F(ScriptTest, ClearEmptiesTheActiveNamespace) {
  ASSERT_EQ(Parse("int a = 1; double b[a]; void f() { }"), 0);
  orx_sci_Clear();
  EXPECT_EQ(ns_->symtab->first, nullptr);
  EXPECT_EQ(ns_->initCode, nullptr);
  EXPECT_EQ(ns_->exitCode, nullptr);
  EXPECT_EQ(gActiveNamespace, ns_);
  ASSERT_EQ(Parse("int a;"), 0);
}

// Ten bytes hold nine characters and the terminator: "abcdef" takes six, so only "ghi" of the
// second message fits. The remaining length then drops to 0, which makes later messages vanish.
TEST(MessageBuffer, CutsAndThenDropsEverything) {
  char buf[10];
  orx_sci_SetMessageBuffer(buf, sizeof buf);
  orx_sci_msg("abcdef");
  orx_sci_msg("ghijkl");
  EXPECT_STREQ(buf, "abcdefghi");
  EXPECT_EQ(orx_sci_msg_buffer_len, 0u);
  orx_sci_msg("more");
  EXPECT_STREQ(buf, "abcdefghi");
  // The sink still points at the local array, so it has to be detached before the array goes out
  // of scope.
  orx_sci_SetMessageBuffer(nullptr, 0);
}

// Size 0 leaves no room even for a terminator, so the text must stay untouched. With room but no
// current node, the old text is replaced by an empty string.
TEST(CurrentCode, SizeZeroAndNoNodeLeaveTheBuffer) {
  char buf[8] = "keep";
  orx_sci_GetCurrentCode(buf, 0);
  EXPECT_STREQ(buf, "keep");
  currentNode = nullptr;
  orx_sci_GetCurrentCode(buf, sizeof buf);
  EXPECT_STREQ(buf, "");
}

}  // namespace

namespace {

// The failed condition ends the process, so the call runs in a child. The match covers the whole
// output, so extra text before or after the message fails the test too.
TEST(InternalFailure, PrintsLocationAndConditionThenExitsWithOne) {
  tq_test::ChildResult r = tq_test::RunInChild([] { orx_sci_NamespaceSwitchTo(nullptr); });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 1);
  // The line number is our own source's; only its presence is checked.
  EXPECT_TRUE(std::regex_match(r.out, std::regex("at [0-9]+ in src/orx_sci_namespace\nnmspace failed!")))
      << r.out;
}

// A local variable is reached through its function's name; v is no function, so looking inside it
// gives null.
TEST_F(ScriptTest, AddressLookupsReportUnknownNames) {
  ASSERT_EQ(Parse("double v; double f(double x) { double loc; return x; }"), 0);
  EXPECT_EQ(orx_sci_Address("v"), orx_sci_Symbol("v")->addr);
  EXPECT_EQ(orx_sci_AddressInFunction("f", "loc"), orx_sci_Symbol("f:loc")->addr);
  EXPECT_EQ(orx_sci_AddressInFunction("v", "loc"), nullptr);
  ClearMessages();
  EXPECT_EQ(orx_sci_Address("nope"), nullptr);
  EXPECT_EQ(Messages(), "cannot find unknown symbol 'nope'\n");
}

}  // namespace
