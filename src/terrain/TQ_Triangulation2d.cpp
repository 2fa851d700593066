// The flat-array triangulation: builds on TQ_Triangulation2 and copies its
// triangles into int arrays; point location, iso-line tracing, trimming and
// smoothing work on those arrays alone. The plain functions at the end expose
// it to callers without the class.
#include "TQ_Triangulation2d.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "TQ_List.h"
#include "TQ_Message.h"
#include "TQ_System.h"
#include "TQ_Triangulation2.h"

// CreateIsolines writes the pair (sep, sep) after each line it keeps and once more at the end, so
// two such pairs in a row end the data and an empty result is one pair alone.
const double TQ_Triangulation2d::sep = -9.87654e99;
// The same number spelled again for C callers; the two must stay equal, since the buffers are
// filled with the class constant.
extern "C" const double TQ_Triangulation2d_sep = -9.87654e99;

namespace {

// A value at a vertex entry; the auxiliary corners carry none.
double valueAt(const double* values, int v) {
  // NaN makes each comparison with a level false, so the edge searches below find no crossing on
  // an edge that touches a corner.
  return v >= 0 ? values[v] : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

// The points live in a local copy, so the object keeps neither xy nor pointers into it, and the
// methods that need coordinates take xy again. In _triPts an entry v >= 0 is a point index and -1
// to -4 is a corner; in _triNeighs -1 means no neighbour. A point that Insert refuses keeps its
// index but appears in no triangle.
TQ_Triangulation2d::TQ_Triangulation2d(int nPts, const double* xy)
    : _nPts(nPts), _nTris(0), _triPts(nullptr), _triNeighs(nullptr), _out(nullptr) {
  TQ_ASSERT(nPts > 2);
  TQ_List<TQ_Vec2> pts(nPts);
  // The list gets its full length before the first Insert and must not grow later: the
  // triangulation holds addresses of its elements.
  pts.count = nPts;
  TQ_Vec2 min(1e100, 1e100), max(-1e100, -1e100);
  bool anyFinite = false;
  for (int i = 0; i < nPts; i++) {
    pts[i] = TQ_Vec2(xy[2 * i], xy[2 * i + 1]);
    // A point that is not finite would spoil the box; the triangulation
    // refuses it anyway.
    if (!std::isfinite(pts[i].x) || !std::isfinite(pts[i].y)) continue;
    anyFinite = true;
    min.x = std::min(min.x, pts[i].x);
    min.y = std::min(min.y, pts[i].y);
    max.x = std::max(max.x, pts[i].x);
    max.y = std::max(max.y, pts[i].y);
  }
  // Without a finite point the box would stay inverted, with min at 1e100 and max at -1e100.
  if (!anyFinite) min = max = TQ_Vec2(0, 0);

  // The level is static, so this turns off the walk trace for every triangulation in the program.
  TQ_Triangulation2::_reportingLevel = 0;
  auto* tri = new TQ_Triangulation2(min, max);

  // A shuffled insertion order keeps the walks short. The program's generator
  // is borrowed with a fixed seed and its state put back, so the same points
  // give the same triangulation whatever ran before.
  TQ_List<int> order(nPts);
  order.count = nPts;
  for (int i = 0; i < nPts; i++) order[i] = i;
  uint64_t savedState = TQ_System::rand_next;
  TQ_System::srand(1);
  for (long step = 0; step < 7L * nPts; step++) {
    int c = TQ_System::rand() % nPts;
    int d = TQ_System::rand() % nPts;
    if (c != d) std::swap(order[c], order[d]);
  }
  TQ_System::rand_next = savedState;
  for (int i = 0; i < nPts; i++) tri->Insert(&pts[order[i]]);

  _nTris = tri->_triangles.count;
  _triPts = static_cast<int*>(std::malloc(sizeof(int) * 3 * static_cast<size_t>(_nTris)));
  TQ_ASSERT(_triPts);
  _triNeighs = static_cast<int*>(std::malloc(sizeof(int) * 3 * static_cast<size_t>(_nTris)));
  TQ_ASSERT(_triNeighs);
  _out = static_cast<char*>(std::malloc(static_cast<size_t>(_nTris)));
  TQ_ASSERT(_out);

  // Copied by value because vertex() still needs the corners after tri is gone.
  for (int k = 0; k < 4; k++) _cornerPoints[k] = tri->_corners[k];
  // Maps each triangle's address to its list index, which turns neighbour pointers into numbers
  // that outlive tri.
  std::unordered_map<const TQ_Tri2*, int> position;
  position.reserve(static_cast<size_t>(_nTris));
  for (int t = 0; t < _nTris; t++) position[tri->_triangles[t]] = t;
  for (int t = 0; t < _nTris; t++) {
    const TQ_Tri2* tr = tri->_triangles[t];
    for (int i = 0; i < 3; i++) {
      const TQ_Vec2* p = tr->Pt(i);
      int corner = 0;
      while (corner < 4 && p != &tri->_corners[corner]) corner++;
      // pts is filled in input order and just the order list is shuffled, so the pointer
      // difference is the caller's own index. Corner 0 becomes -1 and corner 3 becomes -4.
      _triPts[3 * t + i] = corner < 4 ? -1 - corner : static_cast<int>(p - &pts[0]);
      _triNeighs[3 * t + i] = tr->Nb(i) ? position[tr->Nb(i)] : -1;
    }
    // Triangles at a corner start as out; Trim marks more later.
    _out[t] = tri->HasBoundingTriangle(tr) ? 1 : 0;
  }
  delete tri;
}

TQ_Triangulation2d::~TQ_Triangulation2d() {
  std::free(_triPts);
  std::free(_triNeighs);
  std::free(_out);
}

// Undoes the constructor's corner code: v = -3 gives corner -1 + 3 = 2.
TQ_Vec2 TQ_Triangulation2d::vertex(const double* xy, int v) const {
  return v >= 0 ? TQ_Vec2(xy[2 * v], xy[2 * v + 1]) : _cornerPoints[-1 - v];
}

void TQ_Triangulation2d::GetCenter(const double* xy, int t, double out[2]) const {
  TQ_Vec2 a = vertex(xy, _triPts[3 * t]), b = vertex(xy, _triPts[3 * t + 1]),
          c = vertex(xy, _triPts[3 * t + 2]);
  out[0] = (a.x + b.x + c.x) / 3;
  out[1] = (a.y + b.y + c.y) / 3;
}

void TQ_Triangulation2d::GetCircumcenter(const double* xy, int t, double out[2]) const {
  TQ_Vec2 centre(vertex(xy, _triPts[3 * t]), vertex(xy, _triPts[3 * t + 1]),
                 vertex(xy, _triPts[3 * t + 2]));
  out[0] = centre.x;
  out[1] = centre.y;
}

// The centre is equally far from all three vertices, so measuring to the first is enough.
double TQ_Triangulation2d::Circumradius(const double* xy, int t) const {
  double c[2];
  GetCircumcenter(xy, t, c);
  TQ_Vec2 a = vertex(xy, _triPts[3 * t]);
  return std::sqrt((c[0] - a.x) * (c[0] - a.x) + (c[1] - a.y) * (c[1] - a.y));
}

// Edge e runs counter-clockwise from vertex (e+1)%3 to (e+2)%3, and a value equal to level counts
// as above. With values 1, 3, 5 and level 3 the entry is edge 2 (1 to 3) and the exit edge 1 (5 to
// 1). This half-open rule gives a triangle with ordinary values either one entry and one exit or
// neither, even when the line passes through a vertex.
int TQ_Triangulation2d::IsoEntryEdge(const double* values, double level, int t) const {
  for (int e = 2; e >= 0; e--) {
    double from = valueAt(values, _triPts[3 * t + (e + 1) % 3]);
    double to = valueAt(values, _triPts[3 * t + (e + 2) % 3]);
    if (from < level && level <= to) return e;
  }
  return -1;
}

// The neighbour sees the shared edge reversed, so an exit here is an entry there; CreateIsolines
// relies on this to step from triangle to triangle.
int TQ_Triangulation2d::IsoExitEdge(const double* values, double level, int t) const {
  for (int e = 2; e >= 0; e--) {
    double from = valueAt(values, _triPts[3 * t + (e + 1) % 3]);
    double to = valueAt(values, _triPts[3 * t + (e + 2) % 3]);
    if (from >= level && level > to) return e;
  }
  return -1;
}

void TQ_Triangulation2d::GetIsoPoint(const double* xy, const double* values, double level, int t,
                                     int e, double out[2]) const {
  int ia = _triPts[3 * t + (e + 1) % 3], ib = _triPts[3 * t + (e + 2) % 3];
  TQ_Vec2 a = vertex(xy, ia), b = vertex(xy, ib);
  double va = valueAt(values, ia), vb = valueAt(values, ib);
  double f = (level - va) / (vb - va);
  // The negated test also catches NaN, from 0/0 on a flat edge or from a corner's missing value,
  // and then picks the edge's first end.
  f = !(f > 0) ? 0 : (f > 1 ? 1 : f);
  out[0] = (1 - f) * a.x + f * b.x;
  out[1] = (1 - f) * a.y + f * b.y;
}

int TQ_Triangulation2d::IndexOfVisibleEdge(const double* xy, int t, const double p[2]) const {
  TQ_Vec2 a = vertex(xy, _triPts[3 * t]), b = vertex(xy, _triPts[3 * t + 1]),
          c = vertex(xy, _triPts[3 * t + 2]);
  // The temporary triangle points at the three local copies, which is enough as it lives just for
  // this call. The answer also indexes _triNeighs, because neighbour i lies across the edge
  // opposite vertex i.
  return TQ_Tri2(&a, &b, &c).IndexOfVisibleEdge(TQ_Vec2(p[0], p[1]));
}

// Walks from start across the edge p lies outside of until no such edge is left. The result can be
// an out triangle, so callers must check _out themselves; it is -1 when the walk leaves the
// outermost triangles. When the walk gives up, the triangle returned need not hold p.
int TQ_Triangulation2d::TriContaining(const double* xy, const double p[2], int start) const {
  if (start < 0 || start >= _nTris) {
    start = 0;
    double best = 1e50;
    // Without a valid start, the first vertices of at most 30 evenly spaced triangles are
    // compared: 1000 triangles give a stride of 34 and 30 samples.
    for (int t = 0; t < _nTris; t += _nTris / 30 + 1) {
      TQ_Vec2 v = vertex(xy, _triPts[3 * t]);
      double d2 = (v.x - p[0]) * (v.x - p[0]) + (v.y - p[1]) * (v.y - p[1]);
      if (d2 < best) {
        best = d2;
        start = t;
      }
    }
  }
  int current = start, previous = start, back = 5, budget = _nTris;
  while (current >= 0) {
    int e = IndexOfVisibleEdge(xy, current, p);
    if (e < 0) return current;
    if (--budget <= 0) {
      TQ_MSG("WARNING: point location of " << p[0] << " " << p[1] << " gave up after "
                                           << _nTris - 1 << " steps");
      return current;
    }
    int next = _triNeighs[3 * current + e];
    // Counts moves straight back into the triangle just left; the fifth in a row ends the walk
    // instead of using up the budget. Such swings can arise when xy no longer matches the
    // coordinates the triangles were built from.
    if (next == previous) {
      if (--back <= 0) return current;
    } else {
      back = 5;
    }
    previous = current;
    current = next;
  }
  return current;
}

// Mode 0 keeps all lines, 1 the closed ones, 2 the open ones; another mode yields just the end
// mark. Lines run with the lower values on their left. A closed line repeats its first point at
// the end, up to rounding. The caller owns the malloc'ed result and must release it with free.
double* TQ_Triangulation2d::CreateIsolines(const double* xy, const double* values, double level,
                                           int mode) const {
  using Pair = std::array<double, 2>;
  std::vector<Pair> line;
  line.reserve(64);
  auto append = [&](int t, int e) {
    Pair q;
    GetIsoPoint(xy, values, level, t, e, q.data());
    line.push_back(q);
  };
  if (mode >= 0 && mode <= 2) {
    TQ_BitArray visited(_nTris);
    for (int t = _nTris - 1; t >= 0; t--) {
      if (_out[t] || visited.Test(t)) continue;
      visited.Set(t);
      int entry = IsoEntryEdge(values, level, t);
      if (entry < 0) continue;
      size_t lineStart = line.size();
      append(t, entry);
      // Each triangle has one entry and one exit at most, so a trace cannot
      // loop without passing t; the step bound only guards broken input.
      bool closed = false;
      int current = t;
      for (int steps = 0; steps < _nTris; steps++) {
        int exit = IsoExitEdge(values, level, current);
        if (exit < 0) break;
        // Just the exit is added, since the entry point is the previous triangle's exit; each
        // crossing is thus stored once.
        append(current, exit);
        visited.Set(current);
        int next = _triNeighs[3 * current + exit];
        if (next == t) {
          closed = true;
          break;
        }
        // Out triangles end a line, so trimming also cuts the isolines.
        if (next < 0 || _out[next]) break;
        current = next;
      }
      // A dropped line loses its points, but its triangles stay visited and do not start another
      // trace.
      if (closed ? mode == 2 : mode == 1) {
        line.resize(lineStart);
        continue;
      }
      if (!closed) {
        // The backward part is appended behind the forward one and then moved to the front. With
        // forward points S A B and backward points P Q, the buffer S A B P Q becomes S A B Q P by
        // the reversal and Q P S A B by the rotation.
        size_t forwardEnd = line.size();
        int prev = _triNeighs[3 * t + entry];
        for (int steps = 0; prev >= 0 && !_out[prev] && steps < _nTris; steps++) {
          int b = IsoEntryEdge(values, level, prev);
          if (b < 0) break;
          append(prev, b);
          visited.Set(prev);
          prev = _triNeighs[3 * prev + b];
        }
        // From the far end of the backward part through the start to the end
        // of the forward part.
        std::reverse(line.begin() + forwardEnd, line.end());
        std::rotate(line.begin() + lineStart, line.begin() + forwardEnd, line.end());
      }
      line.push_back({sep, sep});
    }
  }
  line.push_back({sep, sep});
  auto* result = static_cast<double*>(std::malloc(line.size() * sizeof(Pair)));
  TQ_ASSERT(result);
  std::memcpy(result, line.data(), line.size() * sizeof(Pair));
  return result;
}

// Peels the triangulation from outside: a triangle goes out when its circumradius exceeds
// maxRadius and a neighbour is already out. A large triangle enclosed by small ones therefore
// stays. Marks are not reset, so a later call continues from the current border. Answers how many
// triangles this call removed.
int TQ_Triangulation2d::Trim(const double* xy, double maxRadius) {
  std::vector<int> stack;
  for (int t = _nTris - 1; t >= 0; t--)
    if (_out[t]) stack.push_back(t);
  int count = 0;
  while (!stack.empty()) {
    int t = stack.back();
    stack.pop_back();
    for (int k = 2; k >= 0; k--) {
      int n = _triNeighs[3 * t + k];
      if (n < 0 || _out[n] || !(Circumradius(xy, n) > maxRadius)) continue;
      // Marked before it is pushed, so a triangle reached from two sides is counted and stacked
      // once.
      _out[n] = 1;
      stack.push_back(n);
      count++;
    }
  }
  return count;
}

// Gives each vertex the average of the mean values of its inside triangles: means of 3 and 5 give
// 4. The means are all taken before values is overwritten, so the triangle order does not feed
// smoothed values back in. Inside triangles have no corner, so their entries are valid indices
// into values.
void TQ_Triangulation2d::SmoothValues(double* values) const {
  std::vector<double> means(static_cast<size_t>(_nTris));
  std::vector<int> counts(static_cast<size_t>(_nPts), 0);
  for (int t = _nTris - 1; t >= 0; t--) {
    if (_out[t]) continue;
    const int* v = &_triPts[3 * t];
    means[t] = (values[v[0]] + values[v[1]] + values[v[2]]) / 3;
    for (int i = 0; i < 3; i++) counts[v[i]]++;
  }
  // Vertices without an inside triangle keep their value and are left out of the division below.
  for (int i = 0; i < _nPts; i++)
    if (counts[i]) values[i] = 0;
  for (int t = 0; t < _nTris; t++)
    if (!_out[t])
      for (int i = 0; i < 3; i++) values[_triPts[3 * t + i]] += means[t];
  for (int i = 0; i < _nPts; i++)
    if (counts[i]) values[i] /= counts[i];
}

// ---- Plain functions over the handle -----------------------------------------------

namespace {
// The cast is unchecked, so handle must come from TQ_Triangulation2d_Construct and not have been
// destroyed.
TQ_Triangulation2d* self(void* handle) { return static_cast<TQ_Triangulation2d*>(handle); }
}  // namespace

extern "C" {

void* TQ_Triangulation2d_Construct(int nPts, const double* xy) {
  return new TQ_Triangulation2d(nPts, xy);
}
void TQ_Triangulation2d_Destroy(void* handle) { delete self(handle); }
int TQ_Triangulation2d_NumPts(void* handle) { return self(handle)->_nPts; }
int TQ_Triangulation2d_NumTris(void* handle) { return self(handle)->_nTris; }
// Negative results are the corner codes -1 to -4, not indices into xy.
int TQ_Triangulation2d_TriPt(void* handle, int t, int i) { return self(handle)->_triPts[3 * t + i]; }
int TQ_Triangulation2d_TriNeigh(void* handle, int t, int i) {
  return self(handle)->_triNeighs[3 * t + i];
}
int TQ_Triangulation2d_TriOut(void* handle, int t) { return self(handle)->_out[t]; }
void TQ_Triangulation2d_GetCenter(void* handle, const double* xy, int t, double* out) {
  self(handle)->GetCenter(xy, t, out);
}
void TQ_Triangulation2d_GetCircumcenter(void* handle, const double* xy, int t, double* out) {
  self(handle)->GetCircumcenter(xy, t, out);
}
int TQ_Triangulation2d_TriContaining(void* handle, const double* xy, const double* p, int start) {
  return self(handle)->TriContaining(xy, p, start);
}
double* TQ_Triangulation2d_CreateIsolines(void* handle, const double* xy, const double* values,
                                          double level, int mode) {
  return self(handle)->CreateIsolines(xy, values, level, mode);
}
int TQ_Triangulation2d_Trim(void* handle, const double* xy, double maxRadius) {
  return self(handle)->Trim(xy, maxRadius);
}
void TQ_Triangulation2d_SmoothValues(void* handle, double* values) {
  self(handle)->SmoothValues(values);
}
}
