// Statements and script calls: sequences, if, the two loops, break, continue
// and return as pending jumps, static initialisation once, and the call core
// with its nesting levels, call stack and recursion ban. Every loop and call
// holds one level of at most 100 while it runs.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "orx_sci_executors.h"
#include "orx_sci_internal.h"
#include "orx_sci_nonlocal.h"

int orx_sci_pendingJump = JUMP_NONE;
int jumpDep = -1;
int stackDep = 0;
Symbol* callStack[MAX_JUMP_DEP];

void orx_sci_DepthExceeded() {
  --jumpDep;  // the level was never entered
  // Reported as an error outside a parse, whatever the scanner last saw.
  int line = curLineNumber;
  curLineNumber = -1;
  yyerror("MAX_JUMP_DEP exceeded");
  curLineNumber = line;
  orx_sci_AbandonRun(ORX_SCI_RUN_ABANDONED);
}

static inline int condition(Node* c) { return *static_cast<int*>(c->ex(c)); }
static inline void run(Node* s) { s->ex(s); }

// s; t -> t's result
void* exCOLON_(Node* n) {
  run(n->args[0]);
  if (orx_sci_pendingJump) return nullptr;
  return n->args[1]->ex(n->args[1]);
}

// if (c) s [else t]
void* exIF_(Node* n) {
  if (condition(n->args[0])) run(n->args[1]);
  else if (n->nArgs > 2) run(n->args[2]);
  return nullptr;
}

// Takes a pending jump off at the end of a loop pass: true when the loop
// goes on with its next pass (nothing pending, or continue).
static inline bool loopGoesOn() {
  switch (orx_sci_pendingJump) {
    case JUMP_NONE: return true;
    case JUMP_CONTINUE: orx_sci_pendingJump = JUMP_NONE; return true;
    case JUMP_BREAK: orx_sci_pendingJump = JUMP_NONE; return false;
    default: return false;  // return: passed on to the call
  }
}

// while (c) s
void* exWHILE_(Node* n) {
  currentNode = n;
  orx_sci_EnterLevel();
  Node* c = n->args[0];
  Node* body = n->args[1];
  while (condition(c)) {
    run(body);
    if (orx_sci_pendingJump && !loopGoesOn()) break;
    orx_sci_Poll();
  }
  orx_sci_LeaveLevel();
  return nullptr;
}

// for (init; c; step) s
void* exFOR_(Node* n) {
  currentNode = n;
  orx_sci_EnterLevel();
  Node* c = n->args[1];
  Node* step = n->args[2];
  Node* body = n->args[3];
  for (run(n->args[0]); condition(c); run(step)) {
    run(body);
    if (orx_sci_pendingJump && !loopGoesOn()) break;
    orx_sci_Poll();
  }
  orx_sci_LeaveLevel();
  return nullptr;
}

void* exBREAK_(Node*) {
  orx_sci_pendingJump = JUMP_BREAK;
  return nullptr;
}

void* exCONTINUE_(Node*) {
  orx_sci_pendingJump = JUMP_CONTINUE;
  return nullptr;
}

// return [e]: the value goes to the slot in the width of its type.
void* exRETURN_(Node* n) {
  if (n->nArgs > 0) {
    Node* e = n->args[0];
    if (e->dataType == T_DOUBLE) {
      const double d = orx_sci_EvalDouble(e);
      memcpy(returnValue, &d, 8);
      orx_sci_pendingJump = JUMP_RETURN;
      return nullptr;
    }
    void* v = e->ex(e);
    switch (e->dataType) {
      case T_CHAR: memcpy(returnValue, v, 1); break;
      case T_INT:
      case T_FLOAT: memcpy(returnValue, v, 4); break;
      case T_DOUBLE:
      case T_POINTER: memcpy(returnValue, v, 8); break;
      default: break;
    }
  }
  orx_sci_pendingJump = JUMP_RETURN;
  return nullptr;
}

// static initialisation: the first time only, for the life of the node
void* exSTATIC_(Node* n) {
  if (n->allocated == 0) {
    run(n->args[0]);
    n->allocated = 1;
  }
  return nullptr;
}

void funcCall(Symbol* f) {
  orx_sci_Poll();
  orx_sci_EnterLevel();
  callStack[stackDep++] = f;
  if (f->body) {
    if (f->body->bodyCode) orx_sci_RunDoubleCode(f->body->bodyCode);
    else run(f->body);
  }
  // A return ends here; so does a break or continue that no loop of the
  // function took, ending the call like a return without value.
  orx_sci_pendingJump = JUMP_NONE;
  --stackDep;
  orx_sci_LeaveLevel();
}

[[noreturn]] static void recursionBan(const char* format, const char* name) {
  orx_sci_msg(format, name);
  orx_sci_FatalRunError(SIGABRT, false);
}

// An array formal learns how many elements its argument holds, so that
// element access and built-ins stay within the argument; a declared size
// the argument does not have is a run-time error (false).
static bool bindArray(Node* call, int i, Symbol* formal) {
  formal->capacity = NodeCapacity(call->args[i], formal->addr);
  if (formal->nElements < 0 || formal->capacity < 0 || formal->capacity >= formal->nElements)
    return true;
  orx_sci_msg("\norx_sci_execute:ERROR: argument %d of '%s': array '%s' of %lld elements "
              "passed for %lld!\n",
              i + 1, call->sym->name, formal->name, static_cast<long long>(formal->capacity),
              static_cast<long long>(formal->nElements));
  orx_sci_RaiseRunTimeError(SIGSEGV);
  return false;
}

// f(a1, ..., an) of a script function: the formals are bound to what the
// arguments deliver, all arguments evaluated first to last before any is
// bound, so that a call of f among its own arguments cannot rebind them.
void* exFUNCTION_CALL_(Node* n) {
  Symbol* f = n->sym;
  if (f->storage == SC_EXTERN) return orx_sci_HostCall(n);
  const int count = f->nFormals;
  void* local[16];
  std::unique_ptr<void*[]> heap;
  void** addrs = local;
  if (count > 16) {
    heap.reset(new void*[static_cast<size_t>(count)]);
    addrs = heap.get();
  }
  // What the arguments deliver stays in use until the call has returned.
  HoldStorage hold(addrs, 0);
  for (int i = 0; i < count; i++) {
    addrs[i] = n->args[i]->ex(n->args[i]);
    hold.Hold(addrs, i + 1);
  }
  currentNode = n;
  if (f->activeCalls != 0) recursionBan("no recursive call supported (%s)!\n", f->name);
  for (int i = 0; i < count; i++) {
    Symbol* formal = f->formals[i];
    formal->addr = addrs[i];
    if (formal->kind == ST_ARRAY && !bindArray(n, i, formal)) {
      // A hook that returns: the call does not run.
      memset(&n->value, 0, sizeof n->value);
      return &n->value;
    }
  }
  f->activeCalls++;
  orx_sci_OnAbandon([f] { funcCall(f); }, [f] { f->activeCalls--; });
  if (--f->activeCalls != 0) recursionBan("no recursive call supported!\n", "");
  memcpy(&n->value, returnValue, 8);
  return &n->value;
}

int orx_sci_StackDepth() { return stackDep; }

const char* orx_sci_StackFuncName(int level) {
  if (level < 0 || level >= stackDep) return nullptr;
  return callStack[level]->name;
}
