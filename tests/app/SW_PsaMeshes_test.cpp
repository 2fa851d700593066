// The powder-snow mesh container, built directly (nothing in the program
// makes one): its cell counts, degenerate inputs, outline polygons and their
// clones, the option lists, and its class file.
#include "SW_PsaMeshes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SW_Mesh.h"
#include "SW_MeshContourPolygon.h"
#include "SW_Polygon.h"
#include "tq_framework_test_support.h"
#include "tq_test_support.h"

using tq_fw_test::S;

namespace {

// Each test builds its own small project: root, with psa added to it as a component. The fixture
// never deletes psa itself, and the pointer is of use only while root lives.
struct Fixture {
  std::unique_ptr<TQ_Object> root;
  SW_PsaMeshes* psa;

  Fixture() {
    // Done before the first object is constructed; the last test, which has no fixture, makes the
    // same call itself.
    tq_fw_test::UseAttributeDirs(tq_test::TestDir());
    root = std::make_unique<TQ_Object>("Project", nullptr);
    psa = new SW_PsaMeshes("PsaMeshes", root.get());
    root->AddComponent(psa);
  }
  // A polygon of the container with the given plan corners.
  SW_Polygon* polygon(const char* id, std::vector<std::pair<double, double>> xy) {
    // The value of this command is the id of the new polygon, by which the next line finds it. The
    // cast there is unchecked, so the id must name a polygon.
    psa->Set("CreateContourPolygon", id);
    auto* p = static_cast<SW_Polygon*>(psa->Component(id));
    // Drops whatever points the new polygon may hold, so that the outline has exactly the given
    // corners.
    p->_polyline.points.count = 0;
    for (auto [x, y] : xy) p->_polyline.points.Append(TQ_Vec(x, y, 0));
    // The corners went straight into the point list, so the bounding box is brought up to date by
    // hand.
    p->UpdateBoundingBox();
    return p;
  }
  std::string get(const char* id) { return S(psa->Get(id)); }
};

TEST(SW_PsaMeshes, DefaultsAndVariable) {
  Fixture f;
  EXPECT_EQ(S(f.psa->Type()), "PsaMeshes");
  const struct {
    const char* id;
    const char* value;
  } cases[] = {{"BaseMesh", ""},        {"ContourPolygon", ""},   {"Dx", "20"},
               {"Dy", "10"},            {"Dz", "4"},              {"Height", "150"},
               {"SmoothingFactor", "1"}, {"ParallelVertLines", "0"}, {"GridExpansionLH", "1.1"},
               {"GridExpansionSN", "2"}, {"NumberOfCells", "0"},  {"$vertical", "0"}};
  // Values are compared as text, so the number format counts too: "1.1", not "1.10".
  for (const auto& c : cases) EXPECT_EQ(f.get(c.id), c.value) << c.id;
}

TEST(SW_PsaMeshes, CellCountsFromOutlineAreaAndLayerSeries) {
  // A 200 m x 100 m outline: 50 cells of 20 m, so 7 along and 7 across
  // (50 / 7); layers 4, 4.4, ... reach 150 m after ln(150/4*0.1+1)/ln 1.1
  // = 16.35 layers, hence 17.35 + 0.5 truncated.
  const struct {
    // The attribute changed before this row is checked; nullptr leaves the defaults.
    const char* set;
    const char* value;
    int run, across, vert;
  } cases[] = {
      {nullptr, nullptr, 7, 7, 17},
      {"Dx", "10", 14, 14, 17},            // 200 cells
      {"GridExpansionLH", "1", 14, 14, 39},  // equal layers: 150 / 4 + 1.5
      {"Height", "4", 14, 14, 2},
      {"GridExpansionLH", "0", 0, 0, 0},   // no growing series
      {"GridExpansionLH", "-2", 0, 0, 0},
      {"GridExpansionLH", "1.1", 14, 14, 2},
      {"Dx", "1000", 0, 0, 0},             // below half a cell
      {"Dx", "0", 0, 0, 0},                // raised to 1e-7: a count beyond an int
  };
  // One fixture serves all rows, so settings pile up and the row order matters. Dx stays 10 from
  // the second row until it becomes 1000, and Height stays 4 once set. With both growth factors 1
  // and 1.1 that height gives 2 layers: 4 / 4 + 1.5 = 2.5, and ln(1.1) / ln 1.1 + 1.5 = 2.5,
  // truncated.
  Fixture f;
  f.polygon("outline", {{0, 0}, {200, 0}, {200, 100}, {0, 100}});
  f.psa->Set("ContourPolygon", "outline");
  for (const auto& c : cases) {
    if (c.set) f.psa->Set(c.set, c.value);
    const std::string at = c.set ? std::string(c.set) + "=" + c.value : "defaults";
    EXPECT_EQ(f.get("CellsInRunDir"), std::to_string(c.run)) << at;
    EXPECT_EQ(f.get("CellsNormalToRunDir"), std::to_string(c.across)) << at;
    EXPECT_EQ(f.get("CellsInVertDir"), std::to_string(c.vert)) << at;
    // The total is the product of the three counts, 7 * 7 * 17 = 833 for the defaults, and 0 as
    // soon as one of them is 0.
    EXPECT_EQ(f.get("NumberOfCells"),
              std::to_string(static_cast<long long>(c.run) * c.across * c.vert))
        << at;
  }
  EXPECT_EQ(f.get("Dx"), "1e-07");  // raised, and kept so
}

TEST(SW_PsaMeshes, NoOutlineGivesZeroCounts) {
  Fixture f;
  auto* mesh = new SW_Mesh("m_simulation", f.root.get());
  f.root->AddComponent(mesh);
  // No path, a path to nothing, and a path to a component that exists but is a mesh, not a
  // polygon.
  for (const char* path : {"", "nothing", "../m_simulation"}) {
    f.psa->Set("ContourPolygon", path);
    EXPECT_EQ(f.get("NumberOfCells"), "0") << path;
    EXPECT_EQ(f.get("CellsInRunDir"), "0") << path;
  }
  EXPECT_EQ(f.get("Dx"), "20");  // nothing raised without an outline
}

TEST(SW_PsaMeshes, OptionsAndCreationVisibility) {
  Fixture f;
  for (const char* id : {"terrain", "terrain_simulation"}) {
    auto* m = new SW_Mesh(id, f.root.get());
    f.root->AddComponent(m);
  }
  f.polygon("outline", {{0, 0}, {10, 0}, {10, 10}});
  // Both meshes have the same class and differ only in id, so the id decides which is offered.
  // Paths are relative to the container, and the separator also follows the last entry.
  EXPECT_EQ(f.get("BaseMeshOptions"), "../terrain_simulation%TQ_SEP%");
  EXPECT_EQ(f.get("PolygonOptions"), "outline%TQ_SEP%");
  EXPECT_EQ(f.get("CreationVisibility"), "r");
  f.psa->Set("BaseMesh", "../terrain_simulation");
  EXPECT_EQ(f.get("CreationVisibility"), "r");
  f.psa->Set("ContourPolygon", "outline");
  // Writable only now that both the mesh and the outline are set; the mesh alone was not enough.
  EXPECT_EQ(f.get("CreationVisibility"), "w");
  // A path that leads to no component counts as not set, so a non-empty text is not enough.
  f.psa->Set("BaseMesh", "../gone");
  EXPECT_EQ(f.get("CreationVisibility"), "r");
}

TEST(SW_PsaMeshes, CloneCopiesOutlinesAndRefusesOthers) {
  Fixture f;
  SW_Polygon* outline = f.polygon("outline", {{0, 0}, {10, 0}, {10, 10}});
  outline->Set("Color", "0.5 0.25 1");
  auto* corners = new SW_MeshContourPolygon("corners", f.psa);
  f.psa->AddComponent(corners);
  for (int k = 0; k < 4; k++) corners->_polyline.points.Append(TQ_Vec(k, k * k, 0));
  // A mark that only a copy of the corner data, not of the points alone, carries over to the
  // clone.
  corners->_cornerVertices[2] = 3;

  f.psa->Set("Clone", "outline");
  f.psa->Set("Clone", "corners");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  auto* a = dynamic_cast<SW_Polygon*>(f.psa->Component("outline_cloned"));
  ASSERT_NE(a, nullptr);
  // The cast would also accept a class derived from SW_Polygon, so the type name is checked as
  // well.
  EXPECT_EQ(S(a->Type()), "Polygon");
  EXPECT_EQ(a->NumVertices(), 3);
  EXPECT_EQ(S(a->Get("Color")), "0.5 0.25 1");
  EXPECT_DOUBLE_EQ(a->ProjectedAreaValue(), outline->ProjectedAreaValue());
  auto* b = dynamic_cast<SW_MeshContourPolygon*>(f.psa->Component("corners_cloned"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->NumVertices(), 4);
  EXPECT_EQ(b->_cornerVertices[2], 3);

  // Taken after the two good clones; the refused commands below must leave it unchanged.
  const int count = f.psa->_components.count;
  for (const char* id : {"nothing", ""}) {
    std::string out = tq_test::CaptureStdout([&] { f.psa->Set("Clone", id); });
    EXPECT_NE(out.find("ERROR: no polygon " + std::string(id) + " to clone"), std::string::npos);
    EXPECT_EQ(S(TQ_Object::_execStatus), "no polygon " + std::string(id) + " to clone");
    EXPECT_EQ(f.psa->_components.count, count);
  }
  // This command adds no component either.
  f.psa->Set("CreateRastered", "");
  EXPECT_EQ(f.psa->_components.count, count);
}

TEST(SW_PsaMeshes, EverySetIdIsHandledAndSavedValuesReload) {
  tq_fw_test::UseAttributeDirs(tq_test::TestDir());
  const TQ_ComponentType types[] = {TQ_ComponentType::Of<SW_PsaMeshes>("PsaMeshes")};
  // Gives each id a value of a fitting kind: a path for the two references, a number for the rest.
  // "none" names no polygon in the container.
  auto value = [](const std::string&, const std::string& id) {
    if (id == "BaseMesh" || id == "ContourPolygon") return std::string("some/path");
    if (id == "Clone") return std::string("none");
    return std::string("7");
  };
  tq_fw_test::ExpectSetIdsHandledAndDocumented(types, value);
  tq_fw_test::ExpectSavedAttributesReloadIdentically(types, value);
  SW_PsaMeshes psa("p", nullptr);
  // CreateComponent does not make this type, although the CreateContourPolygon command gives the
  // container a polygon.
  EXPECT_EQ(psa.CreateComponent("a", "Polygon"), nullptr);
}

}  // namespace
