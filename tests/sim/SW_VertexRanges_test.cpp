// The lists of a ranged scatter: every particle in each range its cell's
// corners span, from the last particle, however the chunks cut the set.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "SW_Mesh.h"
#include "SW_VertexRanges.h"

namespace {

// A grid of nx by ny cells, cell j + i * ny, its corners numbered by
// columns of ny + 1 vertices; the cells of the last column lack a corner.
std::vector<IA4> gridCorners(int nx, int ny) {
  std::vector<IA4> corners(static_cast<size_t>(nx) * ny);
  for (int i = 0; i < nx; i++)
    for (int j = 0; j < ny; j++) {
      const int v = j + i * (ny + 1);
      corners[j + i * ny] = IA4{{v, v + ny + 1, v + ny + 2, i + 1 < nx ? v + 1 : -1}};
    }
  return corners;
}

// The range of a vertex as the scatter sums it: the last whose low end
// lies at or below it.
int rangeOf(const SW_VertexRanges& ranges, int vertex) {
  int r = 0;
  for (int k = 0; k < ranges.Ranges(); k++)
    if (ranges.Low(k) <= vertex) r = k;
  return r;
}

TEST(SW_VertexRanges, ListsEachParticleInEveryRangeItsCornersSpanFromTheLast) {
  const int nx = 12, ny = 9;
  const std::vector<IA4> corners = gridCorners(nx, ny);
  const int vertices = (nx + 1) * (ny + 1);
  // Runs of particles in one cell, cells off the mesh, and cells across
  // range bounds.
  std::vector<int> cells;
  for (int k = 0; k < 400; k++) {
    const int c = (k * 37 / 3) % (nx * ny);
    cells.push_back(k % 23 == 5 ? -1 : c);
  }
  const int count = static_cast<int>(cells.size());
  for (const int chunks : {1, 3, 7}) {
    SCOPED_TRACE(chunks);
    SW_VertexRanges ranges;
    ranges.Plan(corners.data(), cells.data(), count, vertices, 6, chunks);
    const int per = (count + chunks - 1) / chunks;
    for (int k = 0; k < chunks; k++)
      ranges.List(corners.data(), cells.data(), k * per, std::min(count, (k + 1) * per), k);
    int spanning = 0;
    for (int r = 0; r < ranges.Ranges(); r++) {
      std::vector<int> listed, expected;
      ranges.ForEach(r, [&](int i) { listed.push_back(i); });
      for (int i = count - 1; i >= 0; i--) {
        if (cells[i] < 0) continue;
        int lo = INT_MAX, hi = -1;
        for (const int v : corners[cells[i]].v)
          if (v >= 0) lo = std::min(lo, v), hi = std::max(hi, v);
        if (rangeOf(ranges, lo) <= r && r <= rangeOf(ranges, hi)) expected.push_back(i);
        if (r == 0 && rangeOf(ranges, lo) != rangeOf(ranges, hi)) spanning++;
      }
      EXPECT_EQ(listed, expected) << "range " << r;
    }
    EXPECT_GT(spanning, 0);  // some cells lie across a bound
  }
}

}  // namespace
