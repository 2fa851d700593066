// The 3D Delaunay triangulation: the box start, point location by a walk
// from a close-tet hint, Bowyer-Watson insertion with in-place compaction,
// stars, edge rings, Voronoi cell depths and the hiding of the links between
// inside and outside cells.
//
// Grid. Every predicate snaps a coordinate v to the integer trunc(s*v + 0.5)
// (TQ_Vec). An inserted point is stored at a position that this rule maps
// back to the point's own integer: k/s for k >= 0 and (k-1)/s for k < 0
// (truncation toward zero moves negative values up by one step). Stored
// positions therefore lie on the grid, and each integer position has exactly
// one stored representative, so the duplicate test on stored positions and
// the predicates never disagree.
#include "TQ_DelaunayTriangulation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "TQ_CurveOrder.h"
#include "TQ_Message.h"

int TQ_DelaunayTriangulation::_nTetsSearched = 0;
int TQ_DelaunayTriangulation::_nBndOut = 0;
TQ_List<int> TQ_DelaunayTriangulation::destroyedTets(32);
TQ_List<TQ_DelaunayTriangulation::ConnInfo> TQ_DelaunayTriangulation::connInfo(32);

namespace {

// Largest grid coordinate a box may reach: the predicates are exact for any
// 32-bit coordinates; a little room keeps every point of the box in range.
constexpr double kMaxGridCoordinate = 2147483000.0;
// Points reserved by Init at most; the lists grow beyond it by doubling.
constexpr int kMaxReserve = 1 << 22;

double representativeOf(int64_t k, double invS) {
  return static_cast<double>(k >= 0 ? k : k - 1) * invS;
}

// Bits per axis of the insertion order's curve: 2^30 positions.
constexpr int kCurveBits = 10;

// Position of (x, y, z) (each below 2^kCurveBits) along a Hilbert curve:
// the axes are turned into the curve's transposed digits (undoing the
// excess rotations, then a Gray code), whose bits interleaved from the top
// give the position.
uint32_t hilbertIndex3(uint32_t x, uint32_t y, uint32_t z) {
  uint32_t v[3] = {x, y, z};
  for (uint32_t q = 1u << (kCurveBits - 1); q > 1; q >>= 1) {
    const uint32_t p = q - 1;
    for (uint32_t& w : v) {
      if (w & q) {
        v[0] ^= p;
      } else {
        const uint32_t t = (v[0] ^ w) & p;
        v[0] ^= t;
        w ^= t;
      }
    }
  }
  v[1] ^= v[0];
  v[2] ^= v[1];
  uint32_t t = 0;
  for (uint32_t q = 1u << (kCurveBits - 1); q > 1; q >>= 1)
    if (v[2] & q) t ^= q - 1;
  uint32_t d = 0;
  for (int b = kCurveBits - 1; b >= 0; b--)
    for (uint32_t w : v) d = d << 1 | (((w ^ t) >> b) & 1);
  return d;
}

// v scaled from [lo, hi] to the curve's grid, clamped (NaN: 0).
uint32_t curveCoordinate(double v, double lo, double scale) {
  constexpr uint32_t kMax = (1u << kCurveBits) - 1;
  const double f = (v - lo) * scale;
  if (!(f > 0)) return 0;
  return f >= kMax ? kMax : static_cast<uint32_t>(f);
}

}  // namespace

TQ_DelaunayTriangulation::TQ_DelaunayTriangulation()
    : _p(1), _gridFactor(1.0), _t(1), _nCells(30), _cellsPerUnit{0, 0, 0}, _closeTet(1),
      _nInside(0) {
  Clear();
}

void TQ_DelaunayTriangulation::Clear() {
  _p.count = 0;
  _t.count = 0;
  _closeTet.count = 0;
  _nInside = 0;
  _gridFactor = 1.0;
  _nCells = 30;
}

