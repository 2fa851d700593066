// Type rules and the builders of operator, conversion, truth-value, element
// and call nodes: every operand gets the type its executor expects, and every
// ill-typed construct is refused while the text is parsed.
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "orx_sci_internal.h"

// Builds typed tree nodes for operators, conversions, array elements and calls. An operator node
// goes through fixed steps: its operands are stored, OprDataType derives a working type,
// OprCorrectTypes wraps operands in CAST or NONZERO nodes to match, and NodeSelFuncPtr then picks
// the executor from the converted types. For comparisons the working type is that of the operands,
// and the result type int is set only after selection. Errors go to yyerror, and the code after
// such a call relies on the parse being abandoned.
static Node** allocArgs(int n, const char* failure) {
  if (n <= 0) return nullptr;
  auto** a = static_cast<Node**>(calloc(static_cast<size_t>(n), sizeof(Node*)));
  if (!a) yyerror(failure);
  return a;
}

static Node* operatorNode(int opr, int n, const char* failure) {
  Node* node = NodeAlloc();
  node->type = NT_OPERATOR;
  node->opr = opr;
  node->nArgs = n;
  node->vecSize = 1;
  node->args = allocArgs(n, failure);
  return node;
}

// Operators whose executor depends on the operand type although the result is a single value;
// OprNew resets the node once the executor is chosen.
static bool yieldsScalarAfterSelection(int opr) {
  switch (opr) {
    case '<': case '>': case GE: case LE: case EQ: case NE:
    case '.': case '|': case RESIZE: case EXEC: case IQSORT:
      return true;
    default:
      return false;
  }
}

static bool isComparison(int opr) {
  return opr == '<' || opr == '>' || opr == GE || opr == LE || opr == EQ || opr == NE;
}

// Whether the operation has a vector operand, and its longest length. Taken
// from the operands as converted: a truth value made of an array (its
// storage test) is a scalar, so that `!a` and `a && b` are int values.
static void markVector(Node* node) {
  int largest = 1;
  for (int i = 0; i < node->nArgs; i++) {
    Node* a = node->args[i];
    if (NodeIsVector(a)) node->isVector = 1;
    const int size = NodeVecSize(a);
    if (size > largest) largest = size;
  }
  // A length of 1 leaves vecSize as it was, so with operands of lengths 1 and 3 the node gets 3.
  if (largest > 1) node->vecSize = largest;
}

// The variable arguments must be exactly n Node pointers, since va_arg cannot check them.
Node* OprNew(int opr, int n, ...) {
  Node* node = operatorNode(opr, n, "out of memory");
  va_list ap;
  va_start(ap, n);
  for (int i = 0; i < n; i++) {
    Node* a = va_arg(ap, Node*);
    node->args[i] = a;
    if (NodeVecSize(a) < 0) {
      // The list is closed first because yyerror may leave the function without returning.
      va_end(ap);
      yyerror("invalid vector operation involving unknown-size array");
    }
  }
  va_end(ap);
  // Works on the operands as given, because the conversion on the next line casts them to this
  // type.
  node->dataType = OprDataType(node);
  OprCorrectTypes(node);
  // Has to follow the conversion: an array turned into a truth value must no longer count as a
  // vector.
  markVector(node);
  NodeSetHeight(node);
  node->ex = NodeSelFuncPtr(node);
  if (yieldsScalarAfterSelection(opr)) {
    // Must follow executor selection. Comparing two doubles selects exLT_double while the node is
    // T_DOUBLE; only then does the node become T_INT, so a parent treats the result as int.
    node->dataType = (opr == '.' || opr == '|') ? T_DOUBLE : T_INT;
    node->isVector = 0;
    node->vecSize = 1;
  }
  return node;
}

// Differs from OprNew in that it does not mark vectors or test for arrays of unknown size, and
// retypes comparisons only. The pointers are copied out of args, so the array itself is not kept.
Node* OprNewList(int opr, int n, Node** args) {
  Node* node = operatorNode(opr, n, "out of memory");
  for (int i = 0; i < n; i++) node->args[i] = args[i];
  node->dataType = OprDataType(node);
  OprCorrectTypes(node);
  NodeSetHeight(node);
  node->ex = NodeSelFuncPtr(node);
  if (isComparison(opr)) node->dataType = T_INT;
  return node;
}

