// TQ_Quadric3: a quadric surface x^T A x + b.x + c = 0 fitted by least squares
// to a point cloud, with projection of a point onto it and its principal
// axes and centre.
#pragma once

#include "TQ_List.h"
#include "TQ_Mat3x3.h"
#include "TQ_Vec.h"

class TQ_Quadric3 {
 public:
  TQ_Mat3x3 A;  // symmetric
  TQ_Vec b;
  double c = 0;

  // Index of the fit coefficient of A(i, j) and of b[i]; the coefficient
  // vector is (A00, A01, A02, A11, A12, A22, b0, b1, b2).
  static const int CoefIndexA[3][3];
  static const int CoefIndexB[3];

  TQ_Quadric3() = default;
  // Least-squares fit through the points (at least one; fewer than nine, or
  // points that leave a coefficient undetermined, give non-finite values).
  explicit TQ_Quadric3(const TQ_List<TQ_Vec>& points);

  // Newton steps along the gradient toward the surface, while each step is
  // more than 1 % shorter than the one before.
  TQ_Vec ClosestPt(const TQ_Vec& p) const;
  // Unit principal axes as rows (unsorted); when centre is given, the point
  // where the gradient vanishes (non-finite for a cylinder or paraboloid).
  TQ_Mat3x3 PrincipalAxes(TQ_Vec* centre = nullptr) const;
};
