// Declarations: scalar variables, arrays, function headers and bodies, and
// string literals as hidden char arrays. Decides where a name lives, when a
// repeated declaration is accepted and when storage is allocated.
#include <cstdlib>
#include <cstring>

#include "orx_sci_internal.h"

int nTexts = 0;

int64_t maxArrayBytes() {
  return orx_sci_max_array_bytes < INT32_MAX ? orx_sci_max_array_bytes : INT32_MAX;
}

static void allocStorage(Symbol* s, int64_t bytes) {
  s->addr = calloc(1, bytes > 0 ? static_cast<size_t>(bytes) : 1);
}

Symbol* DeclareVar(int storage, int dataType, const char* name) {
  Symbol* s;
  if (storage == SC_EXTERN) {
    s = FindSymbolRecursively(gActiveNamespace, name);
    if (s) {
      if (s->kind == ST_VARIABLE && s->storage == SC_EXTERN && s->dataType == dataType) return s;
      orx_sci_parse_error("inconsistent redeclaration of symbol '%s'", name);
    }
    s = SymtabAdd(gActiveNamespace->symtab, SymbolNew(name, storage, ST_VARIABLE, dataType));
  } else {
    s = SymtabFind(gActiveNamespace->symtab, name);
    if (s) {
      if (!orxsci_allow_symbol_redefinition)
        orx_sci_parse_error("symbol '%s' already defined", name);
      if (!(s->kind == ST_VARIABLE && s->dataType == dataType && s->storage == storage))
        orx_sci_parse_error("symbol '%s' already used with differing declaration", name);
    } else {
      s = SymtabAdd(gActiveNamespace->symtab, SymbolNew(name, storage, ST_VARIABLE, dataType));
    }
  }
  if ((s->storage == SC_PLAIN || s->storage == SC_STATIC) && !s->addr) {
    allocStorage(s, sizeOf[dataType]);
    ORX_SCI_CHECK(s->addr, "sym->addr");
  }
  return s;
}

