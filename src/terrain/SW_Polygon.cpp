// Polygons: class start-up, ids, plan area, point containment and the mean
// inclination of the covered terrain.
#include "SW_Polygon.h"

#include <cmath>

#include "SW_Mesh.h"

namespace {

using P = SW_Polygon;
using RP = TQ_IdRow<P>;

const RP kPolygonRows[] = {
    RP::Command<&P::UpdateTrueArea>("UpdateTrueArea"),
    RP::Get("ProjectedArea", [](const P& o) { return TQ_String(std::fabs(o.ProjectedAreaValue())); }),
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

double SW_Polygon::CosMeanInclination() {
  if (NumVertices() == 0) return 1;
  const SW_Mesh* mesh = BaseMesh();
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
  _trueArea = ProjectedAreaValue() / (_cosMeanInclination + 1e-30);
}
