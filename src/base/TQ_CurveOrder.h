// Insertion orders along a space-filling curve, shared by the plane and the
// volume Delaunay triangulations: each point is keyed by its place on the
// curve, and the keys are sorted in rounds of doubling size, so a walk from
// the last inserted point is short while the rounds keep the order random
// enough for the expected cost of the insertion.
#ifndef TQ_CURVEORDER_H
#define TQ_CURVEORDER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <class P>
struct TQ_CurveKey {
  uint32_t key;
  const P* point;
};

// Sorts a[0..n) by key; equal keys keep their order, so the result depends
// on the order given alone. A radix sort, 11 bits a pass: several times
// faster than a comparison sort on the large rounds, and the same order.
template <class P>
void TQ_SortCurveKeys(TQ_CurveKey<P>* a, TQ_CurveKey<P>* scratch, size_t n) {
  if (n < 256) {
    std::stable_sort(a, a + n, [](const TQ_CurveKey<P>& u, const TQ_CurveKey<P>& v) {
      return u.key < v.key;
    });
    return;
  }
  constexpr int kBits = 11, kDigits = 1 << kBits;
  TQ_CurveKey<P>* from = a;
  TQ_CurveKey<P>* to = scratch;
  for (int shift = 0; shift < 32; shift += kBits) {
    size_t start[kDigits + 1] = {};
    for (size_t i = 0; i < n; i++) start[((from[i].key >> shift) & (kDigits - 1)) + 1]++;
    // A digit that all keys share leaves the order as it is.
    if (start[((from[0].key >> shift) & (kDigits - 1)) + 1] == n) continue;
    for (int d = 0; d < kDigits; d++) start[d + 1] += start[d];
    for (size_t i = 0; i < n; i++) to[start[(from[i].key >> shift) & (kDigits - 1)]++] = from[i];
    std::swap(from, to);
  }
  if (from != a) std::copy(from, from + n, a);
}

// Reorders `order` in rounds: the last half sorted by key(point), then the
// last half of the rest, ..., down to a first round of at most 64 points.
template <class P, class KeyOf>
void TQ_CurveOrderInRounds(std::vector<const P*>& order, KeyOf keyOf) {
  std::vector<TQ_CurveKey<P>> keyed(order.size()), scratch(order.size());
  constexpr size_t kAhead = 16;  // the points lie anywhere in memory: ask for them ahead
  for (size_t i = 0; i < order.size(); i++) {
    if (i + kAhead < order.size()) __builtin_prefetch(order[i + kAhead]);
    keyed[i] = {keyOf(*order[i]), order[i]};
  }
  size_t end = keyed.size();
  while (end > 0) {
    const size_t start = end > 64 ? end / 2 : 0;
    TQ_SortCurveKeys(keyed.data() + start, scratch.data(), end - start);
    end = start;
  }
  for (size_t i = 0; i < order.size(); i++) order[i] = keyed[i].point;
}

#endif
