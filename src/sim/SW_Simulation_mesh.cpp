// The simulation mesh: chosen by path, refused when the path names no
// terrain mesh, and dropped everywhere the simulation keeps it (fields,
// particles, per-cell maps) as soon as the mesh object is destroyed.
#include "SW_Mesh.h"
#include "SW_Particles.h"
#include "SW_ScalarField.h"
#include "SW_Simulation.h"
#include "SW_VectorField.h"
#include "TQ_Message.h"

namespace {

void meshDestroyed(void* holder, const SW_Mesh* mesh) {
  auto* sim = static_cast<SW_Simulation*>(holder);
  if (sim->_mesh != mesh) return;
  sim->_mesh = nullptr;  // the mesh is going: no call back into it
  sim->DetachMesh();
}

}  // namespace

TQ_String SW_Simulation::Mesh() const { return _mesh ? _mesh->IdAbs(this) : TQ_String(""); }

void SW_Simulation::Mesh(const TQ_String& path) {
  if (path.Length() == 0) return;
  TQ_Object* obj = ObjectById(path.c_str());
  if (!obj) {
    TQ_MSG("ERROR: mesh " << path << " not found");
    SetError("mesh not found");
    return;
  }
  if (!obj->IsOfType("DHM")) {
    TQ_MSG("ERROR: " << path << " is no terrain mesh (type " << obj->Type() << ")");
    SetError("not a terrain mesh");
    return;
  }
  auto* mesh = static_cast<SW_Mesh*>(obj);
  if (mesh == _mesh) return;
  if (_mesh) _mesh->RemoveHolder(this);
  _mesh = mesh;
  _mesh->AddHolder(this, meshDestroyed);
  _meshId = path;
  CurrentTimeStep = "";
  Initialize();
}

void SW_Simulation::DetachMesh() {
  if (_mesh) _mesh->RemoveHolder(this);
  _mesh = nullptr;
  for (SW_ScalarField* f : {_flowDepth, _peakFlowDepth, _dynamicPeakPressure, _peakForcePerWidth,
                            _peakTorquePerWidth, _frontArrivalTime, _entrainmentMass,
                            _entrainmentEnth, _bottomPressure})
    f->SetMesh(nullptr);
  _velocity->SetMesh(nullptr);
  // Particles located on a terrain that is gone have no place to be.
  _particles->Clear();
  _particles->_baseMesh = nullptr;
  _cellResistanceAreas.count = 0;
  _wallCells.count = 0;
}
