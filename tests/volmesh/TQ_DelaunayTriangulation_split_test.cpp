// Tests of the walks over a Delaunay triangulation (stars, edge rings,
// nearest vertex, cell depth), of the inside / outside split with its hidden
// links, of the two-manifold correction and of the boundary layer points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "TQ_DelaunayTriangulation.h"
#include "tq_test_support.h"
#include "volmesh_fixtures.h"

using volmesh_test::Traced;

namespace {

void randomPoints(TQ_DelaunayTriangulation& d, int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(0.02, 0.98);
  ASSERT_EQ(d.Init(TQ_Vec(0, 0, 0), TQ_Vec(1, 1, 1), n), 0);
  for (int i = 0; i < n; i++) d.Insert(TQ_Vec(u(gen), u(gen), u(gen)));
}

// Grid points (i + 0.5) / n on every axis.
void gridPoints(TQ_DelaunayTriangulation& d, int n) {
  ASSERT_EQ(d.Init(TQ_Vec(0, 0, 0), TQ_Vec(1, 1, 1), n * n * n), 0);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++)
      for (int k = 0; k < n; k++) d.Insert(TQ_Vec((i + 0.5) / n, (j + 0.5) / n, (k + 0.5) / n));
}

std::set<int> tetsWith(const TQ_DelaunayTriangulation& d, int v) {
  std::set<int> s;
  for (int t = 0; t < d._t.count; t++)
    if (d._t[t].IndexOf(v) >= 0) s.insert(t);
  return s;
}

std::string quiet(const std::function<void()>& f) {
  return tq_test::MaskLines(tq_test::CaptureStdout(f));
}


}  // namespace

TEST(TQ_DelaunayTriangulation_split, StarsRingsAndNearestVertices) {
  TQ_DelaunayTriangulation d;
  randomPoints(d, 300, 4);
  for (int v = 8; v < d._p.count; v += 17) {
    int t = *tetsWith(d, v).begin();
    int k = d._t[t].IndexOf(v);
    TQ_List<int> star(8), pts(8);
    d.GetConnectedTets(t, k, star);
    EXPECT_EQ(std::set<int>(star.data, star.data + star.count), tetsWith(d, v));
    d.GetConnectedPts(t, k, pts);
    std::set<int> want;
    for (int s : tetsWith(d, v))
      for (int c : d._t[s].vertex)
        if (c != v) want.insert(c);
    EXPECT_EQ(std::set<int>(pts.data, pts.data + pts.count), want);
    EXPECT_EQ(static_cast<int>(want.size()), pts.count);  // each once
  }
  // Every inner edge's ring is reported exactly once, from its lowest cell,
  // closed, and turning through cells that all hold the edge.
  TQ_List<int> ring(8);
  int closedRings = 0;
  for (int t = 0; t < d._t.count; t++) {
    for (int e = 0; e < 6; e++) {
      int a = d._t[t].vertex[TQ_Tet::vertexOfEdge[e][0]];
      int b = d._t[t].vertex[TQ_Tet::vertexOfEdge[e][1]];
      std::set<int> holders;
      for (int s : tetsWith(d, a))
        if (d._t[s].IndexOf(b) >= 0) holders.insert(s);
      int open = -1;
      int reported = d.GetTetsRoundEdge(t, a, b, ring, open);
      EXPECT_EQ(reported, t == *holders.begin() ? 1 : 0);
      if (!reported) continue;
      EXPECT_EQ(std::set<int>(ring.data, ring.data + ring.count), holders);
      if (!open) {
        closedRings++;
        EXPECT_EQ(ring[ring.count - 1], t);
      }
      for (int i = 0; i + 1 < ring.count; i++) EXPECT_EQ(d._t[ring[i]].NeighAround(a, b), ring[i + 1]);
    }
  }
  EXPECT_GT(closedRings, 300);

  std::mt19937 gen(8);
  std::uniform_real_distribution<double> u(0.05, 0.95);
  int exact = 0;
  for (int n = 0; n < 200; n++) {
    TQ_Vec p(u(gen), u(gen), u(gen));
    int t = -1, k = -1;
    double d2 = d.Dist2ToClosestVertex(p, t, k);
    ASSERT_GE(t, 0);
    EXPECT_DOUBLE_EQ(d2, (d._p[d._t[t].vertex[k]] - p).SquaredLength());
    double best = 1e300;
    for (int i = 0; i < d._p.count; i++) best = std::min(best, (d._p[i] - p).SquaredLength());
    EXPECT_GE(d2, best);
    exact += d2 == best;
  }
  EXPECT_GT(exact, 190);  // one star is searched: nearly always the nearest
  int t = 0, k = 0;
  EXPECT_EQ(d.Dist2ToClosestVertex(TQ_Vec(2, 0.5, 0.5), t, k), -1);
  EXPECT_EQ(t, -1);
}

