// Smoothing of the terrain mesh's vertices and vertex normals, and normals
// taken over from another mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mesh_test_support.h"

using mesh_test::BuildJittered;
using mesh_test::Grid;
using mesh_test::Messages;
using mesh_test::NewMesh;

namespace {

double tilted(double x, double y) { return 0.4 * x - 0.2 * y + 7; }

}  // namespace

TEST(SW_Mesh_smooth, PlaneStaysThePlaneAndAGridKeepsItsPlan) {
  // Means of points of a plane lie on it: z follows x and y exactly. On a
  // Cartesian grid every vertex is the centre of its cell centres (inner)
  // or of its border faces' midpoints (border): the grid keeps its plan.
  auto m = Grid('c', 1.0, 0, 0, 6, 5);
  for (int i = 0; i < m->NumVertices(); i++) {
    TQ_Vec& p = m->_x.data[i];
    p.z = tilted(p.x, p.y);
  }
  auto before = m->_x;
  m->ContourLinesMinorStep = 1;
  Messages msgs;
  m->Smooth(1);
  EXPECT_EQ(msgs.count("smoothing mesh m 1 times..."), 1);
  EXPECT_EQ(msgs.count("smoothing mesh done"), 1);
  EXPECT_TRUE(m->_contourLines) << "contour lines follow the new heights";
  m->Smooth(4);
  for (int i = 0; i < m->NumVertices(); i++) {
    const TQ_Vec& p = m->_x.data[i];
    const TQ_Vec& q = before.data[i];
    EXPECT_NEAR(p.z, tilted(p.x, p.y), 1e-12);
    EXPECT_NEAR(p.x, q.x, 1e-12) << i;
    EXPECT_NEAR(p.y, q.y, 1e-12) << i;
  }
}

namespace {

// Probe points a little inside every border face (a thousandth of the
// face's length off its midpoint, to its cell's side).
std::vector<TQ_Vec2> justInside(const SW_Mesh& m) {
  std::vector<TQ_Vec2> probes;
  for (int c = 0; c < m._lcv.count; c++) {
    const IA4& cell = m._lcv.data[c];
    const int k = cell[3] < 0 ? 3 : 4;
    for (int f = 0; f < k; f++) {
      if (m._lcc.data[c][f] >= 0) continue;
      const TQ_Vec& a = m._x.data[cell[f]];
      const TQ_Vec& b = m._x.data[cell[(f + 1) % k]];
      // Cells run counter-clockwise: inside is left of a->b.
      probes.emplace_back(0.5 * (a.x + b.x) - 1e-3 * (b.y - a.y),
                          0.5 * (a.y + b.y) + 1e-3 * (b.x - a.x));
    }
  }
  return probes;
}

double heightAt(SW_Mesh& m, const TQ_Vec2& p) {
  m.XActive = p;
  return std::stod(m.Get("HActive").c_str());
}

}  // namespace

// Smoothing pulls a border vertex towards the inner ones; pulled off the
// outline it leaves ground that no cell covers, and a probe there reads no
// terrain. Border vertices stay or slide along a straight border, so the
// ground just inside every border face is still terrain and the projected
// area is what it was.
TEST(SW_Mesh_smooth, TheOutlineAndTheGroundInsideItStay) {
  const auto hill = [](double x, double y) { return 500 + 0.3 * x + 0.01 * x * y; };
  struct Case {
    const char* what;
    std::function<std::unique_ptr<SW_Mesh>()> make;
  } cases[] = {
      {"Cartesian grid",
       [&] {
         auto m = Grid('c', 10.0, 0, 0, 100, 100);
         for (int i = 0; i < m->NumVertices(); i++) m->_x[i].z = hill(m->_x[i].x, m->_x[i].y);
         return m;
       }},
      {"jittered quads",
       [&] {
         auto m = NewMesh();
         BuildJittered(*m, 8, 6, 10.0, 0.3, true, 5, hill);
         return m;
       }},
      {"triangulated points with straight sides",
       [&] {
         auto m = NewMesh();
         mesh_test::Rng rng(11);
         for (int i = 0; i <= 10; i++)
           for (const TQ_Vec2& p : {TQ_Vec2(i * 10, 0), TQ_Vec2(i * 10, 100), TQ_Vec2(0, i * 10),
                                    TQ_Vec2(100, i * 10)})
             m->AddVertex(TQ_Vec(p.x, p.y, hill(p.x, p.y)));
         for (int i = 0; i < 300; i++) {
           const double x = 1 + 98 * rng.uniform(), y = 1 + 98 * rng.uniform();
           m->AddVertex(TQ_Vec(x, y, hill(x, y)));
         }
         m->TriangulatePoints();
         return m;
       }},
      {"triangulated cloud",
       [&] {
         auto m = NewMesh();
         mesh_test::Rng rng(12);
         for (int i = 0; i < 400; i++) {
           const double x = 100 * rng.uniform(), y = 100 * rng.uniform();
           m->AddVertex(TQ_Vec(x, y, hill(x, y)));
         }
         m->TriangulatePoints();
         return m;
       }},
  };
  Messages quiet;
  for (const Case& c : cases) {
    auto m = c.make();
    ASSERT_GT(m->NumCells(), 0) << c.what;
    m->ComputeConnectivity();
    m->ComputeVertexNormals();
    const double area = m->_normal.z;
    const std::vector<TQ_Vec2> probes = justInside(*m);
    ASSERT_GT(probes.size(), 10u) << c.what;
    for (const TQ_Vec2& p : probes) ASSERT_GT(heightAt(*m, p), 400) << c.what;
    m->Smooth(10);
    EXPECT_NEAR(m->_normal.z, area, 1e-9 * area) << c.what;
    int lost = 0;
    for (const TQ_Vec2& p : probes) lost += !(heightAt(*m, p) > 400);
    EXPECT_EQ(lost, 0) << c.what << ": probes just inside the border that read no terrain";
  }
}

