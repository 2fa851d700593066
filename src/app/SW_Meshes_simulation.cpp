// The simulation mesh of the mesh containers: a Cartesian grid of the
// simulation cell size laid over a terrain mesh, with its heights, smoothed
// as much as the terrain is coarser than the grid. Simulations pick it by
// the "simulation" in its id.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "SW_Mesh.h"
#include "SW_Meshes.h"
#include "TQ_Message.h"

namespace {

// Numbers travel as a Set would write them.
TQ_String number(double v) {
  char t[32];
  std::snprintf(t, sizeof t, "%.15g", v);
  return t;
}

}  // namespace

SW_Mesh* SW_Meshes::CreateSimulationMesh(const TQ_String& baseId) {
  TQ_Object* found = Component(baseId);
  if (!found || !found->IsOfType("DHM")) {
    _execStatus = IdAbs() + ": CreateSimulationMesh: '" + baseId + "' " +
                  (found ? "is no terrain mesh" : "names no mesh here");
    TQ_MSG("ERROR: " << _execStatus);
    return nullptr;
  }
  SW_Mesh* base = static_cast<SW_Mesh*>(found);
  SW_Mesh* mesh = CreateMesh(baseId + "_simulation");
  mesh->Set("NumNoDataValueInterpolationIterations", "50");
  mesh->Set("BaseMesh", "../" + baseId);
  mesh->Set("Dx", number(SimulationDefaultCellSize));
  const TQ_String before = _execStatus;
  _execStatus = "";
  mesh->CoverWithCartesianGrid("");
  if (_execStatus.Length() > 0) {
    // No half-made simulation mesh for simulations to pick.
    const TQ_String status = _execStatus;
    DeleteComponent(mesh->_id);
    _execStatus = status;
    return nullptr;
  }
  _execStatus = before;
  const double area = std::atof(base->Get("ProjectedArea").c_str());
  const double cells = std::atof(base->Get("NumCells").c_str());
  const double resolution = std::atof(number(std::sqrt(area / (cells + 1e-30))).c_str());
  TQ_MSG("resolution of base mesh is " << resolution);
  const double ratio = resolution / SimulationDefaultCellSize;
  // The grid exists, so the cell size is a positive number; a ratio beyond
  // an int (a base of one huge cell) smooths no more than that.
  const int passes = std::isfinite(ratio) && ratio > 0 ? static_cast<int>(std::fmin(ratio, 1e9)) : 0;
  mesh->SmootherIterations = passes;
  mesh->Smooth(passes);
  mesh->Set("Active", "0");
  TellSimulationMesh(*mesh, "made from " + baseId);
  return mesh;
}

void SW_Meshes::TellSimulationMesh(const SW_Mesh& mesh, const TQ_String& what) const {
  TQ_String text = "INFO: simulation mesh " + mesh._id + " " + what;
  // Simulations pick their mesh among the workspace's terrain meshes only.
  if (_id == "DHMs") {
    TQ_List<TQ_String> names;
    ObjectsOfTypeList("DHM", this, "simulation").Split("%TQ_SEP%", names);
    if (names.count > 0) text = text + "; a new simulation takes " + names[names.count - 1];
  } else {
    // A depth raster renamed so is no terrain a simulation runs on; what
    // the user must know is the name its paths now take.
    text = "INFO: " + mesh._id + " " + what + " (the name of a simulation mesh); paths name it " +
           mesh.IdAbs();
  }
  TQ_MSG(text);
}
