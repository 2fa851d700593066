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

double orx_sci_HostCallDouble(Node* n) {
  Symbol* f = n->sym;
  if (n->nArgs != 1 || !f->addr || f->exFun != exFun_double)
    return *static_cast<const double*>(orx_sci_HostCall(n));
  // What the dispatcher does for one argument, in its order.
  currentNode = n;
  Node* arg = n->args[0];
  void* a[1];
  HoldStorage hold(a, 0);
  if (arg->code) {
    // What the expression's executor would deliver, without the call.
    arg->value.d = orx_sci_RunDoubleCode(arg->code);
    a[0] = &arg->value;
  } else {
    a[0] = arg->ex(arg);
  }
  hold.Hold(a, 1);
  HostCallFrame frame = {n, a, hostCallTop};
  hostCallTop = &frame;
  const double r = reinterpret_cast<double (*)(void*)>(f->addr)(a[0]);
  hostCallTop = frame.outer;
  orx_sci_PassOnAbandonment();
  memcpy(returnValue, &r, sizeof r);
  n->value.d = r;
  return r;
}

// ---- Capacity of arguments -----------------------------------------------------

int64_t NodeCapacity(Node* arg, const void* addr) {
  if (!arg) return -1;
  if (!addr) return 0;  // an array without storage (resized to 0) has no room
  // A vector operator's result buffer holds the vector it computed.
  if (arg->type == NT_OPERATOR && arg->isVector == 1) {
    if (arg->vecSize <= 0) return 0;
    if (addr == arg->value.p) return arg->vecSize;
  }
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

int64_t orx_sci_ArgTextLength(int i, const char* p, int* unterminated) {
  if (unterminated) *unterminated = 0;
  if (!p) return 0;
  const int64_t cap = orx_sci_ArgCapacity(i);
  if (cap < 0) return static_cast<int64_t>(strlen(p));
  const size_t len = strnlen(p, static_cast<size_t>(cap));
  if (len == static_cast<size_t>(cap) && unterminated) *unterminated = 1;
  return static_cast<int64_t>(len);
}
