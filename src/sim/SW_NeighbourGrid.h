// The neighbour grid of the SPH lateral forces: square cells of side h
// aligned to the mesh's lower-left corner, rows of cells numbered
// consecutively, and the particles counting-sorted by cell (within a cell in
// descending index order). Only the window of cells that holds particles is
// stored, so a small avalanche on a large terrain costs little; the window
// keeps the alignment and order of the whole grid, so neighbour sums come
// out the same as over the whole grid. Rebuilt every step; the lists keep
// their storage from step to step.
#pragma once

#include "TQ_List.h"
#include "TQ_Vec.h"
#include "TQ_Vec2.h"

class SW_NeighbourGrid {
 public:
  // Largest window the grid stores; a kernel radius that would need more
  // cells is refused.
  static constexpr long long kMaxCells = 1ll << 27;

  TQ_Vec2 origin;   // lower-left corner of the whole grid
  double cell = 0;  // side of a grid cell, m (the kernel radius)
  int nx = 0, ny = 0;                  // columns and rows of the whole grid
  int col0 = 0, row0 = 0;              // first column and row of the window
  int cols = 0, rows = 0;              // size of the window
  TQ_List<int> start;  // cols * rows + 1 entries: first position of each cell in order
  TQ_List<int> order;  // particle indices grouped by cell
  // The plane positions in the order of order, so that a neighbour scan
  // streams them; valid until the particles move.
  TQ_List<TQ_Vec2> ordered;

  // Sorts the n points x into the grid over [origin, extent] with cells of
  // side h. 0 on success; 1 (and an empty grid) when h is not a positive
  // number or the window would exceed kMaxCells.
  [[nodiscard]] int Build(const TQ_Vec* x, int n, const TQ_Vec2& origin, const TQ_Vec2& extent,
                          double h);

  // Column and row of a point: the integer part of the offset over the
  // cell side, kept inside the whole grid (positions off it, which located
  // particles never have, land in the border cells).
  int Column(double x) const { return clamped((x - origin.x) / cell, nx); }
  int Row(double y) const { return clamped((y - origin.y) / cell, ny); }

 private:
  static int clamped(double f, int n) {
    if (!(f >= 0)) return 0;  // also NaN
    if (f >= n) return n - 1;
    return static_cast<int>(f);
  }
};
