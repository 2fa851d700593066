// Geometry of the surface triangle: distances, projections, crossings and
// the side tests the surfaces and tetrahedra are built from.
#include "TQ_Tri.h"

#include <cmath>
#include <ostream>

#include "TQ_Box.h"

// Answers geometric questions about one triangle, reading its corners from the point list passed
// in. MinDist and Projection both start from LocalCoordsOf: when the foot of the perpendicular
// falls within the triangle they answer from those coordinates, otherwise they share one search
// over edges and corners. The side and box tests hand the corners on to TQ_Vec and TQ_Box. Edges
// are numbered after the opposite corner, which SharedEdge and Reverse depend on.
int TQ_Tri::SharedEdge(const TQ_Tri& other) const {
  int missing = -1;
  for (int k = 0; k < 3; k++) {
    const int v = vertex[k];
    if (v == other.vertex[0] || v == other.vertex[1] || v == other.vertex[2]) continue;
    // Two absent corners rule out a shared edge. For identical triangles missing stays -1, so they
    // answer -1 as well.
    if (missing >= 0) return -1;
    missing = k;
  }
  return missing;
}

void TQ_Tri::Reverse() {
  int t = vertex[0];
  vertex[0] = vertex[2];
  vertex[2] = t;
  // Neighbours have to move along with the corners: (5, 6, 7) becomes (7, 6, 5), and its edge 6-7
  // changes from number 0 to number 2. Edge 1 keeps its number and is merely run the other way.
  t = neighbour[0];
  neighbour[0] = neighbour[2];
  neighbour[2] = t;
}

TQ_Vec TQ_Tri::Center(const TQ_List<TQ_Vec>& v) const {
  return (v[vertex[0]] + v[vertex[1]] + v[vertex[2]]) * 0.3333333333333333;
}

TQ_Vec TQ_Tri::Normal(const TQ_List<TQ_Vec>& v) const {
  const TQ_Vec& p0 = v[vertex[0]];
  return (v[vertex[1]] - p0).Cross(v[vertex[2]] - p0);
}

TQ_Vec TQ_Tri::EdgeCenter(const TQ_List<TQ_Vec>& v, int k) const {
  return (v[vertex[(k + 1) % 3]] + v[vertex[(k + 2) % 3]]) * 0.5;
}

double TQ_Tri::EdgeLength(const TQ_List<TQ_Vec>& v, int k) const {
  return (v[vertex[(k + 2) % 3]] - v[vertex[(k + 1) % 3]]).Length();
}

int TQ_Tri::LongestEdge(const TQ_List<TQ_Vec>& v) const {
  int best = 0;
  // Lies below every squared length, so edge 0 is accepted even when its length is zero.
  double bestLen = -1;
  for (int k = 0; k < 3; k++) {
    double l = (v[vertex[(k + 2) % 3]] - v[vertex[(k + 1) % 3]]).SquaredLength();
    if (l > bestLen) {
      bestLen = l;
      best = k;
    }
  }
  return best;
}

TQ_Vec TQ_Tri::Circumcenter(const TQ_List<TQ_Vec>& v) const {
  return TQ_Vec::Circumcenter(v[vertex[0]], v[vertex[1]], v[vertex[2]]);
}

TQ_Vec TQ_Tri::LocalCoordsOf(const TQ_List<TQ_Vec>& v, const TQ_Vec& p) const {
  const TQ_Vec& p0 = v[vertex[0]];
  TQ_Vec e1 = v[vertex[1]] - p0;
  TQ_Vec e2 = v[vertex[2]] - p0;
  TQ_Vec n = e1.Cross(e2);
  TQ_Vec r = p - p0;
  double n2 = n.SquaredLength();
  // With e1 = (2, 0, 0), e2 = (0, 2, 0) and r = (1, 0.5, 3), n is (0, 0, 4) and the result is
  // (0.5, 0.25, 3). Zero area turns the quotients into NaN, which fails the range tests in MinDist
  // and Projection and sends both to the boundary search.
  return TQ_Vec(r.Cross(e2).Dot(n) / n2, e1.Cross(r).Dot(n) / n2, r.Dot(n) / std::sqrt(n2));
}

namespace {

// Steps 3 and 4 of the distance search shared by MinDist and Projection:
// the nearest edge interior, then the nearest corner, strictly nearer wins.
double nearestBoundaryFeature(const TQ_Tri& t, const TQ_List<TQ_Vec>& v, const TQ_Vec& p,
                              int& vertexHit, int& edgeHit, TQ_Vec* point) {
  double best = 1e100;
  for (int k = 0; k < 3; k++) {
    const TQ_Vec& a = v[t.vertex[(k + 1) % 3]];
    TQ_Vec ab = v[t.vertex[(k + 2) % 3]] - a;
    TQ_Vec ap = p - a;
    double s = ap.Dot(ab);
    double m = ab.SquaredLength();
    // Feet at or beyond an end are left to the corner loop. An edge of zero length has m = 0 and
    // is skipped too, which keeps the divisions below away from zero.
    if (!(s > 0 && s < m)) continue;
    // For ap = (1, 3, 0) and ab = (4, 0, 0), s is 4 and m is 16: the squared distance is 144 / 16
    // = 9 and the nearest point lies a quarter of the way along.
    double d2 = ap.Cross(ab).SquaredLength() / m;
    if (d2 < best) {
      best = d2;
      edgeHit = k;
      if (point) *point = a + ab * (s / m);
    }
  }
  for (int i = 0; i < 3; i++) {
    double d2 = (v[t.vertex[i]] - p).SquaredLength();
    if (d2 < best) {
      best = d2;
      // Drops an edge found earlier, so that at most one of the two hits is set.
      edgeHit = -1;
      vertexHit = i;
      if (point) *point = v[t.vertex[i]];
    }
  }
  return best;
}

}  // namespace