// Argument 0 is the target and the items follow, so three items give four arguments. The target's
// type rules: assigned to an int array, an item 2.5 is cast to int. The executor is named directly
// because NodeSelFuncPtr would choose a plain assignment for '='.
Node* OprNewListAss(Node* target, int n, Node** items) {
  Node* node = operatorNode('=', n + 1, "out of memory");
  node->args[0] = target;
  for (int i = 0; i < n; i++) node->args[i + 1] = items[i];
  node->dataType = target->dataType;
  OprCorrectTypes(node);
  NodeSetHeight(node);
  static const char* const names[6] = {nullptr, "exVEC_LIST_ASS_char", "exVEC_LIST_ASS_int",
                                       "exVEC_LIST_ASS_float", "exVEC_LIST_ASS_double", nullptr};
  // A list of pointers or of nothing has no executor: refused like any
  // operator without one, so no such node is ever run.
  if (node->dataType < T_CHAR || node->dataType > T_DOUBLE)
    yyerror("operator: unknown data type");
  node->ex = ExecutorByName(names[node->dataType]);
  return node;
}

// Works because the type codes rise from char through int, float and double to pointer: char with
// double gives double. An int mixed with a pointer gives T_POINTER, and the cast that follows is
// refused during executor selection.
static int largestArgType(Node* n) {
  int t = T_VOID;
  for (int i = 0; i < n->nArgs; i++)
    if (n->args[i]->dataType > t) t = n->args[i]->dataType;
  return t;
}

// Gives the type the operands are converted to, which need not be the final result type: for
// comparisons it is the widest operand type. Operands must be stored in the node beforehand.
int OprDataType(Node* n) {
  if (n->type != NT_OPERATOR) {
    yyerror("no operator data type for non-operator!");
    return T_VOID;
  }
  switch (n->opr) {
    case '!': case '%': case ';': case RESIZE: case EXEC: case IQSORT: case BREAK:
    case CONTINUE: case PRINT: case PRINTF: case FPRINTF: case SPRINTF: case SCANF:
    case FSCANF: case SSCANF: case OR: case AND:
      return T_INT;
    case '*': case '+': case '-': case '.': case '/': case '<': case '>': case '^':
    case GE: case LE: case EQ: case NE:
      return largestArgType(n);
    case '=': case '|': case ADD: case SUB: case MULT: case DIV: case UPLUS: case UMINUS:
    case INC_PRE: case DEC_PRE: case INC: case DEC:
      // The left operand decides, so in i += 2.5 with an int i the 2.5 is converted to int before
      // it is added.
      return n->args[0]->dataType;
    case '?': {
      int a = n->args[1]->dataType, b = n->args[2]->dataType;
      return a > b ? a : b;
    }
    case STATIC: case FOR: case WHILE: case IF:
      return T_VOID;
    case FUNCADDR:
      return T_POINTER;
    case FUNCCALL: case POW:
      return T_DOUBLE;
    case RETURN:
      // curReturnType must already describe the function being parsed, since the returned value is
      // cast to it.
      return n->nArgs > 0 ? curReturnType : T_VOID;
    default:
      yyerror("unknown operator type");
      return T_VOID;
  }
}

// Accepts a char array, or an indexed part of one whatever its stride.
void CheckString(Node* x) {
  if (!((x->type == NT_ARRAY || x->type == NT_SUBARR) && x->dataType == T_CHAR))
    yyerror("arg must be char array");
}

static void convertAll(Node* n) {
  for (int i = 0; i < n->nArgs; i++) n->args[i] = CastTo(n->dataType, n->args[i]);
}

static void needArgs(Node* n, int count, const char* message) {
  if (n->nArgs < count) yyerror(message);
}

