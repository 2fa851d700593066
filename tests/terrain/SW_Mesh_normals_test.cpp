// Cell area vectors and area-weighted vertex normals.
#include <gtest/gtest.h>

#include <cmath>

#include "mesh_test_support.h"

using mesh_test::Messages;

TEST(SW_Mesh, NormalsOfATriangleAndAFlatGrid) {
  Messages quiet;
  auto m = mesh_test::NewMesh();
  for (const TQ_Vec& v : {TQ_Vec(0, 0, 0), TQ_Vec(1, 0, 0), TQ_Vec(0, 1, 0)}) m->AddVertex(v);
  m->_lcv.Append({{0, 1, 2, -1}});
  m->ComputeVertexNormals();
  EXPECT_EQ(m->_normal, TQ_Vec(0, 0, 0.5));
  for (int i = 0; i < 3; i++) EXPECT_NEAR(m->_vertexNormals[i].z, 1.0 / 6, 1e-15);

  m->Dx = 1;
  m->Xor = TQ_Vec2(2, 2);
  m->SetToCartesianGrid("");
  EXPECT_EQ(m->_normal, TQ_Vec(0, 0, 4));
  EXPECT_EQ(m->_vertexNormals[4], TQ_Vec(0, 0, 1));     // centre
  EXPECT_EQ(m->_vertexNormals[0], TQ_Vec(0, 0, 0.25));  // corner
}

TEST(SW_Mesh, VertexNormalsSumToTheMeshAreaVector) {
  Messages quiet;
  auto bumpy = [](double x, double y) { return std::sin(x) * 3 + std::cos(0.7 * y) * x; };
  for (int quads = 0; quads < 2; quads++) {
    auto m = mesh_test::NewMesh();
    mesh_test::BuildJittered(*m, 11, 8, 1.5, 0.3, quads, 17 + quads, bumpy);
    TQ_Vec sum;
    for (int v = 0; v < m->NumVertices(); v++) sum += m->_vertexNormals[v];
    const TQ_Vec area = m->_normal;
    EXPECT_NEAR(sum.x, area.x, 1e-9);
    EXPECT_NEAR(sum.y, area.y, 1e-9);
    EXPECT_NEAR(sum.z, area.z, 1e-9);
    EXPECT_EQ(m->Normal(), area);
    // The projected area of the jittered rectangle is its plain area.
    EXPECT_NEAR(area.z, 11 * 8 * 1.5 * 1.5, 1e-9);
    // Every vertex normal points up: the surface is a height field.
    for (int v = 0; v < m->NumVertices(); v++) EXPECT_GT(m->_vertexNormals[v].z, 0);
  }
}
