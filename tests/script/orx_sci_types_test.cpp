// Type rules, refused operands with their messages, and the executor each
// node gets from its operator, type, vector flag and check modes.
#include "script_test_util.h"

namespace {

// Declarations parsed ahead of the function f in the table-driven tests below. They cover int,
// char, double, arrays of one and two dimensions, file and function pointers, an extern array
// without a size (ua) and one with a size (xa). The names f, h and nothing must stay free: f is
// the function under test, and two refusals need the others undeclared.
const char* kGlobals =
    "int i, j; char ch; double d, e, a[3], b[3], m[3][4]; int ia[3]; FILE* fp; FILE* fq;"
    "FUNC* fh; extern double ua[]; extern double xa[3]; double g(int p, int q); void vf(); double sq(double x);";

// The statement becomes the whole body of f. The message is compared exactly with the text after
// the quoted token in the last parse error, so it carries neither line number nor position.
struct RefusalCase {
  const char* statement;
  const char* message;
};

// Readable, stable test names.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.statement; }

// Deriving from the fixture gives each case a namespace of its own, so a refused statement cannot
// disturb the next one.
class TypeRefusal : public ScriptTest, public ::testing::WithParamInterface<RefusalCase> {};

// ParseBody returns an empty string on success, so a statement that is wrongly accepted fails here
// as well.
TEST_P(TypeRefusal, ReportsTheMessage) {
  EXPECT_EQ(ParseBody(kGlobals, GetParam().statement), GetParam().message) << Messages();
  // Nothing of the failed function survives.
  EXPECT_EQ(orx_sci_FuncPtr("f"), nullptr);
}

// Vector refusals are tried with the vector on either side, as in ia % 3 and 7 % ia, and with
// m[1], a row that is itself a vector. Conditions such as !(a + b) report NONZERO_ because the
// operand is first compared with zero; a plain array is allowed there, as !a among the accepted
// expressions below shows. Whole arrays are not converted between int and double in either
// direction.
INSTANTIATE_TEST_SUITE_P(
    Refusals, TypeRefusal,
    ::testing::Values(
        RefusalCase{"d = a[1][2];", "more array dimensions specified than available!"},
        RefusalCase{"i[1] = 0;", "base type for sub-array must be array!"},
        RefusalCase{"ia = ia + 1.0;", "cannot cast array to another type"},
        RefusalCase{"d = (double) fp;", "can cast pointer to int only"},
        RefusalCase{"g(1);", "function g must be called with 2 arguments"},
        RefusalCase{"printf(i);", "arg must be char array"},
        RefusalCase{"fprintf(fp);", "less than 2 args for fprintf"},
        RefusalCase{"fprintf(i, \"x\");", "arg 1 of fprintf must be FILE *"},
        RefusalCase{"sscanf(\"1\");", "less than 2 args for sscanf"},
        RefusalCase{"i = a < b;", "operation 'LT_' not supported for vectors"},
        RefusalCase{"-a;", "operation 'UMINUS_' not supported for vectors"},
        RefusalCase{"a++;", "operation 'INC_' not supported for vectors"},
        // Operators with a single value have no vector form either.
        RefusalCase{"ia = ia % 3;", "operation 'IMOD_' not supported for vectors"},
        RefusalCase{"i = 7 % ia;", "operation 'IMOD_' not supported for vectors"},
        RefusalCase{"a = a ** 2.0;", "operation 'POWER_' not supported for vectors"},
        RefusalCase{"d = 2.0 ** m[1];", "operation 'POWER_' not supported for vectors"},
        RefusalCase{"a = i ? a : b;", "operation 'COND_EXPR_OPR_' not supported for vectors"},
        RefusalCase{"d = i ? d : a;", "operation 'COND_EXPR_OPR_' not supported for vectors"},
        RefusalCase{"i = !(a + b);", "operation 'NONZERO_' not supported for vectors"},
        RefusalCase{"i = !(ia + 1);", "operation 'NONZERO_' not supported for vectors"},
        RefusalCase{"i = (a * 2.0) && i;", "operation 'NONZERO_' not supported for vectors"},
        RefusalCase{"i = i || (ia + ia);", "operation 'NONZERO_' not supported for vectors"},
        RefusalCase{"if (a - b) i = 1;", "operation 'NONZERO_' not supported for vectors"},
        RefusalCase{"while (ia + 1) i = 1;", "operation 'NONZERO_' not supported for vectors"},
        RefusalCase{"i = (a + b) ? 1 : 2;", "operation 'NONZERO_' not supported for vectors"},
        // A conversion would keep the first element only.
        RefusalCase{"ia = a + b;", "cannot cast array to another type"},
        RefusalCase{"a = ia * 2;", "cannot cast array to another type"},
        RefusalCase{"i = (int) (a ^ b);", "cannot cast array to another type"},
        RefusalCase{"fp + 1;", "cast: unknown data type"},
        RefusalCase{"i = vf();", "cannot cast from void"},
        RefusalCase{"if (vf()) ;", "cannot compare void to zero"},
        RefusalCase{"nothing = 1;", "symbol 'nothing' not declared"},
        RefusalCase{"h(1);", "cannot call undeclared function 'h'"},
        RefusalCase{"i(1);", "'i' is not a callable function"},
        RefusalCase{"resize(xa, 3);", "arg 1 of resize must not be extern or formal array"},
        RefusalCase{"d = ua + 1.0;", "invalid vector operation involving unknown-size array"},
        RefusalCase{"fh = func_addr(i);", "arg 1 is not an array"},
        RefusalCase{"func_call(d, 1);", "arg 1 is not a function pointer"},
        RefusalCase{"iqsort(d, ia, \"cmp\");", "arg 1 is not an integer"},
        RefusalCase{"exec(d);", "arg must be char array"}));

// This refusal writes two texts: the parse error gives the general reason, and a separate line
// names the array and the wanted type. The sum with 1.0 is a double vector, which is why the int
// array would need the cast.
TEST_F(ScriptTest, RefusedArrayCastNamesTheArrayOnTheMessageSink) {
  ASSERT_NE(ParseBody(kGlobals, "ia = ia + 1.0;"), "");
  EXPECT_NE(Messages().find("cannot cast int array 'ia' to type double\n"), std::string::npos)
      << Messages();
}

// The expression gets a semicolon and becomes the body of f. The executor is the name expected on
// the topmost node, not on the operands.
struct SelectCase {
  const char* expression;
  const char* executor;
};

// Readable, stable test names.
void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.expression; }

