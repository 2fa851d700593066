// Tests of the Voronoi mesh, its diagnostics, the inside / outside split and
// the boundary layer points: cell shapes on regular grids, orientation and
// closure of the faces, corner and sharp-edge boundary faces, the hidden
// links of a split, and layer rows at the requested distances.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "TQ_DelaunayTriangulation.h"
#include "tq_test_support.h"
#include "volmesh_fixtures.h"

using volmesh_test::Traced;

namespace {

struct Mesh {
  TQ_List<TQ_Vec> x;
  TQ_List<int> ic0s, ic1s, kinds;
  TQ_List<TQ_List<int> > faces;
};

std::string build(TQ_DelaunayTriangulation& d, Mesh& m, double threshold) {
  return tq_test::MaskLines(tq_test::CaptureStdout(
      [&] { d.ComputeVoroMesh(m.x, m.ic0s, m.ic1s, m.kinds, m.faces, threshold); }));
}


void gridPoints(TQ_DelaunayTriangulation& d, int n, double jitter, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-jitter, jitter);
  ASSERT_EQ(d.Init(TQ_Vec(0, 0, 0), TQ_Vec(1, 1, 1), n * n * n), 0);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++)
      for (int k = 0; k < n; k++)
        d.Insert(TQ_Vec((i + 0.5 + u(gen)) / n, (j + 0.5 + u(gen)) / n, (k + 0.5 + u(gen)) / n));
}

// Volume and closure of Voronoi cells from their faces: an inner face turns
// with its normal from ic0 towards ic1, so it is outward for ic0 and inward
// for ic1. The area vectors of a closed cell sum to zero.
struct CellSums {
  std::map<int, double> volume;
  std::map<int, TQ_Vec> area;
};

CellSums cellSums(const Mesh& m) {
  CellSums sums;
  for (int f = 0; f < m.faces.count; f++) {
    if (m.ic1s[f] < 0) continue;
    const TQ_List<int>& p = m.faces[f];
    TQ_Vec area;
    for (int i = 1; i + 1 < p.count; i++)
      area += (m.x[p[i]] - m.x[p[0]]).Cross(m.x[p[i + 1]] - m.x[p[0]]) * 0.5;
    const double v = area.Dot(m.x[p[0]]) / 3;
    sums.volume[m.ic0s[f]] += v;
    sums.area[m.ic0s[f]] += area;
    sums.volume[m.ic1s[f]] -= v;
    sums.area[m.ic1s[f]] -= area;
  }
  return sums;
}

}  // namespace

TEST(TQ_DelaunayTriangulation_voronoi, RegularGridCellsAreCubes) {
  const int n = 4;
  TQ_DelaunayTriangulation d;
  gridPoints(d, n, 0, 1);
  Mesh m;
  std::string out = build(d, m, 0);
  // Each interior grid point's cell is a cube of edge 1/n: 6 inner faces,
  // each a square of area 1/n^2 (the merged circumcentres of the grid cubes).
  std::map<int, int> facesOf;
  for (int f = 0; f < m.faces.count; f++) {
    if (m.ic1s[f] < 0) continue;
    facesOf[m.ic0s[f]]++;
    facesOf[m.ic1s[f]]++;
    TQ_Vec area;
    const TQ_List<int>& p = m.faces[f];
    for (int i = 1; i + 1 < p.count; i++)
      area += (m.x[p[i]] - m.x[p[0]]).Cross(m.x[p[i + 1]] - m.x[p[0]]) * 0.5;
    bool interiorPair = true;
    for (int c : {m.ic0s[f], m.ic1s[f]})
      for (int j = 0; j < 3; j++)
        interiorPair = interiorPair && d._p[c][j] > 1.0 / n && d._p[c][j] < 1 - 1.0 / n;
    if (interiorPair) {
      EXPECT_NEAR(area.Length(), 1.0 / (n * n), 1e-6) << f;
    }
  }
  int interior = 0;
  for (int i = 8; i < d._p.count; i++) {
    bool in = true;
    for (int j = 0; j < 3; j++) in = in && d._p[i][j] > 1.0 / n && d._p[i][j] < 1 - 1.0 / n;
    if (!in) continue;
    interior++;
    EXPECT_EQ(facesOf[i], 6) << d._p[i];
  }
  EXPECT_EQ(interior, 8);
  CellSums sums = cellSums(m);
  for (int i = 8; i < d._p.count; i++) {
    bool in = true;
    for (int j = 0; j < 3; j++) in = in && d._p[i][j] > 1.0 / n && d._p[i][j] < 1 - 1.0 / n;
    if (!in) continue;
    EXPECT_NEAR(sums.volume[i], 1.0 / (n * n * n), 1e-6) << d._p[i];
    EXPECT_NEAR(sums.area[i].Length(), 0, 1e-9) << d._p[i];
  }
  // Grid points make collapsed faces (the diagonals inside a grid cube) and
  // an error-free mesh.
  EXPECT_NE(Traced(out, "nCollapsed"), "0");
  EXPECT_EQ(Traced(out, "CheckVoroMesh(x, ic0s, ic1s, faces)"), "0");
  EXPECT_EQ(Traced(out, "nNegPartTets"), "0");
}

