// The simulation's update pass. Nothing is drawn in this program, so the
// pass keeps the simulation consistent between runs: the mesh path applied
// again, the earth pressure coefficients, a fresh set-up when an input of
// the release changed since the previous pass while no run state is held,
// and the result fields labelled with the current time.
#include <algorithm>

#include "SW_Mesh.h"
#include "SW_Particles.h"
#include "SW_ScalarField.h"
#include "SW_Simulation.h"
#include "SW_VectorField.h"
#include "TQ_Colorbar.h"
#include "TQ_Group.h"

namespace {

// Ids of the simulation whose change asks for a new set-up.
const char* const kSetupIds[] = {"Mesh",
                                 "MassPerParticle",
                                 "NumParticlesPerCell",
                                 "NumParticles",
                                 "DeltaDepthPerParticle",
                                 "ReleaseDHM",
                                 "ReleaseDHMDensity",
                                 "GlobalEntrainmentAreaWeight",
                                 "GlobalEntrainmentMinZ",
                                 "GlobalEntrainmentTemperature",
                                 "GlobalEntrainmentTemperatureGradient"};
// What changes which areas a release group holds...
const char* const kMembershipIds[] = {"AppendObject", "AppendAllObjectsOfType", "RemoveObject",
                                      "RemoveAllObjects"};
// ... and what changes the snow of an area.
const char* const kAreaIds[] = {"Depth", "Density", "Enthalpy"};

// True when an input of the set-up was executed after the stamp.
bool setupChangedSince(const SW_Simulation& sim, long stamp) {
  for (const char* id : kSetupIds)
    if (sim.ExecTime(id) > stamp) return true;
  for (const TQ_Group* g : {sim._releaseAreas, sim._entrainmentAreas, sim._secondaryReleaseAreas}) {
    for (const char* id : kMembershipIds)
      if (g->ExecTime(id) > stamp) return true;
    for (const char* id : kAreaIds)
      if (g->ExecTimeRec(id) > stamp) return true;
  }
  return false;
}

}  // namespace

void SW_Simulation::Update() {
  // A mesh path that names nothing now, or the mesh already held, changes nothing.
  if (_meshId.Length() > 0) {
    const TQ_Object* target = FindObject(_meshId);
    if (target && target != _mesh) Mesh(_meshId);
  }
  ComputeEarthPressureCoefficients();
  if (!_active) return;

  // A time step loaded since the previous pass stays on display, and a run's
  // state stays as the run left it: the pass sets up only where "Continue"
  // would set up anyway, so that it changes no result.
  const bool atStart = CurrentTime < 0.5 * DeltaT || _particles->NumParticles() == 0;
  if (atStart && ExecTime("LoadTimeStep") < _updateTime && setupChangedSince(*this, _updateTime))
    Initialize();

  LabelFields();
  const TQ_String time = TQ_String(static_cast<double>(static_cast<float>(CurrentTime)), "%g") + "s";
  const auto label = [&](const char* what) { return _id + what + time; };

  // The children's pass shows the snow's own specific enthalpy, without its
  // potential and kinetic parts; the stored totals come back afterwards.
  SW_ScalarField* enthalpy = _particles->_totalEnthalpy;
  enthalpy->SetLabel(label(" SPH enthalpy [J/kg] at "));
  const TQ_List<float> stored = enthalpy->values;
  const TQ_List<TQ_Vec>& x = _particles->_position->_x;
  const TQ_List<TQ_Vec>& v = _particles->_velocityValues;
  const int n = std::min({stored.count, x.count, v.count});
  for (int i = 0; i < n; i++) {
    const double h = stored[i] - SW_Particles::grav * x[i].z -
                     (v[i].x * v[i].x + v[i].y * v[i].y + v[i].z * v[i].z) / 2;
    enthalpy->values[i] = static_cast<float>(h);
  }
  TQ_Object::Update();
  if (stored.count > 0) {
    enthalpy->SetLabel(label(" SPH total enthalpy [J/kg] at "));
    enthalpy->values = stored;
  }
}

void SW_Simulation::LabelFields() {
  const TQ_String time = TQ_String(static_cast<double>(static_cast<float>(CurrentTime)), "%g") + "s";
  // Each field names its quantity by a short name too, so that contour
  // layers and export names tell the quantities apart; a short name the
  // user set stays.
  const auto label = [&](auto* field, const char* what, const char* shortName) {
    field->SetLabel(_id + what + time);
    TQ_Colorbar* bar = field->Colorbar();
    if (bar && bar->_attributeShort.Length() == 0) bar->_attributeShort = shortName;
  };
  label(_flowDepth, " flow depth [m] at ", "fd");
  label(_velocity, " velocity [m/s] at ", "v");
  label(_dynamicPeakPressure, " dynamic peak pressure [KPa] at ", "ppr");
  label(_bottomPressure, " bottom pressure [Pa] at ", "bpr");
  label(_peakForcePerWidth, " peak force per width [kN/m] at ", "pfw");
  label(_peakTorquePerWidth, " peak torque per width [kNm/m] at ", "ptw");
  label(_peakFlowDepth, " peak flow depth [m] at ", "pfd");
  label(_frontArrivalTime, " front arrival time [s] at ", "fat");
  label(_entrainmentMass, " entrainment mass [kg/m2] at ", "em");
  label(_entrainmentEnth, " entrainment enthalpy [J/kg] at ", "eh");
  label(_particles->_mass, " SPH mass [kg] at ", "m");
  label(_particles->_velocity, " SPH velocity [m/s] at ", "pv");
  label(_particles->_totalEnthalpy, " SPH total enthalpy [J/kg] at ", "h");
}
