// The mesh containers: class start-up, ids, and the creation of meshes.
#include "SW_Meshes.h"

#include "SW_Mesh.h"
#include "TQ_IdRow.h"

namespace {

using C = SW_Meshes;
using R = TQ_IdRow<C>;

const R kRows[] = {
    R::Command("CreateMesh", [](C& o, const TQ_String& v) { o.CreateMesh(v); }),
    R::Int<&C::AutoCreateSimulationMesh>("AutoCreateSimulationMesh"),
    R::Int<&C::NumPtRedRasterImport>("NumPtRedRasterImport"),
    R::Double<&C::SimulationDefaultCellSize>("SimulationDefaultCellSize"),
};

const TQ_ComponentType kComponentTypes[] = {TQ_ComponentType::Of<SW_Mesh>("DHM")};

}  // namespace

TQ_DEFINE_CLASS_WITH_ROWS(SW_Meshes, kRows)

SW_Meshes::SW_Meshes(const TQ_String& id, TQ_Object* parent) : TQ_Container(id, parent) {
  TQ_CLASS_START_UP();
  AutoCreateSimulationMesh = 0;
  NumPtRedRasterImport = 1;
  SimulationDefaultCellSize = 5;
  ExecInitializationCommands(_initializationCommands);
}

SW_Meshes::~SW_Meshes() = default;

std::span<const TQ_ComponentType> SW_Meshes::ComponentTypes() const { return kComponentTypes; }

SW_Mesh* SW_Meshes::CreateMesh(const TQ_String& id) {
  // With the parent known during construction, the id rule makes the id
  // valid and unique, and the default lines run inside the tree.
  auto* mesh = new SW_Mesh(id, this);
  AddComponent(mesh);
  return mesh;
}
