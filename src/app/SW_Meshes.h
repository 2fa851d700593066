// SW_Meshes: the workspace's containers of terrain meshes ("DHMs") and of
// release-depth rasters ("ReleaseDHMs"). It makes the meshes: empty ones by
// "CreateMesh" (filled by their own grid commands or data), and keeps the
// settings of the simulation mesh convention: a mesh whose id contains
// "simulation" is offered to new simulations.
#pragma once

#include "TQ_Container.h"

class SW_Mesh;

class SW_Meshes : public TQ_Container {
  TQ_CLASS_WITH_ROWS(SW_Meshes, TQ_Container)

 public:
  int AutoCreateSimulationMesh;      // non-zero: an import derives a simulation mesh
  int NumPtRedRasterImport;          // point reduction of "ImportRasterReduced"
  double SimulationDefaultCellSize;  // cell size of simulation meshes, m

  SW_Meshes(const TQ_String& id, TQ_Object* parent);
  ~SW_Meshes() override;

  // It makes meshes, type "DHM".
  std::span<const TQ_ComponentType> ComponentTypes() const override;

  // A new empty mesh, owned; the id rule may change the id.
  SW_Mesh* CreateMesh(const TQ_String& id);
};
