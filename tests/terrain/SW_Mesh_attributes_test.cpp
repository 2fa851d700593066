// The mesh's ids: defaults, stored values, read-only answers, and the class
// file contract (every set id handled and documented, saved values reload).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "TQ_Container.h"
#include "mesh_test_support.h"

using mesh_test::Messages;
using tq_fw_test::S;

// Answers are compared as text, so a change in number formatting fails here as much as a changed
// default.
TEST(SW_Mesh, NewMeshAnswersItsDefaults) {
  auto m = mesh_test::NewMesh();
  const std::map<std::string, std::string> expected = {
      {"Nx", "50"},         {"Ny", "20"},           {"Dx", "5"},
      {"Xll", "0 0"},       {"Xor", "1000 1000"},   {"NumVertices", "0"},
      {"NumCells", "0"},    {"Resolution", "0"},    {"ProjectedArea", "0"},
      {"RegularGrid", "0"}, {"DxVis", "w"},         {"Length", "1000"},
      {"Width", "200"},     {"Inclination", "20"},  {"ContourLinesLabelsFont", "TIMES_ROMAN_10"},
      {"HActive", "0"},     {"NActive", "0 0 1"},   {"DisplayContourLinesVis", "w"},
      {"ShadeInclVis", "-"}, {"NumNoDataValueInterpolationIterations", "1000"},
      {"Color", "0.98 0.92 0.84"},
  };
  for (const auto& [id, value] : expected) EXPECT_EQ(S(m->Get(id.c_str())), value) << id;
  EXPECT_EQ(m->Type(), "DHM");
}

// Each bad text must both set the status and leave the old value: one number, no number, a comma
// as separator, empty, and one number too many.
TEST(SW_Mesh, PairThatIsNoPairIsRefusedAndNothingChanges) {
  auto m = mesh_test::NewMesh();
  Messages messages;
  for (const char* id : {"Xll", "Xor", "XActive"}) {
    const TQ_String before = m->Get(id);
    for (const char* bad : {"7", "abc", "7,5", "", "1 2 3"}) {
      // The status is global, so a message left by the previous round would pass for this one's.
      TQ_Object::_execStatus = "";
      m->Set(id, bad);
      EXPECT_GT(TQ_Object::_execStatus.Length(), 0) << id << " " << bad;
      EXPECT_EQ(S(m->Get(id)), S(before)) << id << " " << bad;
    }
    TQ_Object::_execStatus = "";
    // A proper pair must still be taken, which shows that the refusals came from the text and not
    // from the id.
    m->Set(id, "7 5");
    EXPECT_EQ(S(m->Get(id)), "7 5") << id;
  }
}

TEST(SW_Mesh, ReadOnlyAnswersFollowTheMesh) {
  auto m = mesh_test::NewMesh();
  Messages quiet;
  m->Set("Dx", "2");
  m->Set("Xor", "8 6");
  // From the default corner 0 0 to 8 6 in steps of 2 there are 4 x 3 = 12 cells and 5 x 4 = 20
  // vertices, over 8 * 6 = 48 square units.
  m->Set("SetToCartesianGrid", "");
  EXPECT_EQ(S(m->Get("NumCells")), "12");
  EXPECT_EQ(S(m->Get("NumVertices")), "20");
  EXPECT_EQ(S(m->Get("RegularGrid")), "1");
  EXPECT_EQ(S(m->Get("DxVis")), "r");
  EXPECT_EQ(S(m->Get("ProjectedArea")), "48");
  EXPECT_EQ(S(m->Get("Resolution")), "2");
  // A tilted plane z = 0.5 x + 1 probed inside and outside.
  for (int i = 0; i < m->NumVertices(); i++) m->_x[i].z = 0.5 * m->_x[i].x + 1;
  // The heights were written straight into _x, so the normals have to be computed again before
  // NActive is asked.
  m->ComputeVertexNormals();
  m->Set("XActive", "3 3");
  // At x = 3 the plane stands at 0.5 * 3 + 1 = 2.5.
  EXPECT_EQ(S(m->Get("HActive")), "2.5");
  const std::string n = S(m->Get("NActive"));
  double nx = 0, ny = 1, nz = 0;
  ASSERT_EQ(std::sscanf(n.c_str(), "%lf %lf %lf", &nx, &ny, &nz), 3);
  // The plane's upward normal is (-0.5, 0, 1) divided by its length sqrt(1.25), about (-0.447, 0,
  // 0.894).
  EXPECT_NEAR(nx, -0.5 / std::sqrt(1.25), 1e-14);
  EXPECT_EQ(ny, 0);
  EXPECT_NEAR(nz, 1 / std::sqrt(1.25), 1e-14);
  // x = 30 lies beyond the grid's 0..8, and the answers must return to those of a new mesh instead
  // of keeping the last hit.
  m->Set("XActive", "30 3");
  EXPECT_EQ(S(m->Get("HActive")), "0");
  EXPECT_EQ(S(m->Get("NActive")), "0 0 1");
}

