// SW_MeshCellSquares: the cells of a mesh listed by the squares of a grid
// that their boxes overlap. It answers for sure which cell holds a point,
// where a walk can be misled: a walk that leaves the mesh may have crossed a
// bay of the outline, and a search from afar costs a cache miss per probe.
// Built in one pass over the cells; the mesh must not change while it lives.
#pragma once

#include <cstddef>
#include <vector>

#include "TQ_Vec2.h"

class SW_Mesh;

class SW_MeshCellSquares {
 public:
  explicit SW_MeshCellSquares(const SW_Mesh& m);
  // False when the lists did not fit in memory (then Find knows nothing).
  bool Usable() const { return _side >= 0; }
  // The first cell (by index) that holds p, or -1.
  int Find(const TQ_Vec2& p) const;

 private:
  void build();
  int square(double v, double lo, double scale) const;

  const SW_Mesh& _m;
  TQ_Vec2 _lo, _hi, _scale;
  int _side = 0;                // squares per axis; -1: not usable
  std::vector<size_t> _first;   // per square its first entry in _cells, and the end
  std::vector<int> _cells;
};
