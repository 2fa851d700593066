// SW_Meshes: the workspace's containers of terrain meshes ("DHMs") and of
// release-depth rasters ("ReleaseDHMs"). It makes the meshes: empty ones by
// "CreateMesh" (filled by their own grid commands or data), and keeps the
// settings of the simulation mesh convention: a mesh whose id contains
// "simulation" is offered to new simulations.
#pragma once

#include "TQ_Container.h"
#include "TQ_Vec2.h"

class SW_Mesh;

class SW_Meshes : public TQ_Container {
  TQ_CLASS_WITH_ROWS(SW_Meshes, TQ_Container)

 public:
  int AutoCreateSimulationMesh;      // non-zero: an import derives a simulation mesh
  int NumPtRedRasterImport;          // point reduction of "ImportRasterReduced"
  double SimulationDefaultCellSize;  // cell size of simulation meshes, m

  // ---- imports and raster tiles (SW_Meshes_import.cpp) ----
  TQ_String _tiles;      // "Tiles": raster file names, each followed by "%TQ_SEP%"
  TQ_Vec2 TilesXmin;     // lower-left grid node of the tile set
  TQ_Vec2 TilesXmax;     // upper-right grid node of the tile set
  double TilesDs;        // cell size of the tile set (the smallest seen), m
  int TilesConsistent;   // 1: every tile read, one cell size, one alignment

  SW_Meshes(const TQ_String& id, TQ_Object* parent);
  ~SW_Meshes() override;

  // It makes meshes, type "DHM".
  std::span<const TQ_ComponentType> ComponentTypes() const override;

  // A new empty mesh, owned; the id rule may change the id.
  SW_Mesh* CreateMesh(const TQ_String& id);

  // A new mesh named after the file, read by the file's extension with
  // reduction halvings; a Cartesian grid of the simulation cell size
  // (within 0.001) becomes the simulation mesh "<base>_simulation".
  void Import(const TQ_String& file, int reduction);
  // Stores the list and checks the tiles' extent, cell size and alignment.
  void Tiles(const TQ_String& list);
  void TileSelect(const TQ_String& file);
  void TileDeselect(const TQ_String& file);
  // Loads a consistent tile list into one new mesh ("combined" or
  // "combined_simulation") and clears the list; an inconsistent list is
  // refused with a message and a status.
  void TilesLoad();

  // ---- simulation mesh (SW_Meshes_simulation.cpp) ----
  // A new mesh "<base id>_simulation": a Cartesian grid of
  // SimulationDefaultCellSize over the component base id, projected onto it
  // (gaps filled), smoothed by the ratio of the base's resolution to the
  // cell size, inactive. A base id that names no mesh of this container, or
  // a grid that cannot be built, is refused with a message and a status,
  // and no mesh is left behind.
  SW_Mesh* CreateSimulationMesh(const TQ_String& baseId);
  // Tells that mesh became a simulation mesh (how: what) and, in the
  // workspace's "DHMs", the mesh a new simulation takes: the last one whose
  // id holds "simulation".
  void TellSimulationMesh(const SW_Mesh& mesh, const TQ_String& what) const;

  // ---- deleting (SW_Meshes.cpp) ----
  // "DeleteObject"/"DeleteComponent" and "DeleteAll": as the container's,
  // but a mesh that a simulation runs on (or that holds it) is refused with
  // a message and a status naming the simulations, and nothing is deleted.
  // A name is an id or a path, as RemoveObject takes; one that matches
  // nothing fails with a message and a status.
  void DeleteMesh(const TQ_String& name);
  void DeleteAllMeshes();
  // "UnloadComponent": refused the same way for a mesh a simulation uses.
  void UnloadMesh(const TQ_String& name);
  // The container itself goes with its meshes: refused the same way.
  int RefusesDeletion(const TQ_String& action) const override;
};
