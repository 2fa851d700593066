// Polygons: class start-up, ids, plan area, point containment and the mean
// inclination of the covered terrain.
#include "SW_Polygon.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "SW_Mesh.h"
#include "TQ_Message.h"

namespace {

using P = SW_Polygon;
using RP = TQ_IdRow<P>;

const RP kPolygonRows[] = {
    RP::Command<&P::UpdateTrueArea>("UpdateTrueArea"),
    RP::Get("ProjectedArea",
            [](const P& o) { return o.MeasureText("ProjectedArea", o.CoveredPlanArea()); }),
    RP::Get("TrueArea",
            [](const P& o) { return o.MeasureText("TrueArea", std::fabs(o._trueArea)); }),
    RP::Get("MeanInclination",
            [](const P& o) {
              return o.MeasureText(
                  "MeanInclination",
                  std::acos(o.CosMeanInclinationNow()) / 3.141592653589793 * 180);
            }),
};

}  // namespace

TQ_DEFINE_CLASS_WITH_ROWS(SW_Polygon, kPolygonRows)

SW_Polygon::SW_Polygon(const TQ_String& id, TQ_Object* parent) : SW_Polyline(id, parent) {
  TQ_CLASS_START_UP();
  _trueArea = 0;
  _cosMeanInclination = 1;
  _closed = 1;
  ExecInitializationCommands(_initializationCommands);
}

SW_Polygon::~SW_Polygon() = default;

TQ_String SW_Polygon::MeasureText(const char* attribute, double value) const {
  if (std::isfinite(value)) return TQ_String(value);
  _execStatus = IdAbs() + ": " + attribute +
                " cannot be measured: its outline crosses itself too often to measure the "
                "ground it covers";
  return "";
}

double SW_Polygon::ProjectedAreaValue() const { return SW_PlanArea(_polyline.points); }

namespace {

struct Edge {
  double ax, ay, bx, by;
  double yLow() const { return std::min(ay, by); }
  double yHigh() const { return std::max(ay, by); }
};

double cross(double ox, double oy, double ax, double ay, double bx, double by) {
  return (ax - ox) * (by - oy) - (ay - oy) * (bx - ox);
}

// Heights where two edges that are not neighbours along the outline meet
// (touching and overlapping count); none for an outline that does not
// cross or touch itself. Edges are swept by height, so an ordinary outline
// costs little however many vertices it has.
std::vector<double> crossingHeights(const std::vector<Edge>& edges) {
  const int n = static_cast<int>(edges.size());
  std::vector<int> order(n);
  for (int i = 0; i < n; i++) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](int a, int b) { return edges[a].yLow() < edges[b].yLow(); });
  std::vector<double> heights;
  std::vector<int> active;
  for (int i : order) {
    const Edge& e = edges[i];
    size_t kept = 0;
    for (int j : active)
      if (edges[j].yHigh() >= e.yLow()) active[kept++] = j;
    active.resize(kept);
    for (int j : active) {
      if (j == (i + 1) % n || i == (j + 1) % n) continue;
      const Edge& f = edges[j];
      if (std::max(e.ax, e.bx) < std::min(f.ax, f.bx) ||
          std::max(f.ax, f.bx) < std::min(e.ax, e.bx))
        continue;
      const double d1 = cross(f.ax, f.ay, f.bx, f.by, e.ax, e.ay);
      const double d2 = cross(f.ax, f.ay, f.bx, f.by, e.bx, e.by);
      const double d3 = cross(e.ax, e.ay, e.bx, e.by, f.ax, f.ay);
      const double d4 = cross(e.ax, e.ay, e.bx, e.by, f.bx, f.by);
      if ((d1 > 0 && d2 > 0) || (d1 < 0 && d2 < 0) || (d3 > 0 && d4 > 0) || (d3 < 0 && d4 < 0))
        continue;
      if (d1 != d2)
        heights.push_back(e.ay + (e.by - e.ay) * (d1 / (d1 - d2)));
      else
        heights.push_back(e.ay);  // collinear: the vertices already give the heights
    }
    active.push_back(i);
  }
  return heights;
}

}  // namespace