TEST(SW_Mesh_smooth, ZeroPassesRecomputeWithoutMovingAndFlatStaysFlat) {
  auto m = NewMesh();
  BuildJittered(*m, 6, 5, 1.0, 0.3, false, 4, [](double, double) { return 150.0; });
  const auto before = m->_x;
  m->_vertexNormals.count = 0;
  m->Smooth(0);
  for (int i = 0; i < m->NumVertices(); i++) EXPECT_EQ(m->_x.data[i].x, before.data[i].x);
  EXPECT_EQ(m->_vertexNormals.count, m->NumVertices());
  m->SmootherIterations = 5;
  m->Set("Smooth", "ignored");
  for (int i = 0; i < m->NumVertices(); i++) EXPECT_EQ(m->_x.data[i].z, 150.0);
}

TEST(SW_Mesh_smooth, SmoothingSpreadsASpikeWithoutUndershoot) {
  // A single spike: smoothing spreads it, the peak drops and nothing goes
  // below the ground.
  auto m = Grid('c', 1.0, 0, 0, 8, 8);
  const int centre = 4 + 4 * (m->_ny + 1);
  m->_x.data[centre].z = 10;
  m->Smooth(2);
  double peak = 0, low = 0;
  for (int i = 0; i < m->NumVertices(); i++) {
    peak = std::fmax(peak, m->_x.data[i].z);
    low = std::fmin(low, m->_x.data[i].z);
  }
  EXPECT_LT(peak, 10);
  EXPECT_GT(m->_x.data[centre].z, 0);
  EXPECT_GE(low, 0);
}

TEST(SW_Mesh_smooth, VertexNormalsSmoothAndRefuseAMeshWithoutCells) {
  auto m = NewMesh();
  BuildJittered(*m, 8, 8, 1.0, 0.3, false, 9, [](double x, double y) { return x * y * 0.1; });
  m->_vertexNormals.count = 0;  // missing normals are computed, not read past
  m->SmoothVertexNormals(2);
  ASSERT_EQ(m->_vertexNormals.count, m->NumVertices());
  for (int i = 0; i < m->NumVertices(); i++) EXPECT_GT(m->_vertexNormals.data[i].z, 0);

  auto points = NewMesh();
  points->SetVertexMesh(4);
  Messages msgs;
  TQ_Object::_execStatus = "";
  points->Set("SmoothVertexNormals", "");
  EXPECT_NE(TQ_Object::_execStatus, "");
  EXPECT_EQ(points->_vertexNormals.count, 0);

  // A vertex in no cell keeps its vector.
  TQ_List<TQ_Vec> v;
  v.Append(TQ_Vec(1, 2, 3));
  auto lone = NewMesh();
  lone->AddVertex(TQ_Vec());
  EXPECT_EQ(lone->SmoothVectorsAtVertices(v, 3), 0);
  EXPECT_EQ(v.data[0].y, 2);
  TQ_List<TQ_Vec> wrong;
  EXPECT_EQ(lone->SmoothVectorsAtVertices(wrong, 1), 1);
}

TEST(SW_Mesh_smooth, InterpolatedNormalsTakeTheSourcesDirectionAndKeepTheirOwnZ) {
  mesh_test::UseAttributeDirs();
  TQ_Object root("root", nullptr);
  auto* source = new SW_Mesh("source", &root);
  root.AddComponent(source);
  BuildJittered(*source, 10, 10, 1.0, 0.3, false, 2, tilted);
  auto* target = new SW_Mesh("target", &root);
  root.AddComponent(target);
  BuildJittered(
      *target, 5, 5, 1.5, 0.0, false, 3, [](double, double) { return 0.0; }, 2.0,
      2.0);  // flat, inside the source
  target->ComputeVertexNormals();
  const auto own = target->_vertexNormals;
  target->Set("BaseMesh", "../source");
  TQ_Object::_execStatus = "";
  target->Set("InterpolateNormalsFrom", "");
  EXPECT_EQ(TQ_Object::_execStatus, "");
  // The plane's normal direction (-0.4, 0.2, 1), scaled to the own z.
  for (int i = 0; i < target->NumVertices(); i++) {
    const TQ_Vec& n = target->_vertexNormals.data[i];
    const double z = own.data[i].z;
    EXPECT_NEAR(n.z, z, 1e-12);
    EXPECT_NEAR(n.x, -0.4 * z, 1e-9);
    EXPECT_NEAR(n.y, 0.2 * z, 1e-9);
  }

  // A BaseMesh that names this mesh or nothing changes nothing.
  for (const char* path : {"", "../target", "../nothing"}) {
    target->ComputeVertexNormals();
    target->Set("BaseMesh", path);
    Messages msgs;
    TQ_Object::_execStatus = "";
    target->Set("InterpolateNormalsFrom", "");
    EXPECT_NE(TQ_Object::_execStatus, "") << path;
    for (int i = 0; i < target->NumVertices(); i++)
      EXPECT_EQ(target->_vertexNormals.data[i].x, own.data[i].x) << path;
  }
}
