// Functions as values: calls through function handles with the arguments
// matched when the call runs, func_addr by a name made at run time, iqsort
// with a script comparison function, and exec() of script text at run time.
// A handle is only called when it is the symbol of a live function; anything
// else (null, a stream, a stale handle) is a run-time error.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

#include "orx_sci_executors.h"
#include "orx_sci_internal.h"
#include "orx_sci_nonlocal.h"

Symbol* orx_sci_iqsort_compare_func = nullptr;

// ---- Live function symbols -----------------------------------------------------

static std::unordered_set<const void*>& liveFunctions() {
  static std::unordered_set<const void*> set;
  return set;
}

void orx_sci_RegisterFunction(Symbol* f) { liveFunctions().insert(f); }
void orx_sci_UnregisterFunction(Symbol* f) { liveFunctions().erase(f); }
bool orx_sci_IsFunctionHandle(const void* p) { return p && liveFunctions().count(p) != 0; }

// ---- Calls through handles -----------------------------------------------------

[[noreturn]] static void fatal() { orx_sci_FatalRunError(SIGABRT, true); }

double funcPtrCall(const char* name, Symbol* f, int n, Node** args) {
  if (!orx_sci_IsFunctionHandle(f)) {
    orx_sci_msg("\norx_sci_execute:ERROR: calling invalid function pointer '%s'!\n", name);
    orx_sci_RaiseRunTimeError(SIGSEGV);
    return 0.0;  // a hook that returns: nothing was called
  }
  if (n != f->nFormals) {
    orx_sci_msg("\norx_sci_execute:FATAL: calling function '%s' via function pointer '%s' with %d "
                "instead of %d arguments!\n",
                f->name, name, n, f->nFormals);
    fatal();
  }
  if (f->nFormals > MAX_TMP_NODES) {
    orx_sci_msg("\norx_sci_execute:FATAL: max number of tmp-nodes (%d) too small\n", MAX_TMP_NODES);
    fatal();
  }
  curLineNumber = -1;  // conversion errors are reported as outside a parse
  nSyntaxErrors = 0;
  Node* tmpArgs[MAX_TMP_NODES];
  auto releaseFirst = [&](int count) {
    for (int i = 0; i < count; i++)
      if (tmpArgs[i] != args[i]) orx_sci_NodeReleaseShallow(tmpArgs[i]);
  };
  for (int i = 0; i < n; i++) {
    tmpArgs[i] = CastNew(f->formals[i]->dataType, args[i]);
    if (nSyntaxErrors != 0) {
      orx_sci_msg("\norx_sci_execute:FATAL: wrong type '%s' instead of '%s' of argument %d of "
                  "function '%s' called via function pointer '%s'\n",
                  DataTypeName(args[i]->dataType), DataTypeName(f->formals[i]->dataType), i + 1,
                  f->name, name);
      releaseFirst(i + 1);
      fatal();
    }
  }
  Node call = {};
  call.type = NT_CALL;
  call.ex = exFUNCTION_CALL_;
  call.dataType = f->dataType;
  call.sym = f;
  call.nArgs = n;
  call.args = tmpArgs;
  auto release = [&] { releaseFirst(n); };
  orx_sci_OnAbandon([&] { exFUNCTION_CALL_(&call); }, release);
  release();
  switch (f->dataType) {
    case T_CHAR: return call.value.c;
    case T_INT: return call.value.i;
    case T_FLOAT: return call.value.f;
    case T_DOUBLE: return call.value.d;
    case T_POINTER: return static_cast<int32_t>(static_cast<uint32_t>(call.value.bits));
    default: return 0.0;
  }
}

static void* deliverDouble(Node* n, double d) {
  n->value.d = d;
  return &n->value;
}

// f(a1, ...) with FUNC* f (or an array of handles, by its first element)
void* exFUNCTIONPTR_CALL_(Node* n) {
  Symbol* v = n->sym;
  currentNode = n;
  Symbol* f = v->addr ? *static_cast<Symbol**>(v->addr) : nullptr;
  return deliverDouble(n, funcPtrCall(v->name, f, n->nArgs, n->args));
}

// func_call(p, a1, ...) and fa[i](a1, ...)
void* exFUNCCALL_(Node* n) {
  Node* h = n->args[0];
  void* p = h->ex(h);
  Symbol* f = p ? *static_cast<Symbol**>(p) : nullptr;
  return deliverDouble(n, funcPtrCall("pointer", f, n->nArgs - 1, n->args + 1));
}

// The text of a char array argument, never read past the array's end.
static std::string argumentText(Node* arg) {
  const char* p = static_cast<const char*>(arg->ex(arg));
  if (!p) return "";
  int64_t cap = NodeCapacity(arg, p);
  if (cap < 0) return p;
  return std::string(p, strnlen(p, static_cast<size_t>(cap)));
}

