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

}  // namespace sw_phase