TEST(TQ_DelaunayTriangulation_voronoi, RandomPointsGiveClosedWellOrientedCells) {
  TQ_DelaunayTriangulation d;
  gridPoints(d, 5, 0.3, 7);
  Mesh m;
  std::string out = build(d, m, 0);
  EXPECT_EQ(Traced(out, "CheckVoroMesh(x, ic0s, ic1s, faces)"), "0");
  EXPECT_EQ(Traced(out, "nNegPartTets"), "0");
  EXPECT_EQ(Traced(out, "nBndCellsRemoved"), "0");
  for (int f = 0; f < m.faces.count; f++) {
    EXPECT_GE(m.faces[f].count, 3);
    EXPECT_GE(m.ic0s[f], 0);
    EXPECT_EQ(m.kinds[f] == -1, m.ic1s[f] >= 0);
  }
  // Every inner face separates two points at equal distance (a bisector).
  for (int f = 0; f < m.faces.count; f++) {
    if (m.ic1s[f] < 0) continue;
    for (int i = 0; i < m.faces[f].count; i++) {
      const TQ_Vec& v = m.x[m.faces[f][i]];
      double da = (v - d._p[m.ic0s[f]]).Length(), db = (v - d._p[m.ic1s[f]]).Length();
      EXPECT_NEAR(da, db, 1e-3 * (da + db)) << f;
    }
  }
  // The cells of inserted points have only inner faces; they are closed
  // and of positive volume (so every face is oriented from ic0 to ic1).
  CellSums sums = cellSums(m);
  for (int i = 8; i < d._p.count; i++) {
    EXPECT_GT(sums.volume[i], 0) << i;
    EXPECT_NEAR(sums.area[i].Length(), 0, 1e-9) << i;
  }
  for (int f = 0; f < m.faces.count; f++)
    if (m.ic1s[f] < 0) {
      EXPECT_LT(m.ic0s[f], 8);
    }

  Mesh again;
  build(d, again, 0);
  ASSERT_EQ(again.faces.count, m.faces.count);
  ASSERT_EQ(again.x.count, m.x.count);
  for (int f = 0; f < m.faces.count; f++) {
    EXPECT_EQ(again.ic0s[f], m.ic0s[f]);
    EXPECT_EQ(again.faces[f].count, m.faces[f].count);
  }
}

