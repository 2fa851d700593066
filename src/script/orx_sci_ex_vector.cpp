// Executors of whole-array arithmetic: element-wise operators into a result
// buffer owned by the node, assignments in place, magnitude, dot and cross
// product, and list initialisers. A shorter operand is repeated from its
// start (element i of an operand of length m is its element i mod m); an
// operand of length 0 beside a longer one is a run-time error. The vector
// forms of comparisons, signs and increments do not exist: their stubs are
// never selected.
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "orx_sci_arith.h"
#include "orx_sci_executors.h"
#include "orx_sci_internal.h"

namespace {

template <class T>
T* run(Node* a) {
  return static_cast<T*>(a->ex(a));
}

int lengthOf(Node* a) {
  int m = NodeVecSize(a);
  return m > 0 ? m : 0;
}

// The length of an operand that delivered p: none without storage.
int lengthOf(Node* a, const void* p) { return p ? lengthOf(a) : 0; }

enum class Op { Plus, Minus, Times, Over };

template <class T, Op O>
T apply(T a, T b) {
  if constexpr (O == Op::Plus)
    return wrapAdd(a, b);
  else if constexpr (O == Op::Minus)
    return wrapSub(a, b);
  else if constexpr (O == Op::Times)
    return wrapMul(a, b);
  else
    return wrapDiv(a, b);
}

template <class T>
const char* typeName() {
  if constexpr (std::is_same_v<T, char>)
    return "char";
  else if constexpr (std::is_same_v<T, int>)
    return "int";
  else if constexpr (std::is_same_v<T, float>)
    return "float";
  else
    return "double";
}

// An operand of length 0 cannot be repeated to the length of the others.
// False when the operation must not go on.
bool lengthsUsable(int na, int nb, int n) {
  if (n == 0 || (na > 0 && nb > 0)) return true;
  orx_sci_msg("\norx_sci_execute:ERROR: vector operand of length 0 in an operation of length %d!\n",
              n);
  orx_sci_RaiseRunTimeError(SIGSEGV);
  return false;
}

// Checked division: false when the divisor is zero (reported).
template <class T>
bool divisorUsable(T divisor, int index) {
  if (!(divisor == T(0))) return true;
  orx_sci_msg("\norx_sci_execute:ERROR: array %s-division by zero at divisor index %d!\n",
              typeName<T>(), index);
  orx_sci_RaiseRunTimeError(SIGFPE);
  return false;
}

// The node's result buffer, resized to n elements when the length changed.
// An empty result still has a readable (zero) element behind it, so a
// parent that reads its first element never reads through null.
template <class T>
T* resultBuffer(Node* n, int len) {
  static double emptyResult = 0.0;
  if (len != n->allocated) {
    if (len == 0) {
      if (n->allocated) free(n->value.p);
      n->value.p = nullptr;
    } else {
      void* p = realloc(n->allocated ? n->value.p : nullptr, static_cast<size_t>(len) * sizeof(T));
      if (!p) {
        orx_sci_msg("\norx_sci_execute:ERROR: out of memory for a vector of %d elements\n", len);
        orx_sci_AbandonRun(ORX_SCI_RUN_ABANDONED);
      }
      n->value.p = p;
    }
    n->allocated = len;
  }
  n->vecSize = len;
  if (len == 0) {
    emptyResult = 0.0;
    return reinterpret_cast<T*>(&emptyResult);
  }
  return static_cast<T*>(n->value.p);
}

// What a stopped operation leaves in the elements it did not compute.
template <class T>
T* zeroed(T* r, int len) {
  if (len > 0) memset(static_cast<void*>(r), 0, static_cast<size_t>(len) * sizeof(T));
  return r;
}

// a op b element by element -> the node's buffer
template <class T, Op O, bool Checked>
void* newVector(Node* n) {
  T* a = run<T>(n->args[0]);
  void* const held = a;
  HoldStorage hold(held);
  T* b = run<T>(n->args[1]);
  currentNode = n;
  const int na = lengthOf(n->args[0], a), nb = lengthOf(n->args[1], b);
  const int len = na > nb ? na : nb;
  T* r = resultBuffer<T>(n, len);
  if (!lengthsUsable(na, nb, len)) return zeroed(r, len);
  for (int i = 0; i < len; i++) {
    const T y = b[i % nb];
    if constexpr (Checked) {
      if (!divisorUsable(y, i % nb)) {
        zeroed(r + i, len - i);
        return r;
      }
    }
    r[i] = apply<T, O>(a[i % na], y);
  }
  return r;
}

// a ^ b: the cyclic cross product; for three elements the usual one
template <class T>
void* crossProduct(Node* n) {
  T* a = run<T>(n->args[0]);
  void* const held = a;
  HoldStorage hold(held);
  T* b = run<T>(n->args[1]);
  currentNode = n;
  const int na = lengthOf(n->args[0], a), nb = lengthOf(n->args[1], b);
  const int len = na > nb ? na : nb;
  T* r = resultBuffer<T>(n, len);
  if (!lengthsUsable(na, nb, len)) return zeroed(r, len);
  for (int k = 1; k <= len; k++)
    r[k - 1] = wrapSub(wrapMul(a[k % na], b[(k + 1) % nb]), wrapMul(a[(k + 1) % na], b[k % nb]));
  return r;
}

enum class AssignOp { Set, Add, Sub, Mult, Div };

// t op= s in place; the target's length decides how many elements change
template <class T, AssignOp O, bool Checked>
void* assignInPlace(Node* n) {
  T* t = run<T>(n->args[0]);
  void* const held = t;
  HoldStorage hold(held);
  T* s = run<T>(n->args[1]);
  currentNode = n;
  const int nt = lengthOf(n->args[0], t), ns = lengthOf(n->args[1], s);
  // What a parent reads of this result is the target, not the source.
  n->vecSize = nt;
  n->value.p = t;
  if (!lengthsUsable(nt, ns, nt)) return t;
  for (int i = 0; i < nt; i++) {
    const T y = s[i % ns];
    if constexpr (O == AssignOp::Set) {
      t[i] = y;
    } else if constexpr (O == AssignOp::Add) {
      t[i] = wrapAdd(t[i], y);
    } else if constexpr (O == AssignOp::Sub) {
      t[i] = wrapSub(t[i], y);
    } else if constexpr (O == AssignOp::Mult) {
      t[i] = wrapMul(t[i], y);
    } else {
      if constexpr (Checked) {
        if (!divisorUsable(y, i % ns)) return t;
      }
      t[i] = wrapDiv(t[i], y);
    }
  }
  return t;
}

// |a| -> double; squares in the element type (chars as ints)
template <class T>
void* magnitude(Node* n) {
  T* a = run<T>(n->args[0]);
  currentNode = n;
  const int len = lengthOf(n->args[0], a);
  double sum = 0.0;
  for (int i = 0; i < len; i++) {
    if constexpr (std::is_same_v<T, char>)
      sum += static_cast<double>(wrapMul<int>(a[i], a[i]));
    else
      sum += static_cast<double>(wrapMul(a[i], a[i]));
  }
  n->value.d = len > 0 ? std::sqrt(sum) : 0.0;
  return &n->value;
}

// a . b -> double; products in the element type
template <class T>
void* dotProduct(Node* n) {
  T* a = run<T>(n->args[0]);
  void* const held = a;
  HoldStorage hold(held);
  T* b = run<T>(n->args[1]);
  currentNode = n;
  const int na = lengthOf(n->args[0], a), nb = lengthOf(n->args[1], b);
  const int len = na > nb ? na : nb;
  n->value.d = 0.0;
  if (!lengthsUsable(na, nb, len)) return &n->value;
  double sum = 0.0;
  for (int i = 0; i < len; i++) sum += static_cast<double>(wrapMul(a[i % na], b[i % nb]));
  n->value.d = sum;
  return &n->value;
}

// t = {x, y, ...}: the items repeat; each runs once per element it fills
template <class T>
void* listAssign(Node* n) {
  T* t = run<T>(n->args[0]);
  currentNode = n;
  const int len = lengthOf(n->args[0], t);
  const int k = n->nArgs - 1;
  void* const held = t;
  HoldStorage hold(held);
  for (int i = 0; k > 0 && i < len; i++) {
    Node* item = n->args[1 + i % k];
    t[i] = *run<T>(item);
  }
  n->value.p = t;
  return t;
}

void* stub(const char* op, const char* type) {
  orx_sci_msg("dummy operator %s%s must never be called!\n", op, type);
  return nullptr;
}

}  // namespace

