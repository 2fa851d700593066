// The basal friction laws of the avalanche solver. The built-in laws are
// plain inline functions over doubles, so the body-force phase calls them
// per particle with no lookup: the law's name is turned into a code once per
// step, and the per-step constants travel in a small struct. A user law
// (a rheology script's tau, or the inline formula shear) runs in the
// interpreter and therefore only on the main thread.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "TQ_String.h"
#include "TQ_Vec.h"

struct Symbol;

namespace sw_friction {

// The codes of the friction types, fixed by the names users choose.
enum Code : int {
  kUser = -1,  // a rheology script or the inline formula
  kChezy = 0,
  kChezyMohrCoulomb = 1,
  kClassic = 2,  // Mohr-Coulomb with max of dynamic and granular pressure
  kKovirAT = 3,
  kNassschnee = 4,
};
inline constexpr int kNumBuiltIn = 5;
// Option texts of the built-in laws, indexed by their code.
inline constexpr const char* kNames[kNumBuiltIn] = {
    "Chezy",
    "Chezy + Mohr-Coulomb",
    "Mohr-Coulomb with max of dynamic and granular pressure (KOVIR classic)",
    "kovirAT",
    "Nassschnee",
};

// The inline formula a simulation starts with: a friction type that names
// no law runs a formula the user set, never this one.
inline constexpr const char* kDefaultFormula = "return v / h * 1.0;";

// The code of a friction type text: exact, case-sensitive; kUser otherwise.
int codeOf(const char* frictionType);

// The name a rheology script is chosen by: its path without the directory
// (the text after the last "/") and without the extension (the text before
// the last ".").
TQ_String scriptName(const TQ_String& path);

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kGrav = 9.81;  // m/s2, potential term of the total enthalpy

// Constants of one step that the built-in laws read.
struct Constants {
  double rho;     // flow density, kg/m3
  double cf;      // dynamic friction coefficient
  double tanBed;  // tan of the bed friction angle
};

// The terms of the laws that tau and coulombPart below share. "kovirAT":
// its dry part at bed pressure p (N/m2) and R = rho s^2, and its turbulent
// part, which falls with the log of the depth h.
inline double kovirATDry(double p, double R) {
  return 0.155 * p * (1.0 + 0.222 / (R / (p + 0.001) + 0.222));
}
inline double kovirATTurbulent(double h, double R) {
  const double L = std::log(std::max(h / 0.05, 1.0));
  const double t = L / 0.43 + 4.13;
  return R / (t * t);
}
// "Nassschnee": its bed friction per unit depth and density, which warmer
// snow lowers.
inline double nassschneeBed(const Constants& c, double N, double e) {
  return std::exp(-e / 20000.0) * c.tanBed * N;
}

// Basal shear stress [N/m2] of a built-in law for a particle pressed onto
// the bed. N: effective bed-normal acceleration (>= 0), m/s2; h: flow depth
// (>= 1e-6), m; s: speed, m/s; e: specific enthalpy of the snow, J/kg (read
// by "Nassschnee" only). An unknown code gives 0.
inline double tau(int code, const Constants& c, double N, double h, double s, double e) {
  const double D = c.cf * s * s / h;  // turbulent (dynamic) part per unit depth
  switch (code) {
    case kChezy:
      return c.rho * h * D;
    case kChezyMohrCoulomb:
      return c.rho * h * (N * c.tanBed + D);
    case kClassic:
      return c.rho * h * std::max(D, N) * c.tanBed;
    case kKovirAT: {
      const double p = N * c.rho * h;
      const double R = c.rho * s * s;
      return kovirATDry(p, R) + kovirATTurbulent(h, R);
    }
    case kNassschnee:
      return c.rho * h * (nassschneeBed(c, N, e) + D);
    default:
      return 0.0;
  }
}

// The part of tau above that acts like dry (Coulomb) friction: the term
// that scales with the bed-normal pressure and does not vanish at rest.
// The solver applies it as a bounded impulse and the rest of tau as an
// implicit drag, so snow at rest stays put until gravity beats this part
// and starts at once when it does. Same arguments as tau; between 0 and
// tau.
inline double coulombPart(int code, const Constants& c, double N, double h, double s, double e) {
  switch (code) {
    case kChezyMohrCoulomb:
      return c.rho * h * (N * c.tanBed);
    case kClassic:
      return c.rho * h * N * c.tanBed;
    case kKovirAT:
      return kovirATDry(N * c.rho * h, c.rho * s * s);
    case kNassschnee:
      return c.rho * h * nassschneeBed(c, N, e);
    default:
      return 0.0;
  }
}

// tau, with its coulombPart in dry: the body forces take both of every
// particle, and the terms they share are formed once. The same numbers as
// the two apart.
inline double tau(int code, const Constants& c, double N, double h, double s, double e,
                  double& dry) {
  switch (code) {
    case kKovirAT: {
      const double R = c.rho * s * s;
      dry = kovirATDry(N * c.rho * h, R);
      return dry + kovirATTurbulent(h, R);
    }
    case kNassschnee: {
      const double D = c.cf * s * s / h;
      const double bed = nassschneeBed(c, N, e);
      dry = c.rho * h * bed;
      return c.rho * h * (bed + D);
    }
    default:
      dry = coulombPart(code, c, N, h, s, e);
      return tau(code, c, N, h, s, e);
  }
}

// tau / p, and 0 where there is no bottom pressure (no sentinel, no NaN).
inline double ratio(double tau, double p) { return p != 0.0 ? tau / p : 0.0; }

// The six earth-pressure coefficients of the internal friction angle phi and
// the bed friction angle delta (degrees, delta <= phi): k_x_act, k_x_pas,
// k_y_act_x_act, k_y_act_x_pas, k_y_pas_x_act, k_y_pas_x_pas. The last four
// are computed from the first two as stored in float.
void earthPressureCoefficients(double phiDeg, double deltaDeg, float out[6]);

// A user law's answer that cannot be a stress or an energy loss (below 0,
// not finite), with the arguments it was given, kept by the body-force
// phase for the run to report after it.
struct LawFault {
  const char* function = nullptr;  // "tau", "shear" or "entrainment_energy_loss"
  double value = 0;
  double p = 0, v = 0, h = 0, t = 0;  // N/m2, m/s, m, s
  TQ_Vec x;
  int particle = -1;
  int code = 0;  // the interpreter's failure code where the call stopped; 0: value refused
};
// What Tau or EnergyLoss answer for a refused result (no interpreter code).
constexpr int kResultRefused = -3;  // beside the interpreter's codes

// A user law: the handles of the compiled functions. Calls run the
// interpreter, which keeps its state in globals: main thread only. Each
// answers 0, or the interpreter's failure code (a run-time error, a
// function whose parameters do not fit) with the result left at 0.
struct UserLaw {
  Symbol* tau = nullptr;    // rheology script: tau(p, v, h, d, t, x[3], n[3], e)
  Symbol* shear = nullptr;  // inline formula: shear(p, v, h, d)
  Symbol* entrainmentEnergyLoss = nullptr;  // optional, of the script

