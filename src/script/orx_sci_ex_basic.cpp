// Executors of leaves: constants deliver their value slot, names their
// storage, a function name its handle.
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
void* exFUNCP_(Node* n) { return &n->value; }
