// The mesh containers of the workspace: their place in the tree, making
// meshes by command and on project loading, and their class file.
#include "SW_Meshes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "SW_Mesh.h"
#include "SW_Workspace.h"
#include "tq_framework_test_support.h"
#include "tq_test_support.h"

using tq_fw_test::S;

namespace {

void useAttributeDirs() { tq_fw_test::UseAttributeDirs(tq_test::TestDir()); }

// Ids that get a value of their own in the last test; other ids get "7".
const std::map<std::string, std::string> kValues = {
    {"AutoCreateSimulationMesh", "1"},
    {"SimulationDefaultCellSize", "2.5"},
    {"NumPtRedRasterImport", "3"},
};

}  // namespace

TEST(SW_Meshes, WorkspaceHoldsTheTwoMeshContainersFirst) {
  useAttributeDirs();
  SW_Workspace project("Project", nullptr);
  // Stops the test before the two indexed reads below if the containers are absent.
  ASSERT_GE(project._components.count, 2);
  EXPECT_EQ(S(project._components[0]->_id), "DHMs");
  EXPECT_EQ(S(project._components[1]->_id), "ReleaseDHMs");
  // The part before the colon picks the child and the rest its attribute, so the value is read
  // through the project.
  EXPECT_EQ(S(project.Get("ReleaseDHMs:AutoCreateSimulationMesh")), "0");
  EXPECT_EQ(S(project._components[0]->Type()), "Meshes");
}

TEST(SW_Meshes, CreateMeshAddsAnOwnedMeshWithAUniqueId) {
  useAttributeDirs();
  SW_Meshes meshes("DHMs", nullptr);
  EXPECT_EQ(meshes.Set("CreateMesh", "terrain"), 1);
  // A taken id is no error: the command succeeds again and the new mesh gets a different id.
  EXPECT_EQ(meshes.Set("CreateMesh", "terrain"), 1);
  ASSERT_EQ(meshes._components.count, 2);
  EXPECT_EQ(S(meshes._components[0]->_id), "terrain");
  EXPECT_NE(S(meshes._components[1]->_id), "terrain");
  EXPECT_TRUE(meshes._components[1]->IsOfType("DHM"));
  // This is the route a project load takes. The object is returned without being added, so the
  // test owns it, and being declared after the container it is destroyed first.
  std::unique_ptr<TQ_Object> loaded(meshes.CreateComponent("x", "DHM"));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(S(loaded->Type()), "DHM");
  // A type the container does not hold gives null, not a mesh under a wrong type.
  EXPECT_EQ(meshes.CreateComponent("x", "Polyline"), nullptr);
  EXPECT_EQ(meshes._components.count, 2);  // created for loading, not added
}

TEST(SW_Meshes, EverySetIdIsHandledAndSavedValuesReload) {
  useAttributeDirs();
  const TQ_ComponentType types[] = {TQ_ComponentType::Of<SW_Meshes>("Meshes")};
  // The first argument is ignored because a single type is tested; the choice depends on the id
  // alone.
  auto value = [](const std::string&, const std::string& id) {
    auto it = kValues.find(id);
    return it == kValues.end() ? std::string("7") : it->second;
  };
  tq_fw_test::ExpectSetIdsHandledAndDocumented(types, value);
  // Uses the same values as the check before it, so each of the three special settings is tried
  // with its value from the table.
  tq_fw_test::ExpectSavedAttributesReloadIdentically(types, value);
}