TEST(TQ_DelaunayTriangulation_split, CellDepth) {
  const int n = 4;
  TQ_DelaunayTriangulation d;
  gridPoints(d, n);
  int t = -1;
  // Half the grid spacing to the bisector with the neighbour below.
  EXPECT_NEAR(d.Depth(TQ_Vec(1.5 / n, 1.5 / n, 1.5 / n), TQ_Vec(0, 0, -1), t), 0.5 / n, 1e-12);
  EXPECT_GE(t, 0);
  EXPECT_GE(d._t[t].IndexOf(8 + 1 * 16 + 1 * 4 + 1), 0);
  // A box corner whose neighbours all lie behind the direction.
  EXPECT_EQ(d.Depth(TQ_Vec(0, 0, 0), TQ_Vec(-1, -1, -1) / std::sqrt(3.0), t), 1e30);
  EXPECT_EQ(d.Depth(TQ_Vec(0.3001, 0.3, 0.3), TQ_Vec(1, 0, 0), t), -1);
  EXPECT_EQ(t, d._t.count);
}

TEST(TQ_DelaunayTriangulation_split, MarkingOutsideReordersAndHides) {
  TQ_DelaunayTriangulation d;
  randomPoints(d, 200, 5);
  const int n = d._t.count;
  std::vector<std::vector<int>> before(n);
  for (int t = 0; t < n; t++) before[t].assign(d._t[t].vertex, d._t[t].vertex + 4);

  TQ_BitArray none(n);
  d.SetMarkedTetsOutside(none);
  EXPECT_EQ(d._nInside, n);
  for (int t = 0; t < n; t++) EXPECT_EQ(std::vector<int>(d._t[t].vertex, d._t[t].vertex + 4), before[t]);

  // Outside: cells whose centre lies outside a ball.
  TQ_BitArray marks(n);
  std::multiset<std::vector<int>> unmarked;
  for (int t = 0; t < n; t++) {
    if ((d._t[t].Center(d._p) - TQ_Vec(0.5, 0.5, 0.5)).Length() > 0.35) marks.Set(t);
    else unmarked.insert(before[t]);
  }
  d.SetMarkedTetsOutside(marks);
  ASSERT_EQ(d._nInside, static_cast<int>(unmarked.size()));
  std::multiset<std::vector<int>> inside;
  for (int t = 0; t < d._nInside; t++) inside.insert(std::vector<int>(d._t[t].vertex, d._t[t].vertex + 4));
  EXPECT_EQ(inside, unmarked);
  int hidden = 0;
  for (int t = 0; t < n; t++)
    for (int k = 0; k < 4; k++) {
      int nb = d._t[t].neighbour[k];
      if (nb >= 0) {
        EXPECT_EQ(t < d._nInside, nb < d._nInside);
        EXPECT_EQ(d._t[nb].NeighIndex(t), d._t[nb].SharedFace(d._t[t]));
      } else if (nb < -1) {
        int j = -nb - 2;
        hidden++;
        EXPECT_NE(t < d._nInside, j < d._nInside);
        EXPECT_EQ(d._t[j].NeighIndex(-t - 2), d._t[j].SharedFace(d._t[t]));
      }
    }
  EXPECT_GT(hidden, 0);
  quiet([&] {
    EXPECT_EQ(d.NumWrongConnections(), 0);
    EXPECT_EQ(d.NumNegVols(), 0);
    EXPECT_EQ(d.NumInSphere(), 0);
  });
  // Point location still crosses hidden links; an insertion ends the split.
  EXPECT_GE(d.TetContaining(TQ_Vec(0.03, 0.5, 0.5)), 0);
  EXPECT_GE(d.Insert(TQ_Vec(0.5, 0.5, 0.51234)), 0);
  EXPECT_EQ(d._nInside, d._t.count);
  for (int t = 0; t < d._t.count; t++)
    for (int nb : d._t[t].neighbour) EXPECT_GE(nb, -1);

  TQ_BitArray all(d._t.count);
  for (int t = 0; t < d._t.count; t++) all.Set(t);
  d.SetMarkedTetsOutside(all);
  EXPECT_EQ(d._nInside, 0);
  for (int t = 0; t < d._t.count; t++)
    for (int nb : d._t[t].neighbour) EXPECT_GE(nb, -1);

  TQ_BitArray wrong(3);
  tq_test::ChildResult r = tq_test::RunInChild([&] { d.SetMarkedTetsOutside(wrong); });
  EXPECT_TRUE(r.signaled);
  EXPECT_NE(r.out.find("ERROR:FATAL:marks.size == _t.count failed!"), std::string::npos) << r.out;
}

