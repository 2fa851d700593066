// What the particle phases of one solver step read: the step's constants,
// filled once per step by the simulation from its attributes, its "$"
// variables and its mesh (SW_Simulation::FillStepParams), and plain views of
// the per-particle lists and the per-cell maps. A phase worker gets these
// and the const mesh, and touches nothing of the object model: no Get or
// Set, no "$" lookup, no text, no allocation inside the particle loop.
#pragma once

#include "SW_FrictionLaw.h"
#include "TQ_List.h"
#include "TQ_Vec.h"
#include "TQ_Vec2.h"

class SW_ResistanceArea;

// The wall lines each mesh cell belongs to; a cell may belong to several,
// where walls meet, cross or are drawn in pieces. Cell c holds the 0-based
// member indices walls[first[c]] to walls[first[c + 1] - 1], in member order.
struct SW_WallMap {
  TQ_List<int> first;  // one entry more than the cells; empty: no map
  TQ_List<unsigned char> walls;
  int NumCells() const { return first.count > 0 ? first.count - 1 : 0; }
  // The i-th wall of cell c, 1-based as the wall lines are counted; 0 none.
  int Wall(int c, int i) const {
    return i < first.data[c + 1] - first.data[c] ? walls.data[first.data[c] + i] + 1 : 0;
  }
};

struct SW_StepParams {
  double t = 0;   // simulated time at the start of the step, s
  double dt = 0;  // step length, s

  // ---- body forces ----
  int frictionCode = sw_friction::kClassic;
  sw_friction::Constants friction{};        // Density, DynamicFrictionCoefficient, tanBed
  double subgridMixingFactor = 0;           // "SubgridMixingFactor"
  double curvatureReductionFactor = 0;      // "CurvatureReductionFactor"
  double erosionEnergy = 0;                 // "EntrainmentErosionEnergy", J/kg
  double entrainmentShearResistance = 0;    // "EntrainmentShearResistance"
  double entrainmentDeformationResistance = 0;  // "EntrainmentDeformationResistance"
  bool compat2017 = false;                  // "$compat" is "v2017"
  sw_friction::UserLaw userLaw;             // bound under kUser or with an energy-loss function
  // A user law or an energy-loss function is in use: the body-force phase
  // runs on the calling thread, whatever nThreads says.
  bool serialBodyForces = false;

  // ---- lateral forces ----
  double cos2phi = 0, tan2phi = 0;      // of "InternalFrictionAngle"
  int sphMode = 0;                      // "SphMode"
  double sphDiffusionCoefficient = 0;   // "$sph_diffusion_coefficient"
  // Whether the lateral forces exchange enthalpy and momentum with the
  // neighbours; the diffusion lists hold zeros otherwise, and go unread.
  bool Diffuses() const { return sphMode != 0 && sphDiffusionCoefficient > 0; }
  bool sphDiffusionImplicit = false;    // "$sph_diffusion_implicit" is not empty
  double cohesiveSurfaceTension = 0;    // "$cohesiveSurfaceTension"
  int verbose = 0;                      // "$sph_verbose" while SphMode is not 0
  double h0 = 0;                        // mesh resolution, m: sqrt(projected area / cells)
  // m: the depth of the snow particles heavier than their cell's snow were
  // made from, which sizes their footprint (SW_Footprint.h); 0: none are.
  double footprintDepth = 0;
  // kg: the mass such particles were made with (0: their area follows it).
  double footprintMass = 0;

  // ---- position update ----
  double breakCos = -1;     // cos of the mesh's "BreakLinesAngle" above 0.1 degrees, else -1
  double restitution = 0;   // "RestitutionCoefficient"

  // ---- threads ----
  int nThreads = 0;  // workers per phase, 0 the calling thread; "$n_threads" clamped

  // ---- phase extras: earth pressure switch and SPH kernel ----
  double internalFrictionAngle = 0;  // degrees; 0.1 or less: hydrostatic lateral pressure
  double sphRadius = 0;              // kernel radius h, m (0 in mesh mode)
  double sphK1 = 0, sphK2 = 0;       // -30 / (pi h^5) and 60 / (pi h^5)
};

// Where a particle stands in its cell, as several passes of a sub-step read
// it while the particle has not moved: formed once, read by the others. Its
// interpolation weights and its bed normal are kept apart
// (SW_ParticleArrays::weights, normal): the move forms the weights for the
// field update, and a pass that reads only them, or only the normal, does
// not stream the rest.
struct SW_ParticleSite {
  // The side of the pull's column. The flow's velocity in the bed's plane
  // that the pull drags towards is formed into the particle's pull target
  // (SW_ParticleArrays::pullTarget), which the body forces then carry to
  // the step's end where they stand: no list of its own streamed twice.
  double L;
};
// Every particle has a site: what only a few particles' bounds read is
// formed where it is read, not carried by all of them.
static_assert(sizeof(SW_ParticleSite) == sizeof(double));

// The particle set's lists as plain arrays of n entries (the work lists
// sized to n by the step before the phases). flag is null when the set has
// no secondary-release flags.
struct SW_ParticleArrays {
  int n = 0;
  TQ_Vec* x = nullptr;               // positions, m
  TQ_Vec* v = nullptr;               // velocities, m/s
  float* m = nullptr;                // masses, kg
  float* H = nullptr;                // total enthalpies, J/kg
  int* cell = nullptr;               // cells of the simulation mesh; the position update sets them
  const unsigned char* flag = nullptr;
  float* flowDepth = nullptr;        // m
  float* frictionFactor = nullptr;   // kg/s, implicit drag
  TQ_Vec* force = nullptr;           // N
  float* frictionRatio = nullptr;
  float* entrainedMass = nullptr;    // kg
  // Null both where the step does not diffuse (SW_StepParams::Diffuses):
  // read as zeros.
  float* diffusionEnthalpy = nullptr;
  float* diffusionWeight = nullptr;
  float* normalForce = nullptr;      // N
  // N: the dry part of the basal friction, which the position update takes
  // off the speed as an impulse (never reversing it); frictionFactor holds
  // the rest as an implicit drag.
  float* coulombFriction = nullptr;
  // Null, or one site per particle and, with it, four interpolation weights
  // per particle (GetWeights) from weights[4 * i] and a unit bed normal.
  // siteKnown: what is formed for the present positions (the rest the
  // passes form): 0 nothing, 1 the weights, 2 the weights and the normal, 3
  // the pull's part as well (the flow in pullTarget), for the present
  // masses and fields too.
  SW_ParticleSite* site = nullptr;
  double* weights = nullptr;
  TQ_Vec* normal = nullptr;
  int siteKnown = 0;
  // The pull towards the mean flow, which the position update applies
  // implicitly with the drag: its k for the step (0 none) and the flow's
  // velocity at the particle at the step's end as foreseen, m/s (from the
  // pull's bound to the body forces: at the step's start, siteKnown 3).
  float* pullRate = nullptr;
  TQ_Vec* pullTarget = nullptr;
  // Null, or the velocities the pass started with, from which the flow's
  // acceleration over the pass is formed.
  TQ_Vec* startVelocity = nullptr;
};

// Per-cell maps of the simulation mesh (nCells entries each, or null when
// the simulation holds none).
struct SW_CellMaps {
  int nCells = 0;
  float* entrainmentMass = nullptr;            // kg/m2
  const float* entrainmentEnthalpy = nullptr;  // J/kg
  // Built before a run: the resistance area covering each cell centre (null
  // none; not owned), and the wall lines of each cell.
  SW_ResistanceArea* const* resistanceArea = nullptr;
  const SW_WallMap* wallMap = nullptr;
};