#define ORX_SCI_VEC_FAMILY(T)                                                           \
  void* exVEC_PLUS_##T(Node* n) { return newVector<T, Op::Plus, false>(n); }            \
  void* exVEC_MINUS_##T(Node* n) { return newVector<T, Op::Minus, false>(n); }          \
  void* exVEC_TIMES_##T(Node* n) { return newVector<T, Op::Times, false>(n); }          \
  void* exVEC_OVER_##T(Node* n) { return newVector<T, Op::Over, false>(n); }            \
  void* exVEC_OVER_FPE_##T(Node* n) { return newVector<T, Op::Over, true>(n); }         \
  void* exVEC_ASS_##T(Node* n) { return assignInPlace<T, AssignOp::Set, false>(n); }    \
  void* exVEC_ADD_##T(Node* n) { return assignInPlace<T, AssignOp::Add, false>(n); }    \
  void* exVEC_SUB_##T(Node* n) { return assignInPlace<T, AssignOp::Sub, false>(n); }    \
  void* exVEC_MULT_##T(Node* n) { return assignInPlace<T, AssignOp::Mult, false>(n); }  \
  void* exVEC_DIV_##T(Node* n) { return assignInPlace<T, AssignOp::Div, false>(n); }    \
  void* exVEC_DIV_FPE_##T(Node* n) { return assignInPlace<T, AssignOp::Div, true>(n); } \
  void* exVEC_MAG_##T(Node* n) { return magnitude<T>(n); }                              \
  void* exVEC_DOT_PROD_##T(Node* n) { return dotProduct<T>(n); }                        \
  void* exVEC_CROSS_PROD_##T(Node* n) { return crossProduct<T>(n); }                    \
  void* exVEC_LIST_ASS_##T(Node* n) { return listAssign<T>(n); }