double SW_Polygon::CoveredPlanArea(std::vector<TQ_Vec>* pieces) const {
  if (pieces) pieces->clear();
  const int n = NumVertices();
  if (n < 3) return 0;
  const TQ_List<TQ_Vec>& v = _polyline.points;
  const double ox = v[0].x, oy = v[0].y;
  // A repeated vertex (a closing point equal to the first) makes no edge,
  // so that its neighbours stay neighbours.
  std::vector<Edge> edges;
  for (int i = 0; i < n; i++) {
    const TQ_Vec& a = v[i];
    const TQ_Vec& b = v[(i + 1) % n];
    if (a.x != b.x || a.y != b.y) edges.push_back({a.x - ox, a.y - oy, b.x - ox, b.y - oy});
  }
  if (edges.size() < 3) return std::fabs(ProjectedAreaValue());
  std::vector<double> heights = crossingHeights(edges);
  if (heights.empty()) return std::fabs(ProjectedAreaValue());
  // The outline crosses itself: the ground is every place its loops wind
  // around (a non-zero winding number: a pentagram with its centre, a loop
  // traced twice once), summed slab by slab between the heights of vertices
  // and crossings, where no two edges cross. The edges a slab cuts keep
  // their left-to-right order from slab to slab but for the pairs that
  // cross between them, so each slab costs its edges, not a sort.
  const size_t crossings = heights.size();
  // Each crossing is a slab that every edge across it costs: beyond this
  // the measure would take seconds, and such an outline is no area a user
  // drew (a star of a thousand points, a scribble).
  constexpr size_t kMaxCrossings = 250000;
  const auto refuse = [&]() {
    // Every getter and set-up step measures again: the same outline is
    // told once.
    size_t outline = 1469598103934665603ull;
    for (int i = 0; i < n; i++)
      outline = (outline ^ std::hash<double>()(v[i].x) ^ (std::hash<double>()(v[i].y) << 1)) *
                1099511628211ull;
    if (outline == 0) outline = 1;
    if (outline != _refusedOutline)
      TQ_MSG("ERROR: " << IdAbs() << " crosses itself " << crossings
                       << " times, too often to measure the ground it covers; simplify its "
                          "outline");
    _refusedOutline = outline;
    if (pieces) pieces->clear();
    return std::nan("");
  };
  if (crossings > kMaxCrossings) return refuse();
  for (const Edge& e : edges) heights.push_back(e.ay);
  std::sort(heights.begin(), heights.end());
  heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
  const int m = static_cast<int>(edges.size());
  std::vector<int> byLow(m);
  for (int i = 0; i < m; i++) byLow[i] = i;
  std::sort(byLow.begin(), byLow.end(),
            [&](int a, int b) { return edges[a].yLow() < edges[b].yLow(); });
  // Edges crossing one slab, summed over the slabs: a few ns each.
  constexpr double kMaxWork = 4e8;
  double work = 0;
  double area = 0;
  size_t next = 0;
  // An edge as its slabs see it: x = x0 + k (y - y0).
  struct Cut {
    double x, x0, k, y0;
    int dir, edge;
  };
  std::vector<Cut> cut;
  std::unordered_map<uint64_t, size_t> open, now;  // pieces of the slab below, of this slab
  for (size_t s = 0; s + 1 < heights.size(); s++) {
    const double y0 = heights[s], y1 = heights[s + 1], ym = 0.5 * (y0 + y1);
    if (!(y1 > y0)) continue;
    size_t kept = 0;
    for (const Cut& c : cut)
      if (edges[c.edge].yHigh() > ym) cut[kept++] = c;
    cut.resize(kept);
    for (; next < byLow.size() && edges[byLow[next]].yLow() < ym; next++) {
      const Edge& e = edges[byLow[next]];
      if (e.yHigh() > ym)
        cut.push_back({0, e.ax, (e.bx - e.ax) / (e.by - e.ay), e.ay, e.by > e.ay ? 1 : -1, byLow[next]});
    }
    for (Cut& c : cut) c.x = c.x0 + c.k * (ym - c.y0);
    for (size_t i = 1; i < cut.size(); i++)
      for (size_t j = i; j > 0 && cut[j].x < cut[j - 1].x; j--) std::swap(cut[j], cut[j - 1]);
    work += static_cast<double>(cut.size());
    if (work > kMaxWork) return refuse();
    int winding = 0;
    const Cut* left = nullptr;
    for (const Cut& c : cut) {
      const int was = winding;
      winding += c.dir;
      if (was == 0) left = &c;
      if (was == 0 || winding != 0) continue;
      const auto at = [](const Cut& e, double y) { return e.x0 + e.k * (y - e.y0); };
      const double w0 = at(c, y0) - at(*left, y0), w1 = at(c, y1) - at(*left, y1);
      area += 0.5 * (w0 + w1) * (y1 - y0);
      if (!pieces) continue;
      // A piece between the same two edges as in the slab below grows up
      // to this slab: the pieces stay few where far crossings cut slabs.
      const uint64_t key = static_cast<uint64_t>(left->edge) << 32 | static_cast<uint32_t>(c.edge);
      const auto below = open.find(key);
      if (below != open.end() && (*pieces)[below->second + 2].y == y0) {
        (*pieces)[below->second + 2] = TQ_Vec(at(c, y1), y1, 0);
        (*pieces)[below->second + 3] = TQ_Vec(at(*left, y1), y1, 0);
        now[key] = below->second;
        continue;
      }
      now[key] = pieces->size();
      pieces->push_back(TQ_Vec(at(*left, y0), y0, 0));
      pieces->push_back(TQ_Vec(at(c, y0), y0, 0));
      pieces->push_back(TQ_Vec(at(c, y1), y1, 0));
      pieces->push_back(TQ_Vec(at(*left, y1), y1, 0));
    }
    open.swap(now);
    now.clear();
  }
  return area;
}

