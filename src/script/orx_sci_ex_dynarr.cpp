// Arrays whose first dimension is set while the script runs: allocation when
// the declaration runs, release at the end of its scope, and resize(). The
// storage always starts zero-filled; when no storage can be had the array
// keeps the storage and dimensions it had.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "orx_sci_executors.h"
#include "orx_sci_internal.h"

namespace {

// Gives the array the first dimension `first`, reallocating its storage;
// false, with nothing changed, when the size cannot be had. bytes is the
// size asked for.
bool resizeStorage(Symbol* a, int first, int64_t* bytes) {
  const int64_t size = sizeOf[a->dataType];
  if (size <= 0) return false;  // void elements have no storage
  int64_t rest = 1;  // elements per index of the first dimension
  for (int d = 1; d < a->nDims; d++) {
    if (a->dims[d] <= 0 || rest > INT64_MAX / size / a->dims[d]) return false;
    rest *= a->dims[d];
  }
  if (first < 0 || static_cast<int64_t>(first) > INT64_MAX / size / rest) {
    *bytes = static_cast<int64_t>(first) * size;
    return false;
  }
  *bytes = static_cast<int64_t>(first) * rest * size;
  if (*bytes > maxArrayBytes()) return false;
  if (first == 0) {
    free(a->addr);
    a->addr = nullptr;
  } else {
    void* p = realloc(a->addr, static_cast<size_t>(*bytes));
    if (!p) return false;
    a->addr = p;
  }
  a->dims[0] = first;
  a->nElements = static_cast<int64_t>(first) * rest;
  return true;
}

}  // namespace

// allocation of a dynamic array at its declaration
void* exALLOC_(Node* n) {
  Symbol* a = n->value.sym;
  int first = *static_cast<int*>(a->dynDim->ex(a->dynDim));
  currentNode = n;
  if (sizeOf[a->dataType] <= 0) {
    orx_sci_msg("\norx_sci_execute:ERROR: array '%s' of type void has no elements to store!\n",
                a->name);
    orx_sci_RaiseRunTimeError(SIGSEGV);
    return nullptr;
  }
  int64_t bytes = 0;
  if (!resizeStorage(a, first, &bytes)) {
    snprintf(mess, sizeof mess, "cannot allocate %lld bytes for array %s",
             static_cast<long long>(bytes), a->name);
    int line = curLineNumber;
    curLineNumber = -1;  // reported as an error outside a parse
    yyerror(mess);
    curLineNumber = line;
    orx_sci_AbandonRun(ORX_SCI_RUN_ABANDONED);
  }
  if (a->addr) memset(a->addr, 0, static_cast<size_t>(bytes));
  return nullptr;
}

// release at the end of the declaration's scope
void* exFREE_(Node* n) {
  Symbol* a = n->value.sym;
  currentNode = n;
  free(a->addr);
  a->addr = nullptr;
  // Without storage no element exists: checked access reports any index.
  a->dims[0] = 0;
  a->nElements = 0;
  return nullptr;
}

HeldStorage* heldTop = nullptr;

bool orx_sci_StorageHeld(const void* base, int64_t bytes) {
  const char* b = static_cast<const char*>(base);
  for (const HeldStorage* h = heldTop; h; h = h->outer)
    for (int i = 0; i < h->count; i++) {
      const char* p = static_cast<const char*>(h->addrs[i]);
      if (p && std::less_equal<const char*>()(b, p) && std::less<const char*>()(p, b + bytes))
        return true;
    }
  return false;
}

// resize(a, n) -> the new element count, 0 when the array has no storage
void* exRESIZE_(Node* n) {
  Symbol* a = n->args[0]->value.sym;
  const int old = a->addr ? a->dims[0] : 0;
  const int first = *static_cast<int*>(n->args[1]->ex(n->args[1]));
  currentNode = n;
  n->value.bits = 0;
  // Moving storage that a running expression or call still points into
  // would leave it writing into freed memory.
  if (a->addr && orx_sci_StorageHeld(a->addr, a->nElements * sizeOf[a->dataType])) {
    orx_sci_msg("\norx_sci_execute:ERROR: resize: array '%s' is in use by a running expression "
                "or call!\n",
                a->name);
    orx_sci_RaiseRunTimeError(SIGSEGV);
    return &n->value;
  }
  int64_t bytes = 0;
  if (!resizeStorage(a, first, &bytes) || a->nElements == 0) return &n->value;
  if (first > old) {
    const int64_t kept = bytes / first * old;
    memset(static_cast<char*>(a->addr) + kept, 0, static_cast<size_t>(bytes - kept));
  }
  n->value.i = static_cast<int>(a->nElements);
  return &n->value;
}
