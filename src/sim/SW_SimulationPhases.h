// The three particle phases of a solver step: body forces (gravity along
// the bed, basal friction, subgrid mixing, entrainment, resistance drag),
// lateral forces (earth pressure from the mesh fields, or the SPH depth
// gradient with cohesion and diffusion) and the position update (implicit
// friction, trapezoidal move, projection onto the terrain, wall
// reflection). Each phase handles the particle index range [begin, end): a
// worker writes only the entries of its own particles and reads everything
// else, so the step may hand consecutive ranges to threads. Particles off
// the mesh (cell -1) are left alone. Inside the loops: plain arrays and
// const mesh queries only, no allocation, no message, no random number.
//
// Sources: SW_Simulation_bodyforces.cpp, SW_Simulation_lateral.cpp,
// SW_Simulation_position.cpp, SW_NeighbourGrid.cpp; the views a simulation
// fills: SW_Simulation_phases.cpp.
#pragma once

#include <vector>

#include "SW_NeighbourGrid.h"
#include "SW_StepData.h"
#include "TQ_List.h"
#include "TQ_Vec.h"

class SW_Mesh;

// The obstacles of the resistance area that covers a cell.
struct SW_CellResistance {
  double height;  // "Height", m
  float K;        // "Width" * "ResistanceCoefficient" / "Spacing"^2, 1/m
};

// A wall line (dam) as the position update sees it.
struct SW_WallView {
  const void* wall = nullptr;
  // 1 when the plan segment a-b crosses the wall, with the foot point on the
  // wall line, the crown point above it and the wall's unit direction there;
  // 2 so when it crosses only a face where the wall joins another, which
  // holds what no foot does; 0 otherwise. Called from workers: must be
  // const and allocation-free.
  int (*intersection)(const void* wall, const TQ_Vec& a, const TQ_Vec& b, TQ_Vec& foot,
                      TQ_Vec& crown, TQ_Vec& tangent) = nullptr;
  // A wall whose first crown height is not above 0 stops nothing, and in its
  // cells the speed is not restored after the projection.
  bool active = true;
};

// What the phases read besides the particle lists and the step constants:
// the mesh, the per-vertex fields of the last field update and the per-cell
// resistance and wall maps. Everything here is read-only during the phases.
struct SW_PhaseFields {
  const SW_Mesh* mesh = nullptr;
  const float* flowDepth = nullptr;            // per vertex, m
  const TQ_List<TQ_Vec>* velocity = nullptr;   // per vertex, m/s
  const float* bottomPressure = nullptr;       // per vertex, Pa (mesh-mode lateral forces)
  // Per cell: index into resistanceAreas, -1 where no area covers the cell.
  // Null when the simulation has no resistance map.
  const int* resistance = nullptr;
  const SW_CellResistance* resistanceAreas = nullptr;
  // The walls of cell c: indices into walls, wallIndex[wallFirst[c]] to
  // wallIndex[wallFirst[c + 1] - 1] (SW_WallMap). Null: no walls.
  const int* wallFirst = nullptr;
  const unsigned char* wallIndex = nullptr;
  const SW_WallView* walls = nullptr;
  int nWalls = 0;
  // Per vertex, m/s2: the mean acceleration of the particles there over the
  // pass before (SW_Simulation::FlowAcceleration). Null: none known.
  const TQ_List<TQ_Vec>* flowAcceleration = nullptr;
  // Per vertex, m2: the length of the mesh's vertex normal (its share of
  // the surface), kept for the run. Null: taken from the normals.
  const double* vertexArea = nullptr;
  // Per cell, m: the side of the pull's column (the root of half the
  // cell's area), kept for the run. Null: taken from the cell.
  const double* cellSide = nullptr;
  // Per cell: sw_footprint::planShare, kept for the run. Null: taken from
  // the cell.
  const double* planShare = nullptr;
  // Per cell, m2: the length of its area vector (SW_Mesh::CellNormal), kept
  // for the run. Null: taken from the cell.
  const double* cellArea = nullptr;
  // Per cell: its area vector (SW_Mesh::CellNormal), kept for the run.
  // Null: taken from the cell.
  const TQ_Vec* cellNormal = nullptr;
  // SPH mode, per cell c: the mesh's border faces within the kernel's
  // radius of it (SW_BorderNear), kept for the run: vertex pairs
  // borderEdges[2 k], borderEdges[2 k + 1] for k from borderFirst[c] to
  // borderFirst[c + 1] - 1. Null: no disc is looked at beyond the mesh.
  const int* borderFirst = nullptr;
  const int* borderEdges = nullptr;
};

// The faces on the mesh's border (no cell across them) within reach (m, in
// the plan) of each cell, by the boxes of cells and faces: a face may be
// listed a little farther off, never left out nearer. first receives
// NumCells() + 1 entries, edges the faces as vertex pairs in the cells' own
// turn.
void SW_BorderNear(const SW_Mesh& mesh, double reach, std::vector<int>& first,
                   std::vector<int>& edges);

