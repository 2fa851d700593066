// Executors of scalar values: element access (plain and bounds-checked),
// conversions, truth values, unary and binary operators per data type,
// assignments, checked division, the conditional and the power. Char and
// int arithmetic wraps around; float works in single precision.
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "orx_sci_arith.h"
#include "orx_sci_executors.h"
#include "orx_sci_internal.h"

// The script's char is a signed byte.
static_assert(std::is_signed_v<char>, "build with a signed char");

namespace {

using pointer = void*;

// A node keeps its own result: the bytes of n->value are viewed as a T. The next evaluation of the
// same node overwrites them, so a caller that needs the value longer must copy it.
template <class T>
T& slot(Node* n) {
  return *reinterpret_cast<T*>(&n->value);
}

// An executor hands back an address, not a value. For a variable or an array element this is the
// storage itself, so writing through the pointer changes the script's data; for a computed value
// it is the node's own slot.
template <class T>
T* run(Node* a) {
  return static_cast<T*>(a->ex(a));
}

// The value of an operand. A variable, the most common operand of a
// formula, is read in place: what its executor would deliver, without the
// call.
template <class T>
T get(Node* a) {
  if (a->ex == exVar) return *static_cast<T*>(a->value.sym->addr);
  // Double operands take a route of their own. An exCond node is read straight from its value
  // without a call, so that value must already be in place; other double nodes go through
  // orx_sci_EvalDouble instead of a direct call of their executor.
  if constexpr (std::is_same_v<T, double>) {
    if (a->ex == exCond) return a->value.d;
    return orx_sci_EvalDouble(a);
  } else {
    return *run<T>(a);
  }
}

// Where an assignment stores: a plain variable, the most common target,
// without its executor.
template <class T>
T* target(Node* a) {
  if (a->ex == exVar) return static_cast<T*>(a->value.sym->addr);
  return run<T>(a);
}

// Stores a computed result in the node and returns its address, the form in which run expects it.
// The argument v is a copy made before the node is touched, so clearing the slot cannot destroy
// the value being delivered.
template <class T>
void* deliver(Node* n, T v) {
  // A type narrower than the slot would leave bytes of an earlier, wider result beside it. The
  // clearing must come before the store, or it would wipe the new value.
  if constexpr (sizeof(T) < sizeof(NodeValue)) n->value.bits = 0;
  slot<T>(n) = v;
  return &n->value;
}

// Truncation toward zero; values outside the int range give INT32_MIN.
int truncToInt(double x) {
  // The limits are exclusive and one beyond the int range at the lower end because the fraction is
  // dropped: -2147483648.9 still becomes -2147483648, and 2147483647.9 becomes 2147483647. The
  // test is written as a negation so that NaN, which fails both comparisons, also ends in
  // INT32_MIN rather than in an undefined cast.
  if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
  return static_cast<int>(x);
}

// One conversion for each pair of types, chosen at compile time. Only a floating source going to
// char or int needs care, since a direct cast of an out-of-range value would be undefined; such
// values pass through truncToInt first.
template <class To, class From>
To convert(From v) {
  if constexpr (std::is_same_v<To, From>) {
    return v;
  } else if constexpr (std::is_same_v<To, char>) {
    // A floating value is truncated to int and then cut to its low byte: 300.7 gives 300 and then
    // 44, and 200.0 gives -56 in the signed char. A value beyond the int range, such as 3e9,
    // becomes INT32_MIN, whose low byte is 0.
    if constexpr (std::is_floating_point_v<From>)
      return static_cast<char>(static_cast<unsigned char>(truncToInt(v)));
    else
      return static_cast<char>(static_cast<unsigned char>(v));
  } else if constexpr (std::is_same_v<To, int>) {
    if constexpr (std::is_floating_point_v<From>) return truncToInt(v);
    else return static_cast<int>(v);
  } else {
    // Reached for float and double targets. Precision may be lost here: the int 16777217 becomes
    // 16777216 as a float.
    return static_cast<To>(v);
  }
}

// The result of an operation that was given up after an error whose hook returned. It reads as
// zero or null instead of what the node held from an earlier evaluation.
void* missingResult(Node* n) {
  n->value.bits = 0;
  return &n->value;
}

// True for both +0.0 and -0.0, false for NaN. Callers widen char, int and float divisors to
// double, which is exact, so one test serves all of them.
bool isZero(double x) { return x == 0.0; }

}  // namespace