TEST(TQ_DelaunayTriangulation_split, SliversAtTheHull) {
  TQ_DelaunayTriangulation d;
  randomPoints(d, 150, 6);
  const int n = d._t.count;
  std::string out = quiet([&] { d.SetBndSliversOutside("0"); });
  EXPECT_EQ(Traced(out, "nSlivers"), "0");
  EXPECT_EQ(d._nInside, n);
  out = quiet([&] { d.SetBndSliversOutside("0.2"); });
  EXPECT_NE(Traced(out, "nSlivers"), "0");
  for (int t = 0; t < d._nInside; t++) EXPECT_LT(d._t[t].NeighIndex(-1), 0) << t;
  EXPECT_EQ(d._nInside + std::stoi(Traced(out, "nSlivers")), n);
}

TEST(TQ_DelaunayTriangulation_split, OnlyCellsOnTheHullAreSlivers) {
  // A threshold above every cell's relative volume takes exactly the cells
  // with a face on the box hull; cells inside stay, and so do cells whose
  // face only borders the outside region through a hidden link.
  TQ_DelaunayTriangulation d;
  randomPoints(d, 150, 6);
  const int n = d._t.count;
  std::multiset<std::vector<int>> inner;
  int onHull = 0;
  for (int t = 0; t < n; t++) {
    if (d._t[t].NeighIndex(-1) >= 0) onHull++;
    else inner.insert(std::vector<int>(d._t[t].vertex, d._t[t].vertex + 4));
  }
  ASSERT_GT(onHull, 0);
  ASSERT_FALSE(inner.empty());
  std::string out = quiet([&] { d.SetBndSliversOutside("1e9"); });
  EXPECT_EQ(Traced(out, "nSlivers"), std::to_string(onHull));
  ASSERT_EQ(d._nInside, n - onHull);
  std::multiset<std::vector<int>> inside;
  for (int t = 0; t < d._nInside; t++) inside.insert(std::vector<int>(d._t[t].vertex, d._t[t].vertex + 4));
  EXPECT_EQ(inside, inner);
  out = quiet([&] { d.SetBndSliversOutside("1e9"); });
  EXPECT_EQ(Traced(out, "nSlivers"), "0");
  EXPECT_EQ(d._nInside, n - onHull);
}

TEST(TQ_DelaunayTriangulation_split, TwoManifoldCorrection) {
  TQ_DelaunayTriangulation d;
  randomPoints(d, 200, 9);
  const int n = d._t.count;
  TQ_List<char> marks(n);
  marks.count = n;
  // The star of an inner point: its boundary (the point's link) is a closed
  // surface, so nothing changes.
  int v = 8 + 50, tv = -1;
  for (int t = 0; t < n && tv < 0; t++)
    if (d._t[t].IndexOf(v) >= 0) tv = t;
  TQ_List<int> star(16);
  d.GetConnectedTets(tv, d._t[tv].IndexOf(v), star);
  for (int t = 0; t < n; t++) marks[t] = 0;
  for (int i = 0; i < star.count; i++) marks[star[i]] = 1;
  TQ_List<char> before = marks;
  std::string out = quiet([&] { EXPECT_EQ(d.CorrectMarksForTwoManifold(marks), 0); });
  EXPECT_EQ(Traced(out, "nNonTwoMani"), "0");
  for (int t = 0; t < n; t++) EXPECT_EQ(marks[t], before[t]);

  // Two cells of one ring that share only the ring's edge.
  TQ_List<int> ring(8);
  int a = -1, b = -1, t0 = -1;
  for (int t = 0; t < n && t0 < 0; t++)
    for (int e = 0; e < 6 && t0 < 0; e++) {
      a = d._t[t].vertex[TQ_Tet::vertexOfEdge[e][0]];
      b = d._t[t].vertex[TQ_Tet::vertexOfEdge[e][1]];
      int open = 0;
      if (d.GetTetsRoundEdge(t, a, b, ring, open) && !open && ring.count >= 5) t0 = t;
    }
  ASSERT_GE(t0, 0);
  for (int t = 0; t < n; t++) marks[t] = 0;
  marks[ring[0]] = 1;
  marks[ring[2]] = 1;
  out = quiet([&] { EXPECT_EQ(d.CorrectMarksForTwoManifold(marks), 1); });
  EXPECT_EQ(Traced(out, "nNonTwoMani"), "1");
  for (int t = 0; t < n; t++) EXPECT_EQ(marks[t], 0);
}

