// Chaining loose line segments into polylines: segment starts are hashed by
// the cell of a uniform grid, so each join looks only at the 27 cells around
// the end of the chain.
#include <cmath>
#include <vector>

#include "TQ_Polyline.h"

namespace {

// Cell indices are clamped so that a cell key stays well inside 64 bits
// whatever the ratio of extent to cell size; a clamped cell only gathers
// extra candidates, which the distance test sorts out.
constexpr long long kMaxCell = 1LL << 20;

long long cellIndex(double offset, double h) {
  if (!(h > 0.0)) return 0;  // segments of total length 0: one cell
  double d = offset / h;
  if (!(d >= 0.0)) return 0;  // NaN as well
  if (d > static_cast<double>(kMaxCell)) return kMaxCell;
  return static_cast<long long>(d);
}

struct SegmentGrid {
  TQ_Vec min;
  double h = 0.0;
  long long ny = 1;
  long long nz = 1;

  long long Key(long long ix, long long iy, long long iz) const { return nz * (ix * ny + iy) + iz; }
  void Cell(const TQ_Vec& p, long long& ix, long long& iy, long long& iz) const {
    ix = cellIndex(p.x - min.x, h);
    iy = cellIndex(p.y - min.y, h);
    iz = cellIndex(p.z - min.z, h);
  }
};

double squaredDistance(const TQ_Vec& a, const TQ_Vec& b) {
  double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace

void TQ_Polyline::PolylinesFromSegments(const TQ_List<TQ_Vec>& segments, double tolerance,
                                        TQ_List<TQ_Polyline>& out) {
  const int n = segments.count;
  const int numSegments = n / 2;
  if (numSegments == 0) return;
  const TQ_Vec* pts = segments.data;

  TQ_Vec max;
  SegmentGrid grid;
  TQ_Vec::GetBoundingBox(segments, grid.min, max);
  double totalLength = 0.0;
  for (int k = 0; k < numSegments; k++)
    totalLength += std::sqrt(squaredDistance(pts[2 * k], pts[2 * k + 1]));
  grid.h = totalLength / n;
  grid.ny = cellIndex(max.y - grid.min.y, grid.h) + 1;
  grid.nz = cellIndex(max.z - grid.min.z, grid.h) + 1;

  const int numBuckets = TQ_Vec::NextPrimeNumber(n / 7 + 7);
  std::vector<std::vector<int>> buckets(static_cast<size_t>(numBuckets));
  for (int k = 0; k < numSegments; k++) {
    long long ix, iy, iz;
    grid.Cell(pts[2 * k], ix, iy, iz);
    buckets[static_cast<size_t>(grid.Key(ix, iy, iz) % numBuckets)].push_back(k);
  }

  std::vector<char> taken(static_cast<size_t>(numSegments), 0);
  const double tol2 = tolerance * tolerance;
  int current = 0;
  int firstFree = 0;
  for (;;) {
    TQ_Polyline line;
    line.points.Append(pts[2 * current]);
    taken[static_cast<size_t>(current)] = 1;
    for (;;) {
      const TQ_Vec& e = pts[2 * current + 1];
      line.points.Append(e);
      long long cx, cy, cz;
      grid.Cell(e, cx, cy, cz);
      int best = -1;
      double bestD2 = 0.0;
      for (long long dx = -1; dx <= 1; dx++) {
        for (long long dy = -1; dy <= 1; dy++) {
          for (long long dz = -1; dz <= 1; dz++) {
            long long bucket = grid.Key(cx + dx, cy + dy, cz + dz) % numBuckets;
            if (bucket < 0) continue;
            for (int k : buckets[static_cast<size_t>(bucket)]) {
              if (taken[static_cast<size_t>(k)]) continue;
              double d2 = squaredDistance(pts[2 * k], e);
              if (best < 0 || d2 < bestD2) {
                best = k;
                bestD2 = d2;
              }
            }
          }
        }
      }
      if (best < 0 || bestD2 > tol2) break;
      taken[static_cast<size_t>(best)] = 1;
      current = best;
    }
    out.Append(line);
    while (firstFree < numSegments && taken[static_cast<size_t>(firstFree)]) firstFree++;
    if (firstFree == numSegments) return;
    current = firstFree;
  }
}
