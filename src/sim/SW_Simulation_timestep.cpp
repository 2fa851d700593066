// One solver step: the three particle phases on the run's worker threads,
// with the serial bookkeeping between them that touches shared cells and
// vertices (entrained snow, bottom pressure), then removal, sources,
// splitting and the field update. Every phase writes only its own
// particles' entries, so any chunking gives the serial result bit for bit.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "SW_CloseVertices.h"
#include "SW_Footprint.h"
#include "SW_GroupMembers.h"
#include "SW_InitialCondition.h"
#include "SW_Mesh.h"
#include "SW_Particles.h"
#include "SW_ResistanceArea.h"
#include "SW_ScalarField.h"
#include "SW_Simulation.h"
#include "SW_SimulationPhases.h"
#include "SW_VectorField.h"
#include "SW_WallLine.h"
#include "TQ_Message.h"
#include "TQ_ScriptBinding.h"
#include "TQ_System.h"
#include "TQ_WorkerPool.h"

namespace {

// Processor time between two clock readings, as the timing lines print it.
struct Lap {
  std::clock_t start = std::clock();
  std::clock_t Clocks() const { return std::clock() - start; }
  double Ms() const { return static_cast<double>(Clocks()) * 1000 / CLOCKS_PER_SEC; }
};

int wallIntersection(const void* wall, const TQ_Vec& a, const TQ_Vec& b, TQ_Vec& foot,
                     TQ_Vec& crown, TQ_Vec& tangent) {
  return static_cast<const SW_WallLine*>(wall)->GetIntersection(a, b, foot, crown, tangent);
}

}  // namespace

void SW_Simulation::ReleaseWorkers() {
  delete _workers;
  _workers = nullptr;
  _serialNoticeGiven = 0;  // once per run
}

// Chunks of a phase over n workers: several per worker, so that a worker
// whose particles have many neighbours, or whose core is busy, takes fewer.
// Answers the number of chunks of per particles (the last may be shorter).
static int phaseChunks(int n, int count, int& per) {
  if (n < 1 || count <= 0) {
    per = std::max(count, 1);
    return 1;
  }
  const long spread = 8L * n;
  per = static_cast<int>(std::max<long>(64, (count + spread - 1) / spread));
  return static_cast<int>((count + static_cast<long>(per) - 1) / per);
}

int SW_Simulation::runPhase(int n, int count, const std::function<void(int, int, int)>& body) {
  int per;
  const int chunks = phaseChunks(n, count, per);
  if (n < 1) {
    body(0, count, 0);
    return chunks;
  }
  if (!_workers || _workers->Chunks() != n) {
    delete _workers;
    _workers = new TQ_WorkerPool(n);
  }
  // The workers take the chunks in turn from a counter. Each particle's
  // values are computed the same way by whichever worker takes it, so the
  // result does not depend on who took what.
  std::atomic<int> next{0};
  _workers->Run([&](int) {
    for (int k = next.fetch_add(1, std::memory_order_relaxed); k < chunks;
         k = next.fetch_add(1, std::memory_order_relaxed)) {
      const int begin = k * per;
      body(begin, std::min(count, begin + per), k);
    }
  });
  return chunks;
}

bool SW_Simulation::scatterInRanges(int n) const {
  // A footprint spreads a particle beyond its cell's corners, and a group
  // of close vertices sums its members after the scatter: both stay on the
  // calling thread.
  return n > 1 && _mesh && !(_footprintDepth > 0) && _gathered == 0;
}

void SW_Simulation::runRanges(int n, int ranges, const std::function<void(int)>& body,
                              const std::function<void()>& alongside) {
  if (!_workers || _workers->Chunks() != n) {
    delete _workers;
    _workers = new TQ_WorkerPool(n);
  }
  std::atomic<int> next{0};
  _workers->Run([&](int worker) {
    if (worker == 0 && alongside) alongside();
    for (int r = next.fetch_add(1, std::memory_order_relaxed); r < ranges;
         r = next.fetch_add(1, std::memory_order_relaxed))
      body(r);
  });
}

const double* SW_Simulation::vertexAreas() {
  // The pull weighs every corner of every particle by it: a square root
  // each, while the normals stay as they are for the whole run.
  const TQ_List<TQ_Vec>& normals = _mesh->_vertexNormals;
  const int nv = normals.count;
  if (_vertexAreas.count != nv || _vertexAreasOf != normals.data) {
    _vertexAreas.SetCount(nv);
    for (int k = 0; k < nv; k++) _vertexAreas.data[k] = normals.data[k].Length();
    _vertexAreasOf = normals.data;
    gatherCloseVertices();
  }
  return _vertexAreas.data;
}

void SW_Simulation::gatherCloseVertices() {
  _gathered = sw_GatherCloseVertices(*_mesh, _vertexAreas.count, _gatherFirst, _gatherNext);
  for (int k = 0; k < _gatherFirst.count; k++) {
    if (_gatherFirst.data[k] != k) continue;
    double area = 0;
    for (int j = k; j >= 0; j = _gatherNext.data[j]) area += _vertexAreas.data[j];
    for (int j = k; j >= 0; j = _gatherNext.data[j]) _vertexAreas.data[j] = area;
  }
}

const double* SW_Simulation::cellSides(int threads) {
  // Every particle's pull reads its cell's: a cross product and two square
  // roots each pass, for a number fixed while the terrain is. A run and a
  // stored step's loading make them again (the terrain may have been
  // smoothed or edited in place since, with the same cells at the same
  // address); made on every call outside a run, they doubled the cost of a
  // step driven directly.
  const int nc = _mesh->NumCells();
  if (_cellSides.count != nc || _cellPlanShares.count != nc || _cellAreas.count != nc ||
      _cellNormals.count != nc || _cellSidesOf != _mesh->_x.data) {
    _cellSides.SetCount(nc);
    _cellPlanShares.SetCount(nc);
    _cellAreas.SetCount(nc);
    _cellNormals.SetCount(nc);
    // Each cell on its own, on the workers where the step has them: on a
    // large mesh, the first step of a run waited for this alone.
    const auto make = [&](int b, int e, int) {
      for (int c = b; c < e; c++) {
        const TQ_Vec normal = _mesh->CellNormal(c);
        const double area = normal.Length();
        _cellNormals.data[c] = normal;
        _cellAreas.data[c] = area;
        _cellSides.data[c] = std::sqrt(0.5 * area);
        _cellPlanShares.data[c] = sw_footprint::planShare(*_mesh, c);
      }
    };
    if (threads > 1)
      runPhase(threads, nc, make);
    else
      make(0, nc, 0);
    _cellSidesOf = _mesh->_x.data;
  }
  return _cellSides.data;
}

const double* SW_Simulation::cellPlanShares() {
  // Every footprint test of every pass reads its cell's.
  cellSides();
  return _cellPlanShares.data;
}

const double* SW_Simulation::cellAreas() {
  // The push's bound and the take read their particle's cell's.
  cellSides();
  return _cellAreas.data;
}

const TQ_Vec* SW_Simulation::cellNormals() {
  cellSides();
  return _cellNormals.data;
}

void SW_Simulation::borderNear(double reach) {
  const int nc = _mesh->NumCells();
  if (static_cast<int>(_borderFirst.size()) != nc + 1 || _borderNearReach != reach ||
      _borderNearOf != _mesh->_x.data) {
    SW_BorderNear(*_mesh, reach, _borderFirst, _borderEdges);
    _borderNearReach = reach;
    _borderNearOf = _mesh->_x.data;
  }
}

void SW_Simulation::fillStepMaps(SW_PhaseFields& f) {
  const int cells = _mesh->NumCells();
  if (_cellResistanceIndex.count == cells && _resistanceTable.count > 0) {
    f.resistance = _cellResistanceIndex.data;
    f.resistanceAreas = _resistanceTable.data;
  }
  TQ_List<SW_WallLine*> walls;
  SW_GroupMembers(_wallLines, walls);
  _wallViews.count = 0;
  for (int k = 0; k < walls.count; k++) {
    const SW_WallLine* w = walls.data[k];
    SW_WallView view;
    view.wall = w;
    view.intersection = wallIntersection;
    view.active = !w->_off;
    _wallViews.Append(view);
  }
}

