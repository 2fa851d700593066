// The node tree: leaf constructors (constants, names, internal pointers,
// dynamic-array allocation and release), the vector rules, and the release
// of trees, whole or all but one kept subtree.
#include <cstdlib>
#include <cstring>

#include "orx_sci_executors.h"
#include "orx_sci_internal.h"

Node dummyNode = {NT_DUMMY, exDUMMY_, 0, {0}, 0, 0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr,
                  nullptr, 1, nullptr, nullptr};

Node* NodeAlloc() {
  auto* n = static_cast<Node*>(calloc(1, sizeof(Node)));
  if (!n) yyerror("out of memory");
  orx_sci_TrackNode(n);
  n->height = 1;
  return n;
}

void NodeSetHeight(Node* n) {
  int below = 0;
  auto take = [&below](const Node* c) {
    if (c && c->height > below) below = c->height;
  };
  if (n->type == NT_OPERATOR || n->type == NT_CALL) {
    for (int i = 0; i < n->nArgs; i++) take(n->args[i]);
  } else if (n->type == NT_SUBARR) {
    take(n->base);
    take(n->index);
  }
  n->height = below + 1;
  // Nodes made while code runs (argument conversions) sit on sane trees.
  if (n->height > MAX_NODE_HEIGHT && orx_sci_ParseActive())
    orx_sci_parse_error("code nested deeper than %d levels", MAX_NODE_HEIGHT);
}

void NodeMarkReferenced(Symbol* sym) {
  orx_sci_LogReferenced(sym);
  sym->referenced = 1;
}

Node* ConNew(int dataType, NodeValue value) {
  Node* n = NodeAlloc();
  n->type = NT_CONST;
  n->dataType = dataType;
  n->value = value;
  n->ex = NodeSelFuncPtr(n);
  return n;
}

Node* VarNew(const char* name) {
  Symbol* s = FindSymbolRecursively(gActiveNamespace, name);
  if (!s) orx_sci_parse_error("symbol '%s' not declared", name);
  Node* n = NodeAlloc();
  n->value.sym = s;
  if (s->kind == ST_FUNCTION) {
    // A function name used as a value is its handle.
    n->type = NT_VARIABLE;
    n->dataType = T_POINTER;
    n->ex = ExecutorByName("exFUNCP_");
  } else {
    n->type = s->kind == ST_ARRAY ? NT_ARRAY : NT_VARIABLE;
    n->dataType = s->dataType;
    n->ex = NodeSelFuncPtr(n);
  }
  NodeMarkReferenced(s);
  return n;
}

Node* InternalPointerNodeNew(void* pointer) {
  Node* n = NodeAlloc();
  n->type = NT_INTERNAL_PTR;
  n->dataType = T_VOID;
  n->value.p = pointer;
  return n;
}

static Node* arrayCodeNode(int type, Symbol* arr) {
  Node* n = NodeAlloc();
  n->type = type;
  n->dataType = T_VOID;
  n->value.sym = arr;
  n->ex = NodeSelFuncPtr(n);
  return n;
}

Node* AllocNew(Symbol* arr) { return arrayCodeNode(NT_ALLOC, arr); }
Node* FreeNew(Symbol* arr) { return arrayCodeNode(NT_FREE, arr); }

int NodeIsVector(Node* n) {
  switch (n->type) {
    case NT_ARRAY: return 1;
    case NT_SUBARR: return n->value.stride > 1;
    case NT_OPERATOR: return n->isVector == 1 && NodeVecSize(n) > 0;
    default: return 0;
  }
}

int NodeVecSize(Node* n) {
  switch (n->type) {
    case NT_ARRAY: {
      int64_t c = n->value.sym->nElements;
      if (c < 0) return -1;
      return c > INT32_MAX ? INT32_MAX : static_cast<int>(c);
    }
    case NT_SUBARR: return n->value.stride;
    case NT_OPERATOR: return n->vecSize;
    default: return 1;
  }
}

static void releaseRecord(Node* n) {
  if (n->type == NT_OPERATOR || n->type == NT_CALL) free(n->args);
  if (n->type == NT_OPERATOR && n->allocated) free(n->value.p);
  free(n->code);
  free(n->bodyCode);
  orx_sci_UntrackNode(n);
  free(n);
}

// Iterative, with a stack of its own: trees may be as deep as a parse
// allowed, and a failed parse may leave one deeper still.
static void deleteTree(Node* tree, Node* keep) {
  size_t count = 0, cap = 0;
  Node** stack = nullptr;
  auto push = [&](Node* n) {
    if (!n || n == &dummyNode || n == keep) return;
    if (count == cap) {
      cap = cap ? cap * 2 : 64;
      auto** grown = static_cast<Node**>(realloc(stack, cap * sizeof(Node*)));
      ORX_SCI_CHECK(grown, "stack");
      stack = grown;
    }
    stack[count++] = n;
  };
  push(tree);
  while (count > 0) {
    Node* n = stack[--count];
    switch (n->type) {
      case NT_OPERATOR:
      case NT_CALL:
        for (int i = n->nArgs - 1; i >= 0; i--) push(n->args[i]);
        break;
      case NT_SUBARR:
        push(n->index);
        push(n->base);
        break;
      default:
        break;
    }
    releaseRecord(n);
  }
  free(stack);
}

void NodeDelete(Node* n) { deleteTree(n, nullptr); }

void NodeDeleteExcept(Node* tree, Node* keep) { deleteTree(tree, keep); }

// Releases one record without its children: the rollback frees nodes that a
// failed parse built but never attached, each of them individually.
void orx_sci_NodeReleaseShallow(Node* n) { releaseRecord(n); }
