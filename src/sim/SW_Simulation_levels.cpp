// Sub-steps where a bound binds: a divided step gives its sub-steps to the
// particles in and around the tiles of the mesh where a particle's own
// travel or pull asks for them, while the rest take the step whole in its
// first pass. The levels are made at each step's start from the state the
// step starts with, never kept from one step to the next, so a run
// continued from a stored step divides its steps as one never stopped.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "SW_Mesh.h"
#include "SW_Particles.h"
#include "SW_Simulation.h"

void SW_Simulation::planLevels(double h0) {
  const SW_Particles& s = *_particles;
  const int n = s.NumParticles();
  TQ_List<unsigned char>& level = _particleLevel;
  const auto off = [&] { level.count = 0; };
  if (level.count != n || n == 0) return off();
  const double side = kTileCells * h0;
  if (!(side > 0) || !std::isfinite(side)) return off();
  // The tiles cover the particles that move; the others take no pass.
  const TQ_Vec* x = s._position->_x.data;
  const auto moves = [&](int i) {
    return s._cells.data[i] >= 0 && !(s._flags.count > 0 && s._flags.data[i]);
  };
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int marked = 0, moving = 0;
  for (int i = 0; i < n; i++) {
    if (!moves(i)) continue;
    if (moving++ == 0) {
      x0 = x1 = x[i].x;
      y0 = y1 = x[i].y;
    }
    x0 = std::min(x0, x[i].x);
    x1 = std::max(x1, x[i].x);
    y0 = std::min(y0, x[i].y);
    y1 = std::max(y1, x[i].y);
    marked += level.data[i] != 0;
  }
  if (marked == 0 || marked == moving) return off();
  // A spread far beyond any mesh's (or not finite) divides every particle.
  const double cols = std::floor((x1 - x0) / side) + 1, rows = std::floor((y1 - y0) / side) + 1;
  if (!(cols * rows <= (1 << 24))) return off();
  const int nx = static_cast<int>(cols), ny = static_cast<int>(rows);
  const auto tileOf = [&](int i) {
    const int tx = std::clamp(static_cast<int>((x[i].x - x0) / side), 0, nx - 1);
    const int ty = std::clamp(static_cast<int>((x[i].y - y0) / side), 0, ny - 1);
    return ty * nx + tx;
  };
  const int tiles = nx * ny;
  for (TQ_List<unsigned char>* list : {&_tileMarks, &_tileLevels}) {
    if (list->capacity < tiles) list->Redimension(tiles);
    list->count = tiles;
    std::memset(list->data, 0, tiles);
  }
  for (int i = 0; i < n; i++)
    if (moves(i) && level.data[i]) _tileMarks.data[tileOf(i)] = 1;
  // One tile further: the flow a divided particle reads, and the flow that
  // reads it, move with it.
  for (int ty = 0; ty < ny; ty++)
    for (int tx = 0; tx < nx; tx++) {
      if (!_tileMarks.data[ty * nx + tx]) continue;
      for (int j = std::max(ty - 1, 0); j <= std::min(ty + 1, ny - 1); j++)
        for (int k = std::max(tx - 1, 0); k <= std::min(tx + 1, nx - 1); k++)
          _tileLevels.data[j * nx + k] = 1;
    }
  int fine = 0;
  for (int i = 0; i < n; i++) {
    level.data[i] = moves(i) ? _tileLevels.data[tileOf(i)] : 1;
    fine += moves(i) && level.data[i];
  }
  if (fine == moving) return off();
  if (_levelAcceleration.capacity < n) _levelAcceleration.Redimension(n);
  _levelAcceleration.count = n;
}

void SW_Simulation::levelsFollowRemoval(double massLimit) {
  const SW_Particles& s = *_particles;
  int n = s.NumParticles();
  if (_particleLevel.count != n || _levelAcceleration.count != n) return;
  // As the particle set removes them: from the end, the last filling each gap.
  for (int j = n - 1; j >= 0; j--) {
    if (s._cells.data[j] >= 0 && static_cast<double>(s._massValues.data[j]) > massLimit) continue;
    n--;
    _particleLevel.data[j] = _particleLevel.data[n];
    _levelAcceleration.data[j] = _levelAcceleration.data[n];
  }
  _particleLevel.count = _levelAcceleration.count = n;
}

void SW_Simulation::levelsFollowSplit(int i, int first) {
  if (_particleLevel.count == 0) return;
  const int n = _particles->NumParticles();
  if (_particleLevel.count != first || _levelAcceleration.count != first) {
    _particleLevel.count = 0;
    return;
  }
  for (int j = first; j < n; j++) {
    _particleLevel.Append(_particleLevel.data[i]);
    _levelAcceleration.Append(_levelAcceleration.data[i]);
  }
}

void SW_Simulation::levelAccelerations(double dt, double whole) {
  const SW_Particles& s = *_particles;
  const int n = s.NumParticles();
  if (_particleLevel.count != n || _levelAcceleration.count != n || _startVelocity.count < n)
    return;
  const TQ_Vec* v = s._velocityValues.data;
  TQ_Vec* start = _startVelocity.data;
  for (int i = 0; i < n; i++) {
    if (_particleLevel.data[i]) continue;
    if (whole > 0) _levelAcceleration.data[i] = (v[i] - start[i]) * (1 / whole);
    // The flow's acceleration is scattered as the change of speed over the pass.
    start[i] = v[i] - _levelAcceleration.data[i] * dt;
  }
}
