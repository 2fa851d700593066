// Every allocation of the benchmark program passes here, so that it can
// tell the heap a run took at its peak. Kept apart from the benchmarks
// themselves: it stands in for the C library's allocator, below every
// library of the program.
#include "TQ_HeapCount.h"

#include <malloc.h>

#include <cstddef>

namespace tq_bench {
long long heapNow = 0, heapPeak = 0;
}
using tq_bench::heapNow;
using tq_bench::heapPeak;

#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

static void* counted(void* p) {
  if (p) {
    heapNow += static_cast<long long>(malloc_usable_size(p));
    if (heapNow > heapPeak) heapPeak = heapNow;
  }
  return p;
}
void* malloc(size_t n) { return counted(__libc_malloc(n)); }
void* calloc(size_t n, size_t size) { return counted(__libc_calloc(n, size)); }
void* realloc(void* p, size_t n) {
  if (p) heapNow -= static_cast<long long>(malloc_usable_size(p));
  return counted(__libc_realloc(p, n));
}
void* memalign(size_t align, size_t n) { return counted(__libc_memalign(align, n)); }
void* aligned_alloc(size_t align, size_t n) { return counted(__libc_memalign(align, n)); }
int posix_memalign(void** out, size_t align, size_t n) {
  *out = counted(__libc_memalign(align, n));
  return *out ? 0 : 12;  // ENOMEM
}
void free(void* p) {
  if (p) heapNow -= static_cast<long long>(malloc_usable_size(p));
  __libc_free(p);
}
}
#endif
