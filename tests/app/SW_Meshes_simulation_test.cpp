// The simulation mesh of the mesh containers: made on command or after an
// import or tile load, over its base, and refused without leaving a mesh.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "SW_Mesh.h"
#include "SW_Meshes.h"
#include "TQ_Message.h"
#include "app_test_rasters.h"
#include "tq_framework_test_support.h"
#include "tq_test_support.h"

using tq_fw_test::S;
using tq_test::WriteFile;

namespace {

// An n x n point raster of spacing ds, heights a plane.
std::string grid(int n, double x0, double y0, double ds) {
  // Heights are measured from the raster's own origin: 0.5 m up per metre east and 0.25 m per
  // metre north, whatever x0 and y0 are. The smoothing check further down uses the same formula.
  return PointRaster(n, x0, y0, ds,
                     [ds](int c, int r) { return 1000 + 0.5 * c * ds + 0.25 * r * ds; });
}

// The message hook is a plain function pointer, so its lambda can capture nothing; this static
// list is how it reaches the collected texts.
std::vector<std::string>& messages() {
  static std::vector<std::string> m;
  return m;
}

// Redirects messages for as long as the object lives and puts the previous hook back afterwards,
// also when a failed ASSERT leaves the test early.
struct Collect {
  Collect() : saved(tq_msg_func) {
    // The list outlives each test, so it is emptied before collecting starts.
    messages().clear();
    tq_msg_func = [](const char* m, const char*) { messages().push_back(m); };
  }
  ~Collect() { tq_msg_func = saved; }
  void (*saved)(const char*, const char*);
};

std::unique_ptr<SW_Meshes> container() {
  tq_fw_test::UseAttributeDirs(tq_test::TestDir());
  return std::make_unique<SW_Meshes>("DHMs", nullptr);
}

// The cast is unchecked and so is the index here; callers assert the number of components first.
SW_Mesh* mesh(SW_Meshes& m, int i) { return static_cast<SW_Mesh*>(m._components[i]); }

}  // namespace

// Six cells of 10 m make 60 m, which the default cell size of 5 m covers with 12 cells each way
// from the same lower left corner.
TEST(SW_Meshes, CreateSimulationMeshCoversTheBase) {
  Collect msgs;
  auto meshes = container();
  WriteFile("t.asc", grid(7, 2600000, 1200000, 10));  // 6 x 6 cells of 10 m
  meshes->Set("Import", "t.asc");
  ASSERT_EQ(meshes->_components.count, 1);
  // Clears what the import may have left, so the check below concerns the command alone.
  TQ_Object::_execStatus = "";
  EXPECT_EQ(meshes->Set("CreateSimulationMesh", "t"), 1);
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_EQ(meshes->_components.count, 2);
  SW_Mesh& sim = *mesh(*meshes, 1);
  EXPECT_EQ(S(sim._id), "t_simulation");
  // The base is stored as a path relative to the new mesh, naming its sibling.
  EXPECT_EQ(S(sim.Get("BaseMesh")), "../t");
  EXPECT_EQ(S(sim.Get("Dx")), "5");
  EXPECT_EQ(S(sim.Get("NumNoDataValueInterpolationIterations")), "50");
  EXPECT_EQ(S(sim.Get("RegularGrid")), "1");
  EXPECT_EQ(S(sim.Get("Active")), "0");
  EXPECT_EQ(sim._nx, 12);
  EXPECT_EQ(sim._ny, 12);
  EXPECT_EQ(sim.Xll, TQ_Vec2(2600000, 1200000));
  // Resolution 10 m over 5 m cells: two smoothing passes.
  EXPECT_EQ(S(sim.Get("SmootherIterations")), "2");
  int resolution = 0;
  // Each comparison adds 0 or 1, so the sum shows that the message came exactly once.
  for (const auto& m : messages()) resolution += m == "resolution of base mesh is 10";
  EXPECT_EQ(resolution, 1);
  // Smoothing a plane keeps the inner vertices on it.
  const TQ_Vec& p = sim._x[5 + 6 * 13];
  EXPECT_NEAR(p.z, 1000 + 0.5 * (p.x - 2600000) + 0.25 * (p.y - 1200000), 1e-6);
}

