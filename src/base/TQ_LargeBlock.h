// Memory for a large array that is read at random (walks through a
// triangulation): a block of 16 MiB or more lies on huge pages where the
// system offers them, so that a step rarely costs a page-table walk.
#ifndef TQ_LARGEBLOCK_H
#define TQ_LARGEBLOCK_H

#include <cstddef>
#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#endif

// At least `bytes` bytes (null when they cannot be had); free with std::free.
inline void* tq_AllocRandomAccess(size_t bytes) {
  constexpr size_t kHugePage = size_t(1) << 21;
  if (bytes < 8 * kHugePage) return std::malloc(bytes > 0 ? bytes : 1);
  bytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, bytes);
#ifdef MADV_HUGEPAGE
  if (p) madvise(p, bytes, MADV_HUGEPAGE);
#endif
  return p;
}

#endif