void SW_Simulation::ComputeTimeStep(double t, double dt, const SW_WallMap& wallCells) {
  const Lap total;
  TQ_MSG("computing time step " << t + dt << "...");
  TQ_System::srand(777);
  _stepFailure = 0;
  // A step taken outside a run holds what a run holds from its start.
  if (HoldResultFields()) {
    _stepFailure = 1;
    return;
  }
  holdFlowAcceleration();
  if (_mesh && _bottomPressure->values.count != _mesh->NumVertices()) _bottomPressure->SetMesh(_mesh);
  _lawFault = sw_friction::LawFault{};
  _lastSubsteps = 1;
  _lastBounds = 0;
  _recordingTakes = _keptPositions = 0;
  _takenMark = 0;
  _sitesKnown = _startKept = 0;
  _fieldWeightsFresh = 0;

  SW_StepParams p;
  FillStepParams(t, dt, p);
  SW_PhaseFields f;
  if (!_particles || FillPhaseFields(f) != 0) {
    TQ_MSG("ERROR: the result fields do not fit the simulation mesh; time step skipped");
    SetError("fields do not fit the mesh");
    _stepFailure = 1;
    return;
  }
  fillStepMaps(f);
  f.vertexArea = vertexAreas();
  f.cellSide = cellSides(p.nThreads);
  f.planShare = cellPlanShares();
  f.cellArea = cellAreas();
  f.cellNormal = cellNormals();
  if (p.sphMode != 0 && p.footprintDepth <= 0 && p.sphRadius > 0) {
    borderNear(p.sphRadius);
    f.borderFirst = _borderFirst.data();
    f.borderEdges = _borderEdges.data();
  }
  if (wallCells.NumCells() == _mesh->NumCells() && _wallViews.count > 0) {
    f.wallFirst = wallCells.first.data;
    f.wallIndex = wallCells.walls.data;
    f.walls = _wallViews.data;
    f.nWalls = _wallViews.count;
  }
  // The interpreter is not thread-safe: a user law keeps the body forces here.
  if (p.serialBodyForces && p.nThreads > 0 && !_serialNoticeGiven) {
    TQ_MSG("body forces run on one thread: a script friction law or energy-loss function is bound");
    _serialNoticeGiven = 1;
  }

  SW_Particles& s = *_particles;
  buildNeighbourGrid(p, t < 0.5 * dt);
  ReleaseReachedSecondaryAreas();

  // A step is taken in equal sub-steps wherever one explicit step cannot
  // carry what happens in it: the mesh-mode push, a particle crossing more
  // than a fraction of a cell, an entrainment that changes a particle's
  // mass or speed by more than a fraction, or a pull towards the mean flow
  // faster than the step. The forces of each sub-step tell
  // the longest one their state can take, as the largest rate over all
  // particles, which no chunking changes; a sub-step too long for its own
  // state goes back to its start, and the rest of the step is divided again
  // into more sub-steps. So a front that reaches the foot of a slope inside
  // a step is resolved there, not only where the step began.
  _takenCells.count = 0;
  _takenBefore.count = 0;
  _recordingTakes = 1;
  // The travel at the speeds a sub-step starts with, and the pull towards
  // the flow around (which its pass applies at the rate of that state), divide
  // the rest of the step before the pass: a pass that went back for them
  // cost a whole pass of forces for nothing. Answers the sub-steps the span
  // needs, at least now. After a sub-step, the speed its move had (its
  // mean, which the pass measured) tells how the speed grows: the next
  // move's mean lies as far beyond the speed now.
  const double reach = kTravelPerStep * p.h0;
  const auto foreseen = [&](double span, int now, bool afterMove) {
    int parts = now;
    // The pull's pass (on the workers) finds the fastest particle too.
    const bool pulled = p.subgridMixingFactor > 0 && s.NumParticles() > 0;
    double pullRate = 0, speed = 0;
    if (pulled) {
      // The pass forms the flow each particle is pulled towards into its
      // pull target.
      const int N = s.NumParticles();
      s.ForEachWorkList([N](auto& list) { list.SetCount(N); });
      SW_ParticleArrays a = ParticleArrays();
      _sites.SetCount(a.n);
      _siteNormals.SetCount(a.n);
      a.site = _sites.data;
      a.normal = _siteNormals.data;
      // The field update of the last move formed the weights at these
      // positions already; the pass forms them there otherwise.
      const bool formed = _fieldWeightsFresh && _particleWeights.count == 4 * a.n;
      _particleWeights.SetCount(4 * a.n);
      a.weights = _particleWeights.data;
      a.siteKnown = formed ? 1 : 0;
      int per;
      const int chunks = phaseChunks(p.nThreads, a.n, per);
      // The sub-step starts from this state: its copy is made here, by the
      // workers, instead of alone on this thread before the forces.
      _startVelocity.SetCount(a.n);
      _startMass.SetCount(a.n);
      _startEnthalpy.SetCount(a.n);
      _chunkPull.count = 0;
      _chunkTravel.count = 0;
      for (int k = chunks; k > 0; k--) {
        _chunkPull.Append(0);
        _chunkTravel.Append(0);
      }
      runPhase(p.nThreads, a.n, [&](int b, int e, int k) {
        double most = 0, fastest = 0;
        keepStartRange(b, e);
        // Squared: the root of the largest is the largest root, and one
        // root a chunk is cheaper than one a particle.
        most = MostPullRate(p, f, a, b, e, fastest);
        _chunkPull.data[k] = most;
        _chunkTravel.data[k] = std::sqrt(fastest);
      });
      for (int k = 0; k < _chunkPull.count; k++) {
        pullRate = std::max(pullRate, _chunkPull.data[k]);
        speed = std::max(speed, _chunkTravel.data[k]);
      }
      _sitesKnown = 3;  // the particles' sites are formed for the pass that follows
      _startKept = 1;
    }
    if (reach > 0) {
      double fastest = speed;
      if (!pulled) {
        for (int i = s.NumParticles() - 1; i >= 0; i--)
          if (!(s._flags.count > 0 && s._flags.data[i]) && s._cells.data[i] >= 0)
            fastest = std::max(fastest, s._velocityValues.data[i].SquaredLength());
        fastest = std::sqrt(fastest);
      }
      if (afterMove) fastest += std::max(0.0, fastest - reach * std::sqrt(_needTravel));
      const double wanted = std::ceil(span * fastest / reach);
      if (wanted > parts) {
        parts = static_cast<int>(std::min<double>(wanted, kMaxSubsteps));
        _lastBounds |= kBoundTravel;
      }
    }
    if (pulled) {
      const double wanted = std::ceil(span * pullRate);
      if (wanted > parts) {
        parts = static_cast<int>(std::min<double>(wanted, kMaxSubsteps));
        _lastBounds |= kBoundPull;
      }
    }
    return parts;
  };
  int parts = foreseen(dt, 1, false);  // sub-steps of the step as now divided
  if (parts > 1) TQ_MSG("\tstep divided into " << parts << " sub-steps");
  bool told = false;    // a bound the cap leaves unmet was reported
  int done = 0;         // sub-steps taken
  double at = t;        // start of the next sub-step
  double entrained = 0;
  int foreseenAt = 0;   // sub-steps taken when the rest was last foreseen
  while (done < parts) {
    if (done > foreseenAt && parts < kMaxSubsteps) {
      foreseenAt = done;
      const int needed = foreseen(t + dt - at, parts - done, true);
      if (done + needed > parts) {
        parts = std::min(done + needed, static_cast<int>(kMaxSubsteps));
        TQ_MSG("\tstep divided into " << parts << " sub-steps");
      }
    }
    const int left = parts - done;
    const double part = (t + dt - at) / left;
    p.t = at;
    p.dt = part;
    if (done > 0) buildNeighbourGrid(p, false);
    keepStepStart();
    // The field's acceleration over the sub-step that ended here, if one
    // of this run did.
    const bool carried = p.subgridMixingFactor > 0 && !p.compat2017 &&
                         std::fabs(_accelerationUntil - at) < 1e-6 * part &&
                         _flowAcceleration.count == _mesh->NumVertices();
    f.flowAcceleration = carried ? &_flowAcceleration : nullptr;
    const double need = stepForces(p, f);
    if (_stepFailure != 0) return abandonStep(p.nThreads);
    if (part * part * need > 1 && parts >= kMaxSubsteps && !told) {
      // No more sub-steps: the run goes on with the bound unmet, and says so.
      told = true;
      if (_unmetSteps++ == 0) _firstUnmet = at;
      const char* bound = "the lateral push";
      if (_needEntrainment >= need) bound = "the entrainment";
      else if (_needPull >= need) bound = "the pull towards the mean flow";
      else if (_needTravel >= need) bound = "the travel per sub-step";
      TQ_MSG("\tWARNING: at t = " << at << " s " << bound << " needs "
                                  << std::ceil(dt * std::sqrt(need))
                                  << " sub-steps; the step takes " << parts
                                  << ": a shorter DeltaT carries it");
    }
    if (part * part * need > 1 && parts < kMaxSubsteps) {
      const double wanted = std::ceil(part * std::sqrt(need));
      const double most = kMaxSubsteps - done;
      const double over = 1 / (part * part);
      if (_needPush > over) _lastBounds |= kBoundPush;
      if (_needTravel > over) _lastBounds |= kBoundTravel;
      if (_needEntrainment > over) _lastBounds |= kBoundEntrainment;
      if (_needPull > over) _lastBounds |= kBoundPull;
      parts = done + static_cast<int>(std::min(std::max(wanted, 2.0) * left, most));
      restoreStepStart();
      TQ_MSG("\tstep divided into " << parts << " sub-steps");
      continue;
    }
    entrained += _keptEntrained;
    // Told once per step, before its last move: a pass that went back
    // returned its snow to the cells.
    if (done + 1 == parts) TQ_MSG("\tentrained DFA mass: " << entrained);
    // The later sub-steps may fail after this one has moved the snow.
    if (done + 1 < parts && !_keptPositions) keepStepPositions();
    // A step taken whole has nothing to go back to once it moves.
    if (done + 1 == parts && !_keptPositions) _recordingTakes = 0;
    // The sources, the arrival times and the peaks keep the whole step's
    // time; the flow fields follow each sub-step.
    moveParticles(p, f, t, dt, done + 1 == parts);
    if (_stepFailure != 0) return abandonStep(p.nThreads);
    done++;
    at = done == parts ? t + dt : at + part;
    // A particle thrown over the energy bound and braked again before the
    // step ends has made its peaks all the same: a run stops at the
    // sub-step, not only at the steps it shows.
    if (done < parts && _energyWatch && CheckEnergyBound(at, wallCells)) {
      _stepFailure = 1;
      return abandonStep(p.nThreads);
    }
  }
  _recordingTakes = _keptPositions = 0;
  _lastSubsteps = parts;
  if (parts > 1) {
    _dividedSteps++;
    _mostSubsteps = std::max(_mostSubsteps, parts);
    _runBounds |= _lastBounds;
  }

  double mass = 0;
  for (int i = s.NumParticles() - 1; i >= 0; i--) mass += static_cast<double>(s._massValues.data[i]);
  TQ_MSG("\ttotal DFA mass: " << mass);
  if (p.verbose)
    TQ_MSG("timestep total " << total.Ms() << " ms (" << total.Clocks() << " clocks)");
}

