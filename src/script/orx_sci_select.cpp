// Executor selection: every node gets its executor once, when it is built,
// from its node type, operator, data type, vector flag and the two check
// modes, so that running a tree makes no type decision.
#include <cstdio>
#include <cstring>

#include "orx_sci_internal.h"

// Turns a node's types into the name of an executor and has ExecutorByName resolve it.
// NodeSelFuncPtr switches on the node type and passes operator nodes to selectOperator, whose
// helpers join a prefix, an operator stem and a type suffix, so the spellings here must match the
// executors' names. The node's type, operator, data type and operands or symbol must be filled in
// and converted before the call. The check modes are read at that moment, so changing one later
// leaves nodes already built as they are. A refused combination goes through yyerror and yields a
// null executor.
const char* const forbiddenVecOps[13] = {"LT_",      "GT_",      "GE_",  "LE_",  "NE_",
                                         "EQ_",      "UPLUS_",   "UMINUS_", "NOT_",
                                         "INC_PRE_", "DEC_PRE_", "INC_", "DEC_"};

// Indexed by the data type code, so the order must follow T_CHAR to T_POINTER.
static const char* const typeSuffix[6] = {"void", "char", "int", "float", "double", "pointer"};

// Relies on the codes of char, int, float and double being consecutive.
static bool isArithType(int t) { return t >= T_CHAR && t <= T_DOUBLE; }

// Reports a refusal: during a parse this abandons it; otherwise the node is
// left without an executor.
static ExFunc refuse(const char* message) {
  yyerror(message);
  return nullptr;
}

// For example "exVEC_", "PLUS_" and "double" give exVEC_PLUS_double. The joined name has to fit in
// 63 characters, or it is cut and looked up in its shortened form.
static ExFunc byParts(const char* prefix, const char* stem, const char* suffix) {
  char name[64];
  snprintf(name, sizeof name, "%s%s%s", prefix, stem, suffix);
  return ExecutorByName(name);
}

static bool isForbiddenOnVectors(const char* stem) {
  // Compares whole stems including the final underscore, so "INC_" and "INC_PRE_" are separate
  // entries.
  for (const char* op : forbiddenVecOps)
    if (strcmp(op, stem) == 0) return true;
  return false;
}

// The three-step choice of the 21 typed operator stems.
static ExFunc selectTyped(Node* n, const char* stem) {
  // Pointers are settled first and skip the vector and arithmetic tests; whether such an executor
  // exists is left to the name lookup.
  if (n->dataType == T_POINTER) return byParts("ex", stem, "pointer");
  if (NodeIsVector(n)) {
    // Tested before the data type, so comparing two double arrays is reported as 'LT_' not
    // supported for vectors.
    if (isForbiddenOnVectors(stem)) {
      char text[80];
      snprintf(text, sizeof text, "operation '%s' not supported for vectors", stem);
      return refuse(text);
    }
    if (!isArithType(n->dataType)) return refuse("unsupported data type for vector operation");
    return byParts("exVEC_", stem, typeSuffix[n->dataType]);
  }
  if (!isArithType(n->dataType)) return refuse("operator: unknown data type");
  return byParts("ex", stem, typeSuffix[n->dataType]);
}

static bool checkedDivision(int dataType) {
  // Mode 2 checks division for every type, mode 1 for char and int only, since floating-point
  // division by zero gives an infinity or NaN under IEEE rules while integer division by zero is
  // undefined. In mode 1, int division gets exOVER_FPE_int and double division exOVER_double.
  return orx_sci_on_div_by_zero == 2 ||
         (orx_sci_on_div_by_zero == 1 && (dataType == T_CHAR || dataType == T_INT));
}

// These operators have only vector executors, so the prefix is fixed and NodeIsVector is not
// asked.
static ExFunc selectVectorOnly(const char* stem, int dataType) {
  if (!isArithType(dataType)) return refuse("operator: unknown data type");
  return byParts("exVEC_", stem, typeSuffix[dataType]);
}

// Operators whose one executor computes a single value: on vector operands
// it would leave one element where the parent reads a whole vector.
static ExFunc scalarOnly(Node* n, const char* stem, const char* executor) {
  if (NodeIsVector(n)) {
    char text[80];
    snprintf(text, sizeof text, "operation '%s' not supported for vectors", stem);
    return refuse(text);
  }
  return ExecutorByName(executor);
}

