// SW_Meshes: the workspace's containers of terrain meshes ("DHMs") and of
// release-depth rasters ("ReleaseDHMs"). It makes the meshes: empty ones by
// "CreateMesh" (filled by their own grid commands or data), and keeps the
// settings of the simulation mesh convention: a mesh whose id contains
// "simulation" is offered to new simulations.
#pragma once

#include "TQ_Container.h"

class SW_Mesh;

class SW_Meshes : public TQ_Container {
  TQ_CLASS(SW_Meshes, TQ_Container)

 public:
  int AutoCreateSimulationMesh;      // non-zero: an import derives a simulation mesh
  int NumPtRedRasterImport;          // point reduction of "ImportRasterReduced"
  double SimulationDefaultCellSize;  // cell size of simulation meshes, m

  SW_Meshes(const TQ_String& id, TQ_Object* parent);
  ~SW_Meshes() override;

  TQ_String Get(const TQ_String& id) const override;
  int Set(const TQ_String& id, const TQ_String& value) override;
  // Type "DHM": a new mesh with this container as parent, not yet added.
  TQ_Object* CreateComponent(const TQ_String& id, const TQ_String& type) override;

  // A new empty mesh, owned; the id rule may change the id.
  SW_Mesh* CreateMesh(const TQ_String& id);
};
