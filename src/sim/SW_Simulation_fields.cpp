// The particles become the per-vertex result fields: current flow depth and
// mean velocity, the running peaks and the first arrival time. Only the
// vertices the flow touched in this or the previous update are visited, so
// a step costs in proportion to the particles, not to the mesh; the result
// equals a pass over every vertex bit for bit.
#include <cstring>

#include "SW_Mesh.h"
#include "SW_Particles.h"
#include "SW_ScalarField.h"
#include "SW_Simulation.h"
#include "SW_SimulationPhases.h"
#include "SW_VectorField.h"

void SW_Simulation::UpdateFields(float time, int threads) {
  if (!_mesh) return;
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
  const double* weights = nullptr;
  if (threads > 0 && n > 0) {
    if (_particleWeights.capacity < 4 * n) _particleWeights.Redimension(4 * n);
    _particleWeights.count = 4 * n;
    double* w = _particleWeights.data;
    runPhase(threads, n, [&](int b, int e, int) {
      ComputeParticleWeights(*_mesh, s._position->_x.data, s._cells.data, b, e, w);
    });
    weights = w;
  }
  unsigned char* marks = _flowVertexMarks.data;
  for (int i = n - 1; i >= 0; i--) {
    const int c = s._cells.data[i];
    if (c < 0) continue;  // unlocated: the step removes these before
    const TQ_Vec& x = s._position->_x.data[i];
    const double m = s._massValues.data[i];
    const TQ_Vec& v = s._velocityValues.data[i];
    double own[4];
    const double* w = own;
    if (weights)
      w = weights + 4 * i;
    else
      _mesh->GetWeights(c, TQ_Vec2(x.x, x.y), own);
    const IA4& cv = _mesh->_lcv.data[c];
    for (int j = 0; j < 4; j++) {
      const int k = cv.v[j];
      if (k < 0) continue;
      depth.data[k] = static_cast<float>(depth.data[k] + m * w[j]);
      vel.data[k] += (m * w[j]) * v;
      if (!marks[k]) {
        marks[k] = 1;
        _flowVertices.Append(k);
      }
    }
  }

  const double rho = Density;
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
  // Each vertex on its own: the workers may share them out.
  const auto finish = [&](int begin, int end) {
    for (int j = begin; j < end; j++) {
      const int k = _flowVertices.data[j];
      const float M = depth.data[k];
      if (M <= 0) continue;
      vel.data[k] = vel.data[k] * (1.0 / M);
      const auto area = static_cast<float>(_mesh->_vertexNormals.data[k].Length());
      const auto d = static_cast<float>(M / (area * rho));
      depth.data[k] = d;
      if (!peaks) continue;
      const TQ_Vec& u = vel.data[k];
      const auto p = static_cast<float>(0.001 * u.Dot(u) * rho);
      if (p > peakP[k]) peakP[k] = p;
      const float f = p * d;
      if (f > peakF[k]) peakF[k] = f;
      const auto tq = static_cast<float>(f * (d * 0.5));
      if (tq > peakT[k]) peakT[k] = tq;
      if (d > peakD[k]) peakD[k] = d;
      // A load passes a time past any run: it must not become an arrival time.
      if (timed && (arrival[k] == 0 || arrival[k] > time)) arrival[k] = time;
    }
  };
  if (threads > 0)
    runPhase(threads, _flowVertices.count, [&](int b, int e, int) { finish(b, e); });
  else
    finish(0, _flowVertices.count);
}

void SW_Simulation::LoadFinalizePriv() {
  if (!_mesh) return;
  _flowDepth->SetMesh(_mesh);
  _velocity->SetMesh(_mesh);
  _particles->_baseMesh = _mesh;
  for (SW_ScalarField* f : {_dynamicPeakPressure, _peakForcePerWidth, _peakTorquePerWidth,
                            _peakFlowDepth, _frontArrivalTime, _entrainmentMass, _entrainmentEnth})
    f->SetMesh(_mesh);
  _particles->LoadFinalizePriv();
  InvalidateFlowRegion();  // the loaded values are not this object's
  UpdateFields(1e30f);
  LabelFields();
  _loadedProjectDir = _projectDir;
}
