// Calls of host routines bound to extern prototypes: arguments evaluated last
// to first, passed by address with one direct call per argument count (0 to
// 50), the result stored in the return slot by the dispatcher of the return
// type. Also the capacity of an argument's storage, so that host routines
// and built-ins never write past a script's array.
#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

#include "orx_sci_executors.h"
#include "orx_sci_internal.h"
#include "orx_sci_nonlocal.h"

HostCallFrame* hostCallTop = nullptr;

namespace {

template <size_t>
using Address = void*;

// A routine with N address parameters, called with exactly N addresses.
template <class R, size_t... I>
R callWith(void* routine, void* const* a, std::index_sequence<I...>) {
  using Routine = R (*)(Address<I>...);
  (void)a;  // unused without arguments
  return reinterpret_cast<Routine>(routine)(a[I]...);
}

template <class R, size_t N>
R callN(void* routine, void* const* a) {
  return callWith<R>(routine, a, std::make_index_sequence<N>{});
}

template <class R>
using Caller = R (*)(void*, void* const*);

template <class R, size_t... N>
constexpr std::array<Caller<R>, sizeof...(N)> makeCallers(std::index_sequence<N...>) {
  return {&callN<R, N>...};
}

template <class R>
constexpr auto callers = makeCallers<R>(std::make_index_sequence<MAX_HOST_ARGS + 1>{});

template <class R>
void dispatch(Node* n) {
  const int count = n->nArgs;
  if (count > MAX_HOST_ARGS) {
    orx_sci_msg("external function calls with > 50 args not supported\n");
    return;
  }
  void* a[MAX_HOST_ARGS];
  // The arguments stay in use until the routine has returned: it may call
  // back into script code.
  HoldStorage hold(a, 0);
  for (int i = count - 1; i >= 0; i--) {
    a[i] = n->args[i]->ex(n->args[i]);
    hold.Hold(a + i, count - i);
  }
  HostCallFrame frame = {n, a, hostCallTop};
  hostCallTop = &frame;
  if constexpr (std::is_void_v<R>) {
    callers<R>[static_cast<size_t>(count)](n->sym->addr, a);
    hostCallTop = frame.outer;
    orx_sci_PassOnAbandonment();
  } else {
    // One argument, as in sqrt or exp, is called here without the table.
    R r = count == 1 ? reinterpret_cast<R (*)(void*)>(n->sym->addr)(a[0])
                     : callers<R>[static_cast<size_t>(count)](n->sym->addr, a);
    hostCallTop = frame.outer;
    orx_sci_PassOnAbandonment();
    memcpy(returnValue, &r, sizeof r);
  }
}

}  // namespace

void* exFun_void(Node* n) {
  dispatch<void>(n);
  return nullptr;
}
void* exFun_char(Node* n) {
  dispatch<char>(n);
  return nullptr;
}
void* exFun_int(Node* n) {
  dispatch<int>(n);
  return nullptr;
}
void* exFun_float(Node* n) {
  dispatch<float>(n);
  return nullptr;
}
void* exFun_double(Node* n) {
  dispatch<double>(n);
  return nullptr;
}
void* exFun_pointer(Node* n) {
  dispatch<void*>(n);
  return nullptr;
}

void* orx_sci_HostCall(Node* n) {
  Symbol* f = n->sym;
  if (!f->addr) {
    orx_sci_msg("\norx_sci_execute:ERROR: calling unbound extern function '%s'!\n", f->name);
    orx_sci_RaiseRunTimeError(4);
    // A hook that returns: nothing to call, the slot's contents stand.
  } else {
    currentNode = n;
    if (f->exFun) f->exFun(n);
  }
  memcpy(&n->value, returnValue, 8);
  return &n->value;
}

// ---- Capacity of arguments -----------------------------------------------------

int64_t NodeCapacity(Node* arg, const void* addr) {
  if (!arg) return -1;
  if (!addr) return 0;  // an array without storage (resized to 0) has no room
  Node* a = arg;
  while (a->type == NT_SUBARR) a = a->base;
  if (a->type != NT_ARRAY || (arg->type != NT_ARRAY && arg->type != NT_SUBARR)) return 1;
  const Symbol* s = a->value.sym;
  // A formal of unspecified size holds what its argument held.
  const int64_t total = s->nElements < 0 && s->storage == SC_FORMAL ? s->capacity : s->nElements;
  if (total < 0 || !s->addr || s->dataType < T_CHAR || s->dataType > T_POINTER) return -1;
  const int64_t size = sizeOf[s->dataType];
  const int64_t offset = static_cast<const char*>(addr) - static_cast<const char*>(s->addr);
  if (offset < 0 || offset % size != 0) return 0;
  const int64_t left = total - offset / size;
  return left > 0 ? left : 0;
}

int64_t orx_sci_ArgCapacity(int i) {
  const HostCallFrame* f = hostCallTop;
  if (!f || i < 0 || i >= f->call->nArgs) return -1;
  return NodeCapacity(f->call->args[i], f->addrs[i]);
}