// ---- Element access -----------------------------------------------------------

static void elementText(Node* n, char* buffer, size_t size) {
  // Rebuilds the source form of an element from the inside out: the recursion reaches the array's
  // name first, and each level then appends its own index on the way back, as in m, m[2], m[2][3].
  if (n->type == NT_ARRAY) {
    snprintf(buffer, size, "%s", n->value.sym->name);
  } else if (n->type == NT_SUBARR) {
    // Each level has its own buffer; snprintf cuts a text that is too long to the given size and
    // still terminates it.
    char inner[264];
    elementText(n->base, inner, sizeof inner);
    std::string text = std::string(inner) + "[" + std::to_string(get<int>(n->index)) + "]";
    snprintf(buffer, size, "%s", text.c_str());
  } else {
    snprintf(buffer, size, "???");
  }
}

// The buffer must have room for 264 characters, the size passed on here.
void get_arr_string(Node* n, char* buffer) { elementText(n, buffer, 264); }

// Computes an address without loading anything. The stride counts elements, so for int m[3][4] the
// access m[2][1] adds 2 * 4 * 4 = 32 bytes at the outer node and 1 * 1 * 4 = 4 bytes at the inner
// one, which is element 9. The product is formed in 64 bits so that a large array does not
// overflow int.
template <class T>
static void* subarr(Node* n) {
  // The index is evaluated before the base. With nested subscripts the last index therefore runs
  // first, and subarrChecked keeps the same order.
  int index = get<int>(n->index);
  char* base = run<char>(n->base);
  return base + static_cast<int64_t>(index) * n->value.stride * static_cast<int64_t>(sizeof(T));
}

// Rows that the argument bound to an array formal holds; -1 when unknown.
static int64_t argumentRows(const Node* n) {
  // Only the first subscript, whose base is the array itself, can have an unknown size to look up.
  // The stride test also keeps the division below from dividing by zero.
  if (n->base->type != NT_ARRAY || n->value.stride <= 0) return -1;
  const Symbol* s = n->base->value.sym;
  if (s->storage != SC_FORMAL || s->capacity < 0) return -1;
  // The capacity is counted in elements like the stride, and an incomplete last row does not
  // count: 14 elements with a stride of 4 give 3 rows.
  return s->capacity / n->value.stride;
}

// Same address computation as subarr, with the index tested against the declared dimension first.
// Each level of a nested access tests its own index, so m[0][5] is refused for int m[3][4]
// although the address would still lie inside the whole array.
template <class T>
static void* subarrChecked(Node* n) {
  int index = get<int>(n->index);
  char* base = run<char>(n->base);
  // Set only after index and base have run, because a checked access nested in either of them sets
  // currentNode to its own node.
  currentNode = n;
  // An array formal or extern of unspecified first dimension (-1) has no
  // declared upper bound there; a formal has the size of its argument.
  const int64_t bound = *n->dimSize >= 0 ? *n->dimSize : argumentRows(n);
  // A bound of -1 switches off only the upper test; a negative index is refused in any case.
  if (index < 0 || (bound >= 0 && index >= bound)) {
    char text[264];
    get_arr_string(n, text);
    orx_sci_msg("\norx_sci_execute:ERROR: '%s': index out of bounds: %lld\n", text,
                static_cast<long long>(bound));
    orx_sci_RaiseRunTimeError(SIGSEGV);
    // A hook that returns gets a zeroed stand-in, never memory outside the array.
    static std::vector<char> standIn;
    standIn.assign(static_cast<size_t>(n->value.stride) * sizeof(T), 0);
    return standIn.data();
  }
  return base + static_cast<int64_t>(index) * n->value.stride * static_cast<int64_t>(sizeof(T));
}

