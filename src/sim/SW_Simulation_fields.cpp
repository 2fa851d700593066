// The particles become the per-vertex result fields: current flow depth and
// mean velocity, the running peaks and the first arrival time. Only the
// vertices the flow touched in this or the previous update are visited, so
// a step costs in proportion to the particles, not to the mesh; the result
// equals a pass over every vertex bit for bit.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#include "SW_Footprint.h"
#include "SW_Mesh.h"
#include "SW_Particles.h"
#include "SW_ScalarField.h"
#include "SW_Simulation.h"
#include "SW_SimulationPhases.h"
#include "SW_VectorField.h"
#include "TQ_ObjectFiles.h"

void SW_Simulation::UpdateFields(float time, int threads) {
  if (!_mesh || HoldResultFields()) return;
  const int nv = _mesh->NumVertices();
  TQ_List<float>& depth = _flowDepth->values;
  TQ_List<TQ_Vec>& vel = _velocity->values;
  if (depth.count != nv || vel.count != nv) return;  // fields not on this mesh
  if (_mesh->_vertexNormals.count != nv) _mesh->ComputeVertexNormals();

  // The region of the previous update holds every non-zero current value,
  // unless the values were replaced since: then the whole mesh is reset.
  if (!_flowRegionValid || _flowRegionData != depth.data || _flowVertexMarks.count != nv) {
    std::memset(depth.data, 0, sizeof(float) * nv);
    for (int k = 0; k < nv; k++) vel.data[k] = TQ_Vec(0, 0, 0);
    _flowVertexMarks.Redimension(nv);
    _flowVertexMarks.count = nv;
    std::memset(_flowVertexMarks.data, 0, nv);
    _flowVertices.count = 0;
  } else {
    for (int j = 0; j < _flowVertices.count; j++) {
      const int k = _flowVertices.data[j];
      depth.data[k] = 0;
      vel.data[k] = TQ_Vec(0, 0, 0);
      _flowVertexMarks.data[k] = 0;
    }
    _flowVertices.count = 0;
  }
  _flowRegionData = depth.data;
  _flowRegionValid = 1;

  // Scatter mass and momentum to the vertices of each particle's cell.
  const SW_Particles& s = *_particles;
  const int n = s.NumParticles();
  const int listed = _moveRanges.listed;  // by the move, for this update alone
  _moveRanges.listed = 0;
  const double* weights = nullptr;
  _fieldWeightsFresh = 0;
  // The move formed the weights of the particles it left in place.
  const int formed = std::min({_weightsFormed, n, _particleWeights.count / 4});
  _weightsFormed = 0;
  if (threads > 0 && n > 0) {
    _particleWeights.SetCount(4 * n);
    double* w = _particleWeights.data;
    if (formed < n)
      runPhase(threads, n - formed, [&](int b, int e, int) {
        ComputeParticleWeights(*_mesh, s._position->_x.data, s._cells.data, formed + b,
                               formed + e, w);
      });
    weights = w;
    _fieldWeightsFresh = 1;
  }
  // The flow's acceleration over the move just taken, with the same
  // weights in the same order (SW_Simulation::FlowAcceleration).
  const int fold = std::min(_accelerationFold, _startVelocity.count);
  _accelerationFold = 0;
  const TQ_Vec* start = _startVelocity.data;
  // Plain pointers: the scatter is a large share of a pass, and the lists'
  // members would be read again after every store.
  unsigned char* marks = _flowVertexMarks.data;
  float* depthAt = depth.data;
  TQ_Vec* momentumAt = vel.data;
  double* accelerationMass = _accelerationMass.data;
  TQ_Vec* acceleration = _flowAcceleration.data;
  const TQ_Vec* x = s._position->_x.data;
  const int* cells = s._cells.data;
  const float* masses = s._massValues.data;
  const TQ_Vec* velocities = s._velocityValues.data;
  const IA4* corners = _mesh->_lcv.data;
  const double rho = Density;
  const double h0 = _footprintDepth > 0 ? sw_footprint::resolution(*_mesh) : 0.0;
  const double* shares = _footprintDepth > 0 ? cellPlanShares() : nullptr;
  // The walls as the step meets them.
  if (_footprintDepth > 0) {
    SW_PhaseFields maps;
    fillStepMaps(maps);
  }
  const auto blocked = [&](const TQ_Vec& at) {
    return sw_footprint::Walls{_wallViews.data, _wallViews.count, at};
  };
  // A group of close vertices holds its mass and momentum at its first.
  const double* areas = vertexAreas();
  const bool gathered = _gathered > 0 && _gatherFirst.count == nv;
  const int* first = gathered ? _gatherFirst.data : nullptr;

  const bool timed = time < 1e29f;
  float* peakP = _dynamicPeakPressure->values.data;
  float* peakF = _peakForcePerWidth->values.data;
  float* peakT = _peakTorquePerWidth->values.data;
  float* peakD = _peakFlowDepth->values.data;
  float* arrival = _frontArrivalTime->values.data;
  const bool peaks = _dynamicPeakPressure->values.count == nv &&
                     _peakForcePerWidth->values.count == nv &&
                     _peakTorquePerWidth->values.count == nv &&
                     _peakFlowDepth->values.count == nv && _frontArrivalTime->values.count == nv;
  const auto peak = [&](int k, float d, const TQ_Vec& u) {
    const auto p = static_cast<float>(0.001 * u.Dot(u) * rho);
    if (p > peakP[k]) peakP[k] = p;
    const float f = p * d;
    if (f > peakF[k]) peakF[k] = f;
    const auto tq = static_cast<float>(f * (d * 0.5));
    if (tq > peakT[k]) peakT[k] = tq;
    if (d > peakD[k]) peakD[k] = d;
    // A load passes a time past any run: it must not become an arrival time.
    if (timed && (arrival[k] == 0 || arrival[k] > time)) arrival[k] = time;
  };
  // Each vertex on its own: the workers may share them out.
  const auto finishVertex = [&](int k) {
    const float M = depth.data[k];
    if (M <= 0) return;
    vel.data[k] = vel.data[k] * (1.0 / M);
    const auto area = static_cast<float>(
        first && first[k] >= 0 ? areas[k] : _mesh->_vertexNormals.data[k].Length());
    const auto d = static_cast<float>(M / (area * rho));
    depth.data[k] = d;
    if (peaks) peak(k, d, vel.data[k]);
  };

  if (threads > 1 && listed == n && n > 0 && weights && scatterInRanges(threads) && !gathered) {
    // One range of vertices a worker, each visiting its particles as the
    // pass below does (the particles' own corners, from the last): the
    // same sums, and each range finishes its own vertices and the flow's
    // acceleration there, in the phase that finishes them anyway.
    const SW_VertexRanges& ranges = _moveRanges;
    const int count = ranges.Ranges();
    if (static_cast<int>(_rangeFirsts.size()) < count) _rangeFirsts.resize(count);
    if (static_cast<int>(_rangeAccelerationFirsts.size()) < count)
      _rangeAccelerationFirsts.resize(count);
    const double dt = _accelerationDt;
    runRanges(threads, count, [&](int r) {
      const int lo = ranges.Low(r), hi = ranges.High(r);
      std::vector<int>& firsts = _rangeFirsts[r];
      std::vector<SW_VertexRanges::FirstWrite>& accelerationFirsts = _rangeAccelerationFirsts[r];
      firsts.clear();
      accelerationFirsts.clear();
      ranges.ForEach(r, [&](int i) {
        const double m = masses[i];
        const TQ_Vec& v = velocities[i];
        const double* w = weights + 4 * i;
        const IA4& cv = corners[cells[i]];
        const bool folded = i < fold;
        const TQ_Vec dv = folded ? v - start[i] : TQ_Vec();
        for (int j = 0; j < 4; j++) {
          const int vertex = cv.v[j];
          if (vertex < lo || vertex >= hi) continue;
          const double mw = m * w[j];
          if (folded && mw > 0) {
            if (accelerationMass[vertex] == 0)
              accelerationFirsts.emplace_back(4LL * (n - 1 - i) + j, vertex);
            accelerationMass[vertex] += mw;
            acceleration[vertex] += dv * mw;
          }
          depthAt[vertex] = static_cast<float>(depthAt[vertex] + mw);
          momentumAt[vertex] += mw * v;
          if (!marks[vertex]) {
            marks[vertex] = 1;
            firsts.push_back(vertex);
          }
        }
      });
      for (const int k : firsts) finishVertex(k);
      // As finishAcceleration.
      for (const SW_VertexRanges::FirstWrite& at : accelerationFirsts) {
        const int k = at.second;
        acceleration[k] = acceleration[k] * (1 / (accelerationMass[k] * dt));
        accelerationMass[k] = 0;
      }
    });
    // The flow's list is cleared by the next update, in any order; the
    // acceleration's is stored with a time step, in the one pass's order.
    for (int r = 0; r < count; r++)
      for (const int k : _rangeFirsts[r]) _flowVertices.Append(k);
    if (fold > 0) SW_VertexRanges::Merge(_rangeAccelerationFirsts, count, _accelerationVertices);
    return;
  }

  const auto add = [&](const IA4& cv, const double* wc, double mass, const TQ_Vec& v) {
    for (int j = 0; j < 4; j++) {
      const int k = cv.v[j];
      if (k < 0) continue;
      const double mw = mass * wc[j];
      depthAt[k] = static_cast<float>(depthAt[k] + mw);
      momentumAt[k] += mw * v;
      if (!marks[k]) {
        marks[k] = 1;
        _flowVertices.Append(k);
      }
    }
  };
  for (int i = n - 1; i >= 0; i--) {
    const int c = cells[i];
    if (c < 0) continue;  // unlocated: the step removes these before
    const double m = masses[i];
    const TQ_Vec& v = velocities[i];
    double own[4];
    const double* w = own;
    if (weights)
      w = weights + 4 * i;
    else
      _mesh->GetWeights(c, TQ_Vec2(x[i].x, x[i].y), own);
    const IA4& cv = corners[c];
    const bool folded = i < fold;
    const TQ_Vec dv = folded ? v - start[i] : TQ_Vec();
    double side = 0;
    const int k =
        sw_footprint::pointsASide(*_mesh, c, m, rho, _footprintDepth, _footprintMass, h0, side,
                                  shares);
    // The flow's acceleration as scatterAcceleration gathers it.
    const auto gather = [&](int vertex, double mw) {
      if (!(mw > 0)) return;
      if (accelerationMass[vertex] == 0) _accelerationVertices.Append(vertex);
      accelerationMass[vertex] += mw;
      acceleration[vertex] += dv * mw;
    };
    if (k == 1) {
      // The usual particle, on its own cell's corners: written out, as
      // this loop is the larger part of the update.
      for (int j = 0; j < 4; j++) {
        const int vertex = cv.v[j];
        if (vertex < 0) continue;
        const double mw = m * w[j];
        if (folded) gather(vertex, mw);
        depthAt[vertex] = static_cast<float>(depthAt[vertex] + mw);
        momentumAt[vertex] += mw * v;
        if (!marks[vertex]) {
          marks[vertex] = 1;
          _flowVertices.Append(vertex);
        }
      }
      continue;
    }
    if (folded)
      for (int j = 0; j < 4; j++)
        if (cv.v[j] >= 0) gather(cv.v[j], m * w[j]);
    const TQ_Vec2 at(x[i].x, x[i].y);
    sw_footprint::spread(*_mesh, c, at, side, k, w, blocked(x[i]),
                         [&](int cq, const double* wq, double share) {
                           add(corners[cq], wq, m * share, v);
                         });
  }

  if (fold > 0) finishAcceleration(_accelerationDt);

  if (gathered)
    foldIntoGroups(_flowVertices, marks, [&](int g, int k) {
      depthAt[g] = static_cast<float>(depthAt[g] + depthAt[k]);
      momentumAt[g] += momentumAt[k];
      depthAt[k] = 0;
      momentumAt[k] = TQ_Vec(0, 0, 0);
    });

  const auto finish = [&](int begin, int end) {
    for (int j = begin; j < end; j++) finishVertex(_flowVertices.data[j]);
  };
  if (threads > 0)
    runPhase(threads, _flowVertices.count, [&](int b, int e, int) { finish(b, e); });
  else
    finish(0, _flowVertices.count);
  if (!gathered) return;
  // And every vertex of a group reads the group's values.
  spreadFromGroups(
      _flowVertices, marks, [&](int g) { return depth.data[g] > 0; },
      [&](int g, int k) {
        depth.data[k] = depth.data[g];
        vel.data[k] = vel.data[g];
        if (peaks) peak(k, depth.data[k], vel.data[k]);
      });
}