int TQ_DelaunayTriangulation::Init(const TQ_Vec& a, const TQ_Vec& b, int n) {
  Clear();
  double extent = 0;
  for (int j = 0; j < 3; j++) {
    double e = b[j] - a[j];
    if (!(e > 0) || !std::isfinite(e) || !std::isfinite(a[j]) || !std::isfinite(b[j])) {
      TQ_MSG("ERROR: the triangulation box needs a positive, finite extent on every axis");
      return 1;
    }
    if (e > extent) extent = e;
  }
  const double s = 1e5 / extent;
  for (int j = 0; j < 3; j++) {
    // Points snap to the grid of the largest extent: an axis shorter than
    // one step of it leaves no place for a point inside the box.
    if ((b[j] - a[j]) * s < 1) {
      TQ_MSG("ERROR: the triangulation box is too flat: its extent " << b[j] - a[j]
             << " on axis " << "xyz"[j] << " is below one grid step (" << 1 / s
             << ", 1e-5 of its largest extent)");
      return 1;
    }
  }
  for (int j = 0; j < 3; j++) {
    if (std::fabs(s * a[j]) > kMaxGridCoordinate || std::fabs(s * b[j]) > kMaxGridCoordinate) {
      TQ_MSG("ERROR: the triangulation box lies too far from the origin for its size "
             "(grid coordinates beyond the 32-bit range); move it closer to the origin");
      return 1;
    }
  }
  const int reserve = n < 1 ? 1 : (n > kMaxReserve ? kMaxReserve : n);
  _p.Redimension(reserve);
  _t.Redimension(7 * reserve);
  const TQ_Vec corners[8] = {{a.x, a.y, a.z}, {b.x, a.y, a.z}, {b.x, b.y, a.z}, {a.x, b.y, a.z},
                             {a.x, a.y, b.z}, {b.x, a.y, b.z}, {b.x, b.y, b.z}, {a.x, b.y, b.z}};
  for (const TQ_Vec& c : corners) _p.Append(c);
  _t.Append(TQ_Tet(0, 1, 3, 4));
  _t.Append(TQ_Tet(2, 3, 1, 6));
  _t.Append(TQ_Tet(5, 1, 4, 6));
  _t.Append(TQ_Tet(7, 6, 4, 3));
  _t.Append(TQ_Tet(6, 4, 3, 1));
  for (int i = 0; i < 4; i++) ConnectTets(4, i);
  for (int j = 0; j < 3; j++) _cellsPerUnit[j] = _nCells / (_p[6][j] - _p[0][j]);
  const int nGrid = (_nCells + 1) * (_nCells + 1) * (_nCells + 1);
  _closeTet.Redimension(nGrid);
  _closeTet.count = nGrid;
  for (int i = 0; i < nGrid; i++) _closeTet[i] = 0;
  _gridFactor = s;
  _nInside = _t.count;
  return 0;
}

TQ_Vec TQ_DelaunayTriangulation::snapped(const TQ_Vec& p) const {
  const double invS = 1 / _gridFactor;
  const TQ_Vec::GridPoint g = p.Snapped(_gridFactor);
  return TQ_Vec(representativeOf(g.x, invS), representativeOf(g.y, invS),
                representativeOf(g.z, invS));
}

void TQ_DelaunayTriangulation::BiasedRandomOrder(std::vector<const TQ_Vec*>& order,
                                                 const TQ_Vec& lo, const TQ_Vec& hi) {
  constexpr double kMax = (1u << kCurveBits) - 1;
  double scale[3];
  for (int j = 0; j < 3; j++) scale[j] = hi[j] > lo[j] ? kMax / (hi[j] - lo[j]) : 0;
  TQ_CurveOrderInRounds(order, [&](const TQ_Vec& p) {
    return hilbertIndex3(curveCoordinate(p.x, lo.x, scale[0]), curveCoordinate(p.y, lo.y, scale[1]),
                         curveCoordinate(p.z, lo.z, scale[2]));
  });
}