namespace {

// Whether the edge from a to b counts for the winding around p (0 when p
// lies not across its height), as Contains counts it. An edge counts over
// the heights (lower end, upper end] and only where it runs strictly east
// of p; the side is worked out from the lower end whichever way the edge
// runs, so that an outline and its reverse hold the same points: of two
// areas sharing an edge through a point, exactly one holds it.
inline int windingOf(const TQ_Vec& a, const TQ_Vec& b, const TQ_Vec& p) {
  const bool up = a.y < b.y;
  const TQ_Vec& lo = up ? a : b;
  const TQ_Vec& hi = up ? b : a;
  if (!(lo.y < p.y && p.y <= hi.y)) return 0;
  const double cr = (hi.x - lo.x) * (p.y - lo.y) - (hi.y - lo.y) * (p.x - lo.x);
  if (!(cr > 0)) return 0;
  return up ? 1 : -1;
}

}  // namespace

int SW_Polygon::Contains(const TQ_Vec& p) const {
  if (p.x < _bboxMin.x || p.y < _bboxMin.y || p.x > _bboxMax.x || p.y > _bboxMax.y) return 0;
  const int n = NumVertices();
  const TQ_List<TQ_Vec>& v = _polyline.points;
  // Inside is where the outline winds around p (the edges east of p going
  // up minus those going down), so loops that cross keep their overlap.
  int winding = 0;
  for (int i = 0; i < n; i++) winding += windingOf(v[i], v[(i + 1) % n], p);
  return winding != 0;
}

SW_ContainsIndex::SW_ContainsIndex(const SW_Polygon& polygon) : _polygon(polygon) {
  const TQ_List<TQ_Vec>& v = polygon._polyline.points;
  const int n = v.count;
  if (n == 0) return;
  double y0 = HUGE_VAL, y1 = -HUGE_VAL;
  for (int i = 0; i < n; i++) y0 = std::min(y0, v.data[i].y), y1 = std::max(y1, v.data[i].y);
  _y0 = y0;
  // About one band per edge, fewer where edges span many bands (a zigzag
  // of tall edges), so that the lists stay a few times the edges.
  double spans = 0;
  for (int i = 0; i < n; i++) spans += std::fabs(v.data[(i + 1) % n].y - v.data[i].y);
  const double height = y1 - y0;
  double bands = std::clamp(static_cast<double>(n), 1.0, 1e6);
  if (height > 0 && spans > 0) bands = std::min(bands, 4.0 * n * height / spans);
  _bands = height > 0 ? std::max(1, static_cast<int>(bands)) : 1;
  _scale = height > 0 ? _bands / height : 0;
  _first.assign(_bands + 1, 0);
  for (int i = 0; i < n; i++) {
    const double a = v.data[i].y, b = v.data[(i + 1) % n].y;
    for (int k = band(std::min(a, b)), e = band(std::max(a, b)); k <= e; k++) _first[k + 1]++;
  }
  for (int k = 0; k < _bands; k++) _first[k + 1] += _first[k];
  _edges.resize(_first[_bands]);
  std::vector<size_t> fill(_first.begin(), _first.end() - 1);
  for (int i = 0; i < n; i++) {
    const double a = v.data[i].y, b = v.data[(i + 1) % n].y;
    for (int k = band(std::min(a, b)), e = band(std::max(a, b)); k <= e; k++) _edges[fill[k]++] = i;
  }
}