namespace {

void zero(SW_ScalarField* f, const SW_Mesh* mesh) {
  f->SetMesh(mesh);
  if (f->values.count > 0) std::memset(f->values.data, 0, sizeof(float) * f->values.count);
}

// The parts a stored step is read into (fields, particles and theirs),
// with the simulation itself when it is asked for.
std::vector<TQ_Object*> stepParts(SW_Simulation& s, bool withItself) {
  std::vector<TQ_Object*> parts;
  if (withItself) parts.push_back(&s);
  tq_objectfiles::ownedBelow(s, parts);
  return parts;
}

// Values of +0 only: a cover made again from nothing gives exactly these.
bool allZero(const TQ_List<float>& v) {
  for (int i = 0; i < v.count; i++)
    if (v.data[i] != 0 || std::signbit(v.data[i])) return false;
  return true;
}

}  // namespace

void SW_Simulation::LoadFinalizePriv() {
  if (!_mesh) return;
  _particles->_baseMesh = _mesh;
  if (_resultFieldsUnheld) {
    releaseResultFields();
  } else {
    _flowDepth->SetMesh(_mesh);
    _velocity->SetMesh(_mesh);
    for (SW_ScalarField* f : {_dynamicPeakPressure, _peakForcePerWidth, _peakTorquePerWidth,
                              _peakFlowDepth, _frontArrivalTime})
      f->SetMesh(_mesh);
  }
  // A cover of another count was zeroes at the next hold anyway.
  const int cells = _mesh->NumCells();
  if (_coverUnheld || _entrainmentMass->values.count != cells ||
      _entrainmentEnth->values.count != cells) {
    for (SW_ScalarField* f : {_entrainmentMass, _entrainmentEnth}) {
      f->ReleaseValues();
      f->mesh = _mesh;
    }
    if (!_coverUnheld) _coverUnheld = kCoverZero;
  }
  for (SW_ScalarField* f : {_entrainmentMass, _entrainmentEnth})
    if (_coverUnheld)
      f->SetExecTime("SetMesh");
    else
      f->SetMesh(_mesh);
  _particles->LoadFinalizePriv();
  InvalidateFlowRegion();  // the loaded values are not this object's
  // The footprint shapes only the fields and a continuation, both of which
  // load a deferred step again first.
  if (!(_stepFieldsDeferred && _resultFieldsUnheld)) AdoptLoadedFootprint();
  if (!_resultFieldsUnheld) UpdateFields(1e30f);
  LabelFields();
  _loadedProjectDir = _projectDir;
}

