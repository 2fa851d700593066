// Whether a list of cells can be a terrain: every cell with positive plane
// area, none given twice, and no two covering the same ground. Readers of
// triangle files and of the mesh's data block refuse cells that fail, so
// that what imports also saves and loads, and no area is counted twice.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "SW_Mesh_files.h"

namespace {

inline int corners(const IA4& c) { return c[3] < 0 ? 3 : 4; }

inline TQ_Vec2 plane(const TQ_Vec& v) { return TQ_Vec2(v.x, v.y); }

// A cell as counter-clockwise triangles of positive area: a quad (convex
// or not) is cut along the diagonal that lies inside it. Answers the count.
int triangles(const TQ_List<TQ_Vec>& x, const IA4& c, TQ_Vec2 out[2][3]) {
  const TQ_Vec2 v[4] = {plane(x.data[c[0]]), plane(x.data[c[1]]), plane(x.data[c[2]]),
                        c[3] < 0 ? TQ_Vec2() : plane(x.data[c[3]])};
  int n = 0;
  const auto add = [&](int a, int b, int d) {
    if (orient2Sign(v[a], v[b], v[d]) <= 0) return;
    out[n][0] = v[a], out[n][1] = v[b], out[n][2] = v[d];
    n++;
  };
  if (c[3] < 0) {
    add(0, 1, 2);
  } else if (orient2Sign(v[0], v[1], v[2]) > 0 && orient2Sign(v[0], v[2], v[3]) > 0) {
    add(0, 1, 2), add(0, 2, 3);
  } else {
    add(1, 2, 3), add(1, 3, 0);
  }
  return n;
}

// Whether the open regions of two counter-clockwise triangles meet: no edge
// of either has the whole other triangle on its right or on it.
bool trianglesMeet(const TQ_Vec2 (&p)[3], const TQ_Vec2 (&q)[3]) {
  const auto separates = [](const TQ_Vec2 (&a)[3], const TQ_Vec2 (&b)[3]) {
    for (int i = 0; i < 3; i++) {
      bool left = false;
      for (int k = 0; k < 3 && !left; k++) left = orient2Sign(a[i], a[(i + 1) % 3], b[k]) > 0;
      if (!left) return true;
    }
    return false;
  };
  return !separates(p, q) && !separates(q, p);
}

bool interiorsMeet(const TQ_List<TQ_Vec>& x, const IA4& p, const IA4& q) {
  TQ_Vec2 tp[2][3], tq[2][3];
  const int np = triangles(x, p, tp), nq = triangles(x, q, tq);
  for (int i = 0; i < np; i++)
    for (int k = 0; k < nq; k++)
      if (trianglesMeet(tp[i], tq[k])) return true;
  return false;
}

struct Box {
  double x0, y0, x1, y1;
};

}  // namespace

