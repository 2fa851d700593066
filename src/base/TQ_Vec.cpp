// The plain double-precision geometry of TQ_Vec: segment crossings built on the
// orientation test, circumcentres, local coordinates, intersection distances,
// bounding boxes, the prime helper and the text form of a point.
#include "TQ_Vec.h"

#include <ostream>

// The side of p is taken once as s, and q must differ from it in every test: first across the
// plane of abc, then against the planes through p and each edge. Above is false for a point in the
// plane, so a tie counts as a crossing when s is true and as a miss when s is false.
bool TQ_Vec::Intersection(const TQ_Vec& p, const TQ_Vec& q, const TQ_Vec& a, const TQ_Vec& b,
                          const TQ_Vec& c) {
  bool s = p.Above(a, b, c);
  if (q.Above(a, b, c) == s) return false;
  if (q.Above(p, a, b) == s) return false;
  if (q.Above(p, b, c) == s) return false;
  return q.Above(p, c, a) != s;
}

bool TQ_Vec::Intersection(const TQ_Vec& p, const TQ_Vec& q, const TQ_Vec& a, const TQ_Vec& b,
                          const TQ_Vec& c, const TQ_Vec& d) {
  // Only a, b and c set the plane here; d enters just through the edge tests, so the four corners
  // must be coplanar and given in order around the outline.
  bool s = p.Above(a, b, c);
  if (q.Above(a, b, c) == s) return false;
  if (q.Above(p, a, b) == s) return false;
  if (q.Above(p, b, c) == s) return false;
  if (q.Above(p, c, d) == s) return false;
  return q.Above(p, d, a) != s;
}

bool TQ_Vec::ContainedIn(const TQ_Vec& min, const TQ_Vec& max) const {
  if (x < min.x || x > max.x) return false;
  if (y < min.y || y > max.y) return false;
  if (z < min.z || z > max.z) return false;
  return true;
}

TQ_Vec TQ_Vec::LocCoordsIn(const TQ_Vec& o, const TQ_Vec& e1, const TQ_Vec& e2,
                           const TQ_Vec& e3) const {
  TQ_Vec r = *this - o;
  TQ_Vec n1 = e2.Cross(e3);
  // This is the inverse of the frame's determinant, which all three coordinates share. With axes
  // (2,0,0), (0,1,0), (0,0,1) and r = (4,0,0), it is 0.5 and the first coordinate is 4 * 0.5 = 2.
  double f = 1.0 / e1.Dot(n1);
  return TQ_Vec(r.Dot(n1), r.Dot(e3.Cross(e1)), r.Dot(e1.Cross(e2))) * f;
}

TQ_Vec TQ_Vec::Circumcenter(const TQ_Vec& a, const TQ_Vec& b, const TQ_Vec& c) {
  TQ_Vec u = b - a;
  TQ_Vec v = c - a;
  TQ_Vec n = u.Cross(v);
  double n2 = n.SquaredLength();
  if (n2 == 0) return (a + b + c) * 0.3333333333333333;
  // For (0,0,0), (2,0,0), (0,2,0), n is (0,0,4) and n2 is 16, so the sum (32,32,0) over 32 gives
  // the centre (1,1,0).
  return a + (u.SquaredLength() * v.Cross(n) + v.SquaredLength() * n.Cross(u)) / (2 * n2);
}

TQ_Vec TQ_Vec::Circumcenter(const TQ_Vec& a, const TQ_Vec& b, const TQ_Vec& c,
                            const TQ_Vec& d) {
  TQ_Vec u = b - a;
  TQ_Vec v = c - a;
  TQ_Vec w = d - a;
  TQ_Vec vw = v.Cross(w);
  double det = u.Dot(vw);
  if (det == 0) return (a + b + c + d) * 0.25;
  TQ_Vec sum = u.SquaredLength() * vw + v.SquaredLength() * w.Cross(u) +
               w.SquaredLength() * u.Cross(v);
  // Swapping two corners flips the sign of both sum and det, so the orientation of the four points
  // does not matter.
  return a + sum / (2 * det);
}

double TQ_Vec::RelativeIntersectionDistance(const TQ_Vec& p0, const TQ_Vec& p1, const TQ_Vec& q,
                                            const TQ_Vec& n) {
  return (q - p0).Dot(n) / (p1 - p0).Dot(n);
}

double TQ_Vec::RelativeIntersectionDistanceLimited(const TQ_Vec& p0, const TQ_Vec& p1,
                                                   const TQ_Vec& q, const TQ_Vec& n) {
  double den = (p1 - p0).Dot(n);
  // A segment of zero length ends here too, before the division.
  if (std::fabs(den) < 1e-50) return 0.5;
  double t = (q - p0).Dot(n) / den;
  if (t < 0) return 0;
  if (t > 1) return 1;
  return t;
}

void TQ_Vec::GetBoundingBox(const TQ_List<TQ_Vec>& points, TQ_Vec& min, TQ_Vec& max) {
  min = points.data[0];
  max = points.data[0];
  for (int i = 1; i < points.count; i++) {
    const TQ_Vec& p = points.data[i];
    for (int k = 0; k < 3; k++) {
      if (min[k] > p[k]) min[k] = p[k];
      if (max[k] < p[k]) max[k] = p[k];
    }
  }
}

int TQ_Vec::NextPrimeNumber(int n) {
  for (int m = n;; m++) {
    if (m < 2) {
      m = 1;  // everything below 2 is skipped; the next candidate is 2
      continue;
    }
    if (m == 2) return 2;
    if (m % 2 == 0) continue;
    // Hash table sizes are small; the full trial division is cheap enough.
    bool prime = true;
    // For m = 3 the loop body never runs, so 3 counts as prime. From n = 8 the search passes 8, 9
    // (divisible by 3) and 10, and returns 11.
    for (int d = 3; d < m; d++) {
      if (m % d == 0) {
        prime = false;
        break;
      }
    }
    if (prime) return m;
  }
}

std::ostream& operator<<(std::ostream& os, const TQ_Vec& v) {
  // At a stream's default precision of six digits, 1234567 is written as 1.23457e+06, so raise the
  // precision first where the exact value matters.
  return os << v.x << " " << v.y << " " << v.z;
}
