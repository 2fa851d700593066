// A scatter of particles onto their cells' corners, one range of vertex
// numbers a worker. A phase that already runs over the particles lists
// them, chunk by chunk, by the ranges their corners lie in; the scatter
// then takes each range on its own and visits its particles from the last,
// as one pass over all of them does, so that every vertex sums its
// particles in that pass's order on any number of threads, and the
// scatter costs no phase of its own beyond the one that finishes the
// vertices anyway.
#pragma once

#include <utility>
#include <vector>

#include "TQ_List.h"

struct IA4;

class SW_VertexRanges {
 public:
  // ranges of alike many of the count particles in cells over a mesh of
  // vertices vertices, listed by a phase of chunks chunks. The bounds come
  // from a sample of the cells: they change the speed only, never a sum.
  void Plan(const IA4* corners, const int* cells, int count, int vertices, int ranges, int chunks);
  // Lists the particles [begin, end) of chunk k by the ranges their cells'
  // corners lie in (none for a particle off the mesh). Chunks may be listed
  // at once on several threads.
  void List(const IA4* corners, const int* cells, int begin, int end, int chunk);
  int Ranges() const { return static_cast<int>(_bound.size()) - 1; }
  int Low(int r) const { return _bound[r]; }
  int High(int r) const { return _bound[r + 1]; }
  // visit(i) for every particle listed that may write a vertex of range r
  // (a cell across two ranges is listed in both), from the last particle.
  template <class Visit>
  void ForEach(int r, Visit visit) const {
    const int ranges = Ranges();
    for (int k = _chunks - 1; k >= 0; k--)
      for (const int i : _lists[static_cast<size_t>(k) * ranges + r]) visit(i);
  }

  // The particles the lists hold, [0, listed): set by the owner when they
  // still lie where they were listed (0: none).
  int listed = 0;

  // A vertex written first by a range, with the place of that write in the
  // one pass: lists of these, each in that order, join in it (Merge).
  using FirstWrite = std::pair<long long, int>;
  static void Merge(const std::vector<std::vector<FirstWrite>>& parts, int count,
                    TQ_List<int>& out);

 private:
  int rangeOf(int vertex) const;
  std::vector<int> _bound;               // Ranges() + 1 vertex numbers
  std::vector<std::vector<int>> _lists;  // per chunk and range
  int _chunks = 0;
};