static ExFunc selectOperator(Node* n) {
  switch (n->opr) {
    case '!': return scalarOnly(n, "NOT_", "exNOT");
    case ';': return ExecutorByName("exCOLON_");
    case STATIC: return ExecutorByName("exSTATIC_");
    case RESIZE: return ExecutorByName("exRESIZE_");
    case EXEC: return ExecutorByName("exEXEC_");
    case FUNCADDR: return ExecutorByName("exFUNCADDR_");
    case FUNCCALL: return ExecutorByName("exFUNCCALL_");
    case IQSORT: return ExecutorByName("exIQSORT_");
    case BREAK: return ExecutorByName("exBREAK_");
    case CONTINUE: return ExecutorByName("exCONTINUE_");
    case RETURN: return ExecutorByName("exRETURN_");
    case FOR: return ExecutorByName("exFOR_");
    case WHILE: return ExecutorByName("exWHILE_");
    case IF: return ExecutorByName("exIF_");
    case PRINT: return ExecutorByName("exPRINT_");
    case PRINTF: case FPRINTF: case SPRINTF: case SCANF: case FSCANF: case SSCANF:
      return ExecutorByName("exPRINTF_");
    // One int executor is enough for both logical operators, because OprCorrectTypes has already
    // turned the operands into truth values.
    case OR: return scalarOnly(n, "OR_", "exOR_int");
    case AND: return scalarOnly(n, "AND_", "exAND_int");
    case POW: return scalarOnly(n, "POWER_", "exPOWER_double");
    case '%':
      // The operands are int by now, so both nonzero modes choose the checked form.
      return scalarOnly(n, "IMOD_", orx_sci_on_div_by_zero > 0 ? "exIMOD_FPE_int" : "exIMOD_int");
    case '*': return selectTyped(n, "TIMES_");
    case '+': return selectTyped(n, "PLUS_");
    case '-': return selectTyped(n, "MINUS_");
    case '/': return selectTyped(n, checkedDivision(n->dataType) ? "OVER_FPE_" : "OVER_");
    case '=': return selectTyped(n, "ASS_");
    case ADD: return selectTyped(n, "ADD_");
    case SUB: return selectTyped(n, "SUB_");
    case MULT: return selectTyped(n, "MULT_");
    case DIV: return selectTyped(n, checkedDivision(n->dataType) ? "DIV_FPE_" : "DIV_");
    case '<': return selectTyped(n, "LT_");
    case '>': return selectTyped(n, "GT_");
    case GE: return selectTyped(n, "GE_");
    case LE: return selectTyped(n, "LE_");
    case EQ: return selectTyped(n, "EQ_");
    case NE: return selectTyped(n, "NE_");
    case UPLUS: return selectTyped(n, "UPLUS_");
    case UMINUS: return selectTyped(n, "UMINUS_");
    case INC_PRE: return selectTyped(n, "INC_PRE_");
    case DEC_PRE: return selectTyped(n, "DEC_PRE_");
    case INC: return selectTyped(n, "INC_");
    case DEC: return selectTyped(n, "DEC_");
    // Takes the element type from the operand: the executor reads elements of that type, while
    // OprNew later sets the node's own type to T_DOUBLE.
    case '.': return selectVectorOnly("DOT_PROD_", n->args[0]->dataType);
    case '^': return selectVectorOnly("CROSS_PROD_", n->dataType);
    case '|': return selectVectorOnly("MAG_", n->args[0]->dataType);
    case '?': {
      // Pointers are allowed here, unlike in the arithmetic operators; void is refused.
      if (n->dataType < T_CHAR || n->dataType > T_POINTER)
        return refuse("operator: unknown data type");
      char name[64];
      snprintf(name, sizeof name, "exCOND_EXPR_OPR_%s", typeSuffix[n->dataType]);
      return scalarOnly(n, "COND_EXPR_OPR_", name);
    }
    case CAST: {
      int from = n->args[0]->dataType;
      if (!isArithType(n->dataType)) return refuse("cast: unknown data type");
      if (!isArithType(from)) return refuse("cast to: unknown data type");
      // The target type comes first in the name: a cast from int to double is exCastdoubleint.
      return byParts("exCast", typeSuffix[n->dataType], typeSuffix[from]);
    }
    case NONZERO: {
      Node* x = n->args[0];
      // Whole arrays and rows, whose stride is not 1, get executors of their own without a type
      // suffix; a single element is chosen by its type below.
      if (x->type == NT_ARRAY) return ExecutorByName("exNonZero_arr");
      if (x->type == NT_SUBARR && x->value.stride != 1) return ExecutorByName("exNonZero_subarr");
      if (x->dataType < T_CHAR || x->dataType > T_POINTER)
        return refuse("non-zero: unknown data type");
      return byParts("ex", "NonZero_", typeSuffix[x->dataType]);
    }
    default: return refuse("unknown operator type");
  }
}

ExFunc NodeSelFuncPtr(Node* n) {
  ORX_SCI_CHECK(n, "this");
  switch (n->type) {
    case NT_DUMMY: return ExecutorByName("exDUMMY_");
    case NT_CONST: {
      // The null at index 0 is not reached, because the range test refuses T_VOID before the
      // lookup.
      static const char* const names[6] = {nullptr, "exConc", "exConi", "exConf", "exCond", "exConp"};
      if (n->dataType < T_CHAR || n->dataType > T_POINTER) return refuse("unknown data type");
      return ExecutorByName(names[n->dataType]);
    }
    case NT_VARIABLE:
      return ExecutorByName(n->value.sym->storage == SC_EXTERN ? "exVar_extern" : "exVar");
    case NT_ARRAY:
      return ExecutorByName(n->value.sym->storage == SC_EXTERN ? "exArr_extern" : "exArr");
    case NT_SUBARR:
      if (n->dataType < T_CHAR || n->dataType > T_POINTER) return refuse("unknown data type");
      // Reads only the data type and the bounds mode, which lets SubarrNew call this before the
      // base and index are set. Only mode 1 picks the checked form, for example
      // exSubarr_checkedint.
      return byParts(orx_sci_on_out_of_bounds == 1 ? "exSubarr_checked" : "exSubarr", "",
                     typeSuffix[n->dataType]);
    case NT_OPERATOR: return selectOperator(n);
    case NT_CALL:
      // A callee that is not a function symbol is a pointer variable, as FuncCallNew has checked.
      return ExecutorByName(n->sym->kind == ST_FUNCTION ? "exFUNCTION_CALL_" : "exFUNCTIONPTR_CALL_");
    case NT_ALLOC: return ExecutorByName("exALLOC_");
    case NT_FREE: return ExecutorByName("exFREE_");
    default: return refuse("unknown node type");
  }
}