Symbol* DeclareArr(int storage, int dataType, const char* name, int nDims, const int* dims,
                   Node* dynDim) {
  if (nDims <= 0) yyerror("number of array dimensions must be > 0!");
  if (nDims > MAX_ARR_DIM)
    orx_sci_parse_error("number of array dimensions must be <= %d!", MAX_ARR_DIM);
  if (dims[0] == -1 && storage != SC_EXTERN && storage != SC_FORMAL)
    yyerror("invalid array definition with unspecified dimension!");
  Symbol* s;
  if (storage == SC_EXTERN) {
    s = FindSymbolRecursively(gActiveNamespace, name);
    if (s) {
      if (!(s->kind == ST_ARRAY && s->storage == SC_EXTERN && s->dataType == dataType &&
            s->nDims == nDims))
        orx_sci_parse_error("inconsistent redeclaration of symbol '%s'", name);
      for (int d = 1; d < nDims; d++)
        if (s->dims[d] != dims[d])
          orx_sci_parse_error("inconsistent dimension %d in redeclaration of symbol '%s'", d + 1,
                              name);
      // The symbol keeps its own size; the repeated one's expression is unused.
      NodeDelete(dynDim);
      return s;
    }
  } else {
    s = SymtabFind(gActiveNamespace->symtab, name);
    if (s) {
      if (!orxsci_allow_symbol_redefinition)
        orx_sci_parse_error("symbol '%s' already defined", name);
      if (s->kind == ST_ARRAY && s->dataType == dataType && s->storage == storage &&
          s->nDims == nDims) {
        NodeDelete(dynDim);
        return s;
      }
      orx_sci_parse_error("symbol '%s' already used with differing declaration", name);
    }
  }
  // Every array, stored here or not, has a byte size an int can express:
  // element offsets and row strides are computed from it. The product is
  // checked at each step, so no wrapped size ever passes; a row is checked
  // on its own, as a first dimension of 0 would hide its size.
  const int64_t size = sizeOf[dataType];
  const int64_t maxElements = maxArrayBytes() / (size > 0 ? size : 1);
  int64_t elements = 1;  // of the dimensions sized here
  int64_t row = 1;       // of the dimensions after the first
  for (int d = 0; d < nDims; d++) {
    if (dims[d] < 0 && !(d == 0 && dims[d] == -1))
      orx_sci_parse_error("negative dimension %d of array '%s'", d + 1, name);
    if (d > 0 && (__builtin_mul_overflow(row, static_cast<int64_t>(dims[d]), &row) ||
                  row > maxElements))
      orx_sci_parse_error("array '%s' is too large (more than %lld bytes)", name,
                          static_cast<long long>(maxArrayBytes()));
    if (d == 0 && (dims[0] == -1 || dynDim)) continue;
    if (__builtin_mul_overflow(elements, static_cast<int64_t>(dims[d]), &elements) ||
        elements > maxElements)
      orx_sci_parse_error("array '%s' is too large (more than %lld bytes)", name,
                          static_cast<long long>(maxArrayBytes()));
  }
  const int64_t bytes = elements * size;
  s = SymtabAdd(gActiveNamespace->symtab, SymbolNew(name, storage, ST_ARRAY, dataType));
  s->nDims = nDims;
  for (int d = 0; d < nDims; d++) s->dims[d] = dims[d];
  const int64_t count = dims[0] == -1 || dynDim ? -1 : elements;
  s->nElements = dims[0] == -1 ? -1 : count;
  if (dynDim && (storage == SC_EXTERN || storage == SC_FORMAL)) {
    // Nothing is allocated for them: the first dimension is that of the
    // storage bound, as if unspecified.
    s->dims[0] = -1;
    s->nElements = -1;
    s->dynDim = CastTo(T_INT, dynDim);
    return s;
  }
  if (dynDim) {
    // No element can be reached until the declaration has run and storage
    // was had (the element count stays that of one row: the parser's vector
    // sizes are taken from it).
    s->dims[0] = 0;
    s->nElements = elements;
    s->dynDim = CastTo(T_INT, dynDim);
    return s;
  }
  if ((storage == SC_PLAIN || storage == SC_STATIC) && count > 0) {
    allocStorage(s, bytes);
    if (!s->addr)
      orx_sci_parse_error("cannot allocate %d bytes for array '%s'", static_cast<int>(bytes), name);
  }
  return s;
}

Symbol* DeclareFunc(int returnType, const char* name, int n, Symbol** formals) {
  Namespace* parent = gActiveNamespace->parent;
  ORX_SCI_CHECK(parent && parent->symtab, "parentSymtab");
  Symbol* f = SymtabFind(parent->symtab, name);
  if (f) {
    if (f->kind != ST_FUNCTION) orx_sci_parse_error("symbol '%s' already declared", name);
    if (f->dataType != returnType) yyerror("function already declared with different type");
    if (f->nFormals != n) yyerror("function already declared with different number of arguments");
    if (f->body && !orxsci_allow_symbol_redefinition)
      orx_sci_parse_error("function '%s' already defined", name);
    // Its running call executes the body a new one would replace.
    if (f->activeCalls != 0)
      orx_sci_parse_error("function '%s' is running and cannot be redefined now", name);
    for (int k = 0; k < n; k++) {
      Symbol* old = f->formals[k];
      if (old->kind != formals[k]->kind || old->dataType != formals[k]->dataType)
        orx_sci_parse_error("type of argument %d differs from initial declaration", k + 1);
    }
    // The earlier body, local namespace and formal list are replaced; a
    // failed parse restores them.
    orx_sci_SaveFunctionState(f);
  } else {
    f = SymtabAdd(parent->symtab, SymbolNew(name, SC_EXTERN, ST_FUNCTION, returnType));
  }
  f->locNs = gActiveNamespace;
  f->nFormals = n;
  f->formals = nullptr;
  if (n > 0) {
    f->formals = static_cast<Symbol**>(calloc(static_cast<size_t>(n), sizeof(Symbol*)));
    if (!f->formals) yyerror("out of memory");
    memcpy(f->formals, formals, sizeof(Symbol*) * static_cast<size_t>(n));
  }
  f->body = nullptr;
  f->locNs->initCode = nullptr;
  f->locNs->exitCode = nullptr;
  f->activeCalls = 0;
  f->exFun = SymbolGetExFun(f);
  return f;
}