TEST(TQ_DelaunayTriangulation_voronoi, BoxCornersGetCornerFaces) {
  TQ_DelaunayTriangulation d;
  gridPoints(d, 3, 0.2, 2);
  Mesh m;
  build(d, m, 0.5);
  std::map<int, std::vector<int>> bndKinds;
  for (int f = 0; f < m.faces.count; f++)
    if (m.ic1s[f] < 0) bndKinds[m.ic0s[f]].push_back(m.kinds[f]);
  // Only the eight corner cells touch the box surface; each box edge is sharp.
  EXPECT_EQ(bndKinds.size(), 8u);
  for (auto& kv : bndKinds) {
    EXPECT_LT(kv.first, 8);
    EXPECT_EQ(kv.second, (std::vector<int>{2, 2, 2})) << kv.first;
  }
  Mesh smooth;
  build(d, smooth, -1);
  for (int f = 0; f < smooth.faces.count; f++)
    if (smooth.ic1s[f] < 0) {
      EXPECT_EQ(smooth.kinds[f], 0);
    }
  EXPECT_LT(smooth.x.count, m.x.count);  // no sharp-edge midpoints, no corner points
}

TEST(TQ_DelaunayTriangulation_voronoi, DefectCounts) {
  TQ_DelaunayTriangulation d;
  ASSERT_EQ(d.Init(TQ_Vec(0, 0, 0), TQ_Vec(1, 1, 1), 10), 0);
  TQ_List<TQ_Vec> x;
  TQ_List<int> ic0s, ic1s;
  TQ_List<TQ_List<int> > faces;
  int errors = -1;
  std::string out = tq_test::MaskLines(tq_test::CaptureStdout([&] { errors = d.CheckVoroMesh(x, ic0s, ic1s, faces); }));
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(Traced(out, "nCells"), "0");
  EXPECT_EQ(Traced(out, "faces.Size()/(double)nCells"), "-nan");

  // Points 0 and 6 of the box (opposite corners) and a hexagon in their
  // bisector plane x + y + z = 1.5.
  for (TQ_Vec v : {TQ_Vec(1, 0.5, 0), TQ_Vec(1, 0, 0.5), TQ_Vec(0.5, 0, 1), TQ_Vec(0, 0.5, 1),
                   TQ_Vec(0, 1, 0.5), TQ_Vec(0.5, 1, 0)})
    x.Append(v);
  TQ_List<int> sq(6);
  for (int i : {0, 1, 2, 3, 4, 5}) sq.Append(i);
  ic0s.Append(0);
  ic1s.Append(6);
  faces.Append(sq);
  out = tq_test::MaskLines(tq_test::CaptureStdout([&] { errors = d.CheckVoroMesh(x, ic0s, ic1s, faces); }));
  EXPECT_EQ(errors, 0);
  std::string neg = Traced(out, "nNegPartTets");
  // The reversed polygon turns every vertex into two negative parts.
  TQ_List<int> rev(6);
  for (int i : {5, 4, 3, 2, 1, 0}) rev.Append(i);
  faces[0] = rev;
  out = tq_test::MaskLines(tq_test::CaptureStdout([&] { errors = d.CheckVoroMesh(x, ic0s, ic1s, faces); }));
  EXPECT_EQ(errors, 0);
  const int a = std::stoi(neg), b = std::stoi(Traced(out, "nNegPartTets"));
  EXPECT_EQ(std::min(a, b), 0);
  EXPECT_EQ(a + b, 12);
  // A repeated vertex and a two-vertex face.
  TQ_List<int> dup(4), two(2);
  for (int i : {0, 1, 2, 1}) dup.Append(i);
  two.Append(0);
  two.Append(1);
  faces[0] = dup;
  faces.Append(two);
  ic0s.Append(3);
  ic1s.Append(-1);
  out = tq_test::MaskLines(tq_test::CaptureStdout([&] { errors = d.CheckVoroMesh(x, ic0s, ic1s, faces); }));
  EXPECT_EQ(errors, 2);
  EXPECT_EQ(Traced(out, "nDupl"), "1");
  EXPECT_EQ(Traced(out, "nCells"), "7");
}