// The type in the name sets only the element size used for scaling. These executors return the
// address of the element or row and do not use deliver, since n->value holds the stride that the
// next evaluation needs again.
void* exSubarrchar(Node* n) { return subarr<char>(n); }
void* exSubarrint(Node* n) { return subarr<int>(n); }
void* exSubarrfloat(Node* n) { return subarr<float>(n); }
void* exSubarrdouble(Node* n) { return subarr<double>(n); }
void* exSubarrpointer(Node* n) { return subarr<pointer>(n); }
void* exSubarr_checkedchar(Node* n) { return subarrChecked<char>(n); }
void* exSubarr_checkedint(Node* n) { return subarrChecked<int>(n); }
void* exSubarr_checkedfloat(Node* n) { return subarrChecked<float>(n); }
void* exSubarr_checkeddouble(Node* n) { return subarrChecked<double>(n); }
void* exSubarr_checkedpointer(Node* n) { return subarrChecked<pointer>(n); }

// ---- Conversions and truth values -----------------------------------------------

#define ORX_SCI_CAST(To, From) \
  void* exCast##To##From(Node* n) { return deliver<To>(n, convert<To, From>(get<From>(n->args[0]))); }
// Together the four uses below define sixteen executors, one for each pair of source and target.
// Where both types are equal, the operand's value is simply copied into this node.
#define ORX_SCI_CASTS_TO(To) \
  ORX_SCI_CAST(To, char) ORX_SCI_CAST(To, int) ORX_SCI_CAST(To, float) ORX_SCI_CAST(To, double)
ORX_SCI_CASTS_TO(char)
ORX_SCI_CASTS_TO(int)
ORX_SCI_CASTS_TO(float)
ORX_SCI_CASTS_TO(double)
#undef ORX_SCI_CASTS_TO
#undef ORX_SCI_CAST

void* exNonZero_char(Node* n) { return deliver<int>(n, get<char>(n->args[0]) != 0); }
// The result of a truth test is an int 0 or 1 whatever the operand's type, which is the form that
// exNOT, exAND_int and exOR_int read.
void* exNonZero_int(Node* n) { return deliver<int>(n, get<int>(n->args[0]) != 0); }
// Zero of either sign is false. NaN is not equal to zero and so counts as true, here and in the
// double form.
void* exNonZero_float(Node* n) { return deliver<int>(n, !(get<float>(n->args[0]) == 0.0f)); }
void* exNonZero_double(Node* n) { return deliver<int>(n, !(get<double>(n->args[0]) == 0.0)); }
void* exNonZero_pointer(Node* n) { return deliver<int>(n, get<pointer>(n->args[0]) != nullptr); }
// Tests whether the array has storage, not what its elements contain; the operand's executor is
// not called.
void* exNonZero_arr(Node* n) { return deliver<int>(n, n->args[0]->value.sym->addr != nullptr); }
// A subarray is true when the array at the bottom of its chain of bases has storage. The
// subscripts on the way down are neither evaluated nor checked.
void* exNonZero_subarr(Node* n) {
  Node* a = n->args[0];
  while (a->type == NT_SUBARR) a = a->base;
  return deliver<int>(n, a->value.sym->addr != nullptr);
}

// The operand is read as an int, so a value of another type has to be converted or tested for
// nonzero before it gets here.
void* exNOT(Node* n) { return deliver<int>(n, get<int>(n->args[0]) == 0); }

// ---- Unary operators and increments ---------------------------------------------

#define ORX_SCI_FOR_ARITH(M) M(char) M(int) M(float) M(double)
// A double expression compiled as a whole runs as one.
#define ORX_SCI_RUN_COMPILED(T)                                                         \
  if constexpr (std::is_same_v<T, double>)                                              \
    if (n->code) return deliver<T>(n, orx_sci_RunDoubleCode(n->code));

// The increments ask for the operand's address and run it once, so a subscript with side effects
// is not repeated. The prefix forms deliver the value after the change; the postfix forms save the
// old one first. For a char holding 127, exINC_char delivers 127 and leaves -128 behind. The
// delivered value is a copy in this node, not the variable.
#define ORX_SCI_UNARY(T)                                                              \
  void* exUPLUS_##T(Node* n) { return deliver<T>(n, get<T>(n->args[0])); }           \
  void* exUMINUS_##T(Node* n) {                                                       \
    ORX_SCI_RUN_COMPILED(T)                                                           \
    return deliver<T>(n, wrapNeg<T>(get<T>(n->args[0])));                             \
  }                                                                                   \
  void* exINC_PRE_##T(Node* n) {                                                      \
    T* p = run<T>(n->args[0]);                                                        \
    *p = wrapAdd<T>(*p, 1);                                                           \
    return deliver<T>(n, *p);                                                         \
  }                                                                                   \
  void* exDEC_PRE_##T(Node* n) {                                                      \
    T* p = run<T>(n->args[0]);                                                        \
    *p = wrapSub<T>(*p, 1);                                                           \
    return deliver<T>(n, *p);                                                         \
  }                                                                                   \
  void* exINC_##T(Node* n) {                                                          \
    T* p = run<T>(n->args[0]);                                                        \
    T old = *p;                                                                       \
    *p = wrapAdd<T>(old, 1);                                                          \
    return deliver<T>(n, old);                                                        \
  }                                                                                   \
  void* exDEC_##T(Node* n) {                                                          \
    T* p = run<T>(n->args[0]);                                                        \
    T old = *p;                                                                       \
    *p = wrapSub<T>(old, 1);                                                          \
    return deliver<T>(n, old);                                                        \
  }