ExFunc SymbolGetExFun(Symbol* sym) {
  static const char* const names[6] = {"exFun_void", "exFun_char", "exFun_int",
                                       "exFun_float", "exFun_double", "exFun_pointer"};
  if (sym->dataType < 0 || sym->dataType > 5) {
    yyerror("unknown function data type");
    return nullptr;
  }
  return ExecutorByName(names[sym->dataType]);
}

// Whether control can leave statement s at its end, by the shape of the
// code alone: a return, an exit() call, an if whose both branches cannot,
// and a loop on a constant true condition without a break of its own end
// nothing normally. Conservative: a loop on any other condition may end.
static bool mayFallThrough(const Node* s);

// Whether s holds a break that leaves the loop around s (not a nested one).
static bool breaksOut(const Node* s) {
  if (!s || s->type != NT_OPERATOR) return false;
  switch (s->opr) {
    case BREAK: return true;
    case WHILE: case FOR: return false;
    case ';': return breaksOut(s->args[0]) || breaksOut(s->args[1]);
    case IF: return breaksOut(s->args[1]) || (s->nArgs > 2 && breaksOut(s->args[2]));
    default: return false;
  }
}

static bool constantTrue(const Node* c) {
  return c && c->type == NT_CONST && c->dataType == T_INT && c->value.i != 0;
}

static bool mayFallThrough(const Node* s) {
  if (!s) return true;
  if (s->type == NT_CALL) return !(s->sym && strcmp(s->sym->name, "exit") == 0);
  if (s->type != NT_OPERATOR) return true;
  switch (s->opr) {
    case RETURN: case BREAK: case CONTINUE: return false;
    case ';': return mayFallThrough(s->args[0]) && mayFallThrough(s->args[1]);
    case IF: return s->nArgs < 3 || mayFallThrough(s->args[1]) || mayFallThrough(s->args[2]);
    case WHILE: return !constantTrue(s->args[0]) || breaksOut(s->args[1]);
    case FOR: return !constantTrue(s->args[1]) || breaksOut(s->args[3]);
    default: return true;
  }
}

void DefineFunc(Symbol* f, Node* body) {
  ORX_SCI_CHECK(f, "sym");
  f->storage = SC_PLAIN;
  f->exFun = nullptr;
  if (f->body) orx_sci_parse_error("function '%s' was already defined", f->name);
  ORX_SCI_CHECK(body, "body");
  // The caller would read whatever the last call or return left in the
  // value slot: said once, when the function is compiled.
  if (f->dataType != T_VOID && mayFallThrough(body))
    orx_sci_msg("WARNING: line %d: function '%s' may end without returning a value\n",
                curLineNumber, f->name);
  f->body = body;
  orx_sci_CompileDoubleExpressions(body);
  orx_sci_CompileFunctionBody(body);
}

Node* TextNew(char* text) {
  char name[32];
  snprintf(name, sizeof name, "0const_char_%06d", nTexts++);
  int64_t len = static_cast<int64_t>(strlen(text)) + 1;
  if (len > INT32_MAX) yyerror("out of memory");
  int dims[1] = {static_cast<int>(len)};
  Symbol* s = DeclareArr(SC_EXTERN, T_CHAR, name, 1, dims, nullptr);
  s->storage = SC_PLAIN;
  free(s->addr);
  s->addr = text;
  orx_sci_UntrackText(text);
  return VarNew(name);
}