TEST(TQ_DelaunayTriangulation_voronoi, EmptyTriangulationsGiveEmptyMeshes) {
  TQ_DelaunayTriangulation never;  // no box at all
  Mesh m;
  std::string out = build(never, m, 0);
  EXPECT_EQ(m.faces.count, 0);
  EXPECT_EQ(m.x.count, 0);
  EXPECT_EQ(Traced(out, "CheckVoroMesh(x, ic0s, ic1s, faces)"), "0");
  tq_test::CaptureStdout([&] { never.DisplayVoroInfo(); });
  TQ_List<TQ_Vec> pts(4);
  TQ_List<float> sizes(4);
  tq_test::CaptureStdout([&] { never.GetLayerPoints(pts, sizes, 0.1, 1.2, 5); });
  EXPECT_EQ(pts.count, 0);

  // A bare box: only the corner cells, each with its three corner faces.
  TQ_DelaunayTriangulation box;
  ASSERT_EQ(box.Init(TQ_Vec(0, 0, 0), TQ_Vec(1, 1, 1), 1), 0);
  out = build(box, m, 0.5);
  EXPECT_EQ(Traced(out, "CheckVoroMesh(x, ic0s, ic1s, faces)"), "0");
  int corner = 0;
  for (int f = 0; f < m.faces.count; f++) corner += m.kinds[f] == 2;
  EXPECT_EQ(corner, 24);
}

TEST(TQ_DelaunayTriangulation_voronoi, BoundaryFacesOfABallRegionAreRealPolygons) {
  // Boundary loops of two segments (there and back) must not become faces
  // of two vertices.
  for (unsigned seed = 0; seed < 40; seed++) {
    TQ_DelaunayTriangulation d;
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0, 1);
    ASSERT_EQ(d.Init(TQ_Vec(0, 0, 0), TQ_Vec(1, 1, 1), 1000), 0);
    for (int i = 0; i < 1000; i++) d.Insert(TQ_Vec(u(gen), u(gen), u(gen)));
    TQ_BitArray marks(d._t.count);
    for (int t = 0; t < d._t.count; t++)
      if ((d._t[t].Center(d._p) - TQ_Vec(0.5, 0.5, 0.5)).Length() > 0.35) marks.Set(t);
    d.SetMarkedTetsOutside(marks);
    Mesh m;
    std::string out = build(d, m, -1);
    for (int f = 0; f < m.faces.count; f++) {
      std::set<int> distinct(m.faces[f].data, m.faces[f].data + m.faces[f].count);
      EXPECT_GE(distinct.size(), 3u) << "seed " << seed << " face " << f << " cell " << m.ic0s[f];
    }
    EXPECT_EQ(Traced(out, "nErrors"), "0") << seed;
  }
}

