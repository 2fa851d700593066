// The mesh containers: class start-up, ids, and the creation of meshes.
#include "SW_Meshes.h"

#include <cstdio>
#include <cstring>

#include "SW_Mesh.h"
#include "SW_Simulation.h"
#include "TQ_IdRow.h"
#include "TQ_Message.h"

namespace {

using C = SW_Meshes;
using R = TQ_IdRow<C>;

TQ_String number(double v) {
  char t[32];
  std::snprintf(t, sizeof t, "%.15g", v);
  return t;
}

TQ_String pair(const TQ_Vec2& v) { return number(v.x) + " " + number(v.y); }

const R kRows[] = {
    R::Command("CreateMesh", [](C& o, const TQ_String& v) { o.CreateMesh(v); }),
    R::Int<&C::AutoCreateSimulationMesh>("AutoCreateSimulationMesh"),
    R::Int<&C::NumPtRedRasterImport>("NumPtRedRasterImport"),
    R::Double<&C::SimulationDefaultCellSize>("SimulationDefaultCellSize"),
    // imports and raster tiles
    R::Command("Import", [](C& o, const TQ_String& v) { o.Import(v, 0); }),
    R::Command("ImportRasterReduced",
               [](C& o, const TQ_String& v) { o.Import(v, o.NumPtRedRasterImport); }),
    R::Command<&C::TileSelect>("TileSelect"),
    R::Command<&C::TileDeselect>("TileDeselect"),
    R::Command("TilesClear", [](C& o, const TQ_String&) { o.Tiles(""); }),
    R::GetSet(
        "Tiles", [](const C& o) { return o._tiles; }, [](C& o, const TQ_String& v) { o.Tiles(v); }),
    R::Get("TilesXmin", [](const C& o) { return pair(o.TilesXmin); }),
    R::Get("TilesXmax", [](const C& o) { return pair(o.TilesXmax); }),
    R::ReadOnly(R::Double<&C::TilesDs>("TilesDs")),
    R::ReadOnly(R::Int<&C::TilesConsistent>("TilesConsistent")),
    R::Vis("TilesLoadVis", [](const C& o) { return o.TilesConsistent ? "w" : "r"; }),
    R::Command<&C::TilesLoad>("TilesLoad"),
    // simulation mesh
    R::Command("CreateSimulationMesh", [](C& o, const TQ_String& v) { o.CreateSimulationMesh(v); }),
    // deleting
    R::Command<&C::DeleteMesh>("DeleteObject"),
    R::Command<&C::DeleteMesh>("DeleteComponent"),
    R::Command<&C::DeleteAllMeshes>("DeleteAll"),
    R::Command<&C::UnloadMesh>("UnloadComponent"),
};

const TQ_ComponentType kComponentTypes[] = {TQ_ComponentType::Of<SW_Mesh>("DHM")};

}  // namespace

TQ_DEFINE_CLASS_WITH_ROWS(SW_Meshes, kRows)

SW_Meshes::SW_Meshes(const TQ_String& id, TQ_Object* parent) : TQ_Container(id, parent) {
  TQ_CLASS_START_UP();
  AutoCreateSimulationMesh = 0;
  NumPtRedRasterImport = 1;
  SimulationDefaultCellSize = 5;
  TilesDs = 0;
  TilesConsistent = 0;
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

// ---- deleting ----

namespace {

// Whether the simulation runs on the mesh, or takes its release depth or
// entrainment from it (or from a mesh below it).
bool usesMesh(const SW_Simulation& sim, const TQ_Object& mesh) {
  if (TQ_Object::IsWithin(sim._mesh, &mesh)) return true;
  auto& self = const_cast<SW_Simulation&>(sim);
  for (const TQ_String* path : {&sim.ReleaseDHM, &sim.EntrainmentDHM})
    if (path->Length() > 0 && !(*path == "none") &&
        TQ_Object::IsWithin(self.FindObject(*path), &mesh))
      return true;
  return false;
}

void collectUsers(const TQ_Object& o, const TQ_Object& mesh, TQ_String& users) {
  if (o.IsOfType("ShallowWaterSimulation") && usesMesh(static_cast<const SW_Simulation&>(o), mesh))
    users.Append((users.Length() > 0 ? ", " : "") + o.IdAbs());
  for (int i = 0; i < o._components.count; i++)
    if (!o._isReference[i] && o._components[i]->_parent == &o)
      collectUsers(*o._components[i], mesh, users);
}

// Whether a simulation runs on the mesh or on a mesh below it; names them.
// The saved simulation names its mesh by path, so without the mesh the
// project would no longer load whole.
bool usedBySimulations(const TQ_Object& mesh, const char* action = "delete") {
  TQ_String users;
  collectUsers(*mesh.Root(), mesh, users);
  if (users.Length() == 0) return false;
  const char* what = mesh.IsOfType("DHM") ? ": it is the mesh of simulation "
                                          : ": it holds the mesh of simulation ";
  TQ_Object::_execStatus = TQ_String("cannot ") + action + " " + mesh.IdAbs() + what + users;
  TQ_MSG("ERROR: " << TQ_Object::_execStatus);
  return true;
}

TQ_Object* ownedComponent(const SW_Meshes& o, const TQ_String& id) {
  for (int i = 0; i < o._components.count; i++)
    if (!o._isReference[i] && o._components[i]->_parent == &o && o._components[i]->_id == id)
      return o._components[i];
  return nullptr;
}

}  // namespace

void SW_Meshes::DeleteMesh(const TQ_String& name) {
  // A name that matches nothing fails: the delete did not happen.
  const TQ_String id = EntryIdNamed(name, kOwnedEntry, "delete");
  if (id.Length() == 0) return;
  const TQ_Object* mesh = ownedComponent(*this, id);
  if (mesh && usedBySimulations(*mesh)) return;
  DeleteComponent(id);
}

void SW_Meshes::UnloadMesh(const TQ_String& name) {
  // A simulation would lose its mesh in memory, and save without it. A
  // path names the mesh as its id does.
  TQ_String id = name;
  if (!Component(name) && std::strchr(name.c_str(), '/')) {
    id = EntryIdNamed(name, kAnyEntry, "unload");
    if (id.Length() == 0) return;
  }
  const TQ_Object* mesh = ownedComponent(*this, id);
  if (mesh && usedBySimulations(*mesh, "unload")) return;
  UnloadComponent(id);
}

int SW_Meshes::RefusesDeletion(const TQ_String& /*action*/) const {
  return usedBySimulations(*this) ? 1 : 0;
}

void SW_Meshes::DeleteAllMeshes() {
  for (int i = 0; i < _components.count; i++)
    if (!_isReference[i] && _components[i]->_parent == this && usedBySimulations(*_components[i]))
      return;
  DeleteAll();
}