void SW_Simulation::releaseResultFields() {
  _resultFieldsUnheld = 1;
  _fieldsStep = "";
  for (SW_ScalarField* f : {_flowDepth, _dynamicPeakPressure, _peakForcePerWidth,
                            _peakTorquePerWidth, _peakFlowDepth, _frontArrivalTime}) {
    f->ReleaseValues();
    f->mesh = _mesh;
  }
  _velocity->ReleaseValues();
  _velocity->mesh = _mesh;
  // Bound to the mesh as a held field would be.
  for (TQ_Object* f : {static_cast<TQ_Object*>(_flowDepth), static_cast<TQ_Object*>(_velocity),
                       static_cast<TQ_Object*>(_dynamicPeakPressure),
                       static_cast<TQ_Object*>(_peakForcePerWidth),
                       static_cast<TQ_Object*>(_peakTorquePerWidth),
                       static_cast<TQ_Object*>(_peakFlowDepth),
                       static_cast<TQ_Object*>(_frontArrivalTime)})
    f->SetExecTime("SetMesh");
  // A run holds its own; nothing else reads it.
  _bottomPressure->SetMesh(nullptr);
  _flowVertexMarks.count = 0;
  _flowVertexMarks.Redimension(1);
  _flowVertices.count = 0;
  _flowVertices.Redimension(1);
  InvalidateFlowRegion();
}