TEST(TQ_DelaunayTriangulation_voronoi, BoundaryPointsLieOnTheFaceOrAnEighthOfTheRadiusOut) {
  // For each boundary face of a ball region: a circumcentre at least an
  // eighth of the circumradius inside the face's plane is projected onto
  // the plane; one nearer, or outside, gives the point an eighth of the
  // radius outward from the circumcentre, and is counted.
  TQ_DelaunayTriangulation d;
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(0, 1);
  ASSERT_EQ(d.Init(TQ_Vec(0, 0, 0), TQ_Vec(1, 1, 1), 400), 0);
  for (int i = 0; i < 400; i++) d.Insert(TQ_Vec(u(gen), u(gen), u(gen)));
  TQ_BitArray marks(d._t.count);
  for (int t = 0; t < d._t.count; t++)
    if ((d._t[t].Center(d._p) - TQ_Vec(0.5, 0.5, 0.5)).Length() > 0.35) marks.Set(t);
  d.SetMarkedTetsOutside(marks);

  TQ_List<TQ_Vec> x(d._nInside);
  for (int t = 0; t < d._nInside; t++) x.Append(d._t[t].Circumcenter(d._p));
  TQ_DelaunayTriangulation::BFIPTable table(7);
  table.count = 7;
  TQ_DelaunayTriangulation::_nBndOut = 0;
  int onPlane = 0, pushed = 0;
  for (int t = 0; t < d._nInside; t++)
    for (int k = 0; k < 4; k++) {
      const int nb = d._t[t].neighbour[k];
      if (nb >= 0 && nb < d._nInside) continue;
      d.AddBndFaceIntPt(table, t, k, x);
      const TQ_Vec& p = x[x.count - 1];
      EXPECT_EQ(d.BndFaceIntPt(table, t, k), x.count - 1);
      const TQ_Tri f = d._t[t].Face(k);
      TQ_Vec n = f.Normal(d._p);
      n /= n.Length();
      const TQ_Vec& a = d._p[f.vertex[0]];
      const TQ_Vec& c = x[t];
      const double r = (a - c).Length(), h = n.Dot(a - c);
      if (h >= 0.125 * r) {
        onPlane++;
        EXPECT_NEAR(n.Dot(p - a), 0, 1e-9 * r) << t << " " << k;
        EXPECT_NEAR((p - c).Cross(n).Length(), 0, 1e-9 * r);
      } else {
        pushed++;
        EXPECT_NEAR((p - c).Length(), 0.125 * r, 1e-9 * r) << t << " " << k;
        EXPECT_NEAR(n.Dot(p - c), 0.125 * r, 1e-9 * r);
      }
    }
  EXPECT_GT(onPlane, 0);
  EXPECT_GT(pushed, 0);
  EXPECT_EQ(TQ_DelaunayTriangulation::_nBndOut, pushed);
}

TEST(TQ_DelaunayTriangulation_voronoi, CellsRemovedFromTheBoundaryLeaveTheirNeighboursClosed) {
  // Tetrahedra marked outside here and there inside a ball region break
  // boundary loops, so cells are removed; a face a removed cell shared
  // becomes a boundary face of its neighbour and must face out of it.
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    TQ_DelaunayTriangulation d;
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0, 1);
    ASSERT_EQ(d.Init(TQ_Vec(0, 0, 0), TQ_Vec(1, 1, 1), 1000), 0);
    for (int i = 0; i < 1000; i++) d.Insert(TQ_Vec(u(gen), u(gen), u(gen)));
    TQ_BitArray marks(d._t.count);
    for (int t = 0; t < d._t.count; t++)
      if ((d._t[t].Center(d._p) - TQ_Vec(0.5, 0.5, 0.5)).Length() > 0.35 || u(gen) < 0.03)
        marks.Set(t);
    d.SetMarkedTetsOutside(marks);
    Mesh m;
    std::string out = build(d, m, -1);
    ASSERT_GT(std::stoi(Traced(out, "nBndCellsRemoved")), 0);
    // Every face is outward for ic0 (and inward for ic1), boundary faces
    // included: each remaining cell's area vectors sum to zero.
    std::map<int, TQ_Vec> area;
    std::map<int, double> size;
    for (int f = 0; f < m.faces.count; f++) {
      const TQ_List<int>& p = m.faces[f];
      TQ_Vec a;
      for (int i = 1; i + 1 < p.count; i++)
        a += (m.x[p[i]] - m.x[p[0]]).Cross(m.x[p[i + 1]] - m.x[p[0]]) * 0.5;
      area[m.ic0s[f]] += a;
      size[m.ic0s[f]] += a.Length();
      if (m.ic1s[f] >= 0) {
        area[m.ic1s[f]] -= a;
        size[m.ic1s[f]] += a.Length();
      }
    }
    int open = 0;
    for (const auto& [cell, sum] : area) open += sum.Length() > 1e-9 * size[cell];
    EXPECT_EQ(open, 0);
  }
}
