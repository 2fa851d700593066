// SW_Particles: the particles of one simulation and the snow
// thermodynamics they carry. Positions are the vertices of the child mesh
// "Position"; mass, velocity and total enthalpy are the per-vertex values of
// the child fields "Mass", "Velocity" and "TotalEnthalpy" on that mesh, so
// drawing, saving and exporting serve the particles too. The value lists of
// those fields and the solver's work lists are plain contiguous arrays
// indexed by the particle number, which a force phase streams through.
//
// Sources: SW_Particles.cpp (construction, adding, splitting, removing,
// sums, the record), SW_Particles_thermo.cpp (enthalpy, temperature, water
// fraction), SW_Particles_create.cpp (particles from per-cell depths).
#pragma once

#include <vector>

#include "SW_Mesh.h"
#include "SW_ScalarField.h"
#include "SW_VectorField.h"
#include "TQ_List.h"
#include "TQ_Object.h"
#include "TQ_Vec.h"

class TQ_Stream;

class SW_Particles : public TQ_Object {
  TQ_CLASS_WITH_ROWS(SW_Particles, TQ_Object)

 public:
  static constexpr const char* kTag = "SW_Particles:v0";

  // Snow thermodynamics: h = 0 is ice at the melting point without water.
  static const double cp_ice;    // J/(kg K)
  static const double cp_wtr;    // J/(kg K)
  static const double h_fusion;  // J/kg
  static const double T_melt;    // degrees Celsius
  static const double grav;      // m/s2, potential term of the total enthalpy
  static const double cond_ice;  // W/(m K)

  // Largest particle count a depth field may ask for; more is refused.
  static constexpr long long maxParticles = 50000000;

  // Pure, allocation-free, callable from any thread. Arguments by address:
  // the interpreter hands every argument of a host function over that way.
  static double TemperatureFromEnthalpy(const double* h);
  static double WaterMassFractionFromEnthalpy(const double* h);
  static double EnthalpyFromTemperatureAndWaterMassFraction(const double* T, const double* w);

  const SW_Mesh* _baseMesh;             // terrain the particles move on; not owned
  // Bytes a run of the set's owner takes per particle, which the message of
  // a count the memory cannot hold names; the owner that runs them says.
  long long _runBytesPerParticle = BytesPerParticle();
  TQ_List<int> _cells;                  // containing base-mesh cell, -1 not located
  SW_Mesh* _position;                   // component "Position": one vertex per particle
  SW_ScalarField* _mass;                // component "Mass", per vertex of _position
  SW_VectorField* _velocity;            // component "Velocity", per vertex of _position
  SW_ScalarField* _totalEnthalpy;       // component "TotalEnthalpy", per vertex of _position
  // The fields' value lists under the names the solver streams through.
  TQ_List<float>& _massValues;           // kg per particle
  TQ_List<TQ_Vec>& _velocityValues;      // m/s per particle
  TQ_List<float>& _totalEnthalpyValues;  // J/kg: specific enthalpy + grav * z
  TQ_List<unsigned char> _flags;        // empty, or per particle: 0 free, else its secondary area
  // Solver work lists, sized and emptied by the simulation only.
  TQ_List<float> _flowDepth;          // m, at least 1e-6
  TQ_List<float> _frictionFactor;     // bottom friction and drag per unit speed
  TQ_List<TQ_Vec> _force;             // N, summed over the force phases
  TQ_List<float> _frictionRatio;      // bottom shear over normal stress
  TQ_List<float> _entrainedMass;      // kg in the current step
  TQ_List<float> _diffusionEnthalpy;  // enthalpy exchange with the neighbours
  TQ_List<float> _diffusionWeight;    // sum of the diffusion weights
  TQ_List<float> _normalForce;        // N, feeds the bottom pressure
  TQ_List<float> _coulombFriction;    // N, dry basal friction, applied as a bounded impulse
  TQ_List<float> _pullRate;           // the pull towards the mean flow in the current step
  TQ_List<TQ_Vec> _pullTarget;        // m/s, the mean flow's velocity at the step's start
  // Calls f on each of the eleven work lists above.
  template <class F>
  void ForEachWorkList(F f) {
    f(_flowDepth);
    f(_frictionFactor);
    f(_force);
    f(_frictionRatio);
    f(_entrainedMass);
    f(_diffusionEnthalpy);
    f(_diffusionWeight);
    f(_normalForce);
    f(_coulombFriction);
    f(_pullRate);
    f(_pullTarget);
  }

  SW_Particles(const TQ_String& id, TQ_Object* parent);
  ~SW_Particles() override;

  int NumParticles() const { return _position->NumVertices(); }