// Set returns 1 even for a name that does not exist, because the id was handled; the failure shows
// in the status text and in the unchanged number of meshes.
TEST(SW_Meshes, CreateSimulationMeshRefusalsLeaveNoMesh) {
  Collect msgs;
  auto meshes = container();
  EXPECT_EQ(meshes->Set("CreateSimulationMesh", "nothing"), 1);
  EXPECT_NE(S(TQ_Object::_execStatus).find("names no mesh here"), std::string::npos);
  EXPECT_EQ(meshes->_components.count, 0);

  WriteFile("t.asc", grid(4, 0, 0, 10));
  meshes->Set("Import", "t.asc");
  // A cell size of 0 allows no grid. The base exists this time, so the refusal comes from building
  // the mesh, and the base has to remain alone.
  meshes->Set("SimulationDefaultCellSize", "0");
  TQ_Object::_execStatus = "";
  meshes->Set("CreateSimulationMesh", "t");
  EXPECT_NE(S(TQ_Object::_execStatus).find("cannot build"), std::string::npos);
  EXPECT_EQ(meshes->_components.count, 1);
}

// A raster within the tolerance of 5 m already is the simulation mesh, so the switch adds nothing
// to it. At 5.001 m it is an ordinary base and gets a second mesh, as at 10 m, unless the switch
// is off.
TEST(SW_Meshes, AutoCreateSimulationMeshAfterImportAndTileLoad) {
  Collect msgs;
  struct Case {
    double ds;
    int autoCreate;
    std::vector<std::string> ids;
  } cases[] = {
      {5.0009, 1, {"t_simulation"}},
      {5.001, 1, {"t", "t_simulation"}},
      {10, 1, {"t", "t_simulation"}},
      {10, 0, {"t"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ds) + " " + std::to_string(c.autoCreate));
    auto meshes = container();
    // Has to be set before the import, which is when the switch takes effect.
    meshes->Set("AutoCreateSimulationMesh", std::to_string(c.autoCreate).c_str());
    WriteFile("t.asc", grid(5, 0, 0, c.ds));
    meshes->Set("Import", "t.asc");
    EXPECT_EQ(S(TQ_Object::_execStatus), "");
    ASSERT_EQ(meshes->_components.count, static_cast<int>(c.ids.size()));
    for (size_t i = 0; i < c.ids.size(); i++) EXPECT_EQ(S(meshes->_components[i]->_id), c.ids[i]);
    if (c.ids.size() == 2) {
      EXPECT_EQ(S(mesh(*meshes, 1)->Get("Active")), "0");
      EXPECT_EQ(S(mesh(*meshes, 1)->Get("BaseMesh")), "../t");
    }
  }
  // A raster of points without cells gets none.
  auto meshes = container();
  meshes->Set("AutoCreateSimulationMesh", "1");
  // A single point spans no cell to build over. The loop below accepts any number of imported
  // meshes and just rules out the suffix.
  WriteFile("one.asc", grid(1, 0, 0, 10));
  meshes->Set("Import", "one.asc");
  for (int i = 0; i < meshes->_components.count; i++)
    EXPECT_EQ(S(meshes->_components[i]->_id).find("simulation"), std::string::npos);

  auto tiles = container();
  tiles->Set("AutoCreateSimulationMesh", "1");
  WriteFile("a.asc", grid(11, 0, 0, 10));
  WriteFile("b.asc", grid(11, 100, 0, 10));
  tiles->Set("Tiles", "a.asc%TQ_SEP%b.asc%TQ_SEP%");
  tiles->Set("TilesLoad", "");
  ASSERT_EQ(tiles->_components.count, 2);
  EXPECT_EQ(S(tiles->_components[0]->_id), "combined");
  EXPECT_EQ(S(tiles->_components[1]->_id), "combined_simulation");
  // The joined tiles are 200 m wide, which takes 40 cells of 5 m.
  EXPECT_EQ(mesh(*tiles, 1)->_nx, 40);
}