void SW_Simulation::buildNeighbourGrid(const SW_StepParams& p, bool first) {
  if (p.sphMode == 0) return;
  const SW_Particles& s = *_particles;
  const int N = s.NumParticles();
  const Lap lap;
  const double h = p.sphRadius;
  if (_grid.Build(s._position->_x.data, N, TQ_Vec2(_mesh->Xll.x, _mesh->Xll.y),
                  TQ_Vec2(_mesh->Xor.x, _mesh->Xor.y), h) != 0)
    TQ_MSG("WARNING: no SPH location grid for kernel radius " << h
                                                              << ": no lateral forces this step");
  if (first || p.verbose) TQ_MSG("SPH kernel radius " << h);
  if (p.verbose) {
    TQ_MSG(N << " SPH particles, location grid size " << h << " origin " << _grid.origin.x << " "
             << _grid.origin.y << " cells " << _grid.nx << " x " << _grid.ny);
    TQ_MSG("SPH location grid in " << lap.Ms() << " ms (" << lap.Clocks() << " clocks)");
  }
}

double SW_Simulation::stepForces(const SW_StepParams& p, const SW_PhaseFields& f) {
  SW_Particles& s = *_particles;
  const int N = s.NumParticles();
  const int n = p.nThreads;
  clearBottomPressure();
  _forceRanges.listed = 0;

  const Lap bodyLap;
  s.ForEachWorkList([N](auto& list) { list.SetCount(N); });
  SW_ParticleArrays a = ParticleArrays();
  if (!p.Diffuses()) a.diffusionEnthalpy = a.diffusionWeight = nullptr;
  SW_CellMaps cells = CellMaps();
  // The body forces move no particle: the sites they form (or find formed
  // by the pull's bound) serve the bottom pressure and the lateral forces.
  a.siteKnown = _sites.count == N && _siteNormals.count == N && _particleWeights.count == 4 * N
                    ? _sitesKnown
                    : 0;
  _sites.SetCount(N);
  _siteNormals.SetCount(N);
  _particleWeights.SetCount(4 * N);
  a.site = _sites.data;
  a.normal = _siteNormals.data;
  a.weights = _particleWeights.data;

  // ---- body forces ----
  const bool bottomPressure = p.sphMode == 0 || !(InteractionTypeWithFluidAbove == "none");
  // The entrainment's rate per chunk, gathered after the join (a maximum,
  // which no chunking changes).
  int per;
  const int chunks = phaseChunks(n, N, per);
  _chunkNeeds.count = 0;
  _chunkPull.count = 0;
  for (int k = chunks; k > 0; k--) {
    _chunkNeeds.Append(0);
    _chunkPull.Append(0);
  }
  if (p.serialBodyForces) {
    const TQ_ScriptBinding::StatusKept status;
    _stepFailure =
        ComputeBodyForces(p, f, cells, a, 0, N, &_chunkNeeds.data[0], &_chunkPull.data[0]);
    if (_stepFailure == 0) status.Restore();
  } else {
    // The body forces move no particle: they list them for the bottom
    // pressure's scatter as they go.
    const bool ranged = bottomPressure && N >= kRangedPressure && scatterInRanges(n);
    if (ranged)
      _forceRanges.Plan(_mesh->_lcv.data, a.cell, N, _mesh->NumVertices(), scatterRanges(n),
                        chunks);
    runPhase(n, N, [&](int b, int e, int k) {
      (void)ComputeBodyForces(p, f, cells, a, b, e, &_chunkNeeds.data[k], &_chunkPull.data[k]);
      if (ranged) _forceRanges.List(_mesh->_lcv.data, a.cell, b, e, k);
    });
    if (ranged) _forceRanges.listed = N;
  }
  a.siteKnown = std::max(a.siteKnown, 2);
  // The body forces carried the pull's flow to the sub-step's end where it
  // stood: a pass that goes back to the start forms the flow again, on the
  // weights and normals it finds.
  if (f.flowAcceleration && _sitesKnown > 2) _sitesKnown = 2;
  // The interpreter reported a script's error where it stopped; the run
  // names the law, the function and what it was asked.
  if (_stepFailure == sw_friction::kResultRefused || (_stepFailure != 0 && _lawFault.function))
    ReportLawFault();
  if (_stepFailure != 0) return 0;
  double need = 0;
  _needPull = 0;
  for (int k = 0; k < _chunkNeeds.count; k++) {
    need = std::max(need, _chunkNeeds.data[k]);
    _needPull = std::max(_needPull, _chunkPull.data[k]);
  }
  _needEntrainment = need;
  need = std::max(need, _needPull);

  // The bottom pressure reads neither the masses nor the speeds the take
  // caps: it is scattered meanwhile.
  double entrained = 0;
  // A particle that wished for snow made the entrainment's rate positive:
  // where none did, the take's pass over the particles would find nothing.
  const bool wished = _needEntrainment > 0;
  const auto take = [&] {
    if (wished) entrained = TakeEntrainedSnow(p, cells, a);
  };
  if (bottomPressure)
    AddBottomPressure(a, nullptr, n, take);
  else
    take();
  _forceRanges.listed = 0;
  _keptEntrained = entrained;  // told by the step once the pass is kept
  if (p.verbose)
    TQ_MSG("body forces " << bodyLap.Ms() << " ms (" << bodyLap.Clocks() << " clocks)");

  // ---- lateral forces ----
  const Lap lateralLap;
  TQ_List<TQ_Vec> samples;
  if (p.verbose >= 2 && p.sphMode != 0) {
    samples.Redimension(N / 1000 + 1);
    samples.count = N / 1000 + 1;
  }
  TQ_Vec* sampleData = samples.count > 0 ? samples.data : nullptr;
  // Neighbour pairs and the push's rate per chunk, gathered after the join
  // (whole numbers and a maximum: neither depends on the chunking).
  _neighbourCounts.count = 0;
  _chunkNeeds.count = 0;
  _chunkTravel.count = 0;
  for (int k = chunks; k > 0; k--) {
    _neighbourCounts.Append(0);
    _chunkNeeds.Append(0);
    _chunkTravel.Append(0);
  }
  runPhase(n, N, [&](int b, int e, int k) {
    _neighbourCounts.data[k] = ComputeLateralForces(p, f, _grid, a, b, e, sampleData,
                                                    &_chunkNeeds.data[k], &_chunkTravel.data[k]);
  });
  _needPush = _needTravel = 0;
  for (int k = 0; k < _chunkNeeds.count; k++) {
    _needPush = std::max(_needPush, _chunkNeeds.data[k]);
    _needTravel = std::max(_needTravel, _chunkTravel.data[k]);
  }
  need = std::max({need, _needPush, _needTravel});
  if (sampleData) PrintSphSamples(_grid, a, sampleData);
  if (p.verbose && p.sphMode != 0) {
    long long pairs = 0;
    for (int k = 0; k < _neighbourCounts.count; k++) pairs += _neighbourCounts.data[k];
    TQ_MSG("lateral forces " << lateralLap.Ms() << " ms (" << lateralLap.Clocks() << " clocks), "
                             << (N > 0 ? static_cast<double>(pairs) / N : 0.0)
                             << " neighs/particle");
  }
  return need;
}