// Replaces operands in place and reads n->dataType, so OprDataType must have run first. Operators
// with special argument rules have their own case; the others fall through to convertAll.
void OprCorrectTypes(Node* n) {
  if (n->type != NT_OPERATOR) return;
  switch (n->opr) {
    case '!':
      n->args[0] = NonZero(n->args[0]);
      break;
    case '?':
      n->args[0] = NonZero(n->args[0]);
      n->args[1] = CastTo(n->dataType, n->args[1]);
      n->args[2] = CastTo(n->dataType, n->args[2]);
      break;
    case IF: case WHILE:
      n->args[0] = NonZero(n->args[0]);
      break;
    case FOR:
      n->args[1] = NonZero(n->args[1]);
      // Argument 1 of a loop is its condition; the others are left unconverted.
      break;
    case AND: case OR:
      // Operands are truth values, compared with zero as in C: 0.5 && 1 is 1.
      n->args[0] = NonZero(n->args[0]);
      n->args[1] = NonZero(n->args[1]);
      break;
    case RETURN:
      if (n->nArgs > 0) n->args[0] = CastTo(n->dataType, n->args[0]);
      break;
    case POW:
      n->args[0] = CastTo(T_DOUBLE, n->args[0]);
      n->args[1] = CastTo(T_DOUBLE, n->args[1]);
      break;
    case RESIZE: {
      // Only plain and static arrays own their storage, as SymbolDelete also assumes, so only
      // these may be reallocated.
      Node* a = n->args[0];
      if (a->type != NT_ARRAY ||
          !(a->value.sym->storage == SC_PLAIN || a->value.sym->storage == SC_STATIC))
        yyerror("arg 1 of resize must not be extern or formal array");
      n->args[1] = CastTo(T_INT, n->args[1]);
      break;
    }
    case EXEC:
      CheckString(n->args[0]);
      break;
    case FUNCADDR:
      if (n->args[1]->type != NT_ARRAY) yyerror("arg 1 is not an array");
      if (n->args[1]->dataType != T_CHAR) yyerror("arg 1 is not a character array");
      break;
    case FUNCCALL:
      // Only the pointer is checked; further arguments keep their own types.
      if (n->args[0]->dataType != T_POINTER) yyerror("arg 1 is not a function pointer");
      break;
    case IQSORT:
      if (n->args[0]->dataType != T_INT) yyerror("arg 1 is not an integer");
      if (n->args[1]->type != NT_ARRAY) yyerror("arg 2 is not an array");
      if (n->args[1]->dataType != T_INT) yyerror("arg 2 is not an integer array");
      if (n->args[2]->type != NT_ARRAY || n->args[2]->dataType != T_CHAR)
        yyerror("arg 3 is not a character array");
      break;
    case PRINTF:
      needArgs(n, 1, "less than 1 args for printf");
      // Just the format is checked here. The values after it are neither converted nor compared
      // with it.
      CheckString(n->args[0]);
      break;
    case FPRINTF:
      needArgs(n, 2, "less than 2 args for fprintf");
      if (n->args[0]->dataType != T_POINTER) yyerror("arg 1 of fprintf must be FILE *");
      CheckString(n->args[1]);
      break;
    case SPRINTF:
      needArgs(n, 2, "less than 2 args for sprintf");
      CheckString(n->args[0]);
      CheckString(n->args[1]);
      break;
    case SCANF:
      needArgs(n, 1, "less than 1 args for scanf");
      CheckString(n->args[0]);
      break;
    case FSCANF:
      needArgs(n, 2, "less than 2 args for fscanf");
      if (n->args[0]->dataType != T_POINTER) yyerror("arg 1 of fscanf must be FILE *");
      CheckString(n->args[1]);
      break;
    case SSCANF:
      needArgs(n, 2, "less than 2 args for sscanf");
      CheckString(n->args[0]);
      CheckString(n->args[1]);
      break;
    case ';': case STATIC: case BREAK: case CONTINUE: case PRINT: case UMINUS: case INC_PRE:
    case DEC_PRE: case INC: case DEC:
      break;
    default:
      // Casts every operand to the node's type. For % that is T_INT, so in 7.9 % 4 the left side
      // is first converted to int.
      convertAll(n);
      break;
  }
}

// The operand is stored before the executor is selected, because CAST and NONZERO are chosen by
// the operand's type.
static Node* unaryNode(int opr, int dataType, Node* x, const char* failure) {
  Node* n = operatorNode(opr, 1, failure);
  n->dataType = dataType;
  n->args[0] = x;
  NodeSetHeight(n);
  n->ex = NodeSelFuncPtr(n);
  return n;
}

// Returns x itself when no conversion is needed, so the result may be the same node that was
// passed in.
Node* CastNew(int type, Node* x) {
  if (x->dataType == type) return x;
  if (type == T_VOID) {
    yyerror("cannot cast to void");
    if (x->dataType == T_POINTER) yyerror("can cast pointer to int only");
  }
  if (x->dataType == T_POINTER) {
    // The pointer node comes back unchanged and still has type T_POINTER, so a caller cannot
    // assume the result has the requested type.
    if (type == T_INT) return x;
    yyerror("can cast pointer to int only");
  }
  if (x->dataType == T_VOID) yyerror("cannot cast from void");
  // A whole array or row is refused, but an element with stride 1 may be cast. The message naming
  // the array is sent first because yyerror may not return.
  if (x->type == NT_ARRAY || (x->type == NT_SUBARR && x->value.stride != 1)) {
    // A row has no symbol of its own: it is named by its array.
    Node* a = x;
    while (a->type == NT_SUBARR) a = a->base;
    const char* name = a->type == NT_ARRAY ? a->value.sym->name : "?";
    orx_sci_msg("cannot cast %s array '%s' to type %s\n", DataTypeName(x->dataType), name,
                DataTypeName(type));
    yyerror("cannot cast array to another type");
  } else if (NodeIsVector(x)) {
    // A conversion has one value: of a vector result it would take the
    // first element only.
    orx_sci_msg("cannot cast %s vector expression to type %s\n", DataTypeName(x->dataType),
                DataTypeName(type));
    yyerror("cannot cast array to another type");
  }
  return unaryNode(CAST, type, x, "CastNew: out of memory");
}