class Selection : public ScriptTest, public ::testing::WithParamInterface<SelectCase> {};

// Body() is the statement's own node, as f holds only one. For "ia = ia + 1" this checks the
// assignment and says nothing about the addition below it.
TEST_P(Selection, PicksTheExecutor) {
  ASSERT_EQ(ParseBody(kGlobals, std::string(GetParam().expression) + ";"), "");
  EXPECT_EQ(Ex(Body()), GetParam().executor);
}

// These names depend on the check modes in force at program start; the fixture saves and restores
// them but sets no values. In those modes int and char division gets the FPE form and double
// division does not. The type suffix follows the operands, or the target of an assignment: "i < d"
// compares as double, while "ia += 1.0" works as int. Dot products use the vector executor even
// for two plain doubles, and sscanf shares its executor with printf.
INSTANTIATE_TEST_SUITE_P(
    InitialModes, Selection,
    ::testing::Values(
        SelectCase{"i / 0", "exOVER_FPE_int"}, SelectCase{"i /= 0", "exDIV_FPE_int"},
        SelectCase{"ch / ch", "exOVER_FPE_char"}, SelectCase{"d / 0.0", "exOVER_double"},
        SelectCase{"d /= 2.0", "exDIV_double"}, SelectCase{"i % 2", "exIMOD_FPE_int"},
        SelectCase{"a[i]", "exSubarr_checkeddouble"}, SelectCase{"m[1][2]", "exSubarr_checkeddouble"},
        SelectCase{"a + b", "exVEC_PLUS_double"}, SelectCase{"a * 2.0", "exVEC_TIMES_double"},
        SelectCase{"a = 1.5", "exVEC_ASS_double"}, SelectCase{"a /= 2.0", "exVEC_DIV_double"},
        SelectCase{"m[1] + 1.0", "exVEC_PLUS_double"}, SelectCase{"ia += 1.0", "exVEC_ADD_int"},
        SelectCase{"ia = ia + 1", "exVEC_ASS_int"}, SelectCase{"a . b", "exVEC_DOT_PROD_double"},
        SelectCase{"d . e", "exVEC_DOT_PROD_double"}, SelectCase{"|a|", "exVEC_MAG_double"},
        SelectCase{"a ^ b", "exVEC_CROSS_PROD_double"},
        SelectCase{"a = {1, 2}", "exVEC_LIST_ASS_double"}, SelectCase{"!a", "exNOT"},
        SelectCase{"fp + fq", "exPLUS_pointer"}, SelectCase{"fp == fq", "exEQ_pointer"},
        SelectCase{"fp = fq", "exASS_pointer"}, SelectCase{"(double) i", "exCastdoubleint"},
        SelectCase{"(int) d", "exCastintdouble"}, SelectCase{"i ? d : i", "exCOND_EXPR_OPR_double"},
        SelectCase{"d ** 2", "exPOWER_double"}, SelectCase{"d && i", "exAND_int"},
        SelectCase{"d || i", "exOR_int"}, SelectCase{"i < d", "exLT_double"},
        SelectCase{"i++", "exINC_int"}, SelectCase{"++ch", "exINC_PRE_char"},
        SelectCase{"-d", "exUMINUS_double"}, SelectCase{"+i", "exUPLUS_int"},
        SelectCase{"i = d", "exASS_int"}, SelectCase{"sq(i)", "exFUNCTION_CALL_"},
        SelectCase{"fh(1, 2)", "exFUNCTIONPTR_CALL_"}, SelectCase{"func_call(fh, 1)", "exFUNCCALL_"},
        SelectCase{"fh = sq", "exASS_pointer"}, SelectCase{"printf(\"%d\", i)", "exPRINTF_"},
        SelectCase{"sscanf(\"1\", \"%d\", ia)", "exPRINTF_"}, SelectCase{"print i, d", "exPRINT_"},
        SelectCase{"resize(a, i)", "exRESIZE_"}, SelectCase{"exec(\"int z;\")", "exEXEC_"},
        SelectCase{"fh = func_addr(\"sq\")", "exASS_pointer"}, SelectCase{"'x'", "exConc"},
        SelectCase{"1", "exConi"}, SelectCase{"1.5", "exCond"}, SelectCase{"NULL", "exConp"},
        SelectCase{"EOF", "exConi"}, SelectCase{"d", "exVar"}, SelectCase{"a", "exArr"}));

