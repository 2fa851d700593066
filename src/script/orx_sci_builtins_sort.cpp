// Built-ins that sort and search arrays: plain sorts of ints and doubles, a
// binary search, and two sorts of an index array, one by the values of a
// double array and one by a script comparison function.
#include <csignal>
#include <cstdlib>

#include "orx_sci_builtins.h"
#include "orx_sci_internal.h"

double* orx_sci_dqsort_base = nullptr;
Symbol* orx_sci_oqsort_compare_func = nullptr;

int orx_sci_int_compare(const void* a, const void* b) {
  const int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
  if (x == y) return 0;
  return x > y ? 1 : -1;
}

int orx_sci_double_compare(const void* a, const void* b) {
  const double x = *static_cast<const double*>(a), y = *static_cast<const double*>(b);
  if (x == y) return 0;
  return x > y ? 1 : -1;
}

int orx_sci_dqsort_compare(const void* a, const void* b) {
  const double x = orx_sci_dqsort_base[*static_cast<const int*>(a)];
  const double y = orx_sci_dqsort_base[*static_cast<const int*>(b)];
  if (x < y) return -1;
  if (x > y) return 1;
  return 0;
}

int orx_sci_oqsort_compare(const void* a, const void* b) {
  Symbol* f = orx_sci_oqsort_compare_func;
  const int r = orx_sci_compare(f, const_cast<void*>(a), const_cast<void*>(b));
  orx_sci_oqsort_compare_func = f;  // an oqsort inside the comparison set another
  return r;
}

namespace {

// The count of a sort or search, checked against the arrays it covers.
bool countFits(const char* func, int n, int arrayArg) {
  return orx_sci_BuiltinCount(func, n) && orx_sci_BuiltinRoom(func, arrayArg, n);
}

// The key of a search is one value: an array without storage holds none.
bool keyFits(const char* func, const void* key) {
  if (!orx_sci_BuiltinRoom(func, 1, 1)) return false;
  if (key) return true;
  orx_sci_msg("\norx_sci_execute:ERROR: %s: the key holds no value!\n", func);
  orx_sci_RaiseRunTimeError(SIGSEGV);
  return false;
}

template <class T>
int bisect(int n, T key, const T* array, int (*compare)(const void*, const void*)) {
  int lo = 0, hi = n;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    const int c = compare(&key, &array[mid]);
    if (c < 0)
      hi = mid;
    else if (c > 0)
      lo = mid + 1;
    else
      return mid;
  }
  return -1;
}

void fillOrder(int n, int* order) {
  for (int i = 0; i < n; i++) order[i] = i;
}

}  // namespace

void orx_sci_int_sort(int* arraySize, int* array) {
  if (!countFits("int_sort", *arraySize, 1)) return;
  if (*arraySize > 1)
    qsort(array, static_cast<size_t>(*arraySize), sizeof(int), orx_sci_int_compare);
}

void orx_sci_double_sort(int* arraySize, double* array) {
  if (!countFits("double_sort", *arraySize, 1)) return;
  if (*arraySize > 1)
    qsort(array, static_cast<size_t>(*arraySize), sizeof(double), orx_sci_double_compare);
}

int orx_sci_int_search(int* arraySize, int* key, int* array) {
  if (!countFits("int_search", *arraySize, 2) || !keyFits("int_search", key)) return -1;
  return bisect(*arraySize, *key, array, orx_sci_int_compare);
}

int orx_sci_double_search(int* arraySize, double* key, double* array) {
  if (!countFits("double_search", *arraySize, 2) || !keyFits("double_search", key)) return -1;
  return bisect(*arraySize, *key, array, orx_sci_double_compare);
}

void orx_sci_dqsort(int* n, double* array, int* order) {
  if (!countFits("dqsort", *n, 1) || !orx_sci_BuiltinRoom("dqsort", 2, *n)) return;
  fillOrder(*n, order);
  if (*n < 2) return;
  double* outer = orx_sci_dqsort_base;  // a dqsort called by an oqsort comparison
  orx_sci_dqsort_base = array;
  qsort(order, static_cast<size_t>(*n), sizeof(int), orx_sci_dqsort_compare);
  orx_sci_dqsort_base = outer;
}

void orx_sci_oqsort(int* n, int* order, Symbol** compare) {
  if (!countFits("oqsort", *n, 1)) return;
  // Only a script function "int f(int i, int j)" can be bound to two entries.
  Symbol* f = *compare;
  if (!orx_sci_IsFunctionHandle(f) || f->storage == SC_EXTERN || !f->body || f->dataType != T_INT ||
      f->nFormals != 2 || f->formals[0]->kind != ST_VARIABLE || f->formals[0]->dataType != T_INT ||
      f->formals[1]->kind != ST_VARIABLE || f->formals[1]->dataType != T_INT) {
    orx_sci_msg(
        "\norx_sci_execute:ERROR: oqsort: the comparison is not a function 'int f(int i, int "
        "j)'!\n");
    orx_sci_RaiseRunTimeError(SIGSEGV);
    return;
  }
  fillOrder(*n, order);
  if (*n < 2) return;
  Symbol* outer = orx_sci_oqsort_compare_func;
  orx_sci_oqsort_compare_func = f;
  qsort(order, static_cast<size_t>(*n), sizeof(int), orx_sci_oqsort_compare);
  orx_sci_oqsort_compare_func = outer;
  orx_sci_FinishSort();
}
