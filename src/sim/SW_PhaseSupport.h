// Small vector and enthalpy helpers shared by the particle phases.
#pragma once

#include <cmath>

#include "TQ_Vec.h"

namespace sw_phase {

inline constexpr double kGrav = 9.81;  // m/s2, potential term of the total enthalpy

// v scaled to unit length; a zero vector stays zero.
inline TQ_Vec unit(const TQ_Vec& v) {
  const double l = v.Length();
  return l > 0 ? v / l : v;
}

// Specific enthalpy (J/kg) of snow with total enthalpy H at height z moving
// with velocity v; each square formed as (0.5 v) v.
inline double specificEnthalpy(double H, double z, const TQ_Vec& v) {
  return H - kGrav * z - ((0.5 * v.x) * v.x + (0.5 * v.y) * v.y + (0.5 * v.z) * v.z);
}

// v with its component along the unit normal n removed and, when it had a
// speed and keeps a direction, its former speed.
inline TQ_Vec tangentialKeepingSpeed(const TQ_Vec& v, const TQ_Vec& n) {
  const double speed = v.Length();
  TQ_Vec t = v - n * v.Dot(n);
  const double l = t.Length();
  if (speed > 0 && l > 0) t = t * speed / l;
  return t;
}

// Equal weights over a cell's corners (three for a triangle): the cell's
// mean of a corner field. Read with these, the depth a particle sees counts
// its own mass as it counts every other particle of its cell. Read with its
// own interpolation weights, its own mass there counts by their squares: a
// particle off its cell's centre sees itself deeper than its neighbours see
// it, by about 1/N of the depth for N particles a cell, so coarse particles
// flowed faster than fine ones. The mean reads an even layer exactly
// however its particles lie.
inline const double* cornerMean(bool triangle) {
  static constexpr double kQuad[4] = {0.25, 0.25, 0.25, 0.25};
  static constexpr double kTriangle[4] = {1.0 / 3, 1.0 / 3, 1.0 / 3, 0};
  return triangle ? kTriangle : kQuad;
}

}  // namespace sw_phase
