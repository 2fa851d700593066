// The terrain mesh's derived field children, made through the makers the
// scene library installs: one child per id, values as the mesh computes
// them, and removal.
#include <gtest/gtest.h>

#include <cmath>

#include "SW_ScalarField.h"
#include "SW_VectorField.h"
#include "field_test_support.h"
#include "mesh_test_support.h"

using field_test::S;

// Walks both derived fields through create, replace, read and remove on one mesh. Each child is
// found again by its id through Component, and the dynamic_cast also checks that the installed
// maker built the right field class.
TEST(SW_MeshFieldChildren, CurvatureAndNormalsChildren) {
  mesh_test::Messages quiet;
  sw_InstallMeshFieldTypes();
  auto m = field_test::FlatGrid(1, 3, 2);
  // Heights of x squared, so a vertex at x = 2 gets z = 4; the slope changes along x, which gives
  // the curvature check below something above zero.
  for (int i = 0; i < m->NumVertices(); i++) m->_x[i].z = m->_x[i].x * m->_x[i].x;  // a bent sheet
  // The heights were written straight into _x, so the normals are computed only after them.
  m->ComputeVertexNormals();

  EXPECT_EQ(m->Set("CreateCurvatureField", "ignored"), 1);
  EXPECT_EQ(m->Set("CreateCurvatureField", ""), 1);
  ASSERT_EQ(m->_components.count, 1);  // replaced, not added
  auto* c = dynamic_cast<SW_ScalarField*>(m->Component("curvature"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->_parent, m.get());
  EXPECT_EQ(c->perVertex, 0);
  EXPECT_EQ(c->mesh, m.get());
  EXPECT_EQ(S(c->Get("Label")), "grid curvature [1/m]");
  TQ_List<float> want;
  // The child must hold exactly what the mesh computes, one value per cell, hence the comparison
  // without tolerance.
  m->CurvatureValues(want);
  ASSERT_EQ(c->values.count, m->NumCells());
  for (int i = 0; i < want.count; i++) EXPECT_EQ(c->values[i], want[i]);
  EXPECT_GT(std::stod(S(c->Get("Max"))), 0);

  EXPECT_EQ(m->Set("CreateNormalsField", ""), 1);
  auto* n = dynamic_cast<SW_VectorField*>(m->Component("normals"));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->perVertex, 1);
  EXPECT_EQ(S(n->Get("Label")), "grid normals");
  ASSERT_EQ(n->values.count, m->NumVertices());
  for (int i = 0; i < n->values.count; i++) EXPECT_NEAR(n->values[i].Length(), 1, 1e-12) << i;

  EXPECT_EQ(m->Set("RemoveCurvatureField", ""), 1);
  EXPECT_EQ(m->Component("curvature"), nullptr);
  EXPECT_EQ(m->Set("RemoveCurvatureField", ""), 1);  // none there: nothing happens
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(m->Set("RemoveNormalsField", ""), 1);
  EXPECT_EQ(m->_components.count, 0);
}

TEST(SW_MeshFieldChildren, FlatMeshHasNoCurvature) {
  mesh_test::Messages quiet;
  sw_InstallMeshFieldTypes();
  auto m = field_test::FlatGrid(1, 2, 2);
  m->Set("CreateCurvatureField", "");
  auto* c = dynamic_cast<SW_ScalarField*>(m->Component("curvature"));
  ASSERT_NE(c, nullptr);
  for (int i = 0; i < c->values.count; i++) EXPECT_EQ(c->values[i], 0);
}

// The maker table is emptied only after a normals child exists, so the failing command has
// something it could wrongly remove.
TEST(SW_MeshFieldChildren, WithoutFieldClassesTheCommandFailsAndKeepsTheChild) {
  mesh_test::Messages messages;
  auto m = field_test::FlatGrid(1, 2, 2);
  sw_InstallMeshFieldTypes();
  m->Set("CreateNormalsField", "");
  const TQ_Object* before = m->Component("normals");
  ASSERT_NE(before, nullptr);
  // The table is static and shared by all meshes, so it is put back right after the one command
  // that needs it empty.
  const auto saved = SW_Mesh::_derivedFieldTypes;
  SW_Mesh::_derivedFieldTypes = {};
  m->Set("CreateNormalsField", "");
  SW_Mesh::_derivedFieldTypes = saved;
  EXPECT_NE(S(TQ_Object::_execStatus).find("no normals field"), std::string::npos);
  EXPECT_EQ(m->Component("normals"), before);  // the child there stays
}