static Symbol* findFunction(Node* nsNode, Node* nameNode) {
  auto* ns = static_cast<Namespace*>(nsNode->value.p);
  Symbol* s = FindSymbolRecursively(ns, argumentText(nameNode).c_str());
  return (s && s->kind == ST_FUNCTION) ? s : nullptr;
}

// func_addr(name) -> the function's handle, or null (also for a non-function)
void* exFUNCADDR_(Node* n) {
  n->value.bits = 0;
  n->value.sym = findFunction(n->args[0], n->args[1]);
  return &n->value;
}

// ---- Sorting with script comparisons -------------------------------------------

static int sortAbandoned = 0;  // code of a run abandoned inside a comparison

int orx_sci_compare(Symbol* f, void* a, void* b) {
  if (sortAbandoned || f->nFormals < 2) return 0;
  int code = orx_sci_TryRun([f, a, b] {
    if (orx_sci_IsRunning(f)) orx_sci_RefuseRunning(f);
    f->formals[0]->addr = a;
    f->formals[1]->addr = b;
    orx_sci_RunCounted(f);
  });
  if (code != 0) {
    sortAbandoned = code;
    return 0;
  }
  int r;
  memcpy(&r, returnValue, sizeof r);
  return r;
}

void orx_sci_FinishSort() {
  if (sortAbandoned == 0) return;
  int code = sortAbandoned;
  sortAbandoned = 0;
  orx_sci_ThrowAbandon(code);
}

int orx_sci_iqsort_compare(const void* a, const void* b) {
  Symbol* f = orx_sci_iqsort_compare_func;
  int r = orx_sci_compare(f, const_cast<void*>(a), const_cast<void*>(b));
  orx_sci_iqsort_compare_func = f;  // an iqsort inside the comparison set another
  return r;
}

static bool isIndexComparison(const Symbol* f) {
  if (!f || f->dataType != T_INT || f->nFormals != 2) return false;
  for (int i = 0; i < 2; i++)
    if (f->formals[i]->kind != ST_VARIABLE || f->formals[i]->dataType != T_INT) return false;
  return true;
}

// iqsort(n, order, name) -> 0 sorted, 1 no comparison function of that name
void* exIQSORT_(Node* n) {
  int count = *static_cast<int*>(n->args[0]->ex(n->args[0]));
  int* order = static_cast<int*>(n->args[1]->ex(n->args[1]));
  currentNode = n;
  int64_t cap = NodeCapacity(n->args[1], order);
  if (cap >= 0 && count > cap) {
    orx_sci_msg("\norx_sci_execute:ERROR: iqsort: %d indices do not fit into array '%s' of %lld!\n",
                count, n->args[1]->value.sym->name, static_cast<long long>(cap));
    orx_sci_RaiseRunTimeError(SIGSEGV);
    count = static_cast<int>(cap);
  }
  for (int i = 0; i < count; i++) order[i] = i;
  Symbol* f = findFunction(n->args[3], n->args[2]);
  orx_sci_iqsort_compare_func = f;
  n->value.bits = 0;
  if (!isIndexComparison(f) || !f->body) {
    n->value.i = 1;
    return &n->value;
  }
  if (count > 1) {
    void* const held = order;
    HoldStorage hold(held);
    qsort(order, static_cast<size_t>(count), sizeof(int), orx_sci_iqsort_compare);
    orx_sci_FinishSort();
  }
  n->value.i = 0;
  return &n->value;
}

// ---- Code run at run time ------------------------------------------------------

// exec(code) -> 0 when the code ran, else its parse result
void* exEXEC_(Node* n) {
  currentNode = n;
  Namespace* remembered = orx_sci_NamespaceGetCurrent();
  gActiveNamespace = static_cast<Namespace*>(n->args[1]->value.p);
  Namespace* ns = orx_sci_NamespaceCreate();
  gActiveNamespace = ns;
  std::string code = argumentText(n->args[0]);
  currentNode = n;
  int result = 0;
  auto leave = [&] {
    gActiveNamespace = remembered;
    orx_sci_NamespaceDestroy(ns);
  };
  orx_sci_OnAbandon(
      [&] {
        if (code.find("void main()") == std::string::npos) code = "void main(){" + code + "}";
        result = orx_sci_ParseString(code.c_str());
        if (result != 0) {
          orx_sci_reset_parser_after_syntax_error();
          // Ctrl-C that ended reading an include stops the script too.
          if (orx_sci_ParseReadInterrupted()) orx_sci_ReportInterrupt();
          return;
        }
        // Its globals get their storage and initial values first.
        if (ns->initCode && ns->initCode->ex) ns->initCode->ex(ns->initCode);
        // Text that mentions "void main()" without defining it runs nothing.
        Symbol* m = orx_sci_FuncPtr("main");
        if (m && m->storage != SC_EXTERN) funcCall(m);
      },
      leave);
  leave();
  orx_sci_PassOnAbandonment();  // from the exit code run by the destruction
  n->value.bits = 0;
  n->value.i = result;
  return &n->value;
}
