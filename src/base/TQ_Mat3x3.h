// TQ_Mat3x3: the 3 x 3 matrix of the inertia tensors and surface frames, with
// product, inverse and Jacobi eigenvectors of symmetric matrices; and
// TQ_SolveLES, the dense linear-system solver of the least-squares fits.
#pragma once

#include "TQ_Vec.h"

class TQ_Mat3x3 {
 public:
  double m[9];  // row-major: element (i, j) is m[3 * i + j]

  TQ_Mat3x3() : m{} {}
  TQ_Mat3x3(double m00, double m01, double m02, double m10, double m11, double m12, double m20,
            double m21, double m22)
      : m{m00, m01, m02, m10, m11, m12, m20, m21, m22} {}

  static TQ_Mat3x3 Identity() { return TQ_Mat3x3(1, 0, 0, 0, 1, 0, 0, 0, 1); }

  double& operator()(int i, int j) { return m[3 * i + j]; }
  double operator()(int i, int j) const { return m[3 * i + j]; }

  TQ_Mat3x3 Transposed() const;
  // Adjugate over determinant; not finite for a singular matrix.
  TQ_Mat3x3 Inverted() const;
  // Eigenvectors of a symmetric matrix as the columns of the result, by at
  // most 20 Jacobi rotations. Unsorted; column j belongs to the eigenvalue
  // (Vt M V)(j, j). The zero matrix gives the identity.
  TQ_Mat3x3 Eigenvectors() const;
};

TQ_Mat3x3 operator*(const TQ_Mat3x3& a, const TQ_Mat3x3& b);
TQ_Vec operator*(const TQ_Mat3x3& a, const TQ_Vec& v);

// Solves the n x n system A x = b (A row-major, n >= 1) by Gauss elimination
// with partial pivoting on a private copy. A pivot of magnitude below eps is
// replaced by 1; returns how many were replaced (0: a regular solve). With
// eps = 0 an exactly singular system yields non-finite x. A failed allocation
// of the copy is fatal.
int TQ_SolveLES(int n, const double* A, const double* b, double* x, double eps);
