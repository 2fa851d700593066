// The counting sort of the SPH neighbour grid: two passes over the
// particles and one prefix sum, no allocation once the lists have grown.
#include "SW_NeighbourGrid.h"

#include <algorithm>
#include <cmath>

namespace {

// Cells along one side of the whole grid: the integer part of extent / h + 1,
// at least 1 and small enough for int arithmetic.
int sideCount(double extent, double h) {
  const double n = extent / h + 1.0;
  if (!(n >= 1)) return 1;
  return n >= (1 << 30) ? (1 << 30) : static_cast<int>(n);
}

}  // namespace

int SW_NeighbourGrid::Build(const TQ_Vec* x, int n, const TQ_Vec2& lowerLeft,
                            const TQ_Vec2& upperRight, double h) {
  origin = lowerLeft;
  cell = h;
  nx = ny = 1;
  col0 = row0 = cols = rows = 0;
  start.SetCount(1);
  start.data[0] = 0;
  order.count = 0;
  ordered.count = 0;
  if (!(h > 0) || !std::isfinite(h)) return 1;
  nx = sideCount(upperRight.x - lowerLeft.x, h);
  ny = sideCount(upperRight.y - lowerLeft.y, h);
  if (n <= 0) return 0;

  int c1 = 0, r1 = 0;
  col0 = nx;
  row0 = ny;
  for (int i = 0; i < n; i++) {
    const int c = Column(x[i].x), r = Row(x[i].y);
    col0 = std::min(col0, c);
    c1 = std::max(c1, c);
    row0 = std::min(row0, r);
    r1 = std::max(r1, r);
  }
  const long long windowCells = static_cast<long long>(c1 - col0 + 1) * (r1 - row0 + 1);
  if (windowCells > kMaxCells) {
    col0 = row0 = 0;
    return 1;
  }
  cols = c1 - col0 + 1;
  rows = r1 - row0 + 1;
  const int cells = cols * rows;
  start.SetCount(cells + 1);
  std::fill(start.data, start.data + cells + 1, 0);
  auto cellOf = [&](const TQ_Vec& p) { return (Row(p.y) - row0) * cols + (Column(p.x) - col0); };
  for (int i = 0; i < n; i++) start.data[cellOf(x[i])]++;
  for (int c = 0; c < cells; c++) start.data[c + 1] += start.data[c];
  order.SetCount(n);
  // Filling from the ends leaves each cell's particles in descending index
  // order, the order the lateral sums are taken in.
  for (int i = 0; i < n; i++) order.data[--start.data[cellOf(x[i])]] = i;
  ordered.SetCount(n);
  for (int q = 0; q < n; q++) ordered.data[q] = TQ_Vec2(x[order.data[q]].x, x[order.data[q]].y);
  return 0;
}
