// The plane Delaunay triangulation: construction over an enlarged box, point
// location by walking from a bucket hint, insertion by split and edge flips,
// edge look-up around a vertex, and the bucket grid of start hints.
#include "TQ_Triangulation2.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <deque>
#include <new>
#include <utility>
#include <vector>
#include <ostream>
#include <type_traits>

#include "TQ_CurveOrder.h"
#include "TQ_LargeBlock.h"
#include "TQ_Message.h"
#include "TQ_Triangulation2_predicates.h"

int TQ_Triangulation2::_reportingLevel = 0;

namespace {

// Coordinates beyond this, or a box diagonal below its inverse, would let the
// exact predicates' products overflow or underflow; such a box takes no point.
constexpr double kCoordLimit = 1e50;
// The triangle list doubles its capacity as an int; stop well before that
// overflows.
constexpr int kMaxTriangles = (1 << 30) - 4;
constexpr int kBlockSize = 1 << 14;
// Child grids shrink tenfold per level; deeper than this no cell refines.
constexpr int kMaxBucketDepth = 20;

bool isFinite(const TQ_Vec2& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

double squaredDistance(const TQ_Vec2& a, const TQ_Vec2& b) {
  return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

// Whether d lies strictly inside the circle through the counter-clockwise
// triangle a, b, c, for a d across the edge bc: an edge whose quadrilateral is
// not strictly convex at a's angle is kept, and a triangle of zero or negative
// area always gives way.
bool mustFlip(const TQ_Vec2& d, const TQ_Vec2& a, const TQ_Vec2& b, const TQ_Vec2& c) {
  if (orient2Sign(a, d, c) <= 0) return false;
  if (orient2Sign(a, b, d) <= 0) return false;
  if (orient2Sign(a, b, c) <= 0) return true;
  return inCircle2Sign(a, b, c, d) > 0;
}

// Asks for t and its vertices ahead of use: in large triangulations nearly
// every step to a neighbour misses the caches.
inline void prefetchTriangle(const TQ_Tri2* t) {
  if (!t) return;
  __builtin_prefetch(t);
  for (const TQ_Vec2* v : t->_pt) __builtin_prefetch(v);
}

// Position of (x, y) (each in 0..2^16) along a Hilbert curve: two bits a
// level, from the top. Each level's quadrant gives the curve's digit and
// turns the frame for the levels below (a swap of the axes, and a flip of
// both); swap and flip commute, so the frame is one of four states.
uint32_t hilbertIndex(uint32_t x, uint32_t y) {
  // Per state (bit 0: swapped, bit 1: flipped) and quadrant (2 x-bit + y-bit):
  // the digit in bits 0-1, the next state in bits 2-3.
  static constexpr uint8_t kStep[4][4] = {
      {0 | 1 << 2, 1 | 0 << 2, 3 | 3 << 2, 2 | 0 << 2},
      {0 | 0 << 2, 3 | 2 << 2, 1 | 1 << 2, 2 | 1 << 2},
      {2 | 2 << 2, 3 | 1 << 2, 1 | 2 << 2, 0 | 3 << 2},
      {2 | 3 << 2, 1 | 3 << 2, 3 | 0 << 2, 0 | 2 << 2}};
  uint32_t d = 0;
  unsigned state = 0;
  for (int b = 15; b >= 0; b--) {
    const unsigned step = kStep[state][((x >> b) & 1) << 1 | ((y >> b) & 1)];
    d = d << 2 | (step & 3);
    state = step >> 2;
  }
  return d;
}

// v scaled from [lo, lo + 65535 / scale] to 0..65535, clamped (NaN: 0).
uint32_t curveCoordinate(double v, double lo, double scale) {
  const double f = (v - lo) * scale;
  if (!(f > 0)) return 0;
  return f >= 65535 ? 65535u : static_cast<uint32_t>(f);
}

}  // namespace

// ---- TQ_Tri2 -----------------------------------------------------------------------

int TQ_Tri2::Index(const TQ_Tri2* t) const {
  for (int i = 0; i < 3; i++)
    if (_nb[i] == t) return i;
  TQ_ASSERT(0);
  return -1;
}

int TQ_Tri2::Index(const TQ_Vec2* p) const {
  for (int i = 0; i < 3; i++)
    if (_pt[i] == p) return i;
  TQ_ASSERT(0);
  return -1;
}

int TQ_Tri2::IndexOfVisibleEdge(const TQ_Vec2& p) const {
  // The exact sign says which edges p lies outside of; the plain value only
  // ranks them, so the walk heads across the edge p is most clearly beyond.
  int best = -1;
  double bestValue = 0;
  for (int i = 0; i < 3; i++) {
    double approx;
    if (orient2Sign(*_pt[(i + 1) % 3], *_pt[(i + 2) % 3], p, &approx) < 0) {
      if (best < 0 || -approx > bestValue) {
        best = i;
        bestValue = -approx;
      }
    }
  }
  return best;
}

int TQ_Tri2::GetIsoLinePoints(const double values[3], double iso, int edges[],
                              double fractions[]) const {
  int start = 0;
  for (int k = 0; k < 3; k++)
    if (!(values[k] > iso)) start = k;
  int n = 0;
  for (int m = 0; m < 3; m++) {
    int k = (start + m) % 3;
    int k1 = (k + 1) % 3;
    if ((values[k] > iso) == (values[k1] > iso)) continue;
    double t = (iso - values[k]) / (values[k1] - values[k]);
    edges[n] = k;
    fractions[n] = !(t > 0) ? 0 : (t > 1 ? 1 : t);
    n++;
  }
  return n;
}

void TQ_Tri2::WriteGrf(std::ostream& out, const TQ_String& label) const {
  out << "t " << label;
  for (int i = 0; i < 3; i++) out << " " << _pt[i]->x << " " << _pt[i]->y << " 0";
  out << "\n";
  out.flush();
}

// ---- TQ_IndexBuckets2 --------------------------------------------------------------

TQ_IndexBuckets2::~TQ_IndexBuckets2() {
  if (_children)
    for (int c = 0; c < _n * _n; c++) delete _children[c];
  delete[] _entries;
  delete[] _counts;
  delete[] _children;
}

void TQ_IndexBuckets2::Init(const TQ_Vec2& origin, double cellSize, int n, int value,
                            int maxEntries) {
  _n = n;
  _origin = origin;
  _cellSize = cellSize;
  _scale = 1.0001 / cellSize;
  _maxEntries = maxEntries;
  _entries = new int[n * n];
  _counts = new int[n * n];
  _children = new TQ_IndexBuckets2*[n * n];
  for (int c = 0; c < n * n; c++) {
    _entries[c] = value;
    _counts[c] = 1;
    _children[c] = nullptr;
  }
}

int TQ_IndexBuckets2::cellOf(const TQ_Vec2& p) const {
  auto clamp = [this](double v) {
    if (!(v >= 0)) return 0;  // also NaN
    if (v >= _n) return _n - 1;
    return static_cast<int>(v);
  };
  return clamp((p.x - _origin.x) * _scale) + clamp((p.y - _origin.y) * _scale) * _n;
}

int TQ_IndexBuckets2::Entry(const TQ_Vec2& p) const {
  const TQ_IndexBuckets2* grid = this;
  for (;;) {
    int c = grid->cellOf(p);
    if (!grid->_children[c]) return grid->_entries[c];
    grid = grid->_children[c];
  }
}

void TQ_IndexBuckets2::AddEntry(const TQ_Vec2& p, int value) {
  TQ_IndexBuckets2* grid = this;
  for (int depth = 0;; depth++) {
    int c = grid->cellOf(p);
    if (grid->_children[c]) {
      grid = grid->_children[c];
      continue;
    }
    if (grid->_counts[c] < grid->_maxEntries || depth >= kMaxBucketDepth) {
      grid->_entries[c] = value;
      if (grid->_counts[c] < grid->_maxEntries) grid->_counts[c]++;
      return;
    }
    TQ_Vec2 corner(grid->_origin.x + (c % grid->_n) * grid->_cellSize,
                   grid->_origin.y + (c / grid->_n) * grid->_cellSize);
    auto* child = new TQ_IndexBuckets2;
    child->Init(corner, grid->_cellSize / grid->_n, grid->_n, value, grid->_maxEntries);
    grid->_children[c] = child;
    return;
  }
}

// ---- TQ_Triangulation2 -------------------------------------------------------------

TQ_Triangulation2::TQ_Triangulation2(const TQ_Vec2& min, const TQ_Vec2& max)
    : _triangles(1),
      _minDist2(0),
      _nInserted(0),
      _nSearchSteps(0),
      _nFlips(0),
      _nDelaunayTests(0),
      _min(min),
      _max(max),
      _usable(false),
      _blockUsed(0),
      _blockSize(0),
      _stack(16) {
  double d = std::sqrt((max.x - min.x) * (max.x - min.x) + (max.y - min.y) * (max.y - min.y));
  double m = 0.01 * d;
  double minDist = 1e-10 * d;
  _minDist2 = minDist * minDist;
  TQ_MSG("Delaunay triangulation min point distance:" << minDist);

  _corners[0] = TQ_Vec2(min.x - m, min.y - m);
  _corners[1] = TQ_Vec2(max.x + m, min.y - m);
  _corners[2] = TQ_Vec2(max.x + m, max.y + m);
  _corners[3] = TQ_Vec2(min.x - m, max.y + m);
  _usable = isFinite(min) && isFinite(max) && max.x >= min.x && max.y >= min.y &&
            d >= 1 / kCoordLimit && _minDist2 > 0;
  for (const TQ_Vec2& c : _corners)
    _usable = _usable && std::fabs(c.x) <= kCoordLimit && std::fabs(c.y) <= kCoordLimit;

  TQ_Tri2* t0 = newTriangle(&_corners[0], &_corners[1], &_corners[2]);
  TQ_Tri2* t1 = newTriangle(&_corners[2], &_corners[3], &_corners[0]);
  t0->_nb[1] = t1;
  t1->_nb[1] = t0;

  double s = std::fmax(_corners[2].x - _corners[0].x, _corners[2].y - _corners[0].y);
  // A box that takes no point still gets a valid grid, every cell hinting 0.
  if (!_usable) s = 1;
  _buckets.Init(_corners[0], s / 10, 10, 0, 100);
}

TQ_Triangulation2::~TQ_Triangulation2() = default;

void TQ_Triangulation2::Reserve(int points) {
  if (points <= 0 || points > (kMaxTriangles - _triangles.count) / 2) return;
  const int more = 2 * points;
  if (_triangles.capacity < _triangles.count + more) _triangles.Redimension(_triangles.count + more);
  if (_blockSize - _blockUsed >= more) return;
  newBlock(more);
}

void TQ_Triangulation2::newBlock(int size) {
  static_assert(std::is_trivially_destructible_v<TQ_Tri2>);
  const size_t bytes = sizeof(TQ_Tri2) * static_cast<size_t>(size);
  // The walks and flips touch the triangles at random.
  auto* block = static_cast<TQ_Tri2*>(tq_AllocRandomAccess(bytes));
  if (!block) throw std::bad_alloc();
  _blocks.emplace_back(block);
  _blockUsed = 0;
  _blockSize = size;
}

TQ_Tri2* TQ_Triangulation2::newTriangle(const TQ_Vec2* a, const TQ_Vec2* b, const TQ_Vec2* c) {
  if (_blockUsed == _blockSize) newBlock(kBlockSize);
  TQ_Tri2* t = new (&_blocks.back()[_blockUsed++]) TQ_Tri2(a, b, c);
  _triangles.Append(t);
  return t;
}

int TQ_Triangulation2::Insert(const TQ_Vec2* p, const TQ_Vec2** existing) {
  if (existing) *existing = nullptr;
  if (!_usable || !isFinite(*p) || p->x < _min.x || p->x > _max.x || p->y < _min.y ||
      p->y > _max.y || _triangles.count > kMaxTriangles)
    return 0;
  TQ_Tri2* t = Container(p, nullptr, 0);
  if (!t) return 0;
  // The distance test of Container, done here to name the nearest vertex.
  int nearest = -1;
  double nearestDist2 = _minDist2;
  for (int i = 0; i < 3; i++) {
    double d2 = squaredDistance(*p, *t->_pt[i]);
    if (d2 < nearestDist2) {
      nearest = i;
      nearestDist2 = d2;
    }
  }
  if (nearest >= 0) {
    if (existing && !isCorner(t->_pt[nearest])) *existing = t->_pt[nearest];
    return 0;
  }

  _stack.count = 0;
  Split(t, p, _stack);
  while (_stack.count > 0) {
    TQ_Tri2* u = _stack.data[--_stack.count];
    int i = u->Index(p);
    if (!IsDelaunay(u, i)) Flip(u, i, _stack);
  }
  _nInserted++;
  return 1;
}

TQ_Tri2* TQ_Triangulation2::Container(const TQ_Vec2* p, TQ_Tri2* start, int checkDistance) const {
  TQ_Tri2* t = start ? start : _triangles.data[_buckets.Entry(*p)];
  // A walk in a Delaunay triangulation never revisits a triangle; the budget
  // only guards against a broken one.
  int budget = _triangles.count;
  for (;;) {
    // The next triangle is one of the three neighbours; fetching them while
    // the orientations are computed hides most of the memory latency.
    for (TQ_Tri2* n : t->_nb) prefetchTriangle(n);
    int i = t->IndexOfVisibleEdge(*p);
    if (i < 0) break;
    if (--budget <= 0) {
      TQ_MSG("WARNING: point location of " << p->x << " " << p->y << " gave up after "
                                           << _triangles.count - 1 << " steps");
      return nullptr;
    }
    if (_reportingLevel > 9) {
      TQ_MSG("*p:" << p->x << " " << p->y);
      TQ_MSG("*t:tri:" << t->_pt[0]->x << " " << t->_pt[0]->y << ", " << t->_pt[1]->x << " "
                       << t->_pt[1]->y << ", " << t->_pt[2]->x << " " << t->_pt[2]->y);
      TQ_MSG("i:" << i);
      TQ_MSG("nTogglesAllowed:" << 5);
    }
    t = t->_nb[i];
    _nSearchSteps++;
    if (!t) return nullptr;
  }
  if (checkDistance)
    for (int i = 0; i < 3; i++)
      if (squaredDistance(*p, *t->_pt[i]) < _minDist2) return nullptr;
  return t;
}

TQ_Tri2* TQ_Triangulation2::Referencer(const TQ_Vec2* p, TQ_Tri2* start) const {
  TQ_Tri2* t = Container(p, start, 0);
  if (!t) return nullptr;
  for (int i = 0; i < 3; i++)
    if (t->_pt[i] == p) return t;
  return nullptr;
}

TQ_Tri2* TQ_Triangulation2::Referencer(const TQ_Vec2* p, const TQ_Vec2* q, TQ_Tri2* start) const {
  TQ_Tri2* first = Referencer(p, start);
  if (!first) return nullptr;
  // Turn counter-clockwise about p; the fan of an inserted point is closed,
  // and the bound keeps a corner's open fan (or a broken one) from looping.
  TQ_Tri2* r = first;
  for (int steps = 0; r && steps < _triangles.count; steps++) {
    int k = (r->Index(p) + 1) % 3;
    if (r->_pt[k] == q) return r;
    r = r->_nb[k];
    if (r == first) return nullptr;
  }
  return nullptr;
}

int TQ_Triangulation2::IsDelaunay(TQ_Tri2* t, int i) const {
  TQ_Tri2* n = t->_nb[i];
  if (!n) return 1;
  _nDelaunayTests++;
  const TQ_Vec2* d = n->_pt[n->Index(t)];
  return mustFlip(*d, *t->_pt[i], *t->_pt[(i + 1) % 3], *t->_pt[(i + 2) % 3]) ? 0 : 1;
}

void TQ_Triangulation2::Split(TQ_Tri2* t, const TQ_Vec2* p, TQ_List<TQ_Tri2*>& stack) {
  const TQ_Vec2 *a = t->_pt[0], *b = t->_pt[1], *c = t->_pt[2];
  TQ_Tri2 *na = t->_nb[0], *nb = t->_nb[1], *nc = t->_nb[2];
  TQ_Tri2* first = newTriangle(p, a, b);
  TQ_Tri2* second = newTriangle(p, c, a);
  t->_pt[0] = p;
  t->_nb[0] = na;
  t->_nb[1] = second;
  t->_nb[2] = first;
  first->_nb[0] = nc;
  first->_nb[1] = t;
  first->_nb[2] = second;
  second->_nb[0] = nb;
  second->_nb[1] = first;
  second->_nb[2] = t;
  if (nb) nb->_nb[nb->Index(t)] = second;
  if (nc) nc->_nb[nc->Index(t)] = first;
  stack.Append(t);
  stack.Append(second);
  stack.Append(first);
  _buckets.AddEntry(*p, _triangles.count - 1);
}

void TQ_Triangulation2::Flip(TQ_Tri2* t, int i, TQ_List<TQ_Tri2*>& stack) {
  TQ_Tri2* q = t->_nb[i];
  int j = q->Index(t);
  const TQ_Vec2* P = t->_pt[i];
  const TQ_Vec2* B = t->_pt[(i + 1) % 3];
  const TQ_Vec2* C = t->_pt[(i + 2) % 3];
  const TQ_Vec2* D = q->_pt[j];
  TQ_Tri2* tAcrossPB = t->_nb[(i + 2) % 3];
  TQ_Tri2* tAcrossCP = t->_nb[(i + 1) % 3];
  TQ_Tri2* qAcrossDC = q->_nb[(j + 2) % 3];
  TQ_Tri2* qAcrossBD = q->_nb[(j + 1) % 3];

  t->_pt[0] = C;
  t->_pt[1] = P;
  t->_pt[2] = D;
  t->_nb[0] = q;
  t->_nb[1] = qAcrossDC;
  t->_nb[2] = tAcrossCP;
  q->_pt[0] = B;
  q->_pt[1] = D;
  q->_pt[2] = P;
  q->_nb[0] = t;
  q->_nb[1] = tAcrossPB;
  q->_nb[2] = qAcrossBD;
  if (tAcrossPB) tAcrossPB->_nb[tAcrossPB->Index(t)] = q;
  if (qAcrossDC) qAcrossDC->_nb[qAcrossDC->Index(q)] = t;
  stack.Append(t);
  stack.Append(q);
  _nFlips++;
}

void TQ_Triangulation2::BiasedRandomOrder(std::vector<const TQ_Vec2*>& order, const TQ_Vec2& min,
                                          const TQ_Vec2& max) {
  const double sx = max.x > min.x ? 65535 / (max.x - min.x) : 0;
  const double sy = max.y > min.y ? 65535 / (max.y - min.y) : 0;
  TQ_CurveOrderInRounds(order, [&](const TQ_Vec2& p) {
    return hilbertIndex(curveCoordinate(p.x, min.x, sx), curveCoordinate(p.y, min.y, sy));
  });
}

bool TQ_Triangulation2::isCorner(const TQ_Vec2* p) const {
  return p == &_corners[0] || p == &_corners[1] || p == &_corners[2] || p == &_corners[3];
}

int TQ_Triangulation2::HasBoundingTriangle(const TQ_Tri2* t) const {
  return isCorner(t->_pt[0]) || isCorner(t->_pt[1]) || isCorner(t->_pt[2]) ? 1 : 0;
}

bool TQ_Triangulation2::recoverEdge(const TQ_Vec2* p, const TQ_Vec2* q, TQ_List<TQ_Tri2*>& touched,
                                    int depth) {
  // A vertex exactly on p-q splits it: the part up to that vertex is
  // recovered, then the rest from there, in turn, so that a side of the
  // hull through hundreds of grid nodes needs no deeper recursion than one.
  for (;;) {
    const TQ_Vec2* on = nullptr;
    const int done = recoverPiece(p, q, touched, on);
    if (done >= 0) return done == 1;
    if (isCorner(on) || depth >= 64 || !recoverEdge(p, on, touched, depth + 1)) return false;
    p = on;
  }
}

int TQ_Triangulation2::recoverPiece(const TQ_Vec2* p, const TQ_Vec2* q, TQ_List<TQ_Tri2*>& touched,
                                    const TQ_Vec2*& on) {
  TQ_Tri2* start = Referencer(p, nullptr);
  if (!start) return 0;
  if (Referencer(p, q, start) || Referencer(q, p, nullptr)) return 1;
  const auto split = [&](const TQ_Vec2* at) {
    on = at;
    return -1;
  };
  // The triangle at p whose wedge holds the direction to q.
  TQ_Tri2* r = start;
  int k = -1;
  for (int steps = 0; r && steps < _triangles.count; steps++) {
    k = r->Index(p);
    const TQ_Vec2* a = r->_pt[(k + 1) % 3];
    const TQ_Vec2* b = r->_pt[(k + 2) % 3];
    const int sa = orient2Sign(*p, *a, *q), sb = orient2Sign(*p, *b, *q);
    if (sa == 0 && (a->x - p->x) * (q->x - p->x) + (a->y - p->y) * (q->y - p->y) > 0)
      return split(a);
    if (sa > 0 && sb < 0) break;
    r = r->_nb[(k + 1) % 3];
    if (r == start) return 0;
  }
  if (!r) return 0;
  // The edges that p-q crosses, each as (its vertex left of p->q, right).
  std::deque<std::pair<const TQ_Vec2*, const TQ_Vec2*>> queue;
  const TQ_Vec2* left = r->_pt[(k + 2) % 3];
  const TQ_Vec2* right = r->_pt[(k + 1) % 3];
  TQ_Tri2* t = r;
  for (int steps = 0; steps < _triangles.count; steps++) {
    queue.emplace_back(left, right);
    TQ_Tri2* n = t->_nb[3 - t->Index(left) - t->Index(right)];
    if (!n) return 0;
    const TQ_Vec2* c = n->_pt[n->Index(t)];
    if (c == q) break;
    const int s = orient2Sign(*p, *q, *c);
    if (s == 0) return split(c);
    if (s > 0)
      left = c;
    else
      right = c;
    t = n;
  }
  TQ_List<TQ_Tri2*> stack;
  size_t idle = 0;
  long long budget = 16LL * static_cast<long long>(queue.size()) * queue.size() + 64;
  while (!queue.empty() && budget-- > 0) {
    const auto [u, v] = queue.front();
    queue.pop_front();
    TQ_Tri2* e = Referencer(u, v, t);
    if (!e) e = Referencer(v, u, t);
    if (!e) return 0;
    const int iu = e->Index(u), iv = e->Index(v);
    const int i = 3 - iu - iv;  // the vertex opposite u-v
    TQ_Tri2* o = e->_nb[i];
    if (!o) return 0;
    const TQ_Vec2* P = e->_pt[i];
    const TQ_Vec2* D = o->_pt[o->Index(e)];
    // Only the diagonal of a strictly convex quad may flip.
    if (orient2Sign(*P, *D, *u) * orient2Sign(*P, *D, *v) >= 0) {
      queue.emplace_back(u, v);
      if (++idle > queue.size()) return 0;
      continue;
    }
    idle = 0;
    stack.count = 0;
    Flip(e, i, stack);
    for (int j = 0; j < stack.count; j++) touched.Append(stack.data[j]);
    t = e;
    const int sp = orient2Sign(*p, *q, *P), sd = orient2Sign(*p, *q, *D);
    if (P != p && P != q && D != p && D != q && sp * sd < 0) {
      if (sp > 0)
        queue.emplace_back(P, D);
      else
        queue.emplace_back(D, P);
    }
  }
  return queue.empty() && (Referencer(p, q, nullptr) || Referencer(q, p, nullptr)) ? 1 : 0;
}

int TQ_Triangulation2::FillHull(bool delaunay, double* hullArea) {
  if (hullArea) *hullArea = 0;
  if (_nInserted < 3) return 0;
  // Every hull vertex has a triangle with a corner about it (the ground
  // just outside the hull belongs to one), so only those are candidates.
  std::vector<const TQ_Vec2*> candidates;
  for (int i = 0; i < _triangles.count; i++) {
    const TQ_Tri2* t = _triangles.data[i];
    if (!HasBoundingTriangle(t)) continue;
    for (const TQ_Vec2* v : t->_pt)
      if (!isCorner(v)) candidates.push_back(v);
  }
  std::sort(candidates.begin(), candidates.end(), [](const TQ_Vec2* a, const TQ_Vec2* b) {
    return a->x < b->x || (a->x == b->x && a->y < b->y);
  });
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  if (candidates.size() < 3) return 0;
  // Andrew's monotone chain, counter-clockwise; points on a side are left
  // to the recovery, which splits the side at them.
  std::vector<const TQ_Vec2*> hull(2 * candidates.size());
  size_t h = 0;
  for (size_t i = 0; i < candidates.size(); i++) {
    while (h >= 2 && orient2Sign(*hull[h - 2], *hull[h - 1], *candidates[i]) <= 0) h--;
    hull[h++] = candidates[i];
  }
  for (size_t i = candidates.size() - 1, lower = h + 1; i-- > 0;) {
    while (h >= lower && orient2Sign(*hull[h - 2], *hull[h - 1], *candidates[i]) <= 0) h--;
    hull[h++] = candidates[i];
  }
  hull.resize(h - 1);
  if (hull.size() < 3) return 0;
  if (hullArea) {
    double twice = 0;
    for (size_t i = 0; i < hull.size(); i++) {
      const TQ_Vec2& a = *hull[i];
      const TQ_Vec2& b = *hull[(i + 1) % hull.size()];
      twice += (a.x - hull[0]->x) * (b.y - hull[0]->y) - (b.x - hull[0]->x) * (a.y - hull[0]->y);
    }
    *hullArea = 0.5 * twice;
  }
  TQ_List<TQ_Tri2*> touched;
  int failed = 0;
  for (size_t i = 0; i < hull.size(); i++)
    if (!recoverEdge(hull[i], hull[(i + 1) % hull.size()], touched, 0)) failed++;
  if (!delaunay) return failed;
  // The flips above changed only the triangles they touched; the others
  // inside the hull are still Delaunay. A side of the hull has a corner's
  // triangle beyond it and is never flipped here.
  TQ_List<TQ_Tri2*> stack;
  while (touched.count > 0) {
    TQ_Tri2* t = touched.data[--touched.count];
    if (HasBoundingTriangle(t)) continue;
    for (int i = 0; i < 3; i++) {
      TQ_Tri2* n = t->_nb[i];
      if (!n || HasBoundingTriangle(n) || IsDelaunay(t, i)) continue;
      stack.count = 0;
      Flip(t, i, stack);
      for (int j = 0; j < stack.count; j++) touched.Append(stack.data[j]);
      break;
    }
  }
  return failed;
}

void TQ_Triangulation2::PrintStatistics() const {
  // Before any accepted point the counts are shown as totals, not as 0/0.
  double n = _nInserted > 0 ? _nInserted : 1;
  TQ_MSG("Triangulation statistics: " << _nSearchSteps / n << " search steps per point, "
                                      << _nFlips / n << " flips per point, "
                                      << _nDelaunayTests / n << " Delaunay-tests per point");
}

void TQ_Triangulation2::WriteGrf(std::ostream& out, const TQ_String& label) const {
  for (int i = 0; i < _triangles.count; i++)
    if (!HasBoundingTriangle(_triangles.data[i])) _triangles.data[i]->WriteGrf(out, label);
}