void SW_Simulation::moveParticles(const SW_StepParams& p, const SW_PhaseFields& f, double t,
                                  double dt, bool last) {
  SW_Particles& s = *_particles;
  const int N = s.NumParticles();
  const int n = p.nThreads;
  SW_ParticleArrays a = ParticleArrays();
  if (!p.Diffuses()) a.diffusionEnthalpy = a.diffusionWeight = nullptr;
  if (_startVelocity.count == N) a.startVelocity = _startVelocity.data;
  _sitesKnown = _fieldWeightsFresh = _startKept = 0;  // the particles move

  // ---- position update ----
  const Lap positionLap;
  // Each worker also scans its own particles for a state that is no longer
  // finite, so the step pays no extra serial pass for it.
  // The workers also form the weights at the new positions: the flow's
  // acceleration scatters with them, and the field update takes them for
  // every particle the removal leaves where it was.
  // And for a particle the removal or the splitting will take: without one,
  // neither scans the particles again on this thread.
  const double lightest = 0.01 * MassPerParticle;
  const double mp = MassPerParticle;
  const auto taken = [&](int i) {
    const double m = a.m[i];
    return a.cell[i] < 0 || !(m > lightest) || (mp > 0 && Splits(m, mp));
  };
  // And they list the particles by the ranges of vertices the field
  // update scatters them onto, one range a worker.
  std::atomic<bool> notFinite{false}, anyTaken{false};
  _particleWeights.SetCount(4 * N);
  double* weights = _particleWeights.data;
  const bool ranged = scatterInRanges(n);
  if (ranged) {
    int per;
    _moveRanges.Plan(_mesh->_lcv.data, a.cell, N, _mesh->NumVertices(), scatterRanges(n),
                     phaseChunks(n, N, per));
  }
  FollowPull(p, f, a);
  runPhase(n, N, [&](int b, int e, int k) {
    UpdatePositions(p, f, a, b, e);
    ComputeParticleWeights(*_mesh, a.x, a.cell, b, e, weights);
    if (ranged) _moveRanges.List(_mesh->_lcv.data, a.cell, b, e, k);
    if (FirstParticleNotFinite(b, e) >= 0) notFinite.store(true, std::memory_order_relaxed);
    for (int i = b; i < e; i++)
      if (taken(i)) {
        anyTaken.store(true, std::memory_order_relaxed);
        break;
      }
  });
  if (notFinite.load() && CheckParticlesFinite(t)) return;  // before the removal would hide it
  if (p.verbose)
    TQ_MSG("position update " << positionLap.Ms() << " ms (" << positionLap.Clocks()
                              << " clocks)");

  // ---- particles removal, sources, splitting ----
  const Lap removalLap;
  {
    // The mass ledger: what leaves over the border, and what is too light
    // to keep, as the removal below decides.
    double left = 0, light = 0;
    bool changed = false;  // a particle is removed, or split (as the splitting decides)
    for (int i = anyTaken.load() ? s.NumParticles() - 1 : -1; i >= 0; i--) {
      const double m = s._massValues.data[i];
      if (s._cells.data[i] < 0)
        left += m;
      else if (!(m > lightest))
        light += m;
      else if (mp > 0 && Splits(m, mp))
        changed = true;
    }
    changed = changed || left > 0 || light > 0 || s.NumParticles() != N;
    _ledgerLeft += left;
    _ledgerLight += light;
    if (left > 0) TQ_MSG("\t" << left << " kg of snow left over the mesh's border");
    // The flow's acceleration over the pass: scattered by the field update,
    // which visits the same particles with the same weights in the same
    // order, unless the removal or the splitting changes them first.
    _accelerationFold = 0;
    if (p.subgridMixingFactor > 0 && !p.compat2017) {
      if (changed || !(p.dt > 0)) {
        FlowAcceleration(p, a, _startVelocity.data, weights);
      } else {
        beginAcceleration(n);
        _accelerationFold = N;
        _accelerationDt = p.dt;
      }
      _accelerationUntil = p.t + p.dt;
    }
  }
  // The move found whether any particle is off the mesh or too light: where
  // none is, the removal's scan would find nothing, and the particles are
  // only marked as changed, as it marks them.
  if (anyTaken.load()) {
    s.RemoveUnlocatedParticles(0.01 * MassPerParticle);
  } else {
    s.touchChildren();
  }
  // Sources and splitting only append particles (and change masses); a
  // removal moves particles into the gaps.
  const bool kept = s.NumParticles() == N;
  if (last) AddSourceParticles(t, dt);
  // Only a particle the move left heavy, or one a source added, splits.
  if (anyTaken.load() || s.NumParticles() != N) SplitHeavyParticles();
  if (p.verbose)
    TQ_MSG("particles removal/splitting " << removalLap.Ms() << " ms (" << removalLap.Clocks()
                                          << " clocks)");

  const Lap fieldLap;
  _weightsFormed = kept && _particleWeights.count == 4 * N ? N : 0;
  // The lists hold while no particle was removed, added or split (which
  // moves the particle split).
  _moveRanges.listed = ranged && _weightsFormed == N && s.NumParticles() == N ? N : 0;
  UpdateFields(static_cast<float>(t), n);
  if (_accelerationFold > 0) {  // the field update did not come to its scatter
    SW_ParticleArrays b = ParticleArrays();
    b.n = std::min(_accelerationFold, b.n);
    _accelerationFold = 0;
    FlowAcceleration(p, b, _startVelocity.data);
  }
  if (p.verbose)
    TQ_MSG("field update " << fieldLap.Ms() << " ms (" << fieldLap.Clocks() << " clocks)");
}

void SW_Simulation::keepStepStart() {
  const int N = _particles->NumParticles();
  if (!_startKept || _startVelocity.count != N) {
    _startVelocity.SetCount(N);
    _startMass.SetCount(N);
    _startEnthalpy.SetCount(N);
    keepStartRange(0, N);
  }
  _startKept = 0;
  _takenMark = _takenCells.count;
}

void SW_Simulation::keepStartRange(int begin, int end) {
  const SW_Particles& s = *_particles;
  std::copy(s._velocityValues.data + begin, s._velocityValues.data + end,
            _startVelocity.data + begin);
  std::copy(s._massValues.data + begin, s._massValues.data + end, _startMass.data + begin);
  std::copy(s._totalEnthalpyValues.data + begin, s._totalEnthalpyValues.data + end,
            _startEnthalpy.data + begin);
}

void SW_Simulation::keepStepPositions() {
  const SW_Particles& s = *_particles;
  const int N = s.NumParticles();
  _startPosition.SetCount(N);
  _startCells.SetCount(N);
  _startFlags.SetCount(s._flags.count);
  std::copy(s._position->_x.data, s._position->_x.data + N, _startPosition.data);
  std::copy(s._cells.data, s._cells.data + N, _startCells.data);
  std::copy(s._flags.data, s._flags.data + s._flags.count, _startFlags.data);
  // The forces of the first sub-step have changed these already: the step's
  // start is what that sub-step kept.
  _stepVelocity.SetCount(N);
  _stepMass.SetCount(N);
  _stepEnthalpy.SetCount(N);
  std::copy(_startVelocity.data, _startVelocity.data + N, _stepVelocity.data);
  std::copy(_startMass.data, _startMass.data + N, _stepMass.data);
  std::copy(_startEnthalpy.data, _startEnthalpy.data + N, _stepEnthalpy.data);
  // And the field's acceleration the step began with, where it has one.
  const int touched = _accelerationVertices.count;
  _stepAcceleration.SetCount(touched);
  _stepAccelerationVertices.SetCount(touched);
  for (int j = 0; j < touched; j++) {
    const int k = _accelerationVertices.data[j];
    _stepAccelerationVertices.data[j] = k;
    _stepAcceleration.data[j] = _flowAcceleration.data[k];
  }
  _stepAccelerationUntil = _accelerationUntil;
  _stepLedgerLeft = _ledgerLeft;
  _stepLedgerLight = _ledgerLight;
  _keptPositions = 1;
}

