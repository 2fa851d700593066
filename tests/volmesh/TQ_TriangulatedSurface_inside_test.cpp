// Tests of the point queries against closed surfaces: the inside test on a
// table of points and against a winding-number oracle on a non-convex body,
// inverted and hollow bodies, the side vote at edges, and the nearest
// triangle and surface point against brute force.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "TQ_TriangulatedSurface.h"
#include "tq_test_support.h"
#include "volmesh_fixtures.h"

using volmesh_test::MakeCube;
using volmesh_test::MakeSphere;
using volmesh_test::MakeTorus;

namespace {

// Generalised winding number: the solid angles of the triangles seen from p
// summed over 4 pi (van Oosterom and Strackee): 1 inside, 0 outside.
double windingNumber(const TQ_TriangulatedSurface& s, const TQ_Vec& p) {
  double sum = 0;
  for (int i = 0; i < s._triangles.count; i++) {
    const TQ_Tri& t = s._triangles[i];
    TQ_Vec a = s._vertices[t.vertex[0]] - p, b = s._vertices[t.vertex[1]] - p,
           c = s._vertices[t.vertex[2]] - p;
    double la = a.Length(), lb = b.Length(), lc = c.Length();
    double num = a.Dot(b.Cross(c));
    double den = la * lb * lc + a.Dot(b) * lc + b.Dot(c) * la + c.Dot(a) * lb;
    sum += 2 * std::atan2(num, den);
  }
  return sum / (4 * 3.14159265358979323846);
}

double bruteDistance(const TQ_TriangulatedSurface& s, const TQ_Vec& p) {
  double best = 1e300;
  for (int i = 0; i < s._triangles.count; i++) {
    int vh, eh;
    best = std::fmin(best, (s._triangles[i].Projection(s._vertices, p, vh, eh) - p).Length());
  }
  return best;
}

void quiet(const std::function<void()>& f) { tq_test::CaptureStdout(f); }

}  // namespace