TEST(SW_Mesh, ProbeAnswersOnEveryEdgeOfAGrid) {
  Messages quiet;
  // The second origin repeats the probes at large coordinates, where doubles are spaced more
  // coarsely and an edge test is more easily missed by rounding.
  for (const char* origin : {"0 0", "2600000 1200000"}) {
    SCOPED_TRACE(origin);
    auto m = mesh_test::NewMesh();
    double x0 = 0, y0 = 0;
    std::sscanf(origin, "%lf %lf", &x0, &y0);
    m->Set("Dx", "2");
    m->Set("Xll", origin);
    m->Set("Xor", (std::to_string(x0 + 8) + " " + std::to_string(y0 + 6)).c_str());
    m->Set("SetToCartesianGrid", "");
    // z = 0.5 (x - x0) + 0.25 (y - y0) + 1: a plane, so every probe is exact.
    for (int i = 0; i < m->NumVertices(); i++)
      m->_x[i].z = 0.5 * (m->_x[i].x - x0) + 0.25 * (m->_x[i].y - y0) + 1;
    m->ComputeVertexNormals();
    // Offsets from the origin: the four corners, a node on the top edge, a point between two nodes
    // on the right edge, and the middle of a cell.
    const double probes[][2] = {{0, 0}, {8, 6}, {8, 0}, {0, 6}, {4, 6}, {8, 3}, {3, 3}};
    for (const auto& q : probes) {
      SCOPED_TRACE(std::to_string(q[0]) + " " + std::to_string(q[1]));
      m->XActive = TQ_Vec2(x0 + q[0], y0 + q[1]);
      // The far corner (8, 6), for example, must give 4 + 1.5 + 1 = 6.5.
      EXPECT_DOUBLE_EQ(std::stod(S(m->Get("HActive"))), 0.5 * q[0] + 0.25 * q[1] + 1);
      // "0 0 1" is the answer for a miss, and this sloping plane can never have it as its true
      // normal.
      EXPECT_NE(S(m->Get("NActive")), "0 0 1");
    }
    // Half a unit past the right edge is already outside, so edge tolerance must stay below that.
    m->XActive = TQ_Vec2(x0 + 8.5, y0 + 3);
    EXPECT_EQ(S(m->Get("HActive")), "0");
  }
}