void SW_Simulation::abandonStep(int threads) {
  _sitesKnown = _startKept = 0;
  if (!_recordingTakes) return;
  _recordingTakes = 0;
  if (_keptPositions) {
    // The sub-steps may have moved, removed and split particles.
    SW_Particles& s = *_particles;
    const int N = _startPosition.count;
    s._position->_x.SetCount(N);
    s._cells.SetCount(N);
    s._massValues.SetCount(N);
    s._velocityValues.SetCount(N);
    s._totalEnthalpyValues.SetCount(N);
    s._flags.SetCount(_startFlags.count);
    std::copy(_startPosition.data, _startPosition.data + N, s._position->_x.data);
    std::copy(_startCells.data, _startCells.data + N, s._cells.data);
    std::copy(_startFlags.data, _startFlags.data + _startFlags.count, s._flags.data);
    std::copy(_stepVelocity.data, _stepVelocity.data + N, s._velocityValues.data);
    std::copy(_stepMass.data, _stepMass.data + N, s._massValues.data);
    std::copy(_stepEnthalpy.data, _stepEnthalpy.data + N, s._totalEnthalpyValues.data);
    loadFlowAcceleration(&_stepAccelerationVertices, _stepAcceleration, _stepAccelerationUntil);
    // The particles that left or were dropped in those sub-steps are back.
    _ledgerLeft = _stepLedgerLeft;
    _ledgerLight = _stepLedgerLight;
    _takenMark = 0;
    restoreTakes();
    _keptPositions = 0;
    // The flow fields of the start again; a time past any run leaves the
    // arrival times alone.
    UpdateFields(1e30f, threads);
    return;
  }
  // Only the forces of the step's one pass had changed anything.
  restoreStepStart();
}

void SW_Simulation::restoreStepStart() {
  SW_Particles& s = *_particles;
  const int N = _startVelocity.count;
  std::copy(_startVelocity.data, _startVelocity.data + N, s._velocityValues.data);
  std::copy(_startMass.data, _startMass.data + N, s._massValues.data);
  std::copy(_startEnthalpy.data, _startEnthalpy.data + N, s._totalEnthalpyValues.data);
  restoreTakes();
}

void SW_Simulation::restoreTakes() {
  // The snow taken from the cells goes back, last take first.
  float* cover = _entrainmentMass->values.data;
  for (int j = _takenCells.count - 1; j >= _takenMark; j--)
    cover[_takenCells.data[j]] = _takenBefore.data[j];
  _takenCells.count = _takenMark;
  _takenBefore.count = _takenMark;
}

void SW_Simulation::ReleaseReachedSecondaryAreas() {
  SW_Particles& s = *_particles;
  if (s._flags.count == 0) return;
  const TQ_List<TQ_Vec>& velocity = _velocity->values;
  const int nv = velocity.count;
  for (int i = s.NumParticles() - 1; i >= 0; i--) {
    const unsigned char flag = s._flags.data[i];
    const int c = s._cells.data[i];
    if (flag == 0 || c < 0) continue;
    const int v0 = _mesh->_lcv.data[c][0];
    if (v0 < 0 || v0 >= nv || !(velocity.data[v0].SquaredLength() > 0)) continue;
    // Flags count the group's release areas, as the set-up does.
    TQ_List<SW_InitialCondition*> areas;
    SW_GroupMembers(_secondaryReleaseAreas, areas);
    TQ_MSG("releasing secondary release area "
           << (flag - 1 < areas.count ? areas.data[flag - 1]->_id : TQ_String("?")));
    for (int j = s.NumParticles() - 1; j >= 0; j--) {
      if (s._flags.data[j] != flag) continue;
      s._flags.data[j] = 0;
      s._velocityValues.data[j] = TQ_Vec(0, 0, 0);
    }
  }
}

int SW_Simulation::spreadWish(const SW_StepParams& p, const SW_CellMaps& cells,
                             const SW_ParticleArrays& a, int i, double e) {
  if (!(_footprintDepth > 0)) return 0;
  const SW_Mesh& mesh = *_mesh;
  // The footprint of the mass the wish was made with.
  const double m = static_cast<double>(a.m[i]) - e;
  double side = 0;
  const int k = sw_footprint::pointsASide(mesh, a.cell[i], m, Density, _footprintDepth,
                                          _footprintMass, p.h0, side);
  if (k == 1) return 0;
  const int nc = mesh.NumCells();
  if (_footWeight.count != nc) {
    _footWeight.Redimension(nc);
    _footWeight.count = nc;
    std::fill(_footWeight.data, _footWeight.data + nc, 0.0);
  }
  const int first = _footCells.count;
  double sum = 0;
  const int c = a.cell[i];
  double w[4];
  mesh.GetWeights(c, TQ_Vec2(a.x[i].x, a.x[i].y), w);
  // As the body forces wished it: each point by its cell's cover, or
  // alike over covered ground for an erosion-energy take.
  sw_footprint::spread(mesh, c, TQ_Vec2(a.x[i].x, a.x[i].y), side, k, w,
                       sw_footprint::Walls{_wallViews.data, _wallViews.count, a.x[i]},
                       [&](int cq, const double*, double share) {
                         const double E = cells.entrainmentMass[cq];
                         if (!(E > 0)) return;
                         const double weight = p.erosionEnergy > 0 ? share : share * E;
                         if (_footWeight.data[cq] == 0) {
                           _footCells.Append(cq);
                           _footWishes.Append(0.0);
                         }
                         _footWeight.data[cq] += weight;
                         sum += weight;
                       });
  const int n = _footCells.count - first;
  for (int j = first; j < _footCells.count; j++) {
    const int cq = _footCells.data[j];
    _footWishes.data[j] = sum > 0 ? e * (_footWeight.data[cq] / sum) : 0.0;
    _footWeight.data[cq] = 0;
  }
  if (n == 0 || !(sum > 0)) {
    _footCells.count = _footWishes.count = first;
    return 0;
  }
  return n;
}