int TQ_DelaunayTriangulation::CloseTetIndex(const TQ_Vec& p) const {
  const int n = _nCells;
  int c[3];
  for (int j = 0; j < 3; j++) {
    double v = (p[j] - _p[0][j]) * _cellsPerUnit[j];
    // Points outside the box (or not finite) use the nearest cell.
    if (!(v > 0)) v = 0;
    if (v > n) v = n;
    c[j] = static_cast<int>(v);
  }
  return c[0] + n * (c[1] + n * c[2]);
}

int TQ_DelaunayTriangulation::CloseTet(const TQ_Vec& p) const {
  if (_closeTet.count == 0) return -1;
  const int t = _closeTet[CloseTetIndex(p)];
  // An entry can name a cell index that compaction has since given up.
  return t < _t.count ? t : 0;
}

void TQ_DelaunayTriangulation::SetCloseTet(int t) {
  for (int v : _t[t].vertex) _closeTet[CloseTetIndex(_p[v])] = t;
}

int TQ_DelaunayTriangulation::HasInSphere(int t, int i) const {
  return _t[t].HasInSphere(_p, _p[i], _gridFactor);
}

void TQ_DelaunayTriangulation::ConnectTets(int i, int j) {
  const int ki = _t[i].SharedFace(_t[j]);
  const int kj = _t[j].SharedFace(_t[i]);
  if (ki < 0 || kj < 0) return;
  _t[i].neighbour[ki] = j;
  _t[j].neighbour[kj] = i;
}

int TQ_DelaunayTriangulation::TetContaining(const TQ_Vec& p) const {
  int t = CloseTet(p);
  if (t < 0) return t;
  const int budget = _t.count + 30;
  for (int step = 0; step < budget; step++) {
    _nTetsSearched++;
    // The next cell is one of the four neighbours: fetch them while the
    // orientation tests wait for the corners.
    for (int n : _t[t].neighbour)
      if (n >= 0) __builtin_prefetch(&_t[n]);
    const int k = _t[t].IndexOfFaceSeenBy(_p, p, _gridFactor);
    if (k < 0) return t;
    int n = _t[t].neighbour[k];
    // Hidden links are followed; -2 is the hidden link to cell 0.
    if (n <= -2) n = -n - 2;
    if (n < 0) return -1;
    t = n;
  }
  return t;
}