  LawFault* fault = nullptr;  // where a refused result is kept

  bool Bound() const { return tau || shear; }
  // Keeps a result that is below 0 or not finite; kResultRefused. A
  // negative stress or energy loss would accelerate the snow without bound.
  int Refuse(const char* function, double value, double p, double v, double h, double t,
             const TQ_Vec& x, int particle) const {
    if (fault) *fault = LawFault{function, value, p, v, h, t, x, particle};
    return kResultRefused;
  }
  // Keeps where a call stopped with the interpreter's failure code
  // (a run-time error of the script); answers the code.
  int Stopped(const char* function, int code, double p, double v, double h, double t,
              const TQ_Vec& x, int particle) const {
    if (fault) *fault = LawFault{function, 0, p, v, h, t, x, particle, code};
    return code;
  }
  // tau when bound, else shear: the name of the law's function.
  const char* TauName() const { return tau ? "tau" : "shear"; }
  // tau when bound, else shear; x the position, n the unit bed normal.
  [[nodiscard]] int Tau(double p, double v, double h, double d, double t, const TQ_Vec& x,
                        const TQ_Vec& n, double e, double& result) const;
  // Energy loss per swept area [J/m2] of an entraining particle.
  [[nodiscard]] int EnergyLoss(double p, double v, double h, double d, double t, const TQ_Vec& x,
                               const TQ_Vec& n, double tau, double massPerArea,
                               double shearResistance, double deformationResistance,
                               double& result) const;
};

}  // namespace sw_friction