double SW_Simulation::TakeEntrainedSnow(const SW_StepParams& p, const SW_CellMaps& cells,
                                        const SW_ParticleArrays& a) {
  if (!cells.entrainmentMass) return 0;
  const int nc = _mesh->NumCells();
  const double* areas = cellAreas();
  if (_cellWish.count != nc) {
    _cellWish.Redimension(nc);
    _cellWish.count = nc;
    std::fill(_cellWish.data, _cellWish.data + nc, 0.0);
    _wishCells.count = 0;
  }
  _footCells.count = _footWishes.count = _footCounts.count = 0;
  // What all particles in a cell wish to take in this step, in a fixed order.
  for (int i = a.n - 1; i >= 0; i--) {
    if (a.flag && a.flag[i]) continue;
    const double e = a.entrainedMass[i];
    const int c = a.cell[i];
    if (!(e > 0) || c < 0 || c >= nc) continue;
    const int first = _footCells.count;
    const int spread = spreadWish(p, cells, a, i, e);
    _footCounts.Append(spread);
    if (spread == 0) {
      if (_cellWish.data[c] == 0) _wishCells.Append(c);
      _cellWish.data[c] += e;
      continue;
    }
    for (int j = first; j < first + spread; j++) {
      const int cq = _footCells.data[j];
      if (_cellWish.data[cq] == 0) _wishCells.Append(cq);
      _cellWish.data[cq] += _footWishes.data[j];
    }
  }
  // The cell's snow is shared among the particles in it by their wishes,
  // never given to the first in the take's order whatever their share of
  // the swept ground. And the cover they sweep thins as they take it: over
  // the step the cell gives M (1 - exp(-W / M)) of its M for the wishes W
  // made at the step's start, as a take in ever shorter steps gives it, so
  // that what a cell gives does not grow with the step. An erosion-energy
  // take does not depend on the cover; it is only capped by what is there.
  for (int j = 0; j < _wishCells.count; j++) {
    const int c = _wishCells.data[j];
    const double wish = _cellWish.data[c];
    const double held =
        static_cast<double>(cells.entrainmentMass[c]) * areas[c];
    double give = 0;
    if (held > 0)
      give = p.erosionEnergy > 0 ? std::min(wish, held) : -held * std::expm1(-wish / held);
    _cellWish.data[c] = std::min(1.0, give / wish);
  }
  // Takes up to wish of cell c's snow (its share of what the cell gives,
  // never more than it still holds) and answers what it took.
  const auto takeFrom = [&](int c, double wish) {
    const double area = areas[c];
    const double holds = static_cast<double>(cells.entrainmentMass[c]) * area;
    const double taken = std::max(0.0, std::min(wish * _cellWish.data[c], holds));
    if (_recordingTakes) {
      _takenCells.Append(c);
      _takenBefore.Append(cells.entrainmentMass[c]);
    }
    const double left = cells.entrainmentMass[c] - taken / area;
    cells.entrainmentMass[c] = left < 0 ? 0.f : static_cast<float>(left);
    return taken;
  };
  double sum = 0;
  int particle = 0, foot = 0;
  // Every particle that wishes was counted above: a pass with none (a flow
  // over bare ground) takes nothing.
  for (int i = _footCounts.count > 0 ? a.n - 1 : -1; i >= 0; i--) {
    if (a.flag && a.flag[i]) continue;
    double e = a.entrainedMass[i];
    const int c = a.cell[i];
    if (!(e > 0) || c < 0 || c >= nc) continue;
    const int spread = _footCounts.data[particle++];
    if (spread > 0) {
      // Never more than the cells still hold, cell by cell, so that the
      // ledger and the cover agree to the kilogram.
      double taken = 0;
      for (int j = foot; j < foot + spread; j++)
        taken += takeFrom(_footCells.data[j], _footWishes.data[j]);
      foot += spread;
      if (taken < e) CapEntrainedMass(p, cells, a, i, taken);
      sum += a.entrainedMass[i];
      continue;
    }
    const double area = areas[c];
    // Never more than the cell still holds (its rounding), particle by
    // particle in this fixed order, so the take does not depend on the
    // thread count.
    const double holds = static_cast<double>(cells.entrainmentMass[c]) * area;
    const double allowed = std::min(e * _cellWish.data[c], holds);
    if (allowed < e) {
      CapEntrainedMass(p, cells, a, i, allowed);
      e = a.entrainedMass[i];
    }
    sum += e;
    if (_recordingTakes) {
      _takenCells.Append(c);
      _takenBefore.Append(cells.entrainmentMass[c]);
    }
    const double left = cells.entrainmentMass[c] - e / area;
    cells.entrainmentMass[c] = left < 0 ? 0.f : static_cast<float>(left);
  }
  for (int j = 0; j < _wishCells.count; j++) _cellWish.data[_wishCells.data[j]] = 0;
  _wishCells.count = 0;
  if (sum > 0) _entrainmentMass->SetExecTime("touch");
  return sum;
}

void SW_Simulation::clearBottomPressure() {
  TQ_List<float>& values = _bottomPressure->values;
  const int nv = values.count;
  if (_pressureData != values.data || _pressureMarks.count != nv) {
    if (nv > 0) std::memset(values.data, 0, sizeof(float) * nv);
    _pressureMarks.Redimension(nv);
    _pressureMarks.count = nv;
    if (nv > 0) std::memset(_pressureMarks.data, 0, nv);
    _pressureVertices.count = 0;
    _pressureData = values.data;
    return;
  }
  for (int j = 0; j < _pressureVertices.count; j++) {
    const int k = _pressureVertices.data[j];
    values.data[k] = 0;
    _pressureMarks.data[k] = 0;
  }
  _pressureVertices.count = 0;
}

void SW_Simulation::AddBottomPressure(const SW_ParticleArrays& a, const double* weights,
                                      int threads, const std::function<void()>& alongside) {
  float* pressure = _bottomPressure->values.data;
  const SW_Mesh& mesh = *_mesh;
  const double h0 = _footprintDepth > 0 ? sw_footprint::resolution(mesh) : 0.0;
  const double* shares = _footprintDepth > 0 ? cellPlanShares() : nullptr;
  // Plain pointers and the corners copied: a mark's store may alias any
  // member, which would all be read again after it.
  const IA4* lcv = mesh._lcv.data;
  unsigned char* marks = _pressureMarks.data;
  const double* areas = vertexAreas();
  const bool gathered = _gathered > 0 && _gatherFirst.count == mesh.NumVertices();
  // Whose weights every particle reads, asked once, not for each.
  const double* const kept = a.site && a.weights && a.siteKnown >= 1 ? a.weights : weights;
  const auto weightsOf = [&](int i, double* own) -> const double* {
    if (kept) return kept + 4 * i;
    mesh.GetWeights(a.cell[i], TQ_Vec2(a.x[i].x, a.x[i].y), own);
    return own;
  };
  if (threads > 1 && _forceRanges.listed == a.n && a.n > 0 && scatterInRanges(threads) &&
      !gathered) {
    // Each particle's force on its own cell's corners, as below; and each
    // range then makes its own vertices' pressure, which is all a vertex
    // needs when none is gathered.
    const SW_VertexRanges& ranges = _forceRanges;
    const int count = ranges.Ranges();
    if (static_cast<int>(_rangeFirsts.size()) < count) _rangeFirsts.resize(count);
    const TQ_Vec* normals = mesh._vertexNormals.data;
    runRanges(
        threads, count,
        [&](int r) {
          const int lo = ranges.Low(r), hi = ranges.High(r);
          std::vector<int>& firsts = _rangeFirsts[r];
          firsts.clear();
          ranges.ForEach(r, [&](int i) {
            if (a.flag && a.flag[i]) return;
            double own[4];
            const double* w = weightsOf(i, own);
            const IA4 cv = lcv[a.cell[i]];
            const int corners = cv[3] < 0 ? 3 : 4;
            const double force = a.normalForce[i];
            for (int k = 0; k < corners; k++) {
              const int v = cv[k];
              if (v < lo || v >= hi) continue;
              pressure[v] = static_cast<float>(pressure[v] + w[k] * force);
              if (!marks[v]) {
                marks[v] = 1;
                firsts.push_back(v);
              }
            }
          });
          for (const int v : firsts)
            if (pressure[v] > 0) pressure[v] = static_cast<float>(pressure[v] / normals[v].Length());
        },
        alongside);
    // Cleared by the next pass, in any order.
    for (int r = 0; r < count; r++)
      for (const int v : _rangeFirsts[r]) _pressureVertices.Append(v);
    return;
  }
  if (alongside) alongside();
  for (int i = a.n - 1; i >= 0; i--) {
    if ((a.flag && a.flag[i]) || a.cell[i] < 0) continue;
    const int c = a.cell[i];
    double own[4];
    const double* w = weightsOf(i, own);
    const auto add = [&](int cell, const double* wc, double force) {
      const IA4 cv = lcv[cell];
      const int corners = cv[3] < 0 ? 3 : 4;
      for (int k = 0; k < corners; k++) {
        const int v = cv[k];
        pressure[v] = static_cast<float>(pressure[v] + wc[k] * force);
        if (!marks[v]) {
          marks[v] = 1;
          _pressureVertices.Append(v);
        }
      }
    };
    // Spread as the depth is (SW_Footprint.h).
    double side = 0;
    const int points = sw_footprint::pointsASide(mesh, c, a.m[i], Density, _footprintDepth,
                                                 _footprintMass, h0, side, shares);
    if (points == 1) {
      add(c, w, a.normalForce[i]);
      continue;
    }
    const TQ_Vec2 x(a.x[i].x, a.x[i].y);
    sw_footprint::spread(
        mesh, c, x, side, points, w, sw_footprint::Walls{_wallViews.data, _wallViews.count, a.x[i]},
        [&](int cq, const double* wq, double share) { add(cq, wq, share * a.normalForce[i]); });
  }
  // Force to pressure: the vertex normal's length is the vertex's share of
  // the surface. A group of close vertices bears its force together, as
  // the depth is held (gatherCloseVertices).
  const int* first = gathered ? _gatherFirst.data : nullptr;
  if (gathered)
    foldIntoGroups(_pressureVertices, marks, [&](int g, int v) {
      pressure[g] = static_cast<float>(pressure[g] + pressure[v]);
      pressure[v] = 0;
    });
  for (int j = 0; j < _pressureVertices.count; j++) {
    const int v = _pressureVertices.data[j];
    if (pressure[v] > 0)
      pressure[v] = static_cast<float>(
          pressure[v] / (first && first[v] >= 0 ? areas[v] : mesh._vertexNormals.data[v].Length()));
  }
  if (!gathered) return;
  spreadFromGroups(
      _pressureVertices, marks, [](int) { return true; },
      [&](int g, int v) { pressure[v] = pressure[g]; });
}