void SW_Simulation::releaseEmptyCover() {
  if (!_mesh || !allZero(_entrainmentMass->values)) return;
  for (SW_ScalarField* f : {_entrainmentMass, _entrainmentEnth}) {
    f->ReleaseValues();
    f->mesh = _mesh;
  }
  _coverUnheld = kCoverSetUp;
}

void SW_Simulation::deferStepFields(const TQ_String& step, int coverKind) {
  releaseResultFields();
  for (SW_ScalarField* f : {_entrainmentMass, _entrainmentEnth}) {
    f->ReleaseValues();
    f->mesh = _mesh;
  }
  _coverUnheld = coverKind ? coverKind : kCoverZero;
  _stepCoverKind = coverKind;
  _fieldsStep = step;
  _fieldsStepFingerprint = _stepFingerprint;
  _fieldsStepVertices = _mesh ? _mesh->NumVertices() : 0;
  _fieldsStepCells = _mesh ? _mesh->NumCells() : 0;
}

int SW_Simulation::holdStepFields() {
  // Fields made when read are no change: the stamps a save compares stay as
  // they were.
  const tq_objectfiles::StampsKept stamps(stepParts(*this, true));
  const TQ_String step = _fieldsStep;
  // The step is loaded again over what it was first loaded over.
  _fieldsStep = "";
  _coverUnheld = _stepCoverKind;
  const TQ_String earlier = _execStatus;
  _execStatus = "";
  TQ_String why;
  _quietStepLoad = 1;
  LoadTimeStepFile(step, why);
  _quietStepLoad = 0;
  if (CurrentTimeStep == step && !_resultFieldsUnheld && _execStatus.Length() == 0) {
    _execStatus = earlier;
    return 0;
  }
  const TQ_String reason = _execStatus.Length() > 0 ? _execStatus : why;
  _execStatus = IdAbs() + ": its stored time step " + step +
                " cannot be read again for its result fields" +
                (reason.Length() > 0 ? ": " + reason : TQ_String());
  TQ_MSG("ERROR: " << _execStatus.c_str());
  // Fields made from anything else would pass for the step's results.
  WithdrawResults("no results: " + _execStatus);
  return 1;
}