// Body forces for the particles in [begin, end). Changes their velocity,
// mass and total enthalpy and fills their work lists. The entrained mass is
// a wish: the step caps it to what each cell holds, serially, with
// CapEntrainedMass. Returns 0, or the interpreter's failure code of the
// first user-law call that failed (the phase stops at that particle); user
// laws run only when the phase runs on the calling thread. need (when not
// null) receives the largest rate of the entrainment in the range, 1/s2:
// the take changes no particle's mass or speed by more than the part
// SW_Simulation::kEntrainedPerStep, nor takes more than the part
// SW_Simulation::kSnowTakenPerStep of its cell's snow, while
// dt^2 * need <= 1. pull (when not null) receives the largest rate of the
// pull towards the mean flow, 1/s2: no particle's pull k exceeds
// SW_Simulation::kMixingPerStep while dt^2 * pull <= 1.
[[nodiscard]] int ComputeBodyForces(const SW_StepParams& p, const SW_PhaseFields& f,
                                    const SW_CellMaps& cells, const SW_ParticleArrays& a,
                                    int begin, int end, double* need = nullptr,
                                    double* pull = nullptr);

// The rate, 1/s, of the pull towards the mean flow that the body forces
// would apply to particle i (free, on the mesh) from the state it holds now,
// as their bound counts it: a step of dt carries the pull while dt times
// this is at most 1. It depends only on the state at the step's start, so
// the step is divided by it before any pass, as by the travel.
double PullRate(const SW_StepParams& p, const SW_PhaseFields& f, const SW_ParticleArrays& a,
                int i);
// The largest PullRate of the free particles on the mesh in [begin, end)
// (0 for none), which also raises fastest to their largest squared speed.
double MostPullRate(const SW_StepParams& p, const SW_PhaseFields& f, const SW_ParticleArrays& a,
                    int begin, int end, double& fastest);

// Takes back the part of particle i's entrained mass beyond allowed (kg,
// 0 <= allowed < its entrained mass): the snow stays in the cell, the
// particle keeps its momentum and loses the enthalpy that snow brought.
void CapEntrainedMass(const SW_StepParams& p, const SW_CellMaps& cells, const SW_ParticleArrays& a,
                      int i, double allowed);

// Lateral pressure forces for the particles in [begin, end), in the mode of
// p.sphMode. SPH mode needs the step's neighbour grid, built from the
// particles' current positions. samples (null unless the verbosity is above
// 1) receives the depth gradient of every particle whose index is a
// multiple of 1000 at entry i / 1000, for the driver to print after the join
// (PrintSphSamples). Answers the number of neighbour pairs inside the
// kernel radius that SPH mode summed over (0 in mesh mode). need (when not
// null) receives the largest rate in the range, 1/s2, of the mesh-mode
// push: a step of dt carries the push of every particle while dt^2 * need
// <= 1; where it cannot, the push was bounded to what dt carries. travel
// (when not null) receives the travel's rate: a step moves no particle by
// more than SW_Simulation::kTravelPerStep of a cell while dt^2 * travel
// <= 1. Kept apart, so that a step names only the bound that divided it.
long long ComputeLateralForces(const SW_StepParams& p, const SW_PhaseFields& f,
                               const SW_NeighbourGrid& grid, const SW_ParticleArrays& a,
                               int begin, int end, TQ_Vec* samples, double* need = nullptr,
                               double* travel = nullptr);
// The sample lines of the SPH depth gradients gathered by the lateral phase.
void PrintSphSamples(const SW_NeighbourGrid& grid, const SW_ParticleArrays& a,
                     const TQ_Vec* samples);

// The interpolation weights (GetWeights) of the particles in [begin, end)
// at their plane positions in their cells, four per particle from w[4 *
// begin]; a particle off the mesh (cell -1) gets none. Lets a serial
// scatter over the vertices take weights formed on the workers.
void ComputeParticleWeights(const SW_Mesh& mesh, const TQ_Vec* x, const int* cell, int begin,
                            int end, double* w);

// The speed the position update gives particle i before it moves it: the
// forces, the pull towards target (at its rate a.pullRate[i]), the dry
// friction and the drag, the last three implicitly. free (when not null)
// receives the speed before the friction and the drags.
TQ_Vec EndVelocity(const SW_StepParams& p, const SW_ParticleArrays& a, int i, const TQ_Vec& target,
                   TQ_Vec* free = nullptr);

// Moves the particles in [begin, end): implicit friction, trapezoidal move,
// relocation on the mesh (cell -1 when off it), projection onto the
// surface, enthalpy relaxation and wall reflection.
void UpdatePositions(const SW_StepParams& p, const SW_PhaseFields& f, const SW_ParticleArrays& a,
                     int begin, int end);
