// SW_PsaMeshes: a container for the parameters of a powder-snow mesh: a
// block of cells over a base terrain mesh inside an outline polygon, with
// horizontal cell sizes, a total height and layers that thicken upwards.
// This program has no powder-snow solver and nothing creates such a
// container; its cell counts and outline polygons work for one built
// directly.
#pragma once

#include "TQ_Container.h"

class SW_PsaMeshes : public TQ_Container {
  TQ_CLASS_WITH_ROWS(SW_PsaMeshes, TQ_Container)

 public:
  TQ_String BaseMesh;        // path of the base terrain mesh
  TQ_String ContourPolygon;  // path of the outline polygon
  double Dx;                 // m, horizontal cell size; sets the cell counts
  double Dy;                 // m, second horizontal cell size; only bounded below
  double Dz;                 // m, thickness of the lowest layer
  int CellsInRunDir;         // computed
  int CellsNormalToRunDir;   // computed
  int CellsInVertDir;        // computed: layers of the block
  double Height;             // m, total height of the block
  double SmoothingFactor;    // stored only
  int ParallelVertLines;     // stored only
  double GridExpansionLH;    // growth of the layer thickness from layer to layer
  double GridExpansionSN;    // stored only

  SW_PsaMeshes(const TQ_String& id, TQ_Object* parent);
  ~SW_PsaMeshes() override;

  // The cell counts from the outline's plan area and the layer series. An
  // outline that names no polygon, an area below half a cell or a layer
  // series that cannot reach Height (growth <= 0, a non-finite or huge
  // count) gives zero counts. Raises Dx, Dy and Dz to at least 1e-7.
  void UpdateCellNumbers();
  // The product of the three counts after UpdateCellNumbers.
  long long NumberOfCells();
  // Paths, seen from here, of the simulation meshes of the tree and of the
  // polygons of this container, each followed by "%TQ_SEP%".
  TQ_String BaseMeshOptions() const;
  TQ_String PolygonOptions() const;
  // "w" when both paths name objects, else "r".
  const char* CreationVisibility() const;
  // A new owned polygon with that id.
  void CreateContourPolygon(const TQ_String& id);
  // "<id>_cloned": the outline polygon with that id copied (look, points,
  // and the corners of a mesh contour polygon). Anything else is refused
  // with a message and a status.
  void Clone(const TQ_String& id);
};