// The executor is fixed when a node is built, so changing a mode later does not affect functions
// already parsed. The names of f0 to f2 are read only after the modes were raised, and they must
// still be the unchecked ones.
TEST_F(ScriptTest, CheckModesAreReadWhenNodesAreBuilt) {
  ASSERT_EQ(Parse(kGlobals), 0);
  orx_sci_on_div_by_zero = 0;
  orx_sci_on_out_of_bounds = 0;
  ASSERT_EQ(Parse("void f0() { i % 0; } void f1() { i / 0; } void f2() { a[1]; }"), 0);
  // With division mode 2 the FPE form extends to double and pointer division, which the initial
  // modes leave out for double.
  orx_sci_on_div_by_zero = 2;
  orx_sci_on_out_of_bounds = 1;
  ASSERT_EQ(Parse("void f3() { d / 0.0; } void f4() { d /= 0.0; } void f5() { fp / fq; }"), 0);
  EXPECT_EQ(Ex(Body("f0")), "exIMOD_int");
  EXPECT_EQ(Ex(Body("f1")), "exOVER_int");
  EXPECT_EQ(Ex(Body("f2")), "exSubarrdouble");  // stays unchecked
  EXPECT_EQ(Ex(Body("f3")), "exOVER_FPE_double");
  EXPECT_EQ(Ex(Body("f4")), "exDIV_FPE_double");
  EXPECT_EQ(Ex(Body("f5")), "exOVER_FPE_pointer");
  orx_sci_on_div_by_zero = 5;  // any value above 0 still checks %
  ASSERT_EQ(Parse("void f6() { i % 3; } void f7() { i / 3; }"), 0);
  EXPECT_EQ(Ex(Body("f6")), "exIMOD_FPE_int");
  // Unlike %, division does not take the checked form for every positive mode: at 5 it is built
  // unchecked.
  EXPECT_EQ(Ex(Body("f7")), "exOVER_int");
}

// In i + d the int side is wrapped in a cast node and the double side is used as it is. Executor
// names for casts put the target type first, so exCastdoubleint turns int into double.
TEST_F(ScriptTest, OperandsAreConvertedToTheOperatorsType) {
  ASSERT_EQ(ParseBody(kGlobals, "i + d;"), "");
  Node* n = Body();
  EXPECT_EQ(n->dataType, T_DOUBLE);
  EXPECT_EQ(Ex(n->args[0]), "exCastdoubleint");
  EXPECT_EQ(Ex(n->args[1]), "exVar");

  // In a compound assignment the target decides the type instead: 0.5 is cast to int, so i += 0.5
  // adds 0.
  ASSERT_EQ(Parse("void f2() { i += 0.5; }"), 0);
  EXPECT_EQ(Ex(Body("f2")->args[1]), "exCastintdouble");
}

