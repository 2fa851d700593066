// Memory for a large array that is read at random (walks through a
// triangulation): a block of 16 MiB or more lies on huge pages where the
// system offers them, so that a step rarely costs a page-table walk.
#ifndef TQ_LARGEBLOCK_H
#define TQ_LARGEBLOCK_H

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>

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

// n elements of a plain type in such a block, left unset; throws
// std::bad_alloc when the memory cannot be had, as a vector would.
template <class T>
class TQ_RandomAccessArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  explicit TQ_RandomAccessArray(size_t n)
      : _p(static_cast<T*>(tq_AllocRandomAccess(sizeof(T) * n))) {
    if (!_p) throw std::bad_alloc();
  }
  TQ_RandomAccessArray(const TQ_RandomAccessArray&) = delete;
  TQ_RandomAccessArray& operator=(const TQ_RandomAccessArray&) = delete;
  ~TQ_RandomAccessArray() { std::free(_p); }
  T* data() { return _p; }
  const T* data() const { return _p; }
  T& operator[](size_t i) { return _p[i]; }

 private:
  T* _p;
};

#endif
