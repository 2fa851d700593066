// Executors of leaves: constants deliver their value slot, names their
// storage, a function name its handle.
#include <csignal>

#include "orx_sci_executors.h"
#include "orx_sci_internal.h"

void* exDUMMY_(Node*) { return nullptr; }
void* exConc(Node* n) { return &n->value; }
void* exConi(Node* n) { return &n->value; }
void* exConf(Node* n) { return &n->value; }
void* exCond(Node* n) { return &n->value; }
void* exConp(Node* n) { return &n->value; }
void* exVar(Node* n) { return n->value.sym->addr; }
void* exArr(Node* n) { return n->value.sym->addr; }

// An extern name is bound by the host, or not: using it unbound is a
// run-time error, like calling an unbound extern function.
static void* boundStorage(Node* n) {
  Symbol* s = n->value.sym;
  if (s->addr) return s->addr;
  currentNode = n;
  orx_sci_msg("\norx_sci_execute:ERROR: using unbound extern %s '%s'!\n",
              s->kind == ST_ARRAY ? "array" : "variable", s->name);
  orx_sci_RaiseRunTimeError(SIGILL);
  // A hook that returns gets a zeroed stand-in, never a null address.
  static NodeValue standIn[MAX_ARR_DIM];
  for (NodeValue& v : standIn) v.bits = 0;
  return standIn;
}
void* exVar_extern(Node* n) { return boundStorage(n); }
void* exArr_extern(Node* n) { return boundStorage(n); }
void* exFUNCP_(Node* n) { return &n->value; }