void SW_Simulation::FlowAcceleration(const SW_StepParams& p, const SW_ParticleArrays& a,
                                     const TQ_Vec* start, const double* weights) {
  const SW_Mesh& mesh = *_mesh;
  beginAcceleration();
  const double dt = p.dt;
  if (!(dt > 0)) return;
  for (int i = a.n - 1; i >= 0; i--) {
    const int c = a.cell[i];
    if (c < 0) continue;  // off the mesh: the step removes it
    double own[4];
    const double* w = own;
    if (weights)
      w = weights + 4 * i;
    else
      mesh.GetWeights(c, TQ_Vec2(a.x[i].x, a.x[i].y), own);
    scatterAcceleration(mesh._lcv.data[c], w, a.m[i], a.v[i] - start[i]);
  }
  finishAcceleration(dt);
}

void SW_Simulation::FollowPull(const SW_StepParams& p, const SW_PhaseFields& f,
                              const SW_ParticleArrays& a) {
  if (!(p.subgridMixingFactor > 0) || p.compat2017 || !a.pullRate || !(p.dt > 0)) return;
  const SW_Mesh& mesh = *_mesh;
  const int N = a.n;
  const int nv = mesh.NumVertices();
  // The tests read the arrays through copies held here: the lists' growth
  // in a scan would otherwise have them read anew for every particle.
  const unsigned char* const flags = a.flag;
  const int* const cellOf = a.cell;
  const float* const rates = a.pullRate;
  const int* const wallFirst = f.wallFirst;
  const auto moves = [=](int i) { return !(flags && flags[i]) && cellOf[i] >= 0; };
  // Snow in a cell with walls: its move turns its speed off the walls and
  // brakes it there, after the speed the pass gives it, so the flow there
  // is carried as before.
  const auto walled = [=](int c) { return wallFirst && wallFirst[c] < wallFirst[c + 1]; };
  const auto fast = [=](int i) {
    return moves(i) && rates[i] > kFollowedPull && !walled(cellOf[i]);
  };
  if (_followSlot.count != nv) {
    _followSlot.SetCount(nv);
    std::fill(_followSlot.data, _followSlot.data + nv, 0);
  }
  // Fast particles are few in most passes: a round of the pool wakes every
  // worker, which costs more than a few thousand particles' work, so the
  // small rounds run on this thread (the sums keep their order either way).
  const auto poolFor = [&](long work, long least) { return work >= least ? p.nThreads : 0; };
  int per;
  // Telling a fast particle is a few loads: the scan for them pays a round
  // only on many particles.
  const int scanThreads = poolFor(N, 16L * kFollowPoolLeast);
  const int scanChunks = phaseChunks(scanThreads, N, per);
  const int nearThreads = poolFor(N, kFollowPoolLeast);
  const int chunks = phaseChunks(nearThreads, N, per);
  // Per chunk, then per chunk and range of slots: the fast particles and
  // the near ones, each list in the particles' order.
  const auto lists = [](std::vector<std::vector<int>>& l, size_t count) {
    if (l.size() < count) l.resize(count);
    for (size_t j = 0; j < count; j++) l[j].clear();
  };
  lists(_followFastChunks, static_cast<size_t>(scanChunks));
  runPhase(scanThreads, N, [&](int b, int e, int k) {
    std::vector<int>& mine = _followFastChunks[static_cast<size_t>(k)];
    for (int i = b; i < e; i++)
      if (fast(i)) mine.push_back(i);
  });
  // The corners of the particles the flow must follow: only the particles
  // there make the flow they are pulled towards. Each gets a slot (its
  // place in the list of them, plus 1) for its sums.
  int* slot = _followSlot.data;
  _followVertices.count = 0;
  _followFast.count = 0;
  for (int k = 0; k < scanChunks; k++)
    for (const int i : _followFastChunks[static_cast<size_t>(k)]) {
      _followFast.Append(i);
      const IA4& corners = mesh._lcv.data[a.cell[i]];
      for (int j = 0; j < 4; j++) {
        const int v = corners.v[j];
        if (v >= 0 && !slot[v]) {
          _followVertices.Append(v);
          slot[v] = _followVertices.count;
        }
      }
    }
  const int marked = _followVertices.count;
  if (marked == 0) return;
  // On a grid the cells that share a corner with a fast particle's cell
  // are the block of nine around it: the scan below tests each particle's
  // cell once, not its four corners, and only the marked ones further.
  unsigned char* cellNear = nullptr;
  _followNearCells.count = 0;
  if (mesh.IsGrid()) {
    const int nc = mesh.NumCells();
    if (_followCellNear.count != nc) {
      _followCellNear.SetCount(nc);
      std::fill(_followCellNear.data, _followCellNear.data + nc, 0);
    }
    cellNear = _followCellNear.data;
    const int nx = mesh._nx, ny = mesh._ny;
    for (int n = 0; n < _followFast.count; n++) {
      const int c = a.cell[_followFast.data[n]];
      const int ci = c / ny, cj = c % ny;
      for (int i = std::max(ci - 1, 0); i <= std::min(ci + 1, nx - 1); i++)
        for (int j = std::max(cj - 1, 0); j <= std::min(cj + 1, ny - 1); j++)
          if (!cellNear[j + i * ny]) {
            cellNear[j + i * ny] = 1;
            _followNearCells.Append(j + i * ny);
          }
    }
  }
  const int* fastList = _followFast.data;
  const int fastCount = _followFast.count;
  // The slots' sums run one range of slots a worker, each slot's in the
  // particles' order: the same on any number of workers.
  const int ranges = std::max(1, std::min(4 * p.nThreads, marked));
  // The workers take the ranges in turn (a phase's chunks hold many more).
  const auto eachRange = [&](const std::function<void(int)>& body, long work) {
    if (!poolFor(work, kFollowPoolLeast) || p.nThreads <= 1 || !_workers ||
        _workers->Chunks() != p.nThreads) {
      for (int r = 0; r < ranges; r++) body(r);
      return;
    }
    std::atomic<int> next{0};
    _workers->Run([&](int) {
      for (int r = next.fetch_add(1, std::memory_order_relaxed); r < ranges;
           r = next.fetch_add(1, std::memory_order_relaxed))
        body(r);
    });
  };
  const auto rangeOf = [&](int s) {
    return static_cast<int>(static_cast<long long>(s - 1) * ranges / marked);
  };
  const auto rangeLow = [&](int r) {
    return 1 + static_cast<int>((static_cast<long long>(r) * marked + ranges - 1) / ranges);
  };
  const size_t listCount = static_cast<size_t>(chunks) * ranges;
  lists(_followNearLists, listCount);
  lists(_followFastLists, listCount);
  _followChange.SetCount(N);
  _followWeights.SetCount(4 * N);
  _followField.SetCount(N);
  TQ_Vec* change = _followChange.data;
  TQ_Vec* field = _followField.data;
  double* weights = _followWeights.data;
  const double dt = p.dt;
  const TQ_List<TQ_Vec>* carried = f.flowAcceleration;
  runPhase(nearThreads, N, [&](int b, int e, int k) {
    std::vector<int>* nearLists = &_followNearLists[static_cast<size_t>(k) * ranges];
    std::vector<int>* fastLists = &_followFastLists[static_cast<size_t>(k) * ranges];
    // Every particle is tested, few are near: what the test reads is held
    // here, where the calls for the near ones would have it read anew.
    const IA4* const cornersOf = mesh._lcv.data;
    const int* const slots = slot;
    for (int i = b; i < e; i++) {
      const int c = cellOf[i];
      if ((flags && flags[i]) || c < 0 || (cellNear && !cellNear[c])) continue;
      const IA4& at = cornersOf[c];
      bool near = false;
      for (int j = 0; j < 4 && !near; j++) near = at.v[j] >= 0 && slots[at.v[j]];
      if (!near) continue;
      mesh.GetWeights(a.cell[i], TQ_Vec2(a.x[i].x, a.x[i].y), weights + 4 * i);
      const TQ_Vec start = a.startVelocity ? a.startVelocity[i] : a.v[i];
      if (!walled(a.cell[i]))
        change[i] = EndVelocity(p, a, i, a.pullTarget[i]) - start;
      else
        change[i] = carried ? mesh.InterpolatedVector(a.cell[i], weights + 4 * i, *carried) * dt
                            : TQ_Vec();
      const bool isFast = fast(i);
      // The flow at the pass's start, without the carry.
      if (isFast)
        field[i] = carried ? a.pullTarget[i] -
                                 mesh.InterpolatedVector(a.cell[i], weights + 4 * i, *carried) * dt
                           : a.pullTarget[i];
      const IA4& corners = mesh._lcv.data[a.cell[i]];
      int last = -1;
      for (int j = 0; j < 4; j++) {
        const int s = corners.v[j] >= 0 ? slot[corners.v[j]] : 0;
        if (!s) continue;
        const int r = rangeOf(s);
        if (r == last) continue;
        bool listed = false;
        for (int q = 0; q < j && !listed; q++) {
          const int t = corners.v[q] >= 0 ? slot[corners.v[q]] : 0;
          listed = t && rangeOf(t) == r;
        }
        last = r;
        if (listed) continue;
        nearLists[r].push_back(i);
        if (isFast) fastLists[r].push_back(i);
      }
    }
  });
  long nearCount = 0, fastNearCount = 0;
  for (size_t j = 0; j < listCount; j++) {
    nearCount += static_cast<long>(_followNearLists[j].size());
    fastNearCount += static_cast<long>(_followFastLists[j].size());
  }
  _followMass.SetCount(marked + 1);
  _followMomentum.SetCount(marked + 1);
  double* mass = _followMass.data;
  TQ_Vec* momentum = _followMomentum.data;
  // Adds particle i's part to the slots [lo, hi) of its corners.
  const auto scatter = [&](int i, const TQ_Vec& dv, bool weigh, int lo, int hi) {
    const IA4& corners = mesh._lcv.data[a.cell[i]];
    const double* w = weights + 4 * i;
    for (int j = 0; j < 4; j++) {
      const int k = corners.v[j] >= 0 ? slot[corners.v[j]] : 0;
      const double mw = a.m[i] * w[j];
      if (k < lo || k >= hi || !(mw > 0)) continue;
      if (weigh) mass[k] += mw;
      momentum[k] += dv * mw;
    }
  };
  eachRange([&](int r) {
    const int lo = rangeLow(r), hi = rangeLow(r + 1);
    std::fill(mass + lo, mass + hi, 0.0);
    std::fill(momentum + lo, momentum + hi, TQ_Vec());
    for (int k = 0; k < chunks; k++)
      for (const int i : _followNearLists[static_cast<size_t>(k) * ranges + r])
        scatter(i, change[i], true, lo, hi);
  }, nearCount);
  _followStep.SetCount(N);
  TQ_Vec* step = _followStep.data;
  const int sweepThreads = poolFor(fastCount, kFollowPoolLeast);
  for (int sweep = 0; sweep < kFollowSweeps; sweep++) {
    runPhase(sweepThreads, fastCount, [&](int b, int e, int) {
      for (int n = b; n < e; n++) {
        const int i = fastList[n];
        const IA4& corners = mesh._lcv.data[a.cell[i]];
        const double* w = weights + 4 * i;
        // The pull's flow counts the particle's own part of a corner by its
        // share there, as the flow at the start does.
        TQ_Vec follow;
        for (int j = 0; j < 4; j++) {
          const int k = corners.v[j] >= 0 ? slot[corners.v[j]] : 0;
          if (!k || !(w[j] != 0) || !(mass[k] > 0)) continue;
          const double M = mass[k], mine = a.m[i] * w[j];
          const double share = M > mine ? mine / M : 1.0;
          const double out = mine * (1 - share);
          follow += (momentum[k] - change[i] * out) * (w[j] / (M - out));
        }
        a.pullTarget[i] = field[i] + follow;
      }
    });
    if (sweep + 1 == kFollowSweeps) break;
    // The next sweep's flow: the speeds these targets give.
    runPhase(sweepThreads, fastCount, [&](int b, int e, int) {
      for (int n = b; n < e; n++) {
        const int i = fastList[n];
        const TQ_Vec start = a.startVelocity ? a.startVelocity[i] : a.v[i];
        const TQ_Vec dv = EndVelocity(p, a, i, a.pullTarget[i]) - start;
        step[i] = dv - change[i];
        change[i] = dv;
      }
    });
    eachRange([&](int r) {
      const int lo = rangeLow(r), hi = rangeLow(r + 1);
      for (int k = 0; k < chunks; k++)
        for (const int i : _followFastLists[static_cast<size_t>(k) * ranges + r])
          scatter(i, step[i], false, lo, hi);
    }, fastNearCount);
  }
  for (int j = 0; j < marked; j++) slot[_followVertices.data[j]] = 0;
  _followVertices.count = 0;
  for (int j = 0; j < _followNearCells.count; j++)
    _followCellNear.data[_followNearCells.data[j]] = 0;
  _followNearCells.count = 0;
}