int sw_CellFault(const TQ_List<TQ_Vec>& x, const TQ_List<IA4>& cells, int& other,
                 std::string& why) {
  other = -1;
  const int n = cells.count;
  std::vector<Box> boxes(static_cast<size_t>(n));
  std::unordered_set<uint64_t> seenTriangles;
  std::vector<std::array<int, 4>> quads;
  for (int c = 0; c < n; c++) {
    const IA4& v = cells.data[c];
    const int k = corners(v);
    double twice = 0;
    Box& b = boxes[static_cast<size_t>(c)];
    b = {x.data[v[0]].x, x.data[v[0]].y, x.data[v[0]].x, x.data[v[0]].y};
    for (int i = 0; i < k; i++) {
      const TQ_Vec& a = x.data[v[i]];
      const TQ_Vec& e = x.data[v[(i + 1) % k]];
      twice += (a.x - x.data[v[0]].x) * (e.y - x.data[v[0]].y) -
               (e.x - x.data[v[0]].x) * (a.y - x.data[v[0]].y);
      b.x0 = std::min(b.x0, a.x), b.y0 = std::min(b.y0, a.y);
      b.x1 = std::max(b.x1, a.x), b.y1 = std::max(b.y1, a.y);
    }
    if (!(twice > 0) || !std::isfinite(twice)) {
      why = "has no positive area (its corners run clockwise or lie on one line)";
      return c;
    }
  }
  // Cells that cover the same ground: each cell is listed in the squares of
  // a grid that its box touches, and two cells are compared once, in the
  // square that holds the lower-left corner of where their boxes meet. A
  // repeated cell covers the same ground as the one it repeats.
  if (n < 2) return -1;
  Box all = boxes[0];
  for (const Box& b : boxes) {
    all.x0 = std::min(all.x0, b.x0), all.y0 = std::min(all.y0, b.y0);
    all.x1 = std::max(all.x1, b.x1), all.y1 = std::max(all.y1, b.y1);
  }
  const int side = std::max(1, std::min(2048, static_cast<int>(std::sqrt(n / 2.0))));
  const double sx = side / std::fmax(all.x1 - all.x0, 1e-300);
  const double sy = side / std::fmax(all.y1 - all.y0, 1e-300);
  const auto square = [&](double v, double lo, double s) {
    const double f = (v - lo) * s;
    return !(f > 0) ? 0 : (f >= side ? side - 1 : static_cast<int>(f));
  };
  std::vector<int64_t> first(static_cast<size_t>(side) * side + 1, 0);
  for (const Box& b : boxes)
    for (int j = square(b.y0, all.y0, sy); j <= square(b.y1, all.y0, sy); j++)
      for (int i = square(b.x0, all.x0, sx); i <= square(b.x1, all.x0, sx); i++)
        first[static_cast<size_t>(j) * side + i + 1]++;
  for (size_t q = 1; q < first.size(); q++) first[q] += first[q - 1];
  std::vector<int> members(static_cast<size_t>(first.back()));
  std::vector<int64_t> fill(first.begin(), first.end() - 1);
  for (int c = 0; c < n; c++) {
    const Box& b = boxes[static_cast<size_t>(c)];
    for (int j = square(b.y0, all.y0, sy); j <= square(b.y1, all.y0, sy); j++)
      for (int i = square(b.x0, all.x0, sx); i <= square(b.x1, all.x0, sx); i++)
        members[static_cast<size_t>(fill[static_cast<size_t>(j) * side + i]++)] = c;
  }
  int worst = -1, partner = -1;
  for (int j = 0; j < side; j++)
    for (int i = 0; i < side; i++) {
      const size_t q = static_cast<size_t>(j) * side + i;
      for (int64_t s = first[q]; s < first[q + 1]; s++)
        for (int64_t t = s + 1; t < first[q + 1]; t++) {
          int a = members[static_cast<size_t>(s)], b = members[static_cast<size_t>(t)];
          const Box &p = boxes[static_cast<size_t>(a)], &r = boxes[static_cast<size_t>(b)];
          const double x0 = std::max(p.x0, r.x0), y0 = std::max(p.y0, r.y0);
          if (x0 > std::min(p.x1, r.x1) || y0 > std::min(p.y1, r.y1)) continue;
          if (square(x0, all.x0, sx) != i || square(y0, all.y0, sy) != j) continue;
          if (!interiorsMeet(x, cells.data[a], cells.data[b])) continue;
          if (a > b) std::swap(a, b);
          // The report names the first cell of the list that meets an earlier one.
          if (worst < 0 || b < worst || (b == worst && a < partner)) worst = b, partner = a;
        }
    }
  if (worst < 0) return -1;
  other = partner;
  std::array<int, 4> ka = {cells.data[worst][0], cells.data[worst][1], cells.data[worst][2],
                           cells.data[worst][3]};
  std::array<int, 4> kb = {cells.data[partner][0], cells.data[partner][1],
                           cells.data[partner][2], cells.data[partner][3]};
  std::sort(ka.begin(), ka.end());
  std::sort(kb.begin(), kb.end());
  why = ka == kb ? "repeats" : "overlaps";
  return worst;
}