int SW_ContainsIndex::band(double y) const {
  const double k = (y - _y0) * _scale;
  if (!(k > 0)) return 0;
  return k >= _bands - 1 ? _bands - 1 : static_cast<int>(k);
}

int SW_ContainsIndex::Contains(const TQ_Vec& p) const {
  const SW_Polygon& o = _polygon;
  if (p.x < o._bboxMin.x || p.y < o._bboxMin.y || p.x > o._bboxMax.x || p.y > o._bboxMax.y)
    return 0;
  if (_first.empty()) return 0;
  const TQ_List<TQ_Vec>& v = o._polyline.points;
  const int n = v.count;
  const int k = band(p.y);
  int winding = 0;
  for (size_t e = _first[k]; e < _first[k + 1]; e++) {
    const int i = _edges[e];
    winding += windingOf(v.data[i], v.data[(i + 1) % n], p);
  }
  return winding != 0;
}

void SW_Polygon::AreaOnMesh(const SW_Mesh& mesh, double& plan, double& trueArea) const {
  const SW_GroundOnMesh g = SW_GroundsOnMesh({this}, mesh)[0];
  plan = g.plan;
  trueArea = g.trueArea;
}

double SW_Polygon::CosMeanInclination() { return CosMeanInclination(BaseMesh()); }

double SW_Polygon::CosMeanInclination(const SW_Mesh* mesh) const {
  if (NumVertices() == 0) return 1;
  if (!mesh || mesh->NumCells() == 0) return 1;
  double a = 0, s = 0;
  for (int k = 0; k < mesh->NumCells(); k++) {
    if (!Contains(mesh->CellCenter(k))) continue;
    const TQ_Vec n = mesh->CellNormal(k);
    a += std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    s += n.z;
  }
  return a < 1e-30 ? 1 : s / a;
}

double SW_Polygon::CosAngleAtVertex(int i) const {
  const int n = NumVertices();
  if (n == 0 || i < 0 || i >= n) return 1;
  const TQ_Vec& prev = _polyline.points[(i + n - 1) % n];
  const TQ_Vec& at = _polyline.points[i];
  const TQ_Vec& next = _polyline.points[(i + 1) % n];
  const double ax = at.x - prev.x, ay = at.y - prev.y, az = at.z - prev.z;
  const double bx = next.x - at.x, by = next.y - at.y, bz = next.z - at.z;
  const double la = std::sqrt(ax * ax + ay * ay + az * az);
  const double lb = std::sqrt(bx * bx + by * by + bz * bz);
  if (!(la > 0) || !(lb > 0)) return 1;
  return (ax * bx + ay * by + az * bz) / (la * lb);
}

void SW_Polygon::UpdateTrueArea() {
  // The ground the outline covers on its mesh, as a run counts it (each
  // cell clipped exactly), signed like the plan area.
  const double sign = ProjectedAreaValue() < 0 ? -1 : 1;
  const SW_Mesh* mesh = BaseMesh();
  double plan = CoveredPlanArea(), trueArea = plan;
  _cosMeanInclination = 1;
  if (mesh && mesh->NumCells() > 0) {
    AreaOnMesh(*mesh, plan, trueArea);
    _cosMeanInclination = trueArea > 0 ? plan / trueArea : CosMeanInclination(mesh);
  }
  _trueArea = sign * trueArea;
}
