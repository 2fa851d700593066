// Point queries of the terrain mesh: the cell that holds a plane point, the
// interpolation weights in a cell, interpolated values and vectors, vertical
// projection, points on the surface, random points and exit faces. The
// solver calls these for every particle in every step from its worker
// threads: they write nothing, allocate nothing and share no generator.
// Also the cell squares, which bulk queries (the grid export) build once.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "SW_Mesh.h"
#include "SW_MeshCellSquares.h"
#include "TQ_System.h"

namespace {

inline int cornerCount(const IA4& c) { return c.v[3] < 0 ? 3 : 4; }

inline uint64_t splitMix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

inline uint64_t bitsOf(double d) {
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

inline double planeDistance2(const TQ_Vec& c, const TQ_Vec2& p) {
  const double dx = c.x - p.x, dy = c.y - p.y;
  return dx * dx + dy * dy;
}

// One pass of the location on the surface: q moved along the cell's normal
// onto the plane through the surface point over it (w: q's weights). The
// corners are read once for both; the surface point and the normal are
// InterpolatedVector's and CellNormal's expressions in their order, so the
// point found is the one they give. normal: the cell's CellNormal where the
// caller keeps it, null to form it here.
inline void dropOntoCell(const TQ_Vec* x, const IA4& c, const double w[4], const TQ_Vec* normal,
                         TQ_Vec& q) {
  const TQ_Vec& a = x[c.v[0]];
  const TQ_Vec& b = x[c.v[1]];
  const TQ_Vec& d = x[c.v[2]];
  TQ_Vec s, n;
  if (c.v[3] >= 0) {
    const TQ_Vec& e = x[c.v[3]];
    s += e * w[3];
    s += d * w[2];
    s += b * w[1];
    s += a * w[0];
    if (!normal) n = (d - a).Cross(e - b) * 0.5;
  } else {
    s += d * w[2];
    s += b * w[1];
    s += a * w[0];
    if (!normal) n = (b - a).Cross(d - a) * 0.5;
  }
  if (normal) n = *normal;
  const double l = (s - q).Dot(n) / n.Dot(n);
  q += n * l;
}

}  // namespace

int SW_Mesh::IndexOfCellFaceSeeingPoint(const TQ_Vec2& p, int cell) const {
  const IA4& c = _lcv.data[cell];
  const int n = cornerCount(c);
  for (int i = 0; i < n; i++) {
    const TQ_Vec& a = _x.data[c.v[i]];
    const TQ_Vec& e = _x.data[c.v[i + 1 < n ? i + 1 : 0]];
    const double s = (p.y - a.y) * (e.x - a.x) - (e.y - a.y) * (p.x - a.x);
    if (s < 0) return i;
  }
  return -1;
}

int SW_Mesh::locateCell(const TQ_Vec2& p, int start) const {
  const int n = _lcv.count;
  if (n == 0) return -1;
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return -1;
  if (gridLayout() == 2) {
    const double d = p.y - Xll.y;
    const int r = gridIndex(d / _dy, _ny);
    if (r < 0) return -1;
    const double fy = (d - r * _dy) / _dy;
    const bool odd = r % 2 != 0;
    const double xs = Dx * 0.5 * (odd ? 1 - fy : fy) + p.x - Xll.x;
    const int g = gridIndex(xs / Dx, _nx);
    if (g < 0) return -1;
    const double fx = (xs - g * Dx) / Dx;
    const int second = odd ? (fx + fy >= 1) : (fy - fx >= 0);
    return 2 * (r + _ny * g) + second;
  }
  // Callers build the table after every change of the cells.
  TQ_ASSERT(_lcc.Size() == _lcv.Size());
  if (start < 0 || start >= n) start = randomStart(p);
  return walk(p, start);
}

int SW_Mesh::randomStart(const TQ_Vec2& p) const {
  // Seeded by the point, so that equal queries draw equal cells on any
  // thread and the program's seeded sequences stay untouched.
  uint64_t state = bitsOf(p.x) * 0xD6E8FEB86659FD93ull ^ bitsOf(p.y);
  const uint64_t n = static_cast<uint64_t>(_lcv.count);
  int a = static_cast<int>(splitMix(state) % n);
  double best = planeDistance2(CellCenter(a), p);
  for (int k = 0; k < 100; k++) {
    const int f = static_cast<int>(splitMix(state) % n);
    const double d = planeDistance2(CellCenter(f), p);
    if (d < best) {
      best = d;
      a = f;
    }
  }
  return a;
}

int SW_Mesh::walk(const TQ_Vec2& p, int a) const {
  long budget = static_cast<long>(_lcv.count) + 1;
  // The first face that sees p leads to p in a Delaunay mesh, but may cycle
  // in others (triangle files). The walk is deterministic, so meeting a cell
  // again means a cycle (found without memory: Brent's power-of-two marks);
  // from then on a face that sees p is drawn at random, from a generator
  // seeded by p, which leaves every cycle.
  int mark = a;
  long power = 1, steps = 0;
  bool random = false;
  uint64_t state = 0;
  while (a >= 0 && budget > 0) {
    int i = IndexOfCellFaceSeeingPoint(p, a);
    if (i < 0) return a;
    if (random) i = randomFaceSeeingPoint(p, a, i, state);
    const int b = _lcc.data[a][i];
    budget--;
    if (b == a) return a;
    a = b;
    if (random) continue;
    if (a == mark) {
      random = true;
      state = bitsOf(p.x) * 0x9FB21C651E98DF25ull ^ bitsOf(p.y);
      budget = static_cast<long>(_lcv.count) + 1;
    } else if (++steps == power) {
      mark = a;
      power *= 2;
      steps = 0;
    }
  }
  if (a >= 0 && _walkWarned.exchange(1, std::memory_order_relaxed) == 0)
    TQ_MSG("WARNING: point location on mesh " << _id << " gave up after " << _lcv.count + 1
                                               << " steps; the cell found may not hold the point");
  return a;
}

int SW_Mesh::randomFaceSeeingPoint(const TQ_Vec2& p, int cell, int first, uint64_t& state) const {
  const IA4& c = _lcv.data[cell];
  const int n = cornerCount(c);
  int faces[4], count = 0;
  for (int i = first; i < n; i++) {
    const TQ_Vec& a = _x.data[c.v[i]];
    const TQ_Vec& e = _x.data[c.v[i + 1 < n ? i + 1 : 0]];
    if ((p.y - a.y) * (e.x - a.x) - (e.y - a.y) * (p.x - a.x) < 0) faces[count++] = i;
  }
  return faces[splitMix(state) % static_cast<uint64_t>(count)];
}

void SW_Mesh::getWeightsOfCell(int cell, const TQ_Vec2& p, double w[4]) const {
  const IA4& c = _lcv.data[cell];
  const TQ_Vec& v0 = _x.data[c.v[0]];
  const TQ_Vec& v1 = _x.data[c.v[1]];
  const TQ_Vec& v2 = _x.data[c.v[2]];
  if (c.v[3] < 0) {
    const double det = (v1.x - v0.x) * (v2.y - v0.y) - (v1.y - v0.y) * (v2.x - v0.x);
    if (std::fabs(det) > 0.0) {
      const double l1 = ((v2.y - v0.y) * (p.x - v0.x) - (v2.x - v0.x) * (p.y - v0.y)) / det;
      const double l2 = ((v1.x - v0.x) * (p.y - v0.y) - (v1.y - v0.y) * (p.x - v0.x)) / det;
      w[0] = 1 - l1 - l2;
      w[1] = l1;
      w[2] = l2;
      w[3] = 0;
      return;
    }
  } else {
    const TQ_Vec& v3 = _x.data[c.v[3]];
    double t = 0.5, u = 0.5;
    bool ok = true;
    for (int step = 0; step < 5; step++) {
      const double tx = (1 - u) * (v1.x - v0.x) + u * (v2.x - v3.x);
      const double ty = (1 - u) * (v1.y - v0.y) + u * (v2.y - v3.y);
      const double ux = (1 - t) * (v3.x - v0.x) + t * (v2.x - v1.x);
      const double uy = (1 - t) * (v3.y - v0.y) + t * (v2.y - v1.y);
      const double det = tx * uy - ux * ty;
      if (!(std::fabs(det) > 0.0)) {
        ok = false;
        break;
      }
      const double a0 = (1 - t) * (1 - u), a1 = t * (1 - u), a2 = t * u, a3 = (1 - t) * u;
      const double rx = a0 * v0.x + a1 * v1.x + a2 * v2.x + a3 * v3.x - p.x;
      const double ry = a0 * v0.y + a1 * v1.y + a2 * v2.y + a3 * v3.y - p.y;
      const double dt = -(rx * uy - ux * ry) / det;
      const double du = -(tx * ry - rx * ty) / det;
      t += dt;
      u += du;
      if (std::fabs(dt) < 0.001 && std::fabs(du) < 0.001) break;
    }
    if (ok) {
      w[0] = (1 - t) * (1 - u);
      w[1] = t * (1 - u);
      w[2] = t * u;
      w[3] = (1 - t) * u;
      return;
    }
  }
  // A degenerate cell (files may hold them) has no weights of its own.
  const int k = cornerCount(c);
  for (int i = 0; i < 4; i++) w[i] = i < k ? 1.0 / k : 0.0;
  if (_degenerateWarned.exchange(1, std::memory_order_relaxed) == 0)
    TQ_MSG("WARNING: degenerate cell " << cell << " of mesh " << _id
                                       << ": equal interpolation weights used");
}

int SW_Mesh::locateIterative(const TQ_Vec& p, int start, double* w,
                             const TQ_Vec* normals) const {
  int c = CellContainingPoint(TQ_Vec2(p.x, p.y), start);
  if (c < 0) return c;
  TQ_Vec q = p;
  double wk[4];
  for (int pass = 0; pass < 5; pass++) {
    GetWeights(c, TQ_Vec2(q.x, q.y), wk);
    dropOntoCell(_x.data, _lcv.data[c], wk, normals ? normals + c : nullptr, q);
    const int previous = c;
    c = CellContainingPoint(TQ_Vec2(q.x, q.y), previous);
    if (c < 0) return -1;
    if (c == previous) break;
  }
  if (!w) return c;
  GetWeights(c, TQ_Vec2(q.x, q.y), w);
  for (int k = 0; k < 4; k++)
    if (w[k] < 0) return -1;
  return c;
}

int SW_Mesh::gridCellContainingPointIterative(const TQ_Vec& p, double* w,
                                               const TQ_Vec* normals) const {
  // The passes of CellContainingPointIterative, with CellContainingPoint's
  // index rule and GetWeights' formula on the column and row found.
  int i, j;
#if defined(__SSE2__)
  // gridIndex of both coordinates at once, its bounds formed once a call:
  // lane by lane the same operations, so the same column and row.
  const __m128d origin = _mm_loadu_pd(&Xll.x), dx = _mm_set1_pd(Dx);
  const __m128d low = _mm_set1_pd(-1.0);
  const double lastX = static_cast<double>(_nx), lastY = static_cast<double>(_ny);
  const __m128d high = _mm_set_pd(lastY + 1e-9 * (lastY + 1), lastX + 1e-9 * (lastX + 1));
  const auto index = [&](const TQ_Vec& at) {
    const __m128d f = _mm_div_pd(_mm_sub_pd(_mm_loadu_pd(&at.x), origin), dx);
    if (_mm_movemask_pd(_mm_and_pd(_mm_cmpgt_pd(f, low), _mm_cmple_pd(f, high))) != 3)
      return false;
    const __m128i k = _mm_cvttpd_epi32(f);
    i = std::min(_mm_cvtsi128_si32(k), _nx - 1);
    j = std::min(_mm_cvtsi128_si32(_mm_shuffle_epi32(k, 1)), _ny - 1);
    return true;
  };
#else
  const auto index = [&](const TQ_Vec& at) {
    i = gridIndex((at.x - Xll.x) / Dx, _nx);
    j = gridIndex((at.y - Xll.y) / Dx, _ny);
    return i >= 0 && j >= 0;
  };
#endif
  if (!index(p)) return -1;
  int c = j + i * _ny;
  TQ_Vec q = p;
  double wk[4];
  for (int pass = 0; pass < 5; pass++) {
    gridWeights(i, j, TQ_Vec2(q.x, q.y), wk);
    dropOntoCell(_x.data, _lcv.data[c], wk, normals ? normals + c : nullptr, q);
    const int previous = c;
    if (!index(q)) return -1;
    c = j + i * _ny;
    if (c == previous) break;
  }
  if (!w) return c;
  gridWeights(i, j, TQ_Vec2(q.x, q.y), w);
  for (int k = 0; k < 4; k++)
    if (w[k] < 0) return -1;
  return c;
}

void SW_Mesh::ProjectOntoCell(TQ_Vec& p, int cell) const {
  double w[4];
  GetWeights(cell, TQ_Vec2(p.x, p.y), w);
  const IA4& c = _lcv.data[cell];
  double z = 0;
  for (int k = 0; k < cornerCount(c); k++) z += w[k] * _x.data[c.v[k]].z;
  p.z = z;
}

int SW_Mesh::Project(TQ_Vec& p, int start) const {
  const int c = CellContainingPoint(TQ_Vec2(p.x, p.y), start);
  if (c < 0) return -1;
  ProjectOntoCell(p, c);
  return c;
}

TQ_Vec SW_Mesh::RandomPointInCell(int cell) const {
  double d = TQ_System::rand() / static_cast<double>(TQ_System::rand_max);
  double c = TQ_System::rand() / static_cast<double>(TQ_System::rand_max);
  const IA4& k = _lcv.data[cell];
  const TQ_Vec& v0 = _x.data[k.v[0]];
  const TQ_Vec& v1 = _x.data[k.v[1]];
  const TQ_Vec& v2 = _x.data[k.v[2]];
  if (k.v[3] < 0) {
    if (d + c > 1) {
      d = 1 - d;
      c = 1 - c;
    }
    return v0 * (1 - d - c) + v1 * d + v2 * c;
  }
  const TQ_Vec& v3 = _x.data[k.v[3]];
  return v0 * ((1 - d) * (1 - c)) + v1 * (d * (1 - c)) + v2 * (d * c) + v3 * ((1 - d) * c);
}

int SW_Mesh::IndexOfExitFaceAlongLine(int cell, const TQ_Vec2& a, const TQ_Vec2& b) const {
  const IA4& c = _lcv.data[cell];
  const int n = cornerCount(c);
  // Side of each corner: 1 left of the line, -1 right, 0 on it.
  int side[4];
  for (int k = 0; k < n; k++) {
    const TQ_Vec& v = _x.data[c.v[k]];
    const double s = (v.y - a.y) * (b.x - a.x) - (v.x - a.x) * (b.y - a.y);
    side[k] = s > 0 ? 1 : s < 0 ? -1 : 0;
  }
  // Going round the cell counter-clockwise, the line leaves it where the
  // corners pass to its left. A cell with no corner left of the line (it
  // lies right of a line along its face or through its corner) is left
  // after its last corner on the right; that face leads forward too.
  for (int k = 0; k < n; k++)
    if (side[k] <= 0 && side[k + 1 < n ? k + 1 : 0] > 0) return k;
  for (int k = 0; k < n; k++)
    if (side[k] < 0 && side[k + 1 < n ? k + 1 : 0] >= 0) return k;
  return -1;
}

// ---- SW_MeshCellSquares -----------------------------------------------------------

SW_MeshCellSquares::SW_MeshCellSquares(const SW_Mesh& m) : _m(m) {
  try {
    build();
  } catch (const std::bad_alloc&) {
    _first = std::vector<size_t>();
    _cells = std::vector<int>();
    _side = -1;
  }
}

void SW_MeshCellSquares::build() {
  const SW_Mesh& m = _m;
  const int n = m.NumCells();
  bool any = false;
  for (int i = 0; i < m._x.count; i++) {
    const TQ_Vec& v = m._x.data[i];
    if (!std::isfinite(v.x) || !std::isfinite(v.y)) continue;
    _lo = any ? TQ_Vec2(std::fmin(_lo.x, v.x), std::fmin(_lo.y, v.y)) : TQ_Vec2(v.x, v.y);
    _hi = any ? TQ_Vec2(std::fmax(_hi.x, v.x), std::fmax(_hi.y, v.y)) : TQ_Vec2(v.x, v.y);
    any = true;
  }
  if (!any || n == 0) return;
  _side = std::max(1, std::min(4096, static_cast<int>(std::sqrt(n / 2.0))));
  _scale = TQ_Vec2(_side / std::fmax(_hi.x - _lo.x, 1e-300), _side / std::fmax(_hi.y - _lo.y, 1e-300));
  // Each cell's range of squares, from one pass over its corners: the
  // corners lie anywhere in memory, so the next cells' are asked for early.
  std::vector<uint16_t> range(4 * static_cast<size_t>(n));
  _first.assign(static_cast<size_t>(_side) * _side + 1, 0);
  constexpr int kAhead = 16;
  for (int c = 0; c < n; c++) {
    if (c + kAhead < n)
      for (int k = 0; k < 4 && m._lcv.data[c + kAhead].v[k] >= 0; k++)
        __builtin_prefetch(&m._x.data[m._lcv.data[c + kAhead].v[k]]);
    int x0 = _side, y0 = _side, x1 = 0, y1 = 0;
    for (int k = 0; k < 4 && m._lcv.data[c].v[k] >= 0; k++) {
      const TQ_Vec& v = m._x.data[m._lcv.data[c].v[k]];
      const int x = square(v.x, _lo.x, _scale.x), y = square(v.y, _lo.y, _scale.y);
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
    uint16_t* r = &range[4 * static_cast<size_t>(c)];
    r[0] = static_cast<uint16_t>(x0), r[1] = static_cast<uint16_t>(x1);
    r[2] = static_cast<uint16_t>(y0), r[3] = static_cast<uint16_t>(y1);
    for (int y = y0; y <= y1; y++)
      for (int x = x0; x <= x1; x++) _first[static_cast<size_t>(y) * _side + x + 1]++;
  }
  for (size_t q = 1; q < _first.size(); q++) _first[q] += _first[q - 1];
  _cells.resize(_first.back());
  std::vector<size_t> fill(_first.begin(), _first.end() - 1);
  for (int c = 0; c < n; c++) {
    const uint16_t* r = &range[4 * static_cast<size_t>(c)];
    for (int y = r[2]; y <= r[3]; y++)
      for (int x = r[0]; x <= r[1]; x++) _cells[fill[static_cast<size_t>(y) * _side + x]++] = c;
  }
}

int SW_MeshCellSquares::Find(const TQ_Vec2& p) const {
  if (_side <= 0 || !(p.x >= _lo.x && p.x <= _hi.x && p.y >= _lo.y && p.y <= _hi.y)) return -1;
  const size_t q = static_cast<size_t>(square(p.y, _lo.y, _scale.y)) * _side +
                   square(p.x, _lo.x, _scale.x);
  for (size_t i = _first[q]; i < _first[q + 1]; i++)
    if (_m.IndexOfCellFaceSeeingPoint(p, _cells[i]) < 0) return _cells[i];
  return -1;
}

int SW_MeshCellSquares::square(double v, double lo, double scale) const {
  const double f = (v - lo) * scale;
  return !(f > 0) ? 0 : (f >= _side ? _side - 1 : static_cast<int>(f));
}
