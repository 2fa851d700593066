// Point triangulation: a mesh that holds scattered vertices becomes the
// plane Delaunay triangulation of their x and y, one cell per real triangle.
// The insertion order is a seeded shuffle of the vertices in the order of
// their place, arranged in rounds along a space-filling curve, so the same
// vertices give the same cells in whatever order they come and on every
// machine; heights choose only among points at one place.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <utility>
#include <vector>

#include "SW_Mesh.h"
#include "SW_Mesh_files.h"
#include "TQ_LargeBlock.h"
#include "TQ_Message.h"
#include "TQ_System.h"
#include "TQ_Triangulation2.h"
#include "TQ_Triangulation2_predicates.h"

namespace {

double processSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

bool isFinite(const TQ_Vec& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The plane copy of the vertices that the triangulation points into. The
// walks read it at random: a large copy lies on huge pages, where a page-
// table walk is rare.
using PlanePoints = TQ_RandomAccessArray<TQ_Vec2>;

}  // namespace

void sw_PlaneBox(const TQ_List<TQ_Vec>& x, TQ_Vec2& min, TQ_Vec2& max) {
  // A vertex that is not finite would make the box unusable for every other
  // one; the triangulation refuses it on its own.
  int i = 0;
  while (i < x.count && !isFinite(x.data[i])) i++;
  if (i == x.count) {
    min = max = TQ_Vec2(0, 0);
    return;
  }
  min = max = TQ_Vec2(x.data[i].x, x.data[i].y);
  for (i++; i < x.count; i++) {
    const TQ_Vec& p = x.data[i];
    if (!isFinite(p)) continue;
    min.x = std::min(min.x, p.x);
    min.y = std::min(min.y, p.y);
    max.x = std::max(max.x, p.x);
    max.y = std::max(max.y, p.y);
  }
}

void sw_SeededShuffle(std::vector<const TQ_Vec2*>& order, unsigned seed) {
  TQ_System::srand(seed);
  const int n = static_cast<int>(order.size());
  if (n == 0) return;
  for (int pass = 0; pass < 5; pass++) {
    for (int k = 0; k < n; k++) {
      const int a = TQ_System::rand() % n;
      const int b = TQ_System::rand() % n;
      std::swap(order[a], order[b]);
    }
  }
}

namespace {

// Points whose plane position is that of an earlier point.
int repeatedPositions(const TQ_List<TQ_Vec>& x) {
  std::vector<std::pair<double, double>> p;
  p.reserve(x.count);
  for (int i = 0; i < x.count; i++)
    if (isFinite(x.data[i])) p.emplace_back(x.data[i].x, x.data[i].y);
  std::sort(p.begin(), p.end());
  return static_cast<int>(p.end() - std::unique(p.begin(), p.end()));
}

}  // namespace

TQ_String sw_TriangulationFault(int n, int kept, int cells, const TQ_Vec2& min,
                                const TQ_Vec2& max, const TQ_Triangulation2& tri,
                                const TQ_List<TQ_Vec>& x) {
  if (cells > 0 && 2 * kept >= n) return "";
  char text[500];
  if (n < 3) {
    std::snprintf(text, sizeof text, "%d point%s no cell (three that are not on one line "
                  "are needed)", n, n == 1 ? " gives" : "s give");
  } else if (min.x == max.x && min.y == max.y) {
    std::snprintf(text, sizeof text, "all %d points lie at one position", n);
  } else if (kept == 0) {
    std::snprintf(text, sizeof text,
                  "the points span x from %.10g to %.10g and y from %.10g to %.10g, an extent "
                  "that cannot be triangulated", min.x, max.x, min.y, max.y);
  } else if (2 * kept < n) {
    const int repeated = repeatedPositions(x);
    int at = 0;
    if (repeated > 0)
      at = std::snprintf(text, sizeof text,
                         "only %d of %d points kept: %d repeat%s the x and y of another point%s",
                         kept, n, repeated, repeated == 1 ? "s" : "",
                         kept + repeated < n ? ", and " : "");
    else
      at = std::snprintf(text, sizeof text, "only %d of %d points kept: ", kept, n);
    // The distance below which points merge grows with the extent: one
    // point far from the rest merges all the others.
    if (kept + repeated < n)
      std::snprintf(text + at, sizeof text - at,
                    "points nearer than %.6g count as one, 1e-10 of "
                    "the extent x from %.10g to %.10g and y from %.10g to %.10g (a point far "
                    "from the others sets it)",
                    std::sqrt(tri._minDist2), min.x, max.x, min.y, max.y);
  } else if (kept < 3) {
    std::snprintf(text, sizeof text, "only %d distinct points", kept);
  } else {
    std::snprintf(text, sizeof text, "the %d points lie on one line", kept);
  }
  return text;
}

TQ_String sw_CoverageFault(int n, const TQ_List<IA4>& cells, const TQ_List<TQ_Vec>& x,
                           double hullArea) {
  std::vector<char> used(static_cast<size_t>(x.count), 0);
  double twice = 0;
  for (int c = 0; c < cells.count; c++) {
    const IA4& v = cells.data[c];
    const int k = v[3] < 0 ? 3 : 4;
    for (int j = 0; j < k; j++) {
      used[static_cast<size_t>(v[j])] = 1;
      const TQ_Vec& a = x.data[v[j]];
      const TQ_Vec& b = x.data[v[(j + 1) % k]];
      twice += (a.x - x.data[v[0]].x) * (b.y - x.data[v[0]].y) -
               (b.x - x.data[v[0]].x) * (a.y - x.data[v[0]].y);
    }
  }
  int inCells = 0;
  for (char u : used) inCells += u;
  const double area = 0.5 * twice;
  if (2 * static_cast<long long>(inCells) >= n && !(area < 0.5 * hullArea)) return "";
  char text[300];
  std::snprintf(text, sizeof text,
                "only %d of %d points lie in a cell, and the %d cells cover %.6g of the %.6g "
                "square metres of the points' hull",
                inCells, n, cells.count, area, hullArea);
  return text;
}

void SW_Mesh::TriangulatePoints() {
  TQ_List<IA4> cells;
  if (planeCells(_x, cells, _id)) return;
  sw_SwapLists(_lcv, cells);
  cellsChanged();
  ComputeConnectivity();
}

int SW_Mesh::planeCells(const TQ_List<TQ_Vec>& x, TQ_List<IA4>& cells, const TQ_String& what) {
  bool lent = false;  // the mesh's cell list holds the new cells
  const auto triangulate = [&]() -> int {
    const int nPts = x.count;
    PlanePoints xProj(nPts);
    for (int i = 0; i < nPts; i++) xProj[i] = TQ_Vec2(x.data[i].x, x.data[i].y);
    TQ_Vec2 min, max;
    sw_PlaneBox(x, min, max);

    TQ_MSG("randomizing insertion order...");
    double t0 = processSeconds();
    std::vector<const TQ_Vec2*> order(nPts);
    for (int i = 0; i < nPts; i++) order[i] = &xProj[i];
    // Shuffled from the order of their place, not of the file: the same
    // points in another order give the same cells, numbered alike, where
    // cocircular points leave a choice, and a repeated place keeps the
    // same point. Points that are not finite (refused) go last.
    sw_OrderByPlace(order, [&](const TQ_Vec2* p) { return x.data[p - &xProj[0]].z; });
    sw_SeededShuffle(order, 333);
    // Inserted in rounds along a space-filling curve: the same cells (up to
    // their numbering and the choice among cocircular points), several
    // times faster on large sets, where a fully random order misses the
    // caches at nearly every step.
    TQ_Triangulation2::BiasedRandomOrder(order, min, max);
    TQ_MSG("randomized in " << processSeconds() - t0 << "s");
    t0 = processSeconds();

    TQ_MSG("performing Delaunay triangulation...");
    TQ_Triangulation2 tri(min, max);
    tri.Reserve(nPts);
    for (int i = 0; i < nPts; i++) {
      tri.Insert(order[i]);
      if ((i + 1) % 50000 == 0) TQ_MSG("inserted " << i + 1 << " of " << nPts << " points...");
    }
    TQ_MSG("inserted " << tri._nInserted << " of " << nPts << " points into Delaunay triangulation in "
                       << processSeconds() - t0 << "s");
    if (tri._nInserted < nPts)
      TQ_MSG("WARNING: " << nPts - tri._nInserted
                         << " points not inserted (a repeated position, or not a finite point); "
                            "they keep their height and belong to no cell");
    const int T = tri._triangles.count;
    TQ_MSG(T << " triangles (including auxiliary triangles)");
    tri.PrintStatistics();
    double hullArea = 0;
    const int openSides = tri.FillHull(true, &hullArea);
    if (openSides > 0) TQ_MSG("WARNING: " << openSides << " sides of the points' hull are no cell edge");

    // The cells are gathered in the mesh's own list, lent for the call, so
    // that the mesh keeps its cells until the caller takes the new ones.
    sw_SwapLists(_lcv, cells);
    lent = true;
    const int discarded = cellsFromTriangles(tri, [&](const TQ_Tri2* t, int j) {
      const int n = static_cast<int>(t->Pt(j) - xProj.data());
      TQ_ASSERT(n >= 0 && n < nPts);
      TQ_ASSERT(t->Pt(j) == &xProj[n]);
      return n;
    });
    sw_SwapLists(_lcv, cells);
    lent = false;
    const int k = cells.count;
    TQ_MSG("triangulation done, " << k << " triangles");
    if (discarded > 0)
      TQ_MSG(discarded << " triangles discarded because of zero or negative area!");
    TQ_String why = sw_TriangulationFault(nPts, tri._nInserted, k, min, max, tri, x);
    if (why.Length() == 0) why = sw_CoverageFault(nPts, cells, x, hullArea);
    if (why.Length() == 0) return 0;
    sw_ReadFailed("cannot triangulate " + what + ": " + why + "; the mesh is unchanged");
    return 1;
  };
  try {
    return triangulate();
  } catch (const std::bad_alloc&) {
    if (lent) sw_SwapLists(_lcv, cells);
    sw_ReadFailed("not enough memory to triangulate " + what + "; the mesh is unchanged");
    return 1;
  }
}
