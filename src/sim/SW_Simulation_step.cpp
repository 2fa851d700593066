// The per-step data of the solver phases: the simulation reads its
// attributes, "$" variables and mesh values here, once per step on the main
// thread, into plain structs and array views that the phase workers take.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "SW_Footprint.h"
#include "SW_Mesh.h"
#include "SW_Particles.h"
#include "SW_ScalarField.h"
#include "SW_Simulation.h"

namespace {

TQ_String variable(const SW_Simulation& sim, const char* name) { return sim.StepVariable(name); }

// A "$" variable as a number: strtod/strtol of its text, 0 when empty.
double numberOf(const TQ_String& text) { return std::strtod(text.c_str(), nullptr); }
int intOf(const TQ_String& text) {
  const long v = std::strtol(text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long>(v, -1000000, 1000000));
}

}  // namespace

// Read without creating the variable, so a step leaves the simulation's
// saved variables as they were.
TQ_String SW_Simulation::StepVariable(const char* name) const {
  for (int i = 0; i < _variableNames.count; i++)
    if (_variableNames[i] == name) return _variableValues[i];
  return "";
}

void SW_Simulation::FillStepParams(double t, double dt, SW_StepParams& p) const {
  using sw_friction::kPi;
  p = SW_StepParams{};
  p.t = t;
  p.dt = dt;

  p.frictionCode = FrictionCode();
  p.friction.rho = Density;
  p.friction.cf = DynamicFrictionCoefficient;
  p.friction.tanBed = std::tan(BedFrictionAngle * kPi / 180);
  p.subgridMixingFactor = SubgridMixingFactor;
  p.curvatureReductionFactor = CurvatureReductionFactor;
  p.erosionEnergy = EntrainmentErosionEnergy;
  p.entrainmentShearResistance = EntrainmentShearResistance;
  p.entrainmentDeformationResistance = EntrainmentDeformationResistance;
  p.compat2017 = variable(*this, "$compat") == "v2017";
  if (p.frictionCode == sw_friction::kUser) {
    p.userLaw.tau = _tauFunc;
    p.userLaw.shear = _shearFunc;
  }
  p.userLaw.entrainmentEnergyLoss = _entrainmentEnergyLossFunc;
  p.userLaw.fault = &_lawFault;
  // The interpreter keeps its state in globals.
  p.serialBodyForces = p.frictionCode == sw_friction::kUser || _entrainmentEnergyLossFunc;

  const double phi = InternalFrictionAngle * kPi / 180;
  p.cos2phi = std::cos(phi) * std::cos(phi);
  p.tan2phi = std::tan(phi) * std::tan(phi);
  p.sphMode = SphMode;
  p.sphDiffusionCoefficient = numberOf(variable(*this, "$sph_diffusion_coefficient"));
  p.sphDiffusionImplicit = variable(*this, "$sph_diffusion_implicit").Length() > 0;
  p.cohesiveSurfaceTension = numberOf(variable(*this, "$cohesiveSurfaceTension"));
  p.verbose = SphMode != 0 ? intOf(variable(*this, "$sph_verbose")) : 0;
  p.restitution = RestitutionCoefficient;
  if (_mesh) {
    p.h0 = sw_footprint::resolution(*_mesh);
    p.footprintDepth = _footprintDepth;
    p.footprintMass = _footprintMass;
    // As the mesh's getter prints it ("%.15g"), read back.
    const double breakAngle = TQ_String(_mesh->BreakLinesAngle).ToDouble();
    if (breakAngle > 0.1) p.breakCos = std::cos(breakAngle * kPi / 180);
  }

  // Never more workers than the machine can use four times over.
  const int n = intOf(variable(*this, "$n_threads"));
  const int hardware = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  p.nThreads = n <= 0 ? 0 : std::min(n, 4 * hardware);

  // ---- phase extras ----
  p.internalFrictionAngle = InternalFrictionAngle;
  p.sphRadius = SphMode >= 0 ? p.h0 * SphMode : p.h0 / -static_cast<double>(SphMode);
  if (p.sphRadius > 0) {
    p.sphK1 = 10 / (std::pow(p.sphRadius, 5) * kPi) * -3;
    p.sphK2 = p.sphK1 * -2;
  }
}

SW_ParticleArrays SW_Simulation::ParticleArrays() const {
  SW_Particles& s = *_particles;
  SW_ParticleArrays a;
  a.n = s.NumParticles();
  a.x = s._position->_x.data;
  a.v = s._velocityValues.data;
  a.m = s._massValues.data;
  a.H = s._totalEnthalpyValues.data;
  a.cell = s._cells.data;
  a.flag = s._flags.count > 0 ? s._flags.data : nullptr;
  a.flowDepth = s._flowDepth.data;
  a.frictionFactor = s._frictionFactor.data;
  a.force = s._force.data;
  a.frictionRatio = s._frictionRatio.data;
  a.entrainedMass = s._entrainedMass.data;
  a.diffusionEnthalpy = s._diffusionEnthalpy.data;
  a.diffusionWeight = s._diffusionWeight.data;
  a.normalForce = s._normalForce.data;
  a.coulombFriction = s._coulombFriction.data;
  a.pullRate = s._pullRate.data;
  a.pullTarget = s._pullTarget.data;
  return a;
}

SW_CellMaps SW_Simulation::CellMaps() const {
  SW_CellMaps c;
  if (!_mesh) return c;
  c.nCells = _mesh->NumCells();
  if (_entrainmentMass->mesh == _mesh && _entrainmentMass->values.count == c.nCells)
    c.entrainmentMass = _entrainmentMass->values.data;
  if (_entrainmentEnth->mesh == _mesh && _entrainmentEnth->values.count == c.nCells)
    c.entrainmentEnthalpy = _entrainmentEnth->values.data;
  if (_cellResistanceAreas.count == c.nCells) c.resistanceArea = _cellResistanceAreas.data;
  if (_wallCells.NumCells() == c.nCells) c.wallMap = &_wallCells;
  return c;
}