double TQ_Tri::MinDist(const TQ_List<TQ_Vec>& v, const TQ_Vec& p, int& vertexHit,
                       int& edgeHit) const {
  vertexHit = -1;
  edgeHit = -1;
  TQ_Vec abd = LocalCoordsOf(v, p);
  // The bounds are inclusive, so a foot exactly on an edge gives the signed plane distance with
  // both hits at -1. Projection uses strict bounds and lets the boundary search name the edge.
  if (abd.x >= 0 && abd.y >= 0 && abd.x + abd.y <= 1) return abd.z;
  return std::sqrt(nearestBoundaryFeature(*this, v, p, vertexHit, edgeHit, nullptr));
}

TQ_Vec TQ_Tri::Projection(const TQ_List<TQ_Vec>& v, const TQ_Vec& p, int& vertexHit,
                          int& edgeHit) const {
  TQ_Vec result(0, 0, 0);
  vertexHit = -1;
  edgeHit = -1;
  TQ_Vec abd = LocalCoordsOf(v, p);
  if (abd.x > 0 && abd.y > 0 && abd.x + abd.y < 1) {
    const TQ_Vec& p0 = v[vertex[0]];
    return p0 + (v[vertex[1]] - p0) * abd.x + (v[vertex[2]] - p0) * abd.y;
  }
  nearestBoundaryFeature(*this, v, p, vertexHit, edgeHit, &result);
  return result;
}

int TQ_Tri::Intersects(const TQ_List<TQ_Vec>& v, const TQ_Vec& p, const TQ_Vec& q,
                       double tol) const {
  // Expresses q in the frame that starts at p and has the three corners as axis ends. Coordinates
  // that are not negative mean the ray from p passes through the triangle, and a sum of at least 1
  // means q reaches its plane: (0.5, 0.5, 1) sums to 2, so the crossing is halfway.
  TQ_Vec c = q.LocCoordsIn(p, v[vertex[0]] - p, v[vertex[1]] - p, v[vertex[2]] - p);
  // Written so that a NaN coordinate (degenerate frame) answers 0.
  return (c.x >= -tol && c.y >= -tol && c.z >= -tol && c.x + c.y + c.z >= 1 - tol) ? 1 : 0;
}

double TQ_Tri::IntersectionDistance(const TQ_List<TQ_Vec>& v, const TQ_Vec& p,
                                    const TQ_Vec& q) const {
  return TQ_Vec::RelativeIntersectionDistance(p, q, v[vertex[0]], Normal(v));
}

int TQ_Tri::HasAbove(const TQ_List<TQ_Vec>& v, const TQ_Vec& p) const {
  return p.Above(v[vertex[0]], v[vertex[1]], v[vertex[2]]) ? 1 : 0;
}

int TQ_Tri::HasAbove(const TQ_List<TQ_Vec>& v, const TQ_Vec& p, double s) const {
  return p.Above(v[vertex[0]], v[vertex[1]], v[vertex[2]], s) ? 1 : 0;
}

int TQ_Tri::IntersectsBox(const TQ_List<TQ_Vec>& v, const TQ_Vec& min, const TQ_Vec& max) const {
  const TQ_Vec& a = v[vertex[0]];
  const TQ_Vec& b = v[vertex[1]];
  const TQ_Vec& c = v[vertex[2]];
  for (int j = 0; j < 3; j++) {
    double lo = std::fmin(a[j], std::fmin(b[j], c[j]));
    double hi = std::fmax(a[j], std::fmax(b[j], c[j]));
    if (lo > max[j] || min[j] > hi) return 0;
  }
  TQ_Box box(min, max);
  if (box.Contains(a) || box.Contains(b) || box.Contains(c)) return 1;
  if (box.IntersectsLine(a, b) || box.IntersectsLine(b, c) || box.IntersectsLine(c, a)) return 1;
  // Remaining case: no corner is inside and no edge meets the box, yet the box may still cut
  // through the interior of a large triangle.
  return box.IntersectsTriangle(a, b, c) ? 1 : 0;
}

void TQ_Tri::DrawGrf(const TQ_List<TQ_Vec>& v, std::ofstream& out, const char* label) const {
  out << "t " << label;
  for (int k = 0; k < 3; k++) out << " " << v[vertex[k]];
  out << std::endl;
}
