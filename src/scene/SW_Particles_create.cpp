// Particles from per-cell release depths: each cell gets one of the two
// whole counts next to its expected count (so the count is right on
// average), scattered over the cell, all with the same share of the cell's
// mass. The seeds 942 (counts) and 1 (positions) make equal input give
// equal particles.
#include <cmath>
#include <cstdio>
#include <new>

#include "SW_Particles.h"
#include "TQ_Message.h"
#include "TQ_System.h"

void SW_Particles::CreateFromDepthField(const SW_ScalarField* depth,
                                        const SW_VectorField* velocity,
                                        const SW_ScalarField* enthalpy,
                                        const TQ_List<unsigned char>& flags, float density,
                                        float massPerParticle) {
  if (!_baseMesh) return;
  if (!depth || !velocity || !enthalpy) {
    TQ_MSG("ERROR: release depth, velocity or enthalpy field missing; no particles generated");
    _execStatus = IdAbs() + ": release fields missing";
    return;
  }
  CreateFromDepthValues(depth->values, velocity->values, enthalpy->values, flags, density,
                        massPerParticle);
}

namespace {

// Bytes a run holds for each particle: position, velocity, mass, enthalpy,
// cell and flag; nine work lists with a fifth of headroom; four weights.
long long bytesPerParticle() {
  const long long own = 2 * sizeof(TQ_Vec) + 2 * sizeof(float) + sizeof(int) + 1;
  const long long work = (sizeof(TQ_Vec) + 8 * sizeof(float)) * 6 / 5;
  return own + work + 4 * sizeof(double);
}

// After an allocation for n particles failed: the set emptied and its
// memory given back, a message naming the count and the memory, a status.
void noMemoryFor(SW_Particles& set, long long n) {
  set.Clear();
  set._position->_x.Redimension(1);
  set._cells.Redimension(1);
  set._flags.Redimension(1);
  set.ForEachWorkList([](auto& list) {
    list.count = 0;
    list.Redimension(1);
  });
  const double mb = static_cast<double>(n) * static_cast<double>(bytesPerParticle()) / 1048576.0;
  char text[160];
  std::snprintf(text, sizeof text, "not enough memory for %lld particles (about %.0f MB to run them)",
                n, mb);
  TQ_MSG("ERROR: " << set.IdAbs().c_str() << ": " << text << "; no particles generated");
  TQ_Object::_execStatus = set.IdAbs() + ": " + text;
}

}  // namespace

long long SW_Particles::DrawCounts(const SW_Mesh& mesh, const TQ_List<float>& depth,
                                   float density, float massPerParticle, TQ_List<int>& counts,
                                   int& badCell, double& badCount,
                                   const TQ_List<float>* cellSize) {
  const int C = mesh.NumCells();
  counts.Redimension(C);
  counts.count = C;
  for (int c = 0; c < C; c++) counts.data[c] = 0;
  TQ_System::srand(942);
  badCell = -1;
  badCount = 0;
  if (!(massPerParticle > 0)) return 0;
  long long N = 0;
  const bool sized = cellSize && cellSize->count >= C;
  for (int c = 0; c < C; c++) {
    const float size =
        sized && cellSize->data[c] > 0 ? cellSize->data[c] : massPerParticle;
    const double u = mesh.CellNormal(c).Length() * static_cast<double>(depth.data[c]) *
                     static_cast<double>(density) / static_cast<double>(size);
    // A negative or non-finite depth (or density) would give a count that
    // does not match the particles written from it.
    if (!(u >= 0) || !std::isfinite(u) || u > static_cast<double>(maxParticles)) {
      badCell = c;
      badCount = u;
      return -1;
    }
    int k = static_cast<int>(u);
    const double r = static_cast<double>(TQ_System::rand()) / TQ_System::rand_max;
    if (u - k > r) k++;
    counts.data[c] = k;
    N += k;
    if (N > maxParticles) return -2;
  }
  return N;
}

void SW_Particles::CreateFromDepthValues(const TQ_List<float>& depth,
                                         const TQ_List<TQ_Vec>& velocity,
                                         const TQ_List<float>& enthalpy,
                                         const TQ_List<unsigned char>& flags, float density,
                                         float massPerParticle, const TQ_List<double>* cellScale,
                                         const TQ_List<float>* cellSize) {
  if (!_baseMesh) return;
  const int C = _baseMesh->NumCells();
  if (depth.count < C || velocity.count < C || enthalpy.count < C ||
      (flags.count > 0 && flags.count < C) || (cellScale && cellScale->count < C)) {
    TQ_MSG("ERROR: release values for " << C << " cells needed, got " << depth.count << " depths, "
                                        << velocity.count << " velocities, " << enthalpy.count
                                        << " enthalpies, " << flags.count
                                        << " flags; no particles generated");
    _execStatus = IdAbs() + ": release values do not cover the mesh";
    return;
  }
  TQ_List<int> counts;
  int badCell = -1;
  double badCount = 0;
  const long long N = DrawCounts(*_baseMesh, depth, density, massPerParticle, counts, badCell,
                                 badCount, cellSize);
  if (N == -1) {
    TQ_MSG("ERROR: cell " << badCell << " (depth " << depth.data[badCell] << " m, density "
                          << density << " kg/m3) asks for " << badCount
                          << " particles; no particles generated");
    _execStatus = IdAbs() + ": invalid release depth";
    return;
  }
  if (N == -2) {
    TQ_MSG("ERROR: the release asks for more than " << maxParticles
                                                    << " particles; no particles generated");
    _execStatus = IdAbs() + ": too many particles";
    return;
  }
  if (N <= 0) return;

  TQ_MSG("generating " << N << " particles...");
  const int n = static_cast<int>(N);
  // A count the memory cannot hold is refused here, before any particle or
  // step: the set stays empty and the run is not started. A field whose
  // values the memory could not hold is left empty by its SetMesh.
  bool allocated = true;
  try {
    _position->SetVertexMesh(n);
    attachFields();
    _cells.count = 0;
    _cells.Redimension(n);
    _flags.count = 0;
    if (flags.count > 0) _flags.Redimension(n);
  } catch (const std::bad_alloc&) {
    allocated = false;
  }
  if (!allocated || _massValues.count != n || _velocityValues.count != n ||
      _totalEnthalpyValues.count != n) {
    noMemoryFor(*this, n);
    return;
  }

  TQ_System::srand(1);
  int i = 0;
  int held = 0;
  double total = 0;
  for (int c = 0; c < C; c++) {
    const int m = counts.data[c];
    if (m <= 0) continue;
    const double cellMass = _baseMesh->CellNormal(c).Length() * static_cast<double>(depth.data[c]) *
                            static_cast<double>(density);
    float mass = static_cast<float>(cellMass / m);
    if (cellScale) mass = static_cast<float>(static_cast<double>(mass) * cellScale->data[c]);
    const double h = enthalpy.data[c];
    for (int k = 0; k < m; k++, i++) {
      const TQ_Vec p = _baseMesh->RandomPointInCell(c);
      _position->_x.data[i] = p;
      _cells.Append(c);
      _massValues.data[i] = mass;
      _velocityValues.data[i] = velocity.data[c];
      _totalEnthalpyValues.data[i] = static_cast<float>(p.z * grav + h);
      if (flags.count > 0) {
        _flags.Append(flags.data[c]);
        if (flags.data[c] != 0) held++;
      }
      total += static_cast<double>(mass);
    }
  }
  TQ_MSG(i << " particles generated");
  TQ_MSG("total mass:" << total << " kg");
  if (flags.count > 0) TQ_MSG(held << " particles in secondary release areas");
}
