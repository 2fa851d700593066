// The mesh containers: class start-up, ids, and the creation of meshes.
#include "SW_Meshes.h"

#include <cstdio>
#include <cstdlib>

#include "SW_Mesh.h"

TQ_DEFINE_CLASS_STATICS(SW_Meshes)

namespace {

using C = SW_Meshes;

TQ_String number(double v) {
  char t[32];
  std::snprintf(t, sizeof t, "%.15g", v);
  return t;
}

TQ_String pair(const TQ_Vec2& v) { return number(v.x) + " " + number(v.y); }

const TQ_GetId<C> kGetIds[] = {
    {"AutoCreateSimulationMesh", [](const C& o) { return TQ_String(o.AutoCreateSimulationMesh); }},
    {"NumPtRedRasterImport", [](const C& o) { return TQ_String(o.NumPtRedRasterImport); }},
    {"SimulationDefaultCellSize", [](const C& o) { return TQ_String(o.SimulationDefaultCellSize); }},
    // imports and raster tiles
    {"Tiles", [](const C& o) { return o._tiles; }},
    {"TilesXmin", [](const C& o) { return pair(o.TilesXmin); }},
    {"TilesXmax", [](const C& o) { return pair(o.TilesXmax); }},
    {"TilesDs", [](const C& o) { return number(o.TilesDs); }},
    {"TilesConsistent", [](const C& o) { return TQ_String(o.TilesConsistent); }},
    {"TilesLoadVis", [](const C& o) { return TQ_String(o.TilesConsistent ? "w" : "r"); }},
};

const TQ_SetId<C> kSetIds[] = {
    {"CreateMesh", [](C& o, const TQ_String& v) { o.CreateMesh(v); }},
    // imports and raster tiles
    {"Import", [](C& o, const TQ_String& v) { o.Import(v, 0); }},
    {"ImportRasterReduced", [](C& o, const TQ_String& v) { o.Import(v, o.NumPtRedRasterImport); }},
    {"TileSelect", [](C& o, const TQ_String& v) { o.TileSelect(v); }},
    {"TileDeselect", [](C& o, const TQ_String& v) { o.TileDeselect(v); }},
    {"TilesClear", [](C& o, const TQ_String&) { o.Tiles(""); }},
    {"Tiles", [](C& o, const TQ_String& v) { o.Tiles(v); }},
    {"TilesLoad", [](C& o, const TQ_String&) { o.TilesLoad(); }},
    {"AutoCreateSimulationMesh",
     [](C& o, const TQ_String& v) { o.AutoCreateSimulationMesh = C::ValueToInt(v); }},
    {"NumPtRedRasterImport", [](C& o, const TQ_String& v) { o.NumPtRedRasterImport = C::ValueToInt(v); }},
    {"SimulationDefaultCellSize",
     [](C& o, const TQ_String& v) { o.SimulationDefaultCellSize = std::strtod(v.c_str(), nullptr); }},
};

}  // namespace

SW_Meshes::SW_Meshes(const TQ_String& id, TQ_Object* parent) : TQ_Container(id, parent) {
  ClassStartUp(ClassStatics(), TQ_Container::_attributes);
  TQ_ASSERT(_attributes);
  AutoCreateSimulationMesh = 0;
  NumPtRedRasterImport = 1;
  SimulationDefaultCellSize = 5;
  TilesDs = 0;
  TilesConsistent = 0;
  ExecInitializationCommands(_initializationCommands);
}

SW_Meshes::~SW_Meshes() = default;

TQ_String SW_Meshes::Get(const TQ_String& id) const {
  TQ_String answer;
  if (orx_sci_Get(_orx_sci_namespace, id, answer)) return answer;
  if (GetOwnId(*this, kGetIds, id, answer)) return answer;
  return TQ_Container::Get(id);
}

int SW_Meshes::Set(const TQ_String& id, const TQ_String& value) {
  if (orx_sci_Set(_orx_sci_namespace, id, value)) return 1;
  if (SetOwnId(*this, kSetIds, id, value)) return 1;
  return TQ_Container::Set(id, value);
}

TQ_Object* SW_Meshes::CreateComponent(const TQ_String& id, const TQ_String& type) {
  if (type == "DHM") return new SW_Mesh(id, this);
  return nullptr;
}

SW_Mesh* SW_Meshes::CreateMesh(const TQ_String& id) {
  // With the parent known during construction, the id rule makes the id
  // valid and unique, and the default lines run inside the tree.
  auto* mesh = new SW_Mesh(id, this);
  AddComponent(mesh);
  return mesh;
}
