// The release set-up of a simulation on its mesh. So far it attaches the
// result fields and the particle set to the mesh; turning the release areas
// into particles builds on this.
#include "SW_Mesh.h"
#include "SW_Particles.h"
#include "SW_ScalarField.h"
#include "SW_Simulation.h"
#include "SW_VectorField.h"

void SW_Simulation::Initialize() {
  if (!_mesh) return;
  for (SW_ScalarField* f : {_flowDepth, _peakFlowDepth, _dynamicPeakPressure, _peakForcePerWidth,
                            _peakTorquePerWidth, _frontArrivalTime, _entrainmentMass,
                            _entrainmentEnth, _bottomPressure})
    f->SetMesh(_mesh);
  _velocity->SetMesh(_mesh);
  _particles->Clear();
  _particles->_baseMesh = _mesh;
  CurrentTime = 0;
}
