// The mesh contour polygon: its four corner vertices, their validity and the
// plan lengths of the sides between them.
#include "SW_MeshContourPolygon.h"

#include <cmath>

namespace {

using C = SW_MeshContourPolygon;
using RC = TQ_IdRow<C>;

template <int K>
TQ_String corner(const C& o) {
  // Stored indices count from 0 but the text counts from 1, so index 0 reads as "1".
  return TQ_String(o._cornerVertices[K] + 1);
}
template <int K>
void setCorner(C& o, const TQ_String& v) {
  o.SetCorner(K, v);
}

const RC kContourRows[] = {
    RC::GetSet("NWCorner", &corner<0>, &setCorner<0>),
    RC::GetSet("SWCorner", &corner<1>, &setCorner<1>),
    RC::GetSet("SECorner", &corner<2>, &setCorner<2>),
    RC::GetSet("NECorner", &corner<3>, &setCorner<3>),
};

}  // namespace


TQ_DEFINE_CLASS_WITH_ROWS(SW_MeshContourPolygon, kContourRows)

SW_MeshContourPolygon::SW_MeshContourPolygon(const TQ_String& id, TQ_Object* parent)
    : SW_Polygon(id, parent) {
  TQ_CLASS_START_UP();
  // The first four vertices are the defaults; they are set before the initialization commands so
  // that a corner set there is not overwritten.
  for (int k = 0; k < 4; k++) _cornerVertices[k] = k;
  ExecInitializationCommands(_initializationCommands);
}

SW_MeshContourPolygon::~SW_MeshContourPolygon() = default;

// k must be 0..3. The index is stored as the selection leaves it; IsValid later judges whether it
// names a vertex.
void SW_MeshContourPolygon::SetCorner(int k, const TQ_String& value) {
  SelectedVertex(value);
  _cornerVertices[k] = _selectedVertex;
}

int SW_MeshContourPolygon::IsValid() const {
  const int n = NumVertices();
  if (n <= 3) return 0;
  for (int c : _cornerVertices)
    if (c < 0 || c >= n) return 0;
  return 1;
}

double SW_MeshContourPolygon::ProjectedSideLength(int k) const {
  // Valid corners lie in 0..n-1, so the walk below stays within the points and is sure to reach
  // its end.
  if (!IsValid() || k < 0 || k > 3) return 0;
  const int from = _cornerVertices[k], to = _cornerVertices[(k + 1) % 4];
  if (from == to) return 0;
  const int n = NumVertices();
  double length = 0;
  // Indices wrap past the last vertex: with 6 vertices, a side from 4 to 0 adds the edges 4-5 and
  // 5-0.
  for (int i = from; i != to; i = (i + 1) % n) {
    const TQ_Vec& a = _polyline.points[i];
    const TQ_Vec& b = _polyline.points[(i + 1) % n];
    length += std::hypot(b.x - a.x, b.y - a.y);
  }
  return length;
}

void SW_MeshContourPolygon::Update() {
  // The outline; the corner marks and labels are drawing only.
  SW_Polyline::Update();
}