TEST(TQ_DelaunayTriangulation_split, LayerPointsAlongAFlatBoundary) {
  const int n = 6;
  TQ_DelaunayTriangulation d;
  gridPoints(d, n);
  const double zc = 3.5 / n;  // a plane of grid points
  TQ_BitArray marks(d._t.count);
  for (int t = 0; t < d._t.count; t++)
    if (d._t[t].Center(d._p).z > zc) marks.Set(t);
  d.SetMarkedTetsOutside(marks);
  for (double growth : {1.0, 1.1}) {
    SCOPED_TRACE(growth);
    TQ_List<TQ_Vec> pts(8);
    TQ_List<float> sizes(8);
    std::string out = quiet([&] { d.GetLayerPoints(pts, sizes, 0.01, growth, 50); });
    EXPECT_NE(out.find("100 % layer points generated"), std::string::npos);
    ASSERT_GT(pts.count, 0);
    // Rows below the interior points of the plane, along -z.
    int rows = 0;
    for (int i = 1; i < n - 1; i++)
      for (int j = 1; j < n - 1; j++) {
        // The stored (snapped) grid point.
        TQ_Vec v = d._p[8 + (i * n + j) * n + 3];
        ASSERT_NEAR(v.z, zc, 1e-5);
        std::vector<std::pair<double, float>> row;
        for (int p = 0; p < pts.count; p++)
          if (std::fabs(pts[p].x - v.x) < 1e-12 && std::fabs(pts[p].y - v.y) < 1e-12)
            row.push_back({v.z - pts[p].z, sizes[p]});
        std::sort(row.begin(), row.end());
        ASSERT_GE(row.size(), 2u) << v;
        rows++;
        // Leading points that would encroach on the boundary faces are left
        // out; from the first one kept, each step is the spacing of that
        // point, growing by the factor, and the size is 0.9 of it.
        for (size_t m = 1; m < row.size(); m++) {
          double step = row[m].first - row[m - 1].first;
          EXPECT_NEAR(row[m].second, 0.9 * step, 1e-6) << m;
          if (m >= 2) {
            EXPECT_NEAR(step, (row[m - 1].first - row[m - 2].first) * growth, 1e-9);
          }
        }
        EXPECT_GT(row[0].first, 0);
        // Within the point's Voronoi cell: half the spacing to the plane below.
        EXPECT_LT(row.back().first, 0.5 / n);
      }
    EXPECT_EQ(rows, (n - 2) * (n - 2));
    for (int p = 0; p < pts.count; p++) EXPECT_LT(pts[p].z, zc);
  }
  // The layered form puts the k-th point of every row into list k. It drops
  // the rows of points with a neighbour behind the direction (at the rim of
  // the plane), and otherwise makes the same points.
  TQ_List<TQ_Vec> flat(8);
  TQ_List<float> flatSizes(8);
  quiet([&] { d.GetLayerPoints(flat, flatSizes, 0.01, 1.0, 40); });
  TQ_List<TQ_List<TQ_Vec> > layers(1);
  TQ_List<TQ_List<float> > lsizes(1);
  quiet([&] { d.GetLayerPoints(layers, lsizes, 0.01, 1.0, 40); });
  ASSERT_GE(layers.count, 2);
  EXPECT_LE(layers.count, 40);
  EXPECT_EQ(lsizes.count, layers.count);
  int total = 0;
  for (int k = 0; k < layers.count; k++) {
    EXPECT_EQ(layers[k].count, lsizes[k].count);
    total += layers[k].count;
    for (int i = 0; i < layers[k].count; i++) {
      bool found = false;
      for (int f = 0; f < flat.count && !found; f++) found = flat[f] == layers[k][i];
      EXPECT_TRUE(found) << layers[k][i];
    }
  }
  EXPECT_GT(total, (n - 2) * (n - 2));
  EXPECT_LE(total, flat.count);
}