  // 1 when added; 0 (nothing changes) when the base mesh has no cell under
  // the position. startCell seeds the cell search, -1 for none.
  int AddParticle(TQ_Vec position, float mass, TQ_Vec velocity, float totalEnthalpy,
                  unsigned char flag, int startCell);
  // Divides the particle into n of equal mass; returns how many were added.
  int SplitParticle(int index, int n);
  void Clear();
  // Drops every particle without a cell or with a mass not above massLimit;
  // the last particle fills each gap, so the order changes.
  void RemoveUnlocatedParticles(double massLimit);
  // "" when the mass, velocity, enthalpy, cell and flag lists hold one entry
  // per position (flags: or none) and the fields sit on the positions; else
  // what does not fit.
  TQ_String ListsMisfit() const;
  double TotalMass() const;
  double TotalKineticEnergy() const;

  // The record carries the flags only. 0 on success, 1 with _execStatus set.
  int SaveDataTo(TQ_Stream& stream) const;
  int LoadDataFrom(TQ_Stream& stream);
  // After the children were loaded: relocates every particle on the base
  // mesh and drops those off it.
  void LoadFinalizePriv();

  // Fills the set from per-cell fields of the base mesh (depth m, velocity
  // m/s, specific enthalpy J/kg), reading their value lists by cell index.
  // A missing field creates nothing: a message and _execStatus.
  void CreateFromDepthField(const SW_ScalarField* depth, const SW_VectorField* velocity,
                            const SW_ScalarField* enthalpy, const TQ_List<unsigned char>& flags,
                            float density, float massPerParticle);
  // The same from the value lists (each at least as long as the cell count,
  // flags empty or as long, velocities empty for snow at rest). Two fixed
  // seeds make equal input give equal particles. Negative or non-finite
  // depths, too short lists, or a count above maxParticles create nothing:
  // a message and _execStatus.
  // cellScale, when given, scales the mass of each cell's particles, so the
  // total reported is the mass the set holds. cellSize, when given, is the
  // particle mass (kg) each cell's count is drawn with, in place of
  // massPerParticle (cells of 0 or less get massPerParticle). spots, when
  // given, are the particles to make (a tiled release): no count is drawn,
  // each takes its spot's place and mass and its cell's velocity, enthalpy
  // and flag. drawn, when given (and no spots), are the per-cell counts to
  // make in place of a draw.
  // One particle of a tiled release: where it lies in plan (not a number:
  // anywhere in its cell, drawn with the positions' seed), the cell that
  // holds it, and its mass (kg).
  struct Spot {
    TQ_Vec2 x;
    int cell = -1;
    double mass = 0;
  };
  void CreateFromDepthValues(const TQ_List<float>& depth, const TQ_List<TQ_Vec>& velocity,
                             const TQ_List<float>& enthalpy, const TQ_List<unsigned char>& flags,
                             float density, float massPerParticle,
                             const TQ_List<double>* cellScale = nullptr,
                             const TQ_List<float>* cellSize = nullptr,
                             const std::vector<Spot>* spots = nullptr,
                             const TQ_List<int>* drawn = nullptr);
  // The per-cell counts the set-up draws (seed 942, one draw per cell),
  // without touching any set: the count N, or -1 for a cell whose count is
  // no number (badCell, badCount), or -2 above maxParticles.
  static long long DrawCounts(const SW_Mesh& mesh, const TQ_List<float>& depth, float density,
                              float massPerParticle, TQ_List<int>& counts, int& badCell,
                              double& badCount, const TQ_List<float>* cellSize = nullptr);
  // A release whose particles are heavier than its cells' snow, drawn cell
  // by cell, puts them at random, side by side in places, and the snow they
  // stand for lies in blocks deeper than the release. Instead each group of
  // cells (group[c], one per area; cells without snow ignored) is cut into
  // as many parts as its snow gives particles (its expected count rounded;
  // at least one where any group gives one), each part holding the same
  // share of that count, cut in turn across its longer side, so the parts
  // are compact and follow the snow's outline and depth; a part's particle
  // lies at its snow's centre and stands for its snow (spot mass, kg,
  // before any scaling). Spots come in cell order. Answers the count, or -1
  // for a cell whose count is no number (badCell, badCount), or -2 above
  // maxParticles.
  static long long TileRelease(const SW_Mesh& mesh, const TQ_List<float>& depth, float density,
                               float massPerParticle, const std::vector<int>& group,
                               std::vector<Spot>& spots, int& badCell, double& badCount,
                               const TQ_List<float>* cellSize = nullptr);
  // Bytes one particle takes in the set with its solver work lists.
  static constexpr long long BytesPerParticle() {
    return 4 * static_cast<long long>(sizeof(TQ_Vec)) + 11 * static_cast<long long>(sizeof(float)) +
           static_cast<long long>(sizeof(int)) + 1;
  }
  // Marks positions, masses and velocities changed, as a removal does.
  void touchChildren();

 private:
  void removeParticle(int j);
  // Binds the three fields to _position: their value lists fit its vertices.
  void attachFields();
  void setIoError(int line) const;
};