Node* CastTo(int type, Node* x) { return x->dataType == type ? x : CastNew(type, x); }

// An int already serves as a truth value and gets no extra node. Arrays of int are handled
// earlier, in NonZero.
Node* NonZeroNew(Node* x) {
  if (x->dataType == T_INT) return x;
  if (x->dataType == T_VOID) yyerror("cannot compare void to zero");
  return unaryNode(NONZERO, T_INT, x, "NonZeroNew: out of memory");
}

// An int array or row used as a truth value tests its storage like arrays of
// the other types do, instead of reading a first element that may not exist.
static bool isArrayValue(const Node* x) {
  // For a[3][4], a[1] has stride 4 and counts as an array, while a[1][2] has stride 1 and counts
  // as an element.
  return x->type == NT_ARRAY || (x->type == NT_SUBARR && x->value.stride != 1);
}

Node* NonZero(Node* x) {
  // An array tests its storage; a vector result has no single truth value.
  if (x->type == NT_OPERATOR && NodeIsVector(x))
    yyerror("operation 'NONZERO_' not supported for vectors");
  if (x->dataType == T_INT && isArrayValue(x))
    return unaryNode(NONZERO, T_INT, x, "NonZeroNew: out of memory");
  // Reached for scalars and for arrays of other types than int; NonZeroNew wraps what is not yet
  // int.
  return x->dataType == T_INT ? x : NonZeroNew(x);
}

// Adds one index to an array or to an already indexed part of one. Each further index wraps the
// previous node, so a[i][j] is a chain of two such nodes ending at the array.
Node* SubarrNew(Node* base, Node* index) {
  Node* n = NodeAlloc();
  n->type = NT_SUBARR;
  n->dataType = base->dataType;
  n->ex = NodeSelFuncPtr(n);
  n->base = base;
  int depth = 0;
  Node* a = base;
  // Counts the indexes already applied, which is the dimension this new index refers to.
  while (a->type == NT_SUBARR) {
    depth++;
    a = a->base;
  }
  if (a->type != NT_ARRAY) yyerror("base type for sub-array must be array!");
  Symbol* arr = a->value.sym;
  if (depth >= arr->nDims) yyerror("more array dimensions specified than available!");
  // Points into the symbol's own dims instead of copying the value, so a later change to that
  // entry is seen here.
  n->dimSize = &arr->dims[depth];
  int stride = 1;
  // The product of the dimensions after this one is the distance between neighbouring indexes: for
  // a[3][4][5] the strides are 20, 5 and 1. The first dimension does not enter it.
  for (int d = depth + 1; d < arr->nDims; d++) stride *= arr->dims[d];
  n->value.stride = stride;
  n->index = CastTo(T_INT, index);
  NodeSetHeight(n);
  return n;
}

// Accepts a function symbol or a variable of pointer type. A function has its argument count
// checked and its arguments cast to the formals' types; a call through a pointer takes any count,
// passes the arguments as they are and yields double.
Node* FuncCallNew(const char* name, int n, Node** args) {
  Symbol* s = FindSymbolRecursively(gActiveNamespace, name);
  if (!s) orx_sci_parse_error("cannot call undeclared function '%s'", name);
  if (s->kind != ST_FUNCTION && s->dataType != T_POINTER)
    orx_sci_parse_error("'%s' is not a callable function", name);
  Node* node = NodeAlloc();
  node->type = NT_CALL;
  node->dataType = s->dataType;
  node->sym = s;
  node->nArgs = n;
  // Needs node->sym, because the kind of the symbol decides between the two call executors.
  node->ex = NodeSelFuncPtr(node);
  if (s->kind == ST_FUNCTION) {
    if (n != s->nFormals)
      orx_sci_parse_error("function %s must be called with %d arguments", name, s->nFormals);
  } else {
    node->dataType = T_DOUBLE;
  }
  node->args = allocArgs(n, "out of memory");
  for (int k = 0; k < n; k++)
    node->args[k] = s->kind == ST_FUNCTION ? CastTo(s->formals[k]->dataType, args[k]) : args[k];
  NodeSetHeight(node);
  // Marked only at the end, so a call refused above does not make the symbol count as referenced.
  NodeMarkReferenced(s);
  return node;
}
