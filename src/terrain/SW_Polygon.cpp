// Polygons: class start-up, ids, plan area, point containment and the mean
// inclination of the covered terrain.
#include "SW_Polygon.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "SW_Mesh.h"

namespace {

using P = SW_Polygon;
using RP = TQ_IdRow<P>;

const RP kPolygonRows[] = {
    RP::Command<&P::UpdateTrueArea>("UpdateTrueArea"),
    RP::Get("ProjectedArea", [](const P& o) { return TQ_String(o.CoveredPlanArea()); }),
    RP::Get("TrueArea", [](const P& o) { return TQ_String(std::fabs(o._trueArea)); }),
    RP::Get("MeanInclination",
            [](const P& o) {
              return TQ_String(std::acos(o._cosMeanInclination) / 3.141592653589793 * 180);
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

double SW_Polygon::ProjectedAreaValue() const { return SW_PlanArea(_polyline.points); }

namespace {

struct Edge {
  double ax, ay, bx, by;
  double yLow() const { return std::min(ay, by); }
  double yHigh() const { return std::max(ay, by); }
  double xAt(double y) const { return ax + (bx - ax) * (y - ay) / (by - ay); }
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
  // The outline crosses itself: inside is what Contains counts as inside
  // (an odd number of edges either side), summed slab by slab between the
  // heights of vertices and crossings, where no two edges cross.
  for (const Edge& e : edges) heights.push_back(e.ay);
  std::sort(heights.begin(), heights.end());
  heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
  double area = 0;
  std::vector<std::pair<double, int>> xs;
  for (size_t s = 0; s + 1 < heights.size(); s++) {
    const double y0 = heights[s], y1 = heights[s + 1], ym = 0.5 * (y0 + y1);
    if (!(y1 > y0)) continue;
    xs.clear();
    for (int i = 0; i < static_cast<int>(edges.size()); i++)
      if (edges[i].yLow() < ym && ym < edges[i].yHigh()) xs.emplace_back(edges[i].xAt(ym), i);
    std::sort(xs.begin(), xs.end());
    for (size_t k = 0; k + 1 < xs.size(); k += 2) {
      if (!(xs[k + 1].first > xs[k].first)) continue;  // a loop traced twice
      area += (xs[k + 1].first - xs[k].first) * (y1 - y0);
      if (!pieces) continue;
      const Edge& l = edges[xs[k].second];
      const Edge& r = edges[xs[k + 1].second];
      pieces->push_back(TQ_Vec(l.xAt(y0), y0, 0));
      pieces->push_back(TQ_Vec(r.xAt(y0), y0, 0));
      pieces->push_back(TQ_Vec(r.xAt(y1), y1, 0));
      pieces->push_back(TQ_Vec(l.xAt(y1), y1, 0));
    }
  }
  return area;
}

int SW_Polygon::Contains(const TQ_Vec& p) const {
  if (p.x < _bboxMin.x || p.y < _bboxMin.y || p.x > _bboxMax.x || p.y > _bboxMax.y) return 0;
  const int n = NumVertices();
  const TQ_List<TQ_Vec>& v = _polyline.points;
  int c = 0;
  for (int i = 0; i < n; i++) {
    const TQ_Vec& a = v[i];
    const TQ_Vec& b = v[(i + 1) % n];
    const double cr = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    if (a.y < p.y && p.y <= b.y) {
      if (cr > 0) c++;
    } else if (b.y < p.y && p.y <= a.y) {
      if (cr <= 0) c++;
    }
  }
  return c % 2;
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
  _cosMeanInclination = CosMeanInclination();
  // The ground the outline covers, as a run counts it, signed like the plan area.
  const double plan = ProjectedAreaValue() < 0 ? -CoveredPlanArea() : CoveredPlanArea();
  _trueArea = plan / (_cosMeanInclination + 1e-30);
}
