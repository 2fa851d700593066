// Groups of close vertices: the same survey points give the same groups
// whatever order the file lists them in and however the cells are numbered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "SW_CloseVertices.h"
#include "SW_Mesh.h"
#include "mesh_test_support.h"

namespace {

using Place = std::pair<double, double>;
using Groups = std::set<std::vector<Place>>;

// Contour lines as a survey draws them across a gully on a 10° slope:
// points a metre apart along lines ten metres apart, the lines' ends and a
// frame five metres apart around them. The lines' points are close, their
// mirror images across the gully's axis make cocircular cells.
std::vector<TQ_Vec> contourSurvey() {
  const double s = std::tan(10 * 3.141592653589793 / 180);
  const auto z = [&](double x, double y) { return -s * x + 0.35 * std::hypot(y, 6.0); };
  const auto mm = [](double v) { return std::round(v * 1000) / 1000; };
  std::vector<TQ_Vec> pts;
  for (int line = 0; line < 5; line++)
    for (int k = 0; k <= 40; k++) {
      const double y = k - 20.0, x = mm((0.35 * std::hypot(y, 6.0) + line * 10 * s) / s);
      pts.emplace_back(x, y, z(x, y));
    }
  double x0 = pts[0].x, x1 = x0;
  for (const TQ_Vec& p : pts) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
  x0 = mm(x0 - 5);
  const int across = static_cast<int>((x1 + 5 - x0) / 5);
  for (int k = 0; k <= across; k++)
    for (const double y : {-25.0, 25.0}) pts.emplace_back(x0 + 5 * k, y, z(x0 + 5 * k, y));
  for (double y = -20; y < 25; y += 5)
    for (const double x : {x0, x0 + 5 * across}) pts.emplace_back(x, y, z(x, y));
  return pts;
}

std::unique_ptr<SW_Mesh> triangulated(const std::vector<TQ_Vec>& pts) {
  auto m = mesh_test::NewMesh();
  for (const TQ_Vec& p : pts) m->AddVertex(p);
  m->TriangulatePoints();
  return m;
}

// The groups as the places of their members.
Groups groupsByPlace(const SW_Mesh& m, int* count = nullptr) {
  TQ_List<int> first, next;
  const int n = sw_GatherCloseVertices(m, m.NumVertices(), first, next);
  if (count) *count = n;
  Groups groups;
  for (int k = 0; k < first.count; k++) {
    if (first[k] != k) continue;
    std::vector<Place> g;
    for (int j = k; j >= 0; j = next[j]) {
      EXPECT_EQ(first[j], k);
      g.emplace_back(m._x[j].x, m._x[j].y);
    }
    std::sort(g.begin(), g.end());
    groups.insert(g);
  }
  return groups;
}

}  // namespace

TEST(SW_CloseVertices, GroupsDoNotHangOnTheOrderOfThePoints) {
  mesh_test::Messages quiet;
  const std::vector<TQ_Vec> pts = contourSurvey();
  auto asWritten = triangulated(pts);
  int count = 0;
  const Groups groups = groupsByPlace(*asWritten, &count);
  ASSERT_GT(count, 10);  // the lines are gathered in pieces

  std::vector<TQ_Vec> reversed(pts.rbegin(), pts.rend()), shuffled = pts;
  mesh_test::Rng rng(5);
  for (std::size_t k = shuffled.size() - 1; k > 0; k--)
    std::swap(shuffled[k], shuffled[static_cast<std::size_t>(rng.uniform() * (k + 1))]);
  for (const auto* order : {&reversed, &shuffled}) {
    auto m = triangulated(*order);
    EXPECT_EQ(groupsByPlace(*m), groups) << (order == &reversed ? "reversed" : "shuffled");
  }

  // The same cells, their vertices and they numbered otherwise and their
  // corners turned, as a mesh another program wrote.
  const int nv = asWritten->NumVertices();
  std::vector<int> to(nv);
  for (int k = 0; k < nv; k++) to[k] = k;
  for (int k = nv - 1; k > 0; k--) std::swap(to[k], to[static_cast<int>(rng.uniform() * (k + 1))]);
  std::vector<TQ_Vec> moved(nv);
  for (int k = 0; k < nv; k++) moved[to[k]] = asWritten->_x[k];
  auto renumbered = mesh_test::NewMesh();
  for (const TQ_Vec& p : moved) renumbered->AddVertex(p);
  for (int c = asWritten->NumCells() - 1; c >= 0; c--) {
    const IA4& v = asWritten->_lcv[c];
    IA4 w = v;
    for (int j = 0; j < 3; j++) w.v[j] = to[v.v[(j + c) % 3]];
    renumbered->_lcv.Append(w);
  }
  renumbered->ComputeConnectivity();
  EXPECT_EQ(groupsByPlace(*renumbered), groups);
}