TEST(TQ_DelaunayTriangulation_split, LayerParametersAndExport) {
  TQ_DelaunayTriangulation d;
  gridPoints(d, 3);
  TQ_List<TQ_Vec> pts(8);
  TQ_List<float> sizes(8);
  // No split: only the box corners touch the boundary, and they never get rows.
  quiet([&] { d.GetLayerPoints(pts, sizes, 0.01, 1.2, 10); });
  EXPECT_EQ(pts.count, 0);
  struct Bad {
    double first, growth;
    int maxLayers;
  } bad[] = {{0.1, 1.2, -1}, {0, 1.2, 3}, {0.1, 0, 3}, {NAN, 1, 3}, {0.1, INFINITY, 3}};
  for (const Bad& b : bad) {
    std::string out = quiet([&] { d.GetLayerPoints(pts, sizes, b.first, b.growth, b.maxLayers); });
    EXPECT_NE(out.find("ERROR: layer points need"), std::string::npos);
    EXPECT_EQ(pts.count, 0);
  }
  // A shrinking spacing with a huge layer count ends.
  TQ_BitArray marks(d._t.count);
  for (int t = 0; t < d._t.count; t++)
    if (d._t[t].Center(d._p).z > 0.5) marks.Set(t);
  d.SetMarkedTetsOutside(marks);
  quiet([&] { d.GetLayerPoints(pts, sizes, 0.01, 0.5, 2000000000); });
  EXPECT_LT(pts.count, 100000);

  int rc = -1;
  quiet([&] { rc = d.ExportLayerPoints("layers.txt", TQ_Vec(0, 0, 0), TQ_Vec(1, 1, 1), 0.05, 1.2, 4); });
  ASSERT_EQ(rc, 0);
  std::string text = tq_test::ReadFile("layers.txt");
  EXPECT_EQ(text.find("0 0 0\n1 1 1\n0 0 0 0\n1 0 0 0\n"), 0u);
  TQ_List<TQ_Vec> lp(8);
  TQ_List<float> ls(8);
  quiet([&] { d.GetLayerPoints(lp, ls, 0.05, 1.2, 4); });
  int lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 2 + d.NumNodes() + lp.count);
  quiet([&] { EXPECT_EQ(d.ExportLayerPoints("no/dir/x.txt", TQ_Vec(0, 0, 0), TQ_Vec(1, 1, 1), 0.05, 1.2, 4), 1); });
  TQ_DelaunayTriangulation empty;
  std::string out = quiet([&] { EXPECT_EQ(empty.ExportLayerPoints("e.txt", TQ_Vec(0, 0, 0), TQ_Vec(1, 1, 1), 0.05, 1.2, 4), 1); });
  EXPECT_NE(out.find("ERROR: no triangulation"), std::string::npos);
}

TEST(TQ_DelaunayTriangulation_split, VoronoiOfABallRegionAndItsStatistics) {
  TQ_DelaunayTriangulation d;
  randomPoints(d, 400, 12);
  TQ_BitArray marks(d._t.count);
  for (int t = 0; t < d._t.count; t++)
    if ((d._t[t].Center(d._p) - TQ_Vec(0.5, 0.5, 0.5)).Length() > 0.35) marks.Set(t);
  d.SetMarkedTetsOutside(marks);
  TQ_List<TQ_Vec> x;
  TQ_List<int> ic0s, ic1s, kinds;
  TQ_List<TQ_List<int> > faces;
  std::string out = quiet([&] { d.ComputeVoroMesh(x, ic0s, ic1s, kinds, faces, 0.5); });
  EXPECT_EQ(Traced(out, "CheckVoroMesh(x, ic0s, ic1s, faces)"), "0");
  int bnd = 0;
  for (int f = 0; f < faces.count; f++) {
    EXPECT_GE(faces[f].count, 3);
    bnd += ic1s[f] < 0;
    EXPECT_LT(ic0s[f], d.NumNodes());
  }
  EXPECT_GT(bnd, 20);
  for (const char* f : {"voro.grf", "merged_pts.grf", "merged_bnd_int_pts.grf", "check.grf"})
    EXPECT_TRUE(std::ifstream(f).good()) << f;
  EXPECT_EQ(tq_test::ReadFile("voro.grf"), "");

}