// No pointer forms come from this list; those are the stubs at the end.
ORX_SCI_FOR_ARITH(ORX_SCI_UNARY)
#undef ORX_SCI_UNARY

// ---- Comparisons ------------------------------------------------------------------

template <class T>
static auto comparable(T v) {
  // Ordering unrelated pointers with < is not defined by the language, so handles are compared as
  // integers. Other types pass unchanged, and float operands are compared as floats.
  if constexpr (std::is_pointer_v<T>) return reinterpret_cast<uintptr_t>(v);
  else return v;
}

// The left value is copied into a local before the right operand runs, so a side effect on the
// right cannot change it. The result is an int for every operand type. With a NaN operand only
// exNE gives 1.
#define ORX_SCI_COMPARE(T)                                                         \
  void* exLT_##T(Node* n) {                                                        \
    auto a = comparable(get<T>(n->args[0]));                                       \
    return deliver<int>(n, a < comparable(get<T>(n->args[1])));                    \
  }                                                                                \
  void* exGT_##T(Node* n) {                                                        \
    auto a = comparable(get<T>(n->args[0]));                                       \
    return deliver<int>(n, a > comparable(get<T>(n->args[1])));                    \
  }                                                                                \
  void* exLE_##T(Node* n) {                                                        \
    auto a = comparable(get<T>(n->args[0]));                                       \
    return deliver<int>(n, a <= comparable(get<T>(n->args[1])));                   \
  }                                                                                \
  void* exGE_##T(Node* n) {                                                        \
    auto a = comparable(get<T>(n->args[0]));                                       \
    return deliver<int>(n, a >= comparable(get<T>(n->args[1])));                   \
  }                                                                                \
  void* exEQ_##T(Node* n) {                                                        \
    auto a = comparable(get<T>(n->args[0]));                                       \
    return deliver<int>(n, a == comparable(get<T>(n->args[1])));                   \
  }                                                                                \
  void* exNE_##T(Node* n) {                                                        \
    auto a = comparable(get<T>(n->args[0]));                                       \
    return deliver<int>(n, a != comparable(get<T>(n->args[1])));                   \
  }
// Pointers get all six comparisons too, by address value, unlike the arithmetic operators.
ORX_SCI_FOR_ARITH(ORX_SCI_COMPARE)
ORX_SCI_COMPARE(pointer)
#undef ORX_SCI_COMPARE

// ---- Arithmetic and assignment ------------------------------------------------------

