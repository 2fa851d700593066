// The mesh containers' imports: the simulation mesh rule, failed imports,
// and the tile list's checks and loading.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "SW_Mesh.h"
#include "SW_Meshes.h"
#include "SW_Workspace.h"
#include "TQ_Message.h"
#include "TQ_TerminalController.h"
#include "app_test_rasters.h"
#include "tq_framework_test_support.h"
#include "tq_test_support.h"

using tq_fw_test::S;
using tq_test::WriteFile;

namespace {

// Heights 100, 101, ... in the order the file lists them (north row first).
std::string grid(int n, double x0, double y0, double ds) {
  // Row r counts from the south, so the north row r = n - 1 starts at 100. With n = 4 the file
  // lists 100 to 103 first and 112 to 115 last.
  return PointRaster(n, x0, y0, ds, [n](int c, int r) { return 100 + (n - 1 - r) * n + c; });
}

using Quiet = tq_fw_test::QuietMessages;

// The attribute directories are set before the container is made. It has no parent, so a test sees
// just the meshes it imports itself.
std::unique_ptr<SW_Meshes> container() {
  tq_fw_test::UseAttributeDirs(tq_test::TestDir());
  return std::make_unique<SW_Meshes>("DHMs", nullptr);
}

}  // namespace

// Pins the tolerance around the simulation cell size of 5 m from both sides: 0.0009 m off still
// earns the suffix "_simulation", while 0.001 m above or 0.01 m below keeps the plain file name.
TEST(SW_Meshes, ImportNamesTheSimulationMeshByCellSize) {
  Quiet quiet;
  struct Case {
    double ds;
    const char* id;
  } cases[] = {{5.0009, "t_simulation"}, {4.9991, "t_simulation"}, {5.001, "t"}, {4.99, "t"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ds);
    // A fresh container for each case; in a shared one a second "t" would be renamed to stay
    // unique and the id check would fail.
    auto meshes = container();
    // The dot in the directory name checks that the id comes from the file's own name:
    // "dir.d/t.asc" has to give "t", not something cut at the first dot.
    std::filesystem::create_directories("dir.d");
    WriteFile("dir.d/t.asc", grid(4, 0, 0, c.ds));
    EXPECT_EQ(meshes->Set("Import", "dir.d/t.asc"), 1);
    EXPECT_EQ(S(TQ_Object::_execStatus), "");
    ASSERT_EQ(meshes->_components.count, 1);
    EXPECT_EQ(S(meshes->_components[0]->_id), c.id);
    // 4 x 4 points span 3 x 3 cells.
    EXPECT_EQ(S(meshes->_components[0]->Get("NumCells")), "9");
  }
}

// First a reduced import that works, then imports of files that do not exist. Set gives no sign of
// the failure here; it is read from the shared status text, which has to name the file as typed
// and add a hint where the path looks like a Windows one.
TEST(SW_Meshes, ReducedImportAndFailedImport) {
  Quiet quiet;
  auto meshes = container();
  WriteFile("big.asc", grid(8, 0, 0, 2.5));
  // The reduction has to be set before the import that uses it. With 1, the 8 x 8 points at 2.5 m
  // become 4 x 4 at 5 m, hence 9 cells, and the new spacing decides the name.
  meshes->Set("NumPtRedRasterImport", "1");
  meshes->Set("ImportRasterReduced", "big.asc");
  ASSERT_EQ(meshes->_components.count, 1);
  EXPECT_EQ(S(meshes->_components[0]->_id), "big_simulation");  // 2.5 doubled is 5
  EXPECT_EQ(S(meshes->_components[0]->Get("NumCells")), "9");

  // The system's reason, and no id made for a mesh that never comes.
  const std::vector<std::pair<std::string, std::string>> missing = {
      {"missing.asc", "cannot open file 'missing.asc': No such file or directory"},
      {"missing.dxf", "cannot open file 'missing.dxf': No such file or directory"},
      {"G\xc3\xa4nde S\xc3\xbc" "d\\5m.asc",
       "cannot open file 'G\xc3\xa4nde S\xc3\xbc" "d\\5m.asc': No such file or directory ('\\' are no "
       "folders here)"},
      {"C:\\Projekte\\dhm.asc",
       "cannot open file 'C:\\Projekte\\dhm.asc': No such file or directory (a drive letter and '\\' "
       "are no folders here)"},
      {"D:/dhm.asc",
       "cannot open file 'D:/dhm.asc': No such file or directory (a drive letter is no drive here; "
       "'D:' is a folder of the working directory)"},
  };
  for (const auto& [file, status] : missing) {
    SCOPED_TRACE(file);
    const std::string out = tq_test::CaptureStdout([&] { meshes->Set("Import", file.c_str()); });
    EXPECT_EQ(S(TQ_Object::_execStatus), status);
    EXPECT_EQ(out.find("INFO"), std::string::npos) << out;
    // The one mesh counted is "big_simulation" from above.
    EXPECT_EQ(meshes->_components.count, 1);  // no empty mesh left behind
  }
}