TEST(TQ_DelaunayTriangulation_split, VoronoiStatistics) {
  // Jittered grid points: general position, no circumcentres merged.
  TQ_DelaunayTriangulation d;
  ASSERT_EQ(d.Init(TQ_Vec(0, 0, 0), TQ_Vec(1, 1, 1), 64), 0);
  std::mt19937 gen(21);
  std::uniform_real_distribution<double> u(-0.25, 0.25);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      for (int k = 0; k < 4; k++)
        d.Insert(TQ_Vec((i + 0.5 + u(gen)) / 4, (j + 0.5 + u(gen)) / 4, (k + 0.5 + u(gen)) / 4));
  std::string out = quiet([&] { d.DisplayVoroInfo(); });
  // Merged circumcentres leave their faces' planes (non-planar faces);
  // nothing turns the wrong way.
  EXPECT_NE(out.find("INFO:Voronoi diagram info\n0 unprecise circumcenters\n0 negative part tets\n"),
            std::string::npos)
      << out;
  if (Traced(out, "nMergedTot") == "0") {
    EXPECT_NE(out.find("\n0 non-planar faces\n"), std::string::npos);
  }
  EXPECT_TRUE(std::ifstream("voro_info.grf").good());

  TQ_DelaunayTriangulation g;
  gridPoints(g, 4);
  out = quiet([&] { g.DisplayVoroInfo(); });
  size_t at = out.find(" negative part tets\n");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(out.find("INFO:Voronoi diagram info\n0 unprecise circumcenters\n0 negative part tets\n"
                     "0 non-planar faces\n"), out.find("INFO:Voronoi"));
  EXPECT_EQ(out.find("\n0 collapsed faces\n"), std::string::npos);
  EXPECT_EQ(out.find("\n0 collapsed edges\n"), std::string::npos);
}

TEST(TQ_DelaunayTriangulation_split, FaceDrawings) {
  TQ_List<TQ_Vec> x;
  x.Append(TQ_Vec(0, 0, 0));
  x.Append(TQ_Vec(1, 0, 0));
  x.Append(TQ_Vec(0, 2, 0));
  TQ_List<int> face;
  for (int i : {0, 1, 2}) face.Append(i);
  {
    std::ofstream out("f.grf");
    drawVoroFace(face, x, "red", out);
  }
  EXPECT_EQ(tq_test::ReadFile("f.grf"),
            "l red 0 0 0 1 0 0\np red 0 0 0\nl red 1 0 0 0 2 0\np red 1 0 0\n"
            "l red 0 2 0 0 0 0\np red 0 2 0\n");
  TQ_DelaunayTriangulation d;
  ASSERT_EQ(d.Init(TQ_Vec(0, 0, 0), TQ_Vec(1, 1, 1), 1), 0);
  {
    std::ofstream out("t.grf");
    d.DrawGrfFace(0, 0, out, "blue");
  }
  EXPECT_EQ(tq_test::ReadFile("t.grf"), "t blue 1 0 0 0 1 0 0 0 1\n");
}

TEST(TQ_DelaunayTriangulation_split, LocationCrossesTheHiddenLinkIntoCellZero) {
  // Only cell 0 stays inside: every link into it is hidden as -(0 + 2), the
  // one value that is also the smallest hidden link.
  TQ_DelaunayTriangulation d;
  randomPoints(d, 300, 11);
  const int n = d._t.count;
  TQ_BitArray marks(n);
  for (int t = 1; t < n; t++) marks.Set(t);
  d.SetMarkedTetsOutside(marks);
  ASSERT_EQ(d._nInside, 1);
  const TQ_Vec c = d._t[0].Center(d._p);
  int hiddenIntoZero = 0;
  for (int t = 1; t < n; t++)
    for (int nb : d._t[t].neighbour) hiddenIntoZero += nb == -2;
  ASSERT_GT(hiddenIntoZero, 0);
  for (int t = 0; t < n; t++) EXPECT_EQ(d.TetContaining(d._t[t].Center(d._p)), t) << t;
  // Points of cell 0 whose close-tet hints name other cells: the walk
  // enters cell 0 over a hidden link.
  const TQ_Vec corners[4] = {d._p[d._t[0].vertex[0]], d._p[d._t[0].vertex[1]],
                             d._p[d._t[0].vertex[2]], d._p[d._t[0].vertex[3]]};
  for (int k = 0; k < 4; k++) {
    const TQ_Vec p = c + (corners[k] - c) * 0.9;
    EXPECT_EQ(d.TetContaining(p), 0) << k;
    int t = -1, v = -1;
    const double d2 = d.Dist2ToClosestVertex(p, t, v);
    ASSERT_GE(t, 0) << k;
    EXPECT_EQ(d._t[t].vertex[v], d._t[0].vertex[k]);
    EXPECT_DOUBLE_EQ(d2, (corners[k] - p).SquaredLength());
  }
}
