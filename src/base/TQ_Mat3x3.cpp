// 3 x 3 matrix operations and the dense linear-system solver.
#include "TQ_Mat3x3.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "TQ_Message.h"

// Each matrix operation returns a new value and leaves its operands alone. Eigenvectors builds on
// the product and Transposed, turning a copy step by step towards diagonal form while gathering
// the turns. TQ_SolveLES does not use the class: it reduces its own heap rows to a triangle, then
// solves from the bottom up.
TQ_Mat3x3 operator*(const TQ_Mat3x3& a, const TQ_Mat3x3& b) {
  TQ_Mat3x3 r;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) r(i, j) = a(i, 0) * b(0, j) + a(i, 1) * b(1, j) + a(i, 2) * b(2, j);
  return r;
}

TQ_Vec operator*(const TQ_Mat3x3& a, const TQ_Vec& v) {
  return TQ_Vec(a(0, 0) * v.x + a(0, 1) * v.y + a(0, 2) * v.z,
                a(1, 0) * v.x + a(1, 1) * v.y + a(1, 2) * v.z,
                a(2, 0) * v.x + a(2, 1) * v.y + a(2, 2) * v.z);
}

TQ_Mat3x3 TQ_Mat3x3::Transposed() const {
  return TQ_Mat3x3(m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]);
}

TQ_Mat3x3 TQ_Mat3x3::Inverted() const {
  const TQ_Mat3x3& a = *this;
  // The cofactors of the bottom row: they give the determinant by expansion along that row and
  // serve again as the last column of the inverse.
  double k0 = a(0, 1) * a(1, 2) - a(1, 1) * a(0, 2);
  double k1 = a(1, 0) * a(0, 2) - a(0, 0) * a(1, 2);
  double k2 = a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0);
  double r = 1.0 / (a(2, 0) * k0 + a(2, 1) * k1 + a(2, 2) * k2);
  return TQ_Mat3x3((a(1, 1) * a(2, 2) - a(2, 1) * a(1, 2)) * r,
                   (a(2, 1) * a(0, 2) - a(0, 1) * a(2, 2)) * r, k0 * r,
                   (a(1, 2) * a(2, 0) - a(1, 0) * a(2, 2)) * r,
                   (a(2, 2) * a(0, 0) - a(0, 2) * a(2, 0)) * r, k1 * r,
                   (a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0)) * r,
                   (a(0, 1) * a(2, 0) - a(2, 1) * a(0, 0)) * r, k2 * r);
}

TQ_Mat3x3 TQ_Mat3x3::Eigenvectors() const {
  TQ_Mat3x3 a = *this;
  TQ_Mat3x3 v = Identity();
  for (int rotation = 0; rotation < 20; rotation++) {
    int p = 0, q = 1;
    // The first of equal magnitudes wins.
    if (std::fabs(a(0, 2)) > std::fabs(a(p, q))) {
      p = 0;
      q = 2;
    }
    if (std::fabs(a(1, 2)) > std::fabs(a(p, q))) {
      p = 1;
      q = 2;
    }
    double apq = a(p, q);
    double d = std::fabs(a(0, 0)) + std::fabs(a(1, 1)) + std::fabs(a(2, 2));
    // Already diagonal: also ends the zero matrix, which the relative test
    // would not and whose rotation angle would be 0/0.
    if (d * 1e-10 > std::fabs(apq) || apq == 0) break;
    // t is the tangent of the turn that zeroes a(p, q), the smaller root of t^2 + 2 theta t - 1 =
    // 0. Giving the square root theta's sign avoids cancellation; equal diagonal elements give
    // theta = 0, t = 1, a turn of 45 degrees.
    double theta = (a(p, p) - a(q, q)) / (2 * apq);
    double sigma = theta < 0 ? -1 : 1;
    double t = 1 / (sigma * std::sqrt(theta * theta + 1) + theta);
    double c = 1 / std::sqrt(t * t + 1);
    TQ_Mat3x3 r = Identity();
    r(p, p) = c;
    r(q, q) = c;
    r(p, q) = -t * c;
    r(q, p) = t * c;
    a = (r.Transposed() * a) * r;
    // Keeps a equal to Vt M V up to rounding, in step with the line above.
    v = v * r;
  }
  return v;
}

int TQ_SolveLES(int n, const double* A, const double* b, double* x, double eps) {
  TQ_ASSERT(n >= 1);
  // The whole copy is allocated before it is filled, so a failed allocation
  // stops before any input is read.
  double** matrix = static_cast<double**>(std::malloc(sizeof(double*) * static_cast<size_t>(n)));
  TQ_ASSERT(matrix);
  for (int i = 0; i < n; i++) {
    matrix[i] = static_cast<double*>(std::malloc(sizeof(double) * (static_cast<size_t>(n) + 1)));
    TQ_ASSERT(matrix[i]);
  }
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++) matrix[i][j] = A[static_cast<size_t>(i) * n + j];
    matrix[i][n] = b[i];
    // b[i] is copied by now, so x may be the same array as b.
    x[i] = 0;
  }

  int replaced = 0;
  for (int k = 0; k < n - 1; k++) {
    int pivot = k;
    for (int r = k + 1; r < n; r++)
      if (std::fabs(matrix[r][k]) > std::fabs(matrix[pivot][k])) pivot = r;
    if (std::fabs(matrix[pivot][k]) < eps) {
      replaced++;
      matrix[pivot][k] = 1.0;
    }
    // Only row pointers move; columns keep their places, so x needs no reordering.
    std::swap(matrix[pivot], matrix[k]);
    const double* rowK = matrix[k];
    for (int r = k + 1; r < n; r++) {
      double* row = matrix[r];
      double f = row[k] / rowK[k];
      // Column k is read no more, so it is left as it is.
      for (int c = k + 1; c <= n; c++) row[c] -= f * rowK[c];
    }
  }
  // The loop above never tests the last pivot, the only one when n = 1. For A = {1, 1, 1, 1}, b =
  // {2, 2}, eps = 1e-9 it is 0 and becomes 1, giving x = {2, 0} and a return of 1.
  if (std::fabs(matrix[n - 1][n - 1]) < eps) {
    replaced++;
    matrix[n - 1][n - 1] = 1.0;
  }

  for (int i = n - 1; i >= 0; i--) {
    double s = matrix[i][n];
    for (int j = i + 1; j < n; j++) s -= matrix[i][j] * x[j];
    x[i] = s / matrix[i][i];
  }

  for (int i = 0; i < n; i++) std::free(matrix[i]);
  std::free(matrix);
  return replaced;
}