// Walks one container through the life of a tile list: selecting, checking, a refused load,
// repairing the list, loading and clearing. The steps build on each other, so their order matters.
TEST(SW_Meshes, TileListChecksAndLoads) {
  Quiet quiet;
  auto meshes = container();
  // Before any tile is listed the bounds read as zero, unlike after "TilesClear" at the end of
  // this test.
  EXPECT_EQ(S(meshes->Get("TilesXmin")), "0 0");
  // Eleven points at 10 m span 100 m, so b starts on the last column of a. The tile half starts at
  // 105, half a cell off that grid, and fine starts in the right place but has 5 m spacing.
  WriteFile("a.asc", grid(11, 0, 0, 10));
  WriteFile("b.asc", grid(11, 100, 0, 10));
  WriteFile("half.asc", grid(11, 105, 0, 10));
  WriteFile("fine.asc", grid(11, 100, 0, 5));

  meshes->Set("TileSelect", "a.asc");
  meshes->Set("TileSelect", "b.asc");
  // Selecting a tile twice lists it once, as the next check shows.
  meshes->Set("TileSelect", "b.asc");
  EXPECT_EQ(S(meshes->Get("Tiles")), "a.asc%TQ_SEP%b.asc%TQ_SEP%");
  EXPECT_EQ(S(meshes->Get("TilesConsistent")), "1");
  // This value follows the consistency check: "w" while the list can be loaded, "r" once it
  // cannot.
  EXPECT_EQ(S(meshes->Get("TilesLoadVis")), "w");
  // Tile b reaches from x = 100 to 200, and both tiles from y = 0 to 100.
  EXPECT_EQ(S(meshes->Get("TilesXmax")), "200 100");

  // Setting the whole list runs the check again. A missing first file leaves the spacing at 0
  // although a.asc is readable, and the last case shows that the separator after the final entry
  // may be absent.
  struct Case {
    const char* list;
    const char* consistent;
    const char* ds;
  } cases[] = {
      {"a.asc%TQ_SEP%half.asc%TQ_SEP%", "0", "10"},
      {"a.asc%TQ_SEP%fine.asc%TQ_SEP%", "0", "5"},
      {"missing.asc%TQ_SEP%a.asc%TQ_SEP%", "0", "0"},
      {"a.asc%TQ_SEP%b.asc", "1", "10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    meshes->Set("Tiles", c.list);
    EXPECT_EQ(S(meshes->Get("TilesConsistent")), c.consistent);
    EXPECT_EQ(S(meshes->Get("TilesDs")), c.ds);
  }
  // An inconsistent list is refused: a message, a status, no mesh.
  meshes->Set("Tiles", "a.asc%TQ_SEP%half.asc%TQ_SEP%");
  EXPECT_EQ(S(meshes->Get("TilesLoadVis")), "r");
  meshes->Set("TilesLoad", "");
  EXPECT_NE(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(meshes->_components.count, 0);

  // The refused load kept the list, so it can be repaired in place: taking out half and adding b
  // gives the consistent pair again.
  meshes->Set("TileDeselect", "half.asc");
  meshes->Set("TileSelect", "b.asc");
  meshes->Set("TilesLoad", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_EQ(meshes->_components.count, 1);
  EXPECT_EQ(S(meshes->_components[0]->_id), "combined");
  // The shared column at x = 100 is merged: 21 x 11 = 231 vertices, not 2 x 121 = 242.
  EXPECT_EQ(S(meshes->_components[0]->Get("NumVertices")), "231");
  // A successful load empties the list, where the refused one above left it as it was.
  EXPECT_EQ(S(meshes->Get("Tiles")), "");

  meshes->Set("TilesClear", "");
  // Cleared bounds hold a huge minimum, so the first tile added afterwards would lie below it;
  // they do not return to the "0 0" of a new container.
  EXPECT_EQ(S(meshes->Get("TilesXmin")), "1e+30 1e+30");
  EXPECT_EQ(S(meshes->Get("TilesDs")), "0");
}

// A raster of the simulation cell size is renamed on import in either
// container, as every project and macro that names it expects; a path by
// the file's name then finds nothing, and each place that takes such a
// path says what the raster is called.
TEST(SW_Meshes, APathByTheFileNameOfARenamedRasterSaysItsName) {
  tq_fw_test::UseAttributeDirs(tq_test::TestDir());
  // Six points at exactly 5 m make both rasters take the simulation name on import.
  WriteFile("terrain.asc", grid(6, 0, 0, 5));
  WriteFile("ent.asc", grid(6, 0, 0, 5));
  TQ_TerminalController viewer("Viewer", nullptr);
  std::string out = tq_test::CaptureStdout([&] {
    viewer.AddComponent(new SW_Workspace("Project", nullptr));
    viewer.ExecCommand("set(\"Project/DHMs\", \"Import\", \"terrain.asc\")", 1);
    viewer.ExecCommand("set(\"Project/ReleaseDHMs\", \"Import\", \"ent.asc\")", 1);
    // The simulation and the release area are made here because they hold the attributes that take
    // a raster path below.
    viewer.ExecCommand("set(\"Project/Simulations\", \"CreateSimulation\", \"s\")", 1);
    viewer.ExecCommand("set(\"Project/ReleaseAreas\", \"Create\", \"a\")", 1);
  });
  ASSERT_NE(viewer.ObjectById("Project/ReleaseDHMs/ent_simulation"), nullptr) << out;
  EXPECT_NE(out.find("INFO: ent_simulation is the raster ent of the simulation cell size 5 m, "
                     "renamed (the name of a simulation mesh); paths name it "
                     "Viewer/Project/ReleaseDHMs/ent_simulation"),
            std::string::npos)
      << out;
  TQ_Object* sim = viewer.ObjectById("Project/Simulations/s");
  TQ_Object* area = viewer.ObjectById("Project/ReleaseAreas/a");
  ASSERT_NE(sim, nullptr);
  ASSERT_NE(area, nullptr);
  // The suggested name keeps the form of the path that was typed: one from the project stays so,
  // and a relative one keeps its "../../", which leads from the simulation up to the project. The
  // function name of the area is no path, so its hint gives the full one from "root".
  const struct {
    TQ_Object* obj;
    const char* id;
    const char* value;
    const char* renamed;
  } cases[] = {
      {sim, "EntrainmentDHM", "Project/ReleaseDHMs/ent", "'Project/ReleaseDHMs/ent_simulation'"},
      {sim, "ReleaseDHM", "../../ReleaseDHMs/ent", "'../../ReleaseDHMs/ent_simulation'"},
      {sim, "Mesh", "../../DHMs/terrain", "'../../DHMs/terrain_simulation'"},
      {area, "RelDepFuncName", "from_ReleaseDHM_ent",
       "'root/Project/ReleaseDHMs/ent_simulation'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The status text is static and shared by all objects; clearing it keeps the message of one
    // case from satisfying the next.
    TQ_Object::_execStatus = "";
    out = tq_test::CaptureStdout([&] { c.obj->Set(c.id, c.value); });
    const std::string status = S(TQ_Object::_execStatus);
    EXPECT_NE(status.find(std::string("is named after its file with \"_simulation\" added when "
                                      "imported: ") +
                          c.renamed + " names Viewer/Project/"),
              std::string::npos)
        << status;
  }
  // A path that names nothing of the kind gets no such word.
  TQ_Object::_execStatus = "";
  // No raster "snow" exists under either name, so the suffix must not be suggested.
  out = tq_test::CaptureStdout([&] { sim->Set("EntrainmentDHM", "Project/ReleaseDHMs/snow"); });
  EXPECT_NE(S(TQ_Object::_execStatus).find("names nothing"), std::string::npos);
  EXPECT_EQ(S(TQ_Object::_execStatus).find("_simulation"), std::string::npos);
  // Leaves no error text behind in the shared status for tests that run later in the same process.
  TQ_Object::_execStatus = "";
}

// Sizes are saved as attributes and replayed through Set on loading, so a size that disagrees with
// the stored cells must neither fail nor alter them. This is tried on a Cartesian grid, a
// honeycomb and an imported raster, then carried through a save and a load.
TEST(SW_Meshes, GridSizesStayWithTheCellsSoSavedGridsLoad) {
  Quiet quiet;
  tq_fw_test::UseAttributeDirs(tq_test::TestDir());
  WriteFile("r.asc", grid(4, 0, 0, 10));
  // Declared outside the block so that the counts outlive the first viewer, which is gone before
  // the second one loads the project from disk.
  std::map<std::string, std::string> cells;
  {
    TQ_TerminalController viewer("Viewer", nullptr);
    viewer.AddComponent(new SW_Workspace("Project", nullptr));
    auto* dhms = viewer.Component("Project")->Component("DHMs");
    dhms->Set("CreateMesh", "c");
    dhms->Set("CreateMesh", "h");
    auto* c = dhms->Component("c");
    auto* h = dhms->Component("h");
    // Spacing and position are set before the commands below generate the grids.
    for (TQ_Object* m : {c, h}) {
      m->Set("Dx", "10");
      m->Set("Xor", "100 100");
    }
    c->Set("SetToCartesianGrid", "");
    h->Set("SetToHoneyCombGrid", "");
    dhms->Set("Import", "r.asc");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    for (const char* id : {"c", "h", "r"}) {
      SCOPED_TRACE(id);
      TQ_Object* m = dhms->Component(id);
      ASSERT_NE(m, nullptr);
      // Read before anything is changed, as the reference for both the replay and the export.
      const std::string nx = S(m->Get("Nx")), ny = S(m->Get("Ny"));
      // The sizes the grid has are accepted, as a load replays them.
      m->Set("Nx", nx.c_str());
      EXPECT_EQ(S(TQ_Object::_execStatus), "");
      // A raster export does not change them (a honeycomb's rows are no raster's).
      m->Set("Export", (std::string(id) + "_out.asc").c_str());
      EXPECT_EQ(S(TQ_Object::_execStatus), "");
      EXPECT_EQ(S(m->Get("Nx")), nx);
      EXPECT_EQ(S(m->Get("Ny")), ny);
      // A size that contradicts the cells is taken for the next generated
      // grid; the cells stay and are no regular grid any more.
      m->Set("Nx", "7");
      // For "r" the 4 x 4 points make 9 cells, which 7 x 1 cannot describe.
      m->Set("Ny", "1");
      EXPECT_EQ(S(TQ_Object::_execStatus), "");
      EXPECT_EQ(S(m->Get("Nx")), "7");
      // The sum is 0 just when neither flag is set, as neither is negative.
      EXPECT_EQ(static_cast<SW_Mesh*>(m)->_cartesian + static_cast<SW_Mesh*>(m)->_honeyComb, 0);
      // Recorded after the sizes were changed, so the load has to bring back these cells together
      // with an Nx of 7 that does not describe them.
      cells[id] = S(m->Get("NumCells"));
    }
    // A mesh without a grid takes any size (it is the input of "SetToPlane").
    dhms->Set("CreateMesh", "p");
    dhms->Component("p")->Set("Nx", "3");
    EXPECT_EQ(S(TQ_Object::_execStatus), "");
    viewer.Set("SaveProjectAs", "proj");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
  }
  TQ_TerminalController viewer("Viewer", nullptr);
  viewer.AddComponent(new SW_Workspace("Project", nullptr));
  viewer.Set("LoadProject", "proj");
  // An empty status here means that no replayed size was refused during the load.
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  auto* dhms = viewer.Component("Project")->Component("DHMs");
  for (const auto& [id, n] : cells) {
    ASSERT_NE(dhms->Component(id.c_str()), nullptr) << id;
    EXPECT_EQ(S(dhms->Component(id.c_str())->Get("NumCells")), n) << id;
    EXPECT_EQ(S(dhms->Component(id.c_str())->Get("Nx")), "7") << id;
  }
  EXPECT_EQ(S(dhms->Component("p")->Get("Nx")), "3");
}

// A corner header gives the edge of the first cell and a centre header its middle, so equal
// numbers mean positions half a cell apart. The check therefore has to compare nodes, not header
// values.
TEST(SW_Meshes, TileCheckComparesNodesOfCornerAndCentreRegisteredTiles) {
  Quiet quiet;
  auto meshes = container();
  auto header = [](const char* ll, double x0) {
    std::ostringstream s;
    // The second letter tells the two words apart: "corner" has an 'o', "center" an 'e'. With y =
    // 0 for a corner and 5 for a centre, the first node lies at y = 5 either way, and the tiles
    // can differ in x alone.
    s << "ncols 11\nnrows 11\nxll" << ll << " " << x0 << "\nyll" << ll << " " << (ll[1] == 'o' ? 0 : 5)
      << "\ncellsize 10\nNODATA_value -9999\n";
    // Eleven values to a row: the line ends after every index that leaves 10 when divided by 11.
    for (int i = 0; i < 121; i++) s << 100 + i << (i % 11 == 10 ? "\n" : " ");
    return s.str();
  };
  WriteFile("corner.asc", header("corner", 0));      // first node (5, 5)
  WriteFile("centre.asc", header("center", 105));    // first node (105, 5): aligned
  WriteFile("shifted.asc", header("center", 100));   // (100, 5): half a cell off
  WriteFile("below.asc", header("center", 104.9999999));  // aligned but for rounding
  struct Case {
    const char* list;
    const char* consistent;
  } cases[] = {
      {"corner.asc%TQ_SEP%centre.asc%TQ_SEP%", "1"},
      {"centre.asc%TQ_SEP%corner.asc%TQ_SEP%", "1"},
      {"corner.asc%TQ_SEP%below.asc%TQ_SEP%", "1"},
      {"corner.asc%TQ_SEP%shifted.asc%TQ_SEP%", "0"},
  };
  // Swapping the order of the pair must not change the verdict. Seen from the first node at 5,
  // centre lies 100 m or 10 whole cells away, shifted 95 m or 9.5 cells, and below misses by 1e-7
  // m, which has to pass as rounding.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    meshes->Set("Tiles", c.list);
    EXPECT_EQ(S(meshes->Get("TilesConsistent")), c.consistent);
  }
  meshes->Set("Tiles", "corner.asc%TQ_SEP%centre.asc%TQ_SEP%");
  meshes->Set("TilesLoad", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_EQ(meshes->_components.count, 1);
  // The tiles share the column at x = 105, so 21 x 11 vertices remain.
  EXPECT_EQ(S(meshes->_components[0]->Get("NumVertices")), "231");
}