void SW_Simulation::beginAcceleration(int threads) {
  const int nv = _mesh->NumVertices();
  _accelerationKept = 0;
  _accelerationValues.count = 0;
  TQ_List<TQ_Vec>& acceleration = _flowAcceleration;
  TQ_List<double>& mass = _accelerationMass;
  if (acceleration.count != nv || mass.count != nv) {
    // Mesh-sized, once a run: cleared on the workers (on a large mesh, the
    // first step of a run waited for these pages alone).
    acceleration.SetCount(nv);
    mass.SetCount(nv);
    const auto clear = [&](int b, int e, int) {
      std::fill(acceleration.data + b, acceleration.data + e, TQ_Vec());
      std::fill(mass.data + b, mass.data + e, 0.0);
    };
    if (threads > 1)
      runPhase(threads, nv, clear);
    else
      clear(0, nv, 0);
  } else {
    for (int j = 0; j < _accelerationVertices.count; j++)
      acceleration.data[_accelerationVertices.data[j]] = TQ_Vec();
  }
  _accelerationVertices.count = 0;
}

void SW_Simulation::finishAcceleration(double dt) {
  TQ_Vec* acceleration = _flowAcceleration.data;
  double* mass = _accelerationMass.data;
  for (int j = 0; j < _accelerationVertices.count; j++) {
    const int k = _accelerationVertices.data[j];
    acceleration[k] = acceleration[k] * (1 / (mass[k] * dt));
    mass[k] = 0;
  }
}

void SW_Simulation::loadFlowAcceleration(const TQ_List<int>* vertices,
                                        const TQ_List<TQ_Vec>& values, double until) {
  const int nv = _mesh ? _mesh->NumVertices() : 0;
  // The next pass adds onto the field where no vertex is listed: what an
  // earlier step or run left there goes with the list, even when this step
  // stored none.
  for (int j = 0; j < _accelerationVertices.count; j++) {
    const int k = _accelerationVertices.data[j];
    if (k >= 0 && k < _flowAcceleration.count) _flowAcceleration.data[k] = TQ_Vec();
  }
  _accelerationVertices.count = 0;
  _accelerationUntil = -1;
  _accelerationKept = 0;
  _accelerationValues.count = 0;
  if (!vertices || nv == 0) return;
  if (_flowAcceleration.count != nv || _accelerationMass.count != nv) {
    // Not held: the list is all a load needs.
    for (int j = 0; j < vertices->count; j++) {
      _accelerationVertices.Append(vertices->data[j]);
      _accelerationValues.Append(values.data[j]);
    }
    _accelerationKept = 1;
    _accelerationUntil = until;
    return;
  }
  for (int j = 0; j < vertices->count; j++) {
    _accelerationVertices.Append(vertices->data[j]);
    _flowAcceleration.data[vertices->data[j]] = values.data[j];
  }
  _accelerationUntil = until;
}

void SW_Simulation::holdFlowAcceleration() {
  if (!_accelerationKept || !_mesh) return;
  const int nv = _mesh->NumVertices();
  // Off the vertices listed the field is zero.
  _flowAcceleration.SetCount(nv);
  _accelerationMass.SetCount(nv);
  std::fill(_flowAcceleration.data, _flowAcceleration.data + nv, TQ_Vec());
  std::fill(_accelerationMass.data, _accelerationMass.data + nv, 0.0);
  for (int j = 0; j < _accelerationVertices.count; j++) {
    const int k = _accelerationVertices.data[j];
    if (k >= 0 && k < nv) _flowAcceleration.data[k] = _accelerationValues.data[j];
  }
  _accelerationKept = 0;
  _accelerationValues.count = 0;
}