TEST(TQ_TriangulatedSurface_inside, UnitCubeTableAndInversion) {
  TQ_TriangulatedSurface s;
  MakeCube(s);
  std::string out = tq_test::CaptureStdout([&] { s.ConstructOctree(); });
  ASSERT_NE(s._octree, nullptr);
  EXPECT_FLOAT_EQ(s._octree->_min[0], -0.0005f);
  EXPECT_FLOAT_EQ(s._octree->_max[2], 1.0005f);
  EXPECT_EQ(s._inverted, 0);
  EXPECT_GE(s._octree->NumberOfObjects(), 12);
  EXPECT_NE(out.find(" octree objects "), std::string::npos);
  EXPECT_NE(out.find(" undefined"), std::string::npos);
  struct Case {
    TQ_Vec p;
    int inside;
  } cases[] = {
      {{0.5, 0.5, 0.5}, 1},    {{0.01, 0.5, 0.5}, 1},  {{0.99, 0.98, 0.01}, 1},
      {{1.0003, 0.5, 0.5}, 0},  // in the octree's cube, outside the body
      {{-1, 0, 0}, 0},          // outside the octree's cube
      {{0.5, 0.5, -0.0004}, 0}, {{2, 2, 2}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(s.HasInside(c.p), c.inside) << c.p;
  quiet([&] { s.Invert(); });
  EXPECT_EQ(s._inverted, 1);
  for (const Case& c : cases) EXPECT_EQ(s.HasInside(c.p), 1 - c.inside) << "inverted " << c.p;
}

TEST(TQ_TriangulatedSurface_inside, InwardCubeEnclosesTheOutside) {
  TQ_TriangulatedSurface s;
  MakeCube(s);
  s.Invert();  // before any octree: the octree sees a negative volume
  quiet([&] { s.ConstructOctree(); });
  EXPECT_EQ(s._inverted, 1);
  EXPECT_EQ(s.HasInside(TQ_Vec(-1, 0, 0)), 1);
  EXPECT_EQ(s.HasInside(TQ_Vec(1.0003, 0.5, 0.5)), 1);
  EXPECT_EQ(s.HasInside(TQ_Vec(0.5, 0.5, 0.5)), 0);
}

TEST(TQ_TriangulatedSurface_inside, HollowCube) {
  TQ_TriangulatedSurface s;
  MakeCube(s, 4, TQ_Vec(0, 0, 0), false);
  TQ_TriangulatedSurface inner;
  MakeCube(inner, 1, TQ_Vec(1.5, 1.5, 1.5), false);
  int base = s._vertices.count;
  for (int i = 0; i < inner._vertices.count; i++) s.AddVertex(inner._vertices[i]);
  for (int i = 0; i < inner._triangles.count; i++) {
    const TQ_Tri& t = inner._triangles[i];  // reversed: the cavity's normals point into it
    s.AddTriangle(base + t.vertex[2], base + t.vertex[1], base + t.vertex[0], 0);
  }
  quiet([&] { s.Link(); });
  EXPECT_NEAR(s.Volume(), 63, 1e-12);
  quiet([&] { s.ConstructOctree(); });
  struct Case {
    TQ_Vec p;
    int inside;
  } cases[] = {{{0.5, 0.5, 0.5}, 1}, {{1.4, 2, 2}, 1}, {{2, 2, 2}, 0}, {{2.4, 1.6, 2.2}, 0},
               {{3.9, 3.9, 3.9}, 1}, {{4.001, 2, 2}, 0}};
  for (const Case& c : cases) EXPECT_EQ(s.HasInside(c.p), c.inside) << c.p;
}

TEST(TQ_TriangulatedSurface_inside, TorusAgreesWithTheWindingNumber) {
  TQ_TriangulatedSurface s;
  MakeTorus(s, 1, 0.35, 48, 24);
  quiet([&] { s.ConstructOctree(); });
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-1.5, 1.5);
  int checked = 0, inside = 0;
  for (int n = 0; n < 3000; n++) {
    TQ_Vec p(u(gen), u(gen), u(gen) * 0.4);
    if (bruteDistance(s, p) < 1e-6) continue;  // on the surface: no rule
    int want = windingNumber(s, p) > 0.5 ? 1 : 0;
    ASSERT_EQ(s.HasInside(p), want) << p;
    checked++;
    inside += want;
  }
  EXPECT_GT(checked, 2900);
  EXPECT_GT(inside, 200);  // the oracle sees both regions
}

TEST(TQ_TriangulatedSurface_inside, PointsOnTheSurfaceAreDeterministic) {
  TQ_TriangulatedSurface s;
  MakeCube(s);
  quiet([&] { s.ConstructOctree(); });
  // On a face, on an edge, at a corner, on a face diagonal: no rule, but the
  // same answer every time and nothing fails.
  TQ_Vec pts[] = {{0, 0.3, 0.3}, {1, 1, 0.5}, {0, 0, 0}, {1, 1, 1}, {0.5, 0, 0.5}, {0, 0.5, 0.5}};
  for (const TQ_Vec& p : pts) {
    int a = s.HasInside(p);
    EXPECT_TRUE(a == 0 || a == 1);
    EXPECT_EQ(s.HasInside(p), a) << p;
  }
}

TEST(TQ_TriangulatedSurface_inside, SideVoteAtAConvexEdge) {
  TQ_TriangulatedSurface s;
  MakeCube(s);
  // Triangles at the cube edge x = 1, z = 1: (1, 3, 7) on x = 1 and (4, 5, 7)
  // on z = 1 (indices 2 and 11 of the fixture).
  TQ_List<int> tris(2);
  tris.Append(2);
  tris.Append(11);
  // Outside the edge: above the x face only, nearest feature the edge.
  EXPECT_EQ(s.HasAbove(TQ_Vec(1.2, 0.5, 1.05), tris), 1);
  EXPECT_EQ(s.HasAbove(TQ_Vec(1.05, 0.5, 1.2), tris), 1);
  EXPECT_EQ(s.HasAbove(TQ_Vec(0.95, 0.5, 0.97), tris), 0);
  TQ_List<int> none(1);
  EXPECT_EQ(s.HasAbove(TQ_Vec(5, 5, 5), none), 0);
}

TEST(TQ_TriangulatedSurface_inside, SideVoteAtASharpEdge) {
  // A wedge of 40 degrees opening towards -x, its edge on the y axis: the
  // upper face U runs along the edge from (0, 0, 0) to (0, 1, 0), the lower
  // face L the other way. Beside a sharp edge, points whose nearest feature
  // is the edge can lie above one face's plane and below the other's; the
  // edge's two votes decide, and one above is enough.
  TQ_TriangulatedSurface s;
  const double h = std::tan(20 * 3.14159265358979323846 / 180);
  const int e0 = s.AddVertex(TQ_Vec(0, 0, 0)), e1 = s.AddVertex(TQ_Vec(0, 1, 0));
  const int a = s.AddVertex(TQ_Vec(-1, 0.5, h)), b = s.AddVertex(TQ_Vec(-1, 0.5, -h));
  s.AddTriangle(e0, e1, a, 0);
  s.AddTriangle(e1, e0, b, 0);
  s.Link();
  for (int order = 0; order < 2; order++) {
    TQ_List<int> tris(2);
    tris.Append(order);
    tris.Append(1 - order);
    // 60 degrees from +x: inside the edge's normal cone (70 degrees either
    // side), above one plane only.
    EXPECT_EQ(s.HasAbove(TQ_Vec(0.5, 0.5, 0.866), tris), 1) << order;
    EXPECT_EQ(s.HasAbove(TQ_Vec(0.5, 0.5, -0.866), tris), 1) << order;
    EXPECT_EQ(s.HasAbove(TQ_Vec(1, 0.5, 0), tris), 1) << order;
    EXPECT_EQ(s.HasAbove(TQ_Vec(-0.3, 0.5, 0), tris), 0) << order;  // in the wedge
  }
}

TEST(TQ_TriangulatedSurface_inside, ClosestAndProjectionOnASphere) {
  const double r = 2;
  const TQ_Vec c(0.3, -0.2, 0.1);
  TQ_TriangulatedSurface s;
  MakeSphere(s, r, c, 24, 48);
  quiet([&] { s.ConstructOctree(); });
  // Sagitta of the largest triangle: the surface lies within it of the sphere.
  const double tessellation = r * (1 - std::cos(3.14159265358979323846 / 24));
  std::mt19937 gen(9);
  std::normal_distribution<double> g(0, 1);
  std::uniform_real_distribution<double> rad(0.1, 6);
  for (int n = 0; n < 400; n++) {
    TQ_Vec d(g(gen), g(gen), g(gen));
    d /= d.Length();
    TQ_Vec p = c + d * rad(gen);
    const double want = bruteDistance(s, p);
    const TQ_Tri* t = s.Closest(p);
    ASSERT_NE(t, nullptr);
    int vh, eh;
    EXPECT_NEAR((t->Projection(s._vertices, p, vh, eh) - p).Length(), want, 1e-12) << p;
    TQ_Vec normal;
    TQ_Vec q = s.Projection(p, &normal);
    EXPECT_NEAR((q - p).Length(), want, 1e-12) << p;
    EXPECT_NEAR((q - (c + d * r)).Length(), 0, 2 * tessellation + 0.2) << p;
    EXPECT_NEAR(((q - c).Length()), r, tessellation + 1e-12);
    EXPECT_GT(normal.Dot(q - c), 0);  // the outward normal of the triangle holding q
  }
  // A point on the surface projects onto itself.
  TQ_Vec on = s._triangles[100].Center(s._vertices);
  TQ_Vec n;
  TQ_Vec q = s.Projection(on, &n);
  EXPECT_NEAR((q - on).Length(), 0, 1e-12);
  TQ_Vec tn = s._triangles[100].Normal(s._vertices);
  EXPECT_NEAR((n - tn).Length(), 0, 1e-12 * tn.Length() + 1e-15);
  // Far outside the octree's cube.
  EXPECT_NE(s.Closest(TQ_Vec(1e4, 3, -2)), nullptr);
  TQ_Vec far = s.Projection(TQ_Vec(1e4, 3, -2), nullptr);
  EXPECT_NEAR(far.x, c.x + r, 0.01);
}

TEST(TQ_TriangulatedSurface_inside, ZeroStartRadiusAndEmptySurfacesEnd) {
  TQ_TriangulatedSurface s;
  MakeCube(s);
  quiet([&] { s.ConstructOctree(); });
  // On the octree cube's upper face: not in the (half-open) cube, at distance 0.
  TQ_Vec p(s._octree->_max[0], 0.5, 0.5);
  TQ_Vec q = s.Projection(p, nullptr);
  EXPECT_NEAR(q.x, 1, 1e-12);
  EXPECT_NEAR(q.y, 0.5, 1e-12);
  EXPECT_NE(s.Closest(p), nullptr);

  TQ_TriangulatedSurface e;
  EXPECT_EQ(e.HasInside(TQ_Vec(0, 0, 0)), 0);
  EXPECT_EQ(e._octree, nullptr);
  EXPECT_EQ(e.Closest(TQ_Vec(0, 0, 0)), nullptr);
  EXPECT_EQ(e.Projection(TQ_Vec(1, 2, 3), nullptr), TQ_Vec(0, 0, 0));
  // Without an octree the nearest queries find nothing rather than building one.
  TQ_TriangulatedSurface noTree;
  MakeCube(noTree);
  EXPECT_EQ(noTree.Closest(TQ_Vec(0.5, 0.5, 2)), nullptr);

  // A surface whose triangles all collapse to one point still builds.
  TQ_TriangulatedSurface point;
  point.AddVertex(TQ_Vec(3, 3, 3));
  point.AddTriangle(0, 0, 0, 0);
  quiet([&] { point.ConstructOctree(); });
  const int at = point.HasInside(TQ_Vec(3, 3, 3));
  EXPECT_TRUE(at == 0 || at == 1);
  EXPECT_EQ(point.HasInside(TQ_Vec(9, 3, 3)), 0);
  TQ_Vec pq = point.Projection(TQ_Vec(4, 3, 3), nullptr);
  EXPECT_NEAR(pq.x, 3, 1e-12);
}

// A cube whose faces are each given 20 times over: every leaf over a face
// holds more than the object limit down to the depth limit, which without a
// bound is some 4^15 leaves. The tree stays small and the queries still
// answer as for the plain cube.
TEST(TQ_TriangulatedSurface_inside, OverlappingTrianglesBuildABoundedOctree) {
  TQ_TriangulatedSurface cube;
  MakeCube(cube);
  TQ_TriangulatedSurface s;
  for (int i = 0; i < cube._vertices.count; i++) s.AddVertex(cube._vertices[i]);
  for (int copy = 0; copy < 20; copy++)
    for (int i = 0; i < cube._triangles.count; i++) {
      const TQ_Tri& t = cube._triangles[i];
      s.AddTriangle(t.vertex[0], t.vertex[1], t.vertex[2], 0);
    }
  std::string out = tq_test::CaptureStdout([&] { s.ConstructOctree(); });
  EXPECT_NE(out.find("octree refinement stopped at its split budget"), std::string::npos) << out;
  EXPECT_LE(s._octree->NumberOfNodes(), 8 * (2 * s._triangles.count + 100) + 1);
  TQ_Vec q = s.Projection(TQ_Vec(0.5, 0.5, 3), nullptr);
  EXPECT_NEAR(q.z, 1, 1e-6);
  EXPECT_NE(s.Closest(TQ_Vec(0.5, 0.5, -2)), nullptr);

  // Surfaces without overlaps stay below the budget.
  for (int n : {4, 20, 80}) {
    TQ_TriangulatedSurface sphere;
    MakeSphere(sphere, 1.0, TQ_Vec(0, 0, 0), n, 2 * n);
    out = tq_test::CaptureStdout([&] { sphere.ConstructOctree(); });
    EXPECT_EQ(out.find("split budget"), std::string::npos) << n;
  }
  TQ_TriangulatedSurface torus;
  MakeTorus(torus, 2.0, 0.5, 60, 30);
  out = tq_test::CaptureStdout([&] { torus.ConstructOctree(); });
  EXPECT_EQ(out.find("split budget"), std::string::npos);
}

TEST(TQ_TriangulatedSurface_inside, ClearDropsTheOctree) {
  TQ_TriangulatedSurface s;
  MakeCube(s);
  EXPECT_EQ(s.HasInside(TQ_Vec(0.5, 0.5, 0.5)), 1);  // builds on demand
  ASSERT_NE(s._octree, nullptr);
  s.Clear();
  EXPECT_EQ(s._octree, nullptr);
  EXPECT_EQ(s._triangles.count, 0);
}
