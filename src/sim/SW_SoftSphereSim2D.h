// SW_SoftSphereSim2D: a small discrete-element model of granular flow down a
// chute, apart from the avalanche simulation. Nx x Ny equal soft spheres move
// in a vertical plane under a constant acceleration whose direction sets the
// inclination; the chute is periodic in x, its lowest row of spheres is fixed
// and forms a rough base, and a reflecting lid closes the top. Contacts are a
// linear spring-dashpot in the normal direction with Coulomb sliding friction
// (always sliding), and the spheres rotate. A run accumulates height profiles
// (count, x velocity, transferred normal and shear force) that the draw pass
// turns into density, mean velocity, base stresses and an effective friction.
//
// Spheres live in memory only: saving keeps the attributes.
#pragma once

#include <memory>

#include "TQ_List.h"
#include "TQ_Vec2.h"
#include "TQ_VisObj2d.h"

class SW_SoftSphereSim2D : public TQ_VisObj2d {
  TQ_CLASS_WITH_ROWS(SW_SoftSphereSim2D, TQ_VisObj2d)

 public:
  double ParticleDiameter;  // d, m
  double ParticleDensity;   // rho, kg/m3
  double SpringConstant;    // k, N/m
  double DampingFactor;     // gamma, kg/s
  double Mue;               // sliding friction coefficient
  TQ_Vec2 Acceleration;     // body acceleration, m/s2
  int Nx;                   // spheres per row; chute width in diameters
  int Ny;                   // rows of spheres
  double EndTime;           // simulated time of one run or continuation, s
  double DeltaT;            // s
  double OutputDeltaT;      // interval of progress reports, s

  TQ_List<TQ_Vec2> _positions;   // sphere centres, m
  TQ_List<TQ_Vec2> _velocities;  // m/s
  TQ_List<double> _spins;        // angular velocity, rad/s, counter-clockwise positive
  TQ_List<double> _angles;       // rad
  int _stepCount;                // steps since the last reset or continuation start
  int _running = 0;              // 1 while Continue's loop runs
  TQ_List<int> _binCounts;          // per height bin: particle-steps
  TQ_List<double> _binVelocitySums;  // per height bin: sum of x velocities, m/s
  TQ_List<double> _binNormalForces;  // per height bin: transferred y force, N
  TQ_List<double> _binShearForces;   // per height bin: transferred x force, N

  // Most spheres a chute may hold: bounds the memory a run takes (about
  // 100 bytes a sphere) and keeps every grid index inside an int.
  static constexpr long long kMaxSpheres = 1000000;
  // Most steps of one run or continuation: the step count is an int.
  static constexpr double kMaxSteps = 1e9;

  SW_SoftSphereSim2D(const TQ_String& id, TQ_Object* parent);
  ~SW_SoftSphereSim2D() override;

  // Derived quantities, recomputed from the attributes.
  double Mass() const;     // kg, a sphere
  double Inertia() const;  // kg m2, a solid sphere
  double Width() const;    // L, m
  double LidHeight() const;  // H, m
  int NumBins() const;     // height bins of side d

  // "" when the settings can be run, else why not (for a message).
  TQ_String SettingsProblem() const;

  // Places the spheres on a triangular lattice at rest and clears the
  // profiles. The caller has checked the settings.
  void Reset();

  // Sizes the two work lists and returns the cell grid with every sphere
  // entered (cells of side d/2, 2 Nx columns, 3 Ny + 1 rows; -1 empty).
  std::unique_ptr<int[]> Init(TQ_List<TQ_Vec2>& forces, TQ_List<double>& torques);
  // Body force and contact forces and torques of every sphere; adds the
  // contact forces between height bins to the force profiles.
  void ComputeForces(const int* grid, TQ_List<TQ_Vec2>& forces, TQ_List<double>& torques);
  // Moves the free spheres one step, rebuilds the grid and adds to the
  // profiles. Answers 0, or 1 when a sphere's state is no longer finite
  // (that sphere is left out of the grid).
  int Advance(int* grid, const TQ_List<TQ_Vec2>& forces, const TQ_List<double>& torques);

  // "Run": reset, then continue. "Continue": EndTime more from the present
  // state (time, step count and profiles start again from 0). Refused with
  // a message and the status for settings that cannot run.
  void Run(const TQ_String& value);
  void Continue(const TQ_String& value);

  TQ_String CollTime() const;
  TQ_String RestCoeff() const;

  // The six values the draw pass labels.
  struct Report {
    double den, U, Omega, p_b, tau_b, mue_eff;
  };
  Report Reported() const;

  // The draw pass; also places the spheres anew when their count does not
  // match Nx x Ny.
  void Update() override;

 private:
  // Step count and the four profiles back to 0, sized to the bins.
  void clearProfiles();
  // 1 with a message and the status when the settings cannot run.
  int refusedSettings() const;
  int cellOf(const TQ_Vec2& p) const;
  int binOf(double y) const;
  void drawProfiles(double U) const;
};