#define ORX_SCI_ARITH(T)                                                            \
  void* exPLUS_##T(Node* n) {                                                       \
    ORX_SCI_RUN_COMPILED(T)                                                         \
    T a = get<T>(n->args[0]);                                                       \
    return deliver<T>(n, wrapAdd<T>(a, get<T>(n->args[1])));                        \
  }                                                                                 \
  void* exMINUS_##T(Node* n) {                                                      \
    ORX_SCI_RUN_COMPILED(T)                                                         \
    T a = get<T>(n->args[0]);                                                       \
    return deliver<T>(n, wrapSub<T>(a, get<T>(n->args[1])));                        \
  }                                                                                 \
  void* exTIMES_##T(Node* n) {                                                      \
    ORX_SCI_RUN_COMPILED(T)                                                         \
    T a = get<T>(n->args[0]);                                                       \
    return deliver<T>(n, wrapMul<T>(a, get<T>(n->args[1])));                        \
  }                                                                                 \
  void* exOVER_##T(Node* n) {                                                       \
    ORX_SCI_RUN_COMPILED(T)                                                         \
    T a = get<T>(n->args[0]);                                                       \
    return deliver<T>(n, wrapDiv<T>(a, get<T>(n->args[1])));                        \
  }                                                                                 \
  void* exADD_##T(Node* n) {                                                        \
    T r = get<T>(n->args[1]);                                                       \
    T* t = run<T>(n->args[0]);                                                      \
    *t = wrapAdd<T>(*t, r);                                                         \
    return deliver<T>(n, *t);                                                       \
  }                                                                                 \
  void* exSUB_##T(Node* n) {                                                        \
    T r = get<T>(n->args[1]);                                                       \
    T* t = run<T>(n->args[0]);                                                      \
    *t = wrapSub<T>(*t, r);                                                         \
    return deliver<T>(n, *t);                                                       \
  }                                                                                 \
  void* exMULT_##T(Node* n) {                                                       \
    T r = get<T>(n->args[1]);                                                       \
    T* t = run<T>(n->args[0]);                                                      \
    *t = wrapMul<T>(*t, r);                                                         \
    return deliver<T>(n, *t);                                                       \
  }                                                                                 \
  void* exDIV_##T(Node* n) {                                                        \
    T r = get<T>(n->args[1]);                                                       \
    T* t = run<T>(n->args[0]);                                                      \
    *t = wrapDiv<T>(*t, r);                                                         \
    return deliver<T>(n, *t);                                                       \
  }                                                                                 \
  void* exOVER_FPE_##T(Node* n) {                                                   \
    T r = get<T>(n->args[1]);                                                       \
    currentNode = n;                                                                \
    if (isZero(static_cast<double>(r)) && !divisionByZero(#T)) return missingResult(n); \
    return deliver<T>(n, wrapDiv<T>(get<T>(n->args[0]), r));                        \
  }                                                                                 \
  void* exDIV_FPE_##T(Node* n) {                                                    \
    T r = get<T>(n->args[1]);                                                       \
    currentNode = n;                                                                \
    if (isZero(static_cast<double>(r)) && !divisionByZero(#T)) return missingResult(n); \
    T* t = run<T>(n->args[0]);                                                      \
    *t = wrapDiv<T>(*t, r);                                                         \
    return deliver<T>(n, *t);                                                       \
  }

// Reports a zero divisor; true when the division may still go on (float and
// double get their IEEE result if the raise hook returns).
static bool divisionByZero(const char* type) {
  orx_sci_msg("\norx_sci_execute:ERROR: %s-division by zero!\n", type);
  orx_sci_RaiseRunTimeError(SIGFPE);
  // The name is the macro's type argument turned into text, so these strings must match the type
  // names in ORX_SCI_FOR_ARITH. For char and int the answer is false, and the caller must then
  // leave without dividing, because an integer division by zero is undefined.
  return strcmp(type, "float") == 0 || strcmp(type, "double") == 0;
}

// Expanded only here because the bodies call divisionByZero, which has to be declared first. The
// plain operators evaluate left before right. The compound assignments evaluate the right side
// first and then read the target, so they see changes that the right side made to it. The _FPE_
// forms test the divisor before the other operand runs: after a zero int divisor the dividend is
// not evaluated and the target keeps its value.
ORX_SCI_FOR_ARITH(ORX_SCI_ARITH)
#undef ORX_SCI_ARITH

void* exIMOD_int(Node* n) {
  int a = get<int>(n->args[0]);
  int b = get<int>(n->args[1]);
  // Any remainder by -1 is 0, and computing INT32_MIN % -1 would overflow, so that case skips the
  // operator. Otherwise the sign follows the dividend: -7 % 3 is -1.
  return deliver<int>(n, b == -1 ? 0 : a % b);
}

void* exIMOD_FPE_int(Node* n) {
  // The divisor comes first, as in the other checked divisions, so that an error is raised before
  // the dividend has any effect.
  int b = get<int>(n->args[1]);
  currentNode = n;
  // With the name "int" divisionByZero returns false, so a zero divisor always leaves here with a
  // zero result and never reaches the % below.
  if (b == 0 && !divisionByZero("int")) return missingResult(n);
  int a = get<int>(n->args[0]);
  return deliver<int>(n, b == -1 ? 0 : a % b);
}

// The right operand runs only if the left one is nonzero, so a left-hand guard can protect it. The
// result is reduced to 0 or 1: 5 and 7 give 1, not 7.
void* exAND_int(Node* n) {
  if (get<int>(n->args[0]) == 0) return deliver<int>(n, 0);
  return deliver<int>(n, get<int>(n->args[1]) != 0);
}

// Mirror image of exAND_int: a nonzero left operand settles the result as 1 and the right one is
// not run.
void* exOR_int(Node* n) {
  if (get<int>(n->args[0]) != 0) return deliver<int>(n, 1);
  return deliver<int>(n, get<int>(n->args[1]) != 0);
}

// The value is computed and copied before the target's address is taken. If the right side changes
// an index used on the left, the store goes to the new element. The assignment delivers a copy, so
// it can serve as an operand of a further one. In the conditional only the chosen branch runs;
// both branches must already have type T, since no conversion happens here.
#define ORX_SCI_ASSIGN(T, Name)                                                    \
  void* exASS_##Name(Node* n) {                                                    \
    T v = get<T>(n->args[1]);                                                      \
    T* dst = target<T>(n->args[0]);                                                \
    *dst = v;                                                                      \
    return deliver<T>(n, v);                                                       \
  }                                                                                \
  void* exCOND_EXPR_OPR_##Name(Node* n) {                                          \
    Node* branch = get<int>(n->args[0]) ? n->args[1] : n->args[2];                 \
    return deliver<T>(n, get<T>(branch));                                          \
  }