int SW_Simulation::HoldResultFields() {
  if (!_mesh || _holdingFields) return 0;
  if (_fieldsStep.Length() > 0) return holdStepFields();
  if (!_resultFieldsUnheld && !_coverUnheld) return 0;
  const tq_objectfiles::StampsKept stamps(stepParts(*this, false));
  _holdingFields = 1;
  const int cells = _mesh->NumCells();
  const int vertices = _mesh->NumVertices();
  int failed = 0;
  if (_coverUnheld) {
    // The cover held no snow: its mass is zero and its enthalpy none, or
    // what the cover settings give, as the set-up left it.
    _entrainmentMass->perVertex = 0;
    _entrainmentEnth->perVertex = 0;
    zero(_entrainmentMass, _mesh);
    zero(_entrainmentEnth, _mesh);
    if (_entrainmentMass->values.count != cells || _entrainmentEnth->values.count != cells) {
      failed = 1;
    } else if (_coverUnheld == kCoverZero) {
      _coverUnheld = 0;
    } else {
      std::vector<float> mass;
      try {
        mass.resize(static_cast<size_t>(cells));
        fillCover(mass.data(), _entrainmentEnth->values.data, 0);
        _coverUnheld = 0;
      } catch (const std::bad_alloc&) {
        failed = 1;
      }
    }
    if (failed)
      for (SW_ScalarField* f : {_entrainmentMass, _entrainmentEnth}) {
        f->ReleaseValues();
        f->mesh = _mesh;
      }
  }
  if (!failed && _resultFieldsUnheld) {
    // What the set-up gave: the particles on cleared fields.
    _flowDepth->perVertex = 1;
    _velocity->perVertex = 1;
    zero(_flowDepth, _mesh);
    _velocity->SetMesh(_mesh);
    for (int k = 0; k < _velocity->values.count; k++) _velocity->values.data[k] = TQ_Vec(0, 0, 0);
    for (SW_ScalarField* f : {_dynamicPeakPressure, _peakForcePerWidth, _peakTorquePerWidth,
                              _peakFlowDepth, _frontArrivalTime})
      zero(f, _mesh);
    bool fit = _velocity->values.count == vertices;
    for (const SW_ScalarField* f : {_flowDepth, _dynamicPeakPressure, _peakForcePerWidth,
                                    _peakTorquePerWidth, _peakFlowDepth, _frontArrivalTime})
      fit = fit && f->values.count == vertices;
    if (fit) {
      _resultFieldsUnheld = 0;
      InvalidateFlowRegion();
      AdoptLoadedFootprint();
      UpdateFields(1e30f);
      LabelFields();
    } else {
      failed = 1;
      releaseResultFields();
    }
  }
  _holdingFields = 0;
  if (!failed) return 0;
  _execStatus = IdAbs() + ": not enough memory for its result fields (" + TQ_String(vertices) +
                " values each)";
  TQ_MSG("ERROR: " << _execStatus.c_str());
  return 1;
}