TEST(SW_Mesh, VertexStoreOperations) {
  auto m = mesh_test::NewMesh();
  Messages quiet;
  // Starting from a honeycomb grid lets the checks below show that SetVertexMesh drops the cells
  // and resets _honeyComb.
  m->Set("SetToHoneyCombGrid", "");
  m->SetVertexMesh(3);
  EXPECT_EQ(m->NumVertices(), 3);
  EXPECT_EQ(m->NumCells(), 0);
  EXPECT_EQ(m->_honeyComb, 0);
  EXPECT_EQ(m->_x[2], TQ_Vec());
  auto v = mesh_test::NewMesh();
  v->AddVertex(TQ_Vec(1, 0, 0));
  // The store grows from 1 to 2 here, so the third vertex has to make it grow again.
  ASSERT_EQ(v->_x.capacity, 1);
  v->AddVertex(TQ_Vec(2, 0, 0));
  EXPECT_EQ(v->_x.capacity, 2);
  v->AddVertex(TQ_Vec(3, 0, 0));
  // Removal fills the gap with the last vertex: x values 1, 2, 3 become 3, 2. Indices are
  // therefore not stable across a removal.
  v->RemoveVertex(0);
  EXPECT_EQ(v->_x[0].x, 3);
  // Index 1 is now the last vertex, the case in which there is nothing to move into the gap.
  v->RemoveVertex(1);
  EXPECT_EQ(v->NumVertices(), 1);
  float lo[3], hi[3];
  // An empty mesh has no box and answers 0; lo and hi start uninitialised and are not read.
  EXPECT_EQ(mesh_test::NewMesh()->BoundingBox(lo, hi), 0);
}

namespace {

// Each value has to differ from the id's default (Nx 7 against 50), or a value lost in saving
// would reload as the default and go unnoticed. An id not listed here falls through to
// VisualBaseTestValue.
const std::map<std::string, std::string> kValues = {
    {"Nx", "7"},
    {"Ny", "3"},
    {"Dx", "2.5"},
    {"Xll", "2600000.5 1200000.25"},
    {"Xor", "2600100.5 1200040.25"},
    {"Length", "70"},
    {"Width", "30"},
    {"Inclination", "55"},
    {"BaseMesh", "../other"},
    {"NumNoDataValueInterpolationIterations", "0"},
    {"SmootherIterations", "4"},
    {"XActive", "2600010 1200010"},
    {"DisplayFaces", "0"},
    {"SmoothShading", "0"},
    {"DisplayConnectivity", "1"},
    {"DisplayNodeLabels", "1"},
    {"DrawGrid", "1"},
    {"GridSize", "250"},
    {"BreakLinesAngle", "12.5"},
    {"DrawCoarsened", "1"},
    {"ShadeIncl", "1"},
    {"InclMin", "28"},
    {"InclMax", "45"},
    {"DisplayContourLines", "0"},
    {"ContourLinesMinorStep", "10"},
    {"ContourLinesMajorStep", "50"},
    {"ContourLinesMinorWidth", "0.5"},
    {"ContourLinesMajorWidth", "3"},
    {"ContourLinesLabelled", "0"},
    {"ContourLinesLabelDistance", "300"},
    {"ContourLinesLabelsFont", "HELVETICA_12"},
};

// Both attribute file tests below walk this one row; the name must match what Type() answers.
const TQ_ComponentType kTypes[] = {TQ_ComponentType::Of<SW_Mesh>("DHM")};

// The visible-object levels take the values the vis tests use.
std::string valueFor(const std::string&, const std::string& id) {
  // Handled first because VisualBaseTestValue leaves "Position" out; the mesh takes the form with
  // three numbers.
  if (id == "Position") return tq_fw_test::kPosition3dTestValue;
  auto it = kValues.find(id);
  return it == kValues.end() ? tq_fw_test::VisualBaseTestValue(id) : it->second;
}

}  // namespace

// The directories are set before the check, which needs the class's attribute file to find the
// ids.
TEST(SW_MeshAttributeFile, EverySetIdIsHandledAndDocumented) {
  mesh_test::UseAttributeDirs();
  Messages quiet;
  tq_fw_test::ExpectSetIdsHandledAndDocumented(kTypes, valueFor);
}

// Values are checked on the saved object as well as the reloaded one, so a value that Set did not
// take fails too, not just one lost on the way.
TEST(SW_MeshAttributeFile, SavedAttributesReloadIdentically) {
  mesh_test::UseAttributeDirs();
  Messages quiet;
  tq_fw_test::ExpectSavedAttributesReloadIdentically(kTypes, valueFor);
}