ORX_SCI_ASSIGN(char, char)
ORX_SCI_ASSIGN(int, int)
ORX_SCI_ASSIGN(float, float)
ORX_SCI_ASSIGN(double, double)
ORX_SCI_ASSIGN(pointer, pointer)
#undef ORX_SCI_ASSIGN

void* exPOWER_double(Node* n) {
  // Operands are run through their executors rather than through get, and only their addresses are
  // kept. Both values are read in the call of std::pow, so the first operand's result must still
  // be in place after the second has run.
  double* a = run<double>(n->args[0]);
  double* b = run<double>(n->args[1]);
  // Set after the operands for the same reason as in the checked accesses: evaluating them may
  // move currentNode. There is no domain test; a base of -1 with an exponent of 0.5 simply
  // delivers NaN.
  currentNode = n;
  return deliver<double>(n, std::pow(*a, *b));
}

// ---- Pointer forms that have no meaning ---------------------------------------------

// Arithmetic on handles would leave a null or made-up handle behind: it
// ends the run with a run-time error (a hook that returns gets a null
// handle).
#define ORX_SCI_POINTER_STUB(stem)                                               \
  void* ex##stem##pointer(Node* n) {                                             \
    currentNode = n;                                                             \
    orx_sci_msg("dummy operator %s%s must never be called!\n", #stem, "pointer"); \
    orx_sci_RaiseRunTimeError(SIGILL);                                           \
    return missingResult(n);                                                     \
  }
// Each use defines one executor, here exUPLUS_pointer. The operands are not run, so their side
// effects do not occur and the target of an increment or compound assignment stays unchanged.
// Comparison, assignment and the conditional have working pointer forms above and must not be
// added to this list.
ORX_SCI_POINTER_STUB(UPLUS_)
ORX_SCI_POINTER_STUB(UMINUS_)
ORX_SCI_POINTER_STUB(INC_PRE_)
ORX_SCI_POINTER_STUB(DEC_PRE_)
ORX_SCI_POINTER_STUB(INC_)
ORX_SCI_POINTER_STUB(DEC_)
ORX_SCI_POINTER_STUB(PLUS_)
ORX_SCI_POINTER_STUB(MINUS_)
ORX_SCI_POINTER_STUB(TIMES_)
ORX_SCI_POINTER_STUB(OVER_)
ORX_SCI_POINTER_STUB(ADD_)
ORX_SCI_POINTER_STUB(SUB_)
ORX_SCI_POINTER_STUB(MULT_)
ORX_SCI_POINTER_STUB(DIV_)
ORX_SCI_POINTER_STUB(OVER_FPE_)
ORX_SCI_POINTER_STUB(DIV_FPE_)
#undef ORX_SCI_POINTER_STUB
