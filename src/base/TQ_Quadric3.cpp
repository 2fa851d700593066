// Least-squares quadric fit, closest-point projection and principal axes.
// The fit works in coordinates centred at the centroid, where the constant
// can be fixed at -1, and moves the surface back afterwards.
#include "TQ_Quadric3.h"

#include <cmath>

const int TQ_Quadric3::CoefIndexA[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
const int TQ_Quadric3::CoefIndexB[3] = {6, 7, 8};

namespace {

double quadricValue(const TQ_Quadric3& s, const TQ_Vec& x) {
  return x.Dot(s.A * x) + s.b.Dot(x) + s.c;
}

}  // namespace

TQ_Quadric3::TQ_Quadric3(const TQ_List<TQ_Vec>& points) {
  const int n = points.count;
  TQ_Vec m;
  for (int i = 0; i < n; i++) m += points.data[i];
  m *= 1.0 / n;

  // Normal equations of sum (phi(u).theta - 1)^2; the off-diagonal entries of
  // A appear twice in u^T A u, hence the factors 2.
  double normal[81] = {};
  double rhs[9] = {};
  for (int k = 0; k < n; k++) {
    TQ_Vec u = points.data[k] - m;
    double phi[9] = {u.x * u.x, 2 * u.x * u.y, 2 * u.x * u.z, u.y * u.y, 2 * u.y * u.z,
                     u.z * u.z, u.x,           u.y,           u.z};
    for (int i = 0; i < 9; i++) {
      for (int j = 0; j < 9; j++) normal[9 * i + j] += phi[i] * phi[j];
      rhs[i] += phi[i];
    }
  }
  double theta[9];
  TQ_SolveLES(9, normal, rhs, theta, 0);

  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) A(i, j) = theta[CoefIndexA[i][j]];
  TQ_Vec bc(theta[CoefIndexB[0]], theta[CoefIndexB[1]], theta[CoefIndexB[2]]);
  // u^T A u + bc.u - 1 with u = x - m, expanded in x.
  TQ_Vec am = A * m;
  b = bc - 2 * am;
  c = m.Dot(am) - bc.Dot(m) - 1;
}

TQ_Vec TQ_Quadric3::ClosestPt(const TQ_Vec& p) const {
  TQ_Vec x = p;
  double previous = 1e50;
  for (;;) {
    TQ_Vec g = 2 * (A * x) + b;
    double g2 = g.SquaredLength();
    if (g2 < 1e-50) return x;
    double f = -quadricValue(*this, x) / g2;
    x += f * g;
    if (!(std::fabs(0.99 * previous) > std::fabs(f))) return x;
    previous = f;
  }
}

TQ_Mat3x3 TQ_Quadric3::PrincipalAxes(TQ_Vec* centre) const {
  TQ_Mat3x3 e = A.Eigenvectors();
  TQ_Mat3x3 et = e.Transposed();
  TQ_Mat3x3 d = (et * A) * e;
  TQ_Mat3x3 axes = et;
  for (int i = 0; i < 3; i++) {
    double len = std::sqrt(axes(i, 0) * axes(i, 0) + axes(i, 1) * axes(i, 1) +
                           axes(i, 2) * axes(i, 2));
    for (int j = 0; j < 3; j++) axes(i, j) /= len;
  }
  if (centre) {
    TQ_Vec w = et * b;
    for (int i = 0; i < 3; i++) w[i] = -w[i] / (2 * d(i, i));
    *centre = e * w;
  }
  return axes;
}