ORX_SCI_VEC_FAMILY(char)
ORX_SCI_VEC_FAMILY(int)
ORX_SCI_VEC_FAMILY(float)
ORX_SCI_VEC_FAMILY(double)
#undef ORX_SCI_VEC_FAMILY

#define ORX_SCI_VEC_STUB(op, T) \
  void* exVEC_##op##T(Node*) { return stub("VEC_" #op, #T); }
#define ORX_SCI_VEC_STUBS(op) \
  ORX_SCI_VEC_STUB(op, char)  \
  ORX_SCI_VEC_STUB(op, int) ORX_SCI_VEC_STUB(op, float) ORX_SCI_VEC_STUB(op, double)
ORX_SCI_VEC_STUBS(LT_)
ORX_SCI_VEC_STUBS(GT_)
ORX_SCI_VEC_STUBS(GE_)
ORX_SCI_VEC_STUBS(LE_)
ORX_SCI_VEC_STUBS(NE_)
ORX_SCI_VEC_STUBS(EQ_)
ORX_SCI_VEC_STUBS(UPLUS_)
ORX_SCI_VEC_STUBS(UMINUS_)
ORX_SCI_VEC_STUBS(INC_PRE_)
ORX_SCI_VEC_STUBS(DEC_PRE_)
ORX_SCI_VEC_STUBS(INC_)
ORX_SCI_VEC_STUBS(DEC_)
#undef ORX_SCI_VEC_STUBS
#undef ORX_SCI_VEC_STUB