int TQ_DelaunayTriangulation::Insert(const TQ_Vec& p) {
  if (_t.count != _nInside) RestoreHiddenConnections();
  if (_p.count < 8 || !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
    return -1;
  // Only points strictly inside the box on the grid: a point on a box face
  // would make flat cells with that face.
  const TQ_Vec::GridPoint g = p.Snapped(_gridFactor);
  const TQ_Vec::GridPoint lo = _p[0].Snapped(_gridFactor), hi = _p[6].Snapped(_gridFactor);
  if (g.x <= lo.x || g.y <= lo.y || g.z <= lo.z || g.x >= hi.x || g.y >= hi.y || g.z >= hi.z)
    return -1;
  const TQ_Vec q = snapped(p);
  const int t = TetContaining(q);
  if (t < 0) return -1;
  double d2 = 0;
  ClosestVertex(t, q, d2);
  if (_gridFactor * d2 * _gridFactor < 0.5) return -1;
  const int m = _p.Append(q);

  // Cavity: breadth first from t over the cells whose spheres contain m.
  destroyedTets.count = 0;
  destroyedTets.Append(t);
  const int c0 = _t.count;
  for (int i = 0; i < destroyedTets.count; i++) {
    const int u = destroyedTets[i];
    // Cells and points of random insertions lie anywhere in memory: ask for
    // the corners the in-sphere tests of u's neighbours read, all at once
    // (the neighbours' records were asked for when u joined the cavity).
    for (int n : _t[u].neighbour)
      if (n >= 0)
        for (int v : _t[n].vertex) __builtin_prefetch(&_p[v]);
    for (int k = 0; k < 4; k++) {
      const int n = _t[u].neighbour[k];
      if (n == -2) continue;
      if (n == -1) {
        TQ_Tri f = _t[u].Face(k);
        linkNewTet(TQ_Tet(m, f.vertex[0], f.vertex[1], f.vertex[2]));
        _t[u].neighbour[k] = -2;
        continue;
      }
      TQ_Tet& nt = _t[n];
      const int back = nt.NeighIndex(u);
      if (nt.NeighIndex(-2) >= 0) {  // already in the cavity
        if (back >= 0) nt.neighbour[back] = -2;
        _t[u].neighbour[k] = -2;
        continue;
      }
      bool touchesNew = false;
      for (int nb : nt.neighbour) touchesNew = touchesNew || nb >= c0;
      if (!touchesNew && HasInSphere(n, m)) {
        destroyedTets.Append(n);
        for (int nb : nt.neighbour)
          if (nb >= 0) __builtin_prefetch(&_t[nb]);
        if (back >= 0) nt.neighbour[back] = -2;
        _t[u].neighbour[k] = -2;
        continue;
      }
      TQ_Tri f = _t[u].Face(k);
      TQ_Tet fresh(m, f.vertex[0], f.vertex[1], f.vertex[2]);
      fresh.neighbour[0] = n;
      if (back >= 0) _t[n].neighbour[back] = _t.count;
      linkNewTet(fresh);
      _t[u].neighbour[k] = -2;
    }
  }
  TQ_ASSERT(connInfo.count == 0);
  compact();
  _nInside = _t.count;
  return m;
}

void TQ_DelaunayTriangulation::linkNewTet(const TQ_Tet& tet) {
  // Linked in its final slot: a copy patched field by field and then moved
  // as a whole stalls on the partial writes.
  const int nt = _t.Append(tet);
  TQ_Tet& t = _t[nt];
  const int f[3] = {t.vertex[1], t.vertex[2], t.vertex[3]};
  for (int j = 1; j <= 3; j++) {
    const int a = f[j % 3];
    const int b = f[(j + 1) % 3];
    int found = -1;
    for (int e = 0; e < connInfo.count && found < 0; e++)
      if (connInfo[e].edgeStart == b && connInfo[e].edgeEnd == a) found = e;
    if (found < 0) {
      connInfo.Append(ConnInfo{a, b, nt, j});
      continue;
    }
    const ConnInfo c = connInfo[found];
    t.neighbour[j] = c.tet;
    _t[c.tet].neighbour[c.face] = nt;
    connInfo[found] = connInfo[connInfo.count - 1];
    connInfo.count--;
  }
  SetCloseTet(nt);
}

void TQ_DelaunayTriangulation::compact() {
  while (destroyedTets.count > 0) {
    const int x = destroyedTets[--destroyedTets.count];
    while (x < _t.count) {
      if (_t[x].NeighIndex(-2) >= 0) {
        _t.count--;
        if (x < _t.count) _t[x] = _t[_t.count];
        continue;
      }
      // Alive: the former last cell now lives at x.
      SetCloseTet(x);
      const int old = _t.count;
      for (int j : _t[x].neighbour) {
        if (j < 0) continue;
        const int back = _t[j].NeighIndex(old);
        if (back >= 0) _t[j].neighbour[back] = x;
      }
      break;
    }
  }
}

int TQ_DelaunayTriangulation::ClosestVertex(int t, const TQ_Vec& p, double& d2) const {
  int best = 0;
  d2 = 1e300;
  for (int k = 0; k < 4; k++) {
    const double d = (_p[_t[t].vertex[k]] - p).SquaredLength();
    if (d < d2) {
      d2 = d;
      best = k;
    }
  }
  return best;
}

void TQ_DelaunayTriangulation::GetConnectedTets(int t, int k, TQ_List<int>& tets) const {
  const int v = _t[t].vertex[k];
  const int start = tets.count;
  tets.Append(t);
  for (int i = start; i < tets.count; i++) {
    for (int n : _t[tets[i]].neighbour) {
      if (n < 0 || _t[n].IndexOf(v) < 0) continue;
      bool listed = false;
      for (int m = start; m < tets.count && !listed; m++) listed = tets[m] == n;
      if (!listed) tets.Append(n);
    }
  }
}

void TQ_DelaunayTriangulation::GetConnectedPts(int t, int k, TQ_List<int>& pts) const {
  const int v = _t[t].vertex[k];
  TQ_List<int> star(32);
  GetConnectedTets(t, k, star);
  for (int i = star.count - 1; i >= 0; i--) {
    for (int c : _t[star[i]].vertex) {
      if (c == v) continue;
      bool listed = false;
      for (int m = 0; m < pts.count && !listed; m++) listed = pts[m] == c;
      if (!listed) pts.Append(c);
    }
  }
}

double TQ_DelaunayTriangulation::Dist2ToClosestVertex(const TQ_Vec& p, int& t, int& k) const {
  t = TetContaining(p);
  if (t < 0) {
    k = -1;
    return -1;
  }
  double d = 0;
  k = ClosestVertex(t, p, d);
  TQ_List<int> star(32);
  GetConnectedTets(t, k, star);
  for (int i = star.count - 1; i >= 0; i--) {
    double di = 0;
    const int ki = ClosestVertex(star[i], p, di);
    if (di < d) {
      d = di;
      t = star[i];
      k = ki;
    }
  }
  return d;
}

double TQ_DelaunayTriangulation::Depth(const TQ_Vec& p, const TQ_Vec& d, int& t) const {
  int corner = -1;
  for (t = 0; t < _t.count && corner < 0; t++)
    for (int k = 0; k < 4 && corner < 0; k++)
      if ((_p[_t[t].vertex[k]] - p).SquaredLength() < 1e-10) corner = k;
  if (corner < 0) return -1;
  t--;  // the loop stepped past the cell it found
  const TQ_Vec b = _p[_t[t].vertex[corner]];
  TQ_List<int> pts(32);
  GetConnectedPts(t, corner, pts);
  double depth = 1e30;
  for (int i = 0; i < pts.count; i++) {
    const TQ_Vec e = _p[pts[i]] - b;
    const double o = d.Dot(e);
    if (o > 0) depth = std::fmin(depth, 0.5 * e.SquaredLength() / o);
  }
  return depth;
}

int TQ_DelaunayTriangulation::GetTetsRoundEdge(int t, int a, int b, TQ_List<int>& ring,
                                               int& open) const {
  ring.count = 0;
  open = 0;
  int u = t;
  // A consistent ring closes or ends within as many steps as there are cells.
  for (int step = 0; step <= _t.count; step++) {
    u = _t[u].NeighAround(a, b);
    if (u < 0) break;
    if (u < t) return 0;
    ring.Append(u);
    if (u == t) return 1;
  }
  if (u >= 0) return 0;
  open = 1;
  for (int i = 0, j = ring.count - 1; i < j; i++, j--) {
    const int s = ring[i];
    ring[i] = ring[j];
    ring[j] = s;
  }
  ring.Append(t);
  u = t;
  for (int step = 0; step <= _t.count; step++) {
    u = _t[u].NeighAround(b, a);
    if (u < 0) break;
    if (u < t) return 0;
    ring.Append(u);
  }
  for (int i = 0, j = ring.count - 1; i < j; i++, j--) {
    const int s = ring[i];
    ring[i] = ring[j];
    ring[j] = s;
  }
  return 1;
}

void TQ_DelaunayTriangulation::HideBndConnections() {
  for (int i = 0; i < _t.count; i++) {
    for (int& j : _t[i].neighbour) {
      if (j < 0) continue;
      if ((i < _nInside) != (j < _nInside)) j = -(j + 2);
    }
  }
}

void TQ_DelaunayTriangulation::RestoreHiddenConnections() {
  for (int i = 0; i < _t.count; i++)
    for (int& j : _t[i].neighbour)
      if (j < -1) j = -j - 2;
  _nInside = _t.count;
}

int TQ_DelaunayTriangulation::BoundingBox(float* lo, float* hi) const {
  if (_p.count < 8) return 0;
  for (int j = 0; j < 3; j++) {
    lo[j] = static_cast<float>(_p[0][j]);
    hi[j] = static_cast<float>(_p[6][j]);
  }
  return 1;
}