// The node carries two types: its result is int, but the operands are compared as double. Using
// the result type for the operands would turn 2 < 2.5 into 2 < 2, which is false.
TEST_F(ScriptTest, ComparisonsYieldIntButCompareInTheOperandType) {
  ASSERT_EQ(ParseBody(kGlobals, "1 < 2.5;"), "");
  EXPECT_EQ(Body()->dataType, T_INT);
  EXPECT_EQ(Ex(Body()), "exLT_double");
}

TEST_F(ScriptTest, ConditionsOfOtherTypesAreComparedWithZero) {
  ASSERT_EQ(ParseBody(kGlobals, "if (d) i = 1; if (i) i = 2; if (a) i = 3; if (ia) i = 4;"), "");
  // Statements nest to the left: four of them form (((first, second), third), fourth). The last is
  // therefore args[1] of the root, and each earlier one lies a level deeper under args[0].
  Node* seq = Body();
  Node* ifD = seq->args[0]->args[0]->args[0];
  Node* ifI = seq->args[0]->args[0]->args[1];
  Node* ifA = seq->args[0]->args[1];
  Node* ifIa = seq->args[1];
  // A double condition gets a comparison node in its own type, so 0.5 counts as true instead of
  // being cut to 0. An int is used directly without an extra node.
  EXPECT_EQ(Ex(ifD->args[0]), "exNonZero_double");
  EXPECT_EQ(Ex(ifI->args[0]), "exVar");
  EXPECT_EQ(Ex(ifA->args[0]), "exNonZero_arr");
  // an int array tests its storage too, not its first element
  EXPECT_EQ(Ex(ifIa->args[0]), "exNonZero_arr");
}

// && and || test their operands like if does: 0.5 && 1 is true.
TEST_F(ScriptTest, LogicalOperandsAreTruthValuesNotTruncations) {
  // Only the double operand needs a comparison with zero; the int operand goes in unchanged.
  ASSERT_EQ(ParseBody(kGlobals, "d && i;"), "");
  EXPECT_EQ(Ex(Body()->args[0]), "exNonZero_double");
  EXPECT_EQ(Ex(Body()->args[1]), "exVar");
}

// The right side of the assignment is the node of fp itself, with no cast in between. Code that
// walks the tree must not expect a cast node for every cast in the text.
TEST_F(ScriptTest, PointerCastToIntBuildsNoNode) {
  ASSERT_EQ(ParseBody(kGlobals, "i = (int) fp;"), "");
  EXPECT_EQ(Body()->args[1]->value.sym, orx_sci_Symbol("fp"));
}

// Each index removes one dimension: t spans 3 * 4 = 12 elements, t[1] spans 4, and t[1][2] is a
// single element with stride 1. dimSize gives the size of the dimension just indexed, so it is 3
// for the row and 4 for the cell.
TEST_F(ScriptTest, VectorShapesOfElementsAndArrays) {
  ASSERT_EQ(ParseBody("int t[3][4]; int k;", "t; t[1]; t[1][2];"), "");
  Node* seq = Body();
  Node* whole = seq->args[0]->args[0];
  Node* row = seq->args[0]->args[1];
  Node* cell = seq->args[1];
  EXPECT_TRUE(NodeIsVector(whole));
  EXPECT_EQ(NodeVecSize(whole), 12);
  EXPECT_TRUE(NodeIsVector(row));
  EXPECT_EQ(NodeVecSize(row), 4);
  EXPECT_FALSE(NodeIsVector(cell));
  EXPECT_EQ(cell->value.stride, 1);
  EXPECT_EQ(*row->dimSize, 3);
  EXPECT_EQ(*cell->dimSize, 4);
}

// A bare function name turns into a node of pointer type that holds the function's symbol, so it
// can be assigned to a FUNC* without func_addr.
TEST_F(ScriptTest, FunctionNameAsValueIsItsHandle) {
  ASSERT_EQ(ParseBody(kGlobals, "fh = sq;"), "");
  Node* handle = Body()->args[1];
  EXPECT_EQ(Ex(handle), "exFUNCP_");
  EXPECT_EQ(handle->dataType, T_POINTER);
  EXPECT_EQ(handle->value.sym, orx_sci_FuncPtr("sq"));
}

// FUNC* states neither parameters nor a result type, so there is nothing to convert the arguments
// to: 1 stays int, and the call itself is typed double.
TEST_F(ScriptTest, CallsThroughHandlesDeliverDoubles) {
  ASSERT_EQ(ParseBody(kGlobals, "fh(1, 2);"), "");
  EXPECT_EQ(Body()->dataType, T_DOUBLE);
  EXPECT_EQ(Body()->args[0]->dataType, T_INT);  // not converted
}

}  // namespace
