// Friction type codes, the earth-pressure coefficients and the calls of a
// user law into the interpreter.
#include "SW_FrictionLaw.h"

#include <cstring>
#include <string>

#include "orx_sci.h"

namespace sw_friction {

int codeOf(const char* frictionType) {
  // A name's index in kNames is its code, so that table and the Code enum must keep the same
  // order.
  for (int code = 0; code < kNumBuiltIn; code++)
    if (std::strcmp(frictionType, kNames[code]) == 0) return code;
  return kUser;
}

TQ_String scriptName(const TQ_String& path) {
  std::string name = path.c_str();
  // The directory goes first, so that a dot in it is not taken for the extension's: "v1.2/wet"
  // gives "wet", where cutting at the dot first would leave "v1".
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name.c_str();
}

void earthPressureCoefficients(double phiDeg, double deltaDeg, float out[6]) {
  const double phi = phiDeg * kPi / 180;
  const double delta = deltaDeg * kPi / 180;
  const double c = std::cos(phi) * std::cos(phi);
  const double cd = std::cos(delta);
  // Real only while delta <= phi; beyond that the root is of a negative number. For phi 30 and
  // delta 0, c = 0.75 and s = 0.5, so the first two coefficients are 1/3 and 3.
  const double s = std::sqrt(1 - c / (cd * cd));
  out[0] = static_cast<float>((1 - s) * 2 / c - 1);
  out[1] = static_cast<float>((1 + s) * 2 / c - 1);
  const double td = std::tan(delta);
  const double q = 4 * td * td;
  // Round 0 fills out[2] and out[3] from out[0], round 1 fills out[4] and out[5] from out[1]. The
  // same example gives 1/3 and 1, then 1 and 3.
  for (int k = 0; k < 2; k++) {
    const double a = out[k];  // as stored
    const double m = std::sqrt((1 - a) * (1 - a) + q);
    out[2 + 2 * k] = static_cast<float>((a + 1 - m) * 0.5);
    out[3 + 2 * k] = static_cast<float>((a + 1 + m) * 0.5);
  }
}

namespace {

// room: the doubles each argument holds, so that a law declaring an
// argument as a larger array, or of another type, is refused.
int call(Symbol* f, int n, void* const* args, const int64_t* room, double& result) {
  constexpr int kMaxArgs = 16;
  int types[kMaxArgs];
  // Must come before the loop, which would otherwise write past the end of types.
  if (n > kMaxArgs) return ORX_SCI_CALL_REFUSED;
  for (int k = 0; k < n; k++) types[k] = T_DOUBLE;
  uint64_t bits = 0;
  const int failed = orx_sci_CallArgsBounded(f, n, args, types, room, &bits);
  if (failed) {
    result = 0;
    return failed;
  }
  // bits carries the double's bit pattern, so it is copied; a cast would convert it as an integer.
  std::memcpy(&result, &bits, sizeof result);
  // Tells only that the call ran: a negative or non-finite result also arrives with 0.
  return 0;
}

}  // namespace

int UserLaw::Tau(double p, double v, double h, double d, double t, const TQ_Vec& x,
                 const TQ_Vec& n, double e, double& result) const {
  if (tau) {
    double xs[3] = {x.x, x.y, x.z};
    double ns[3] = {n.x, n.y, n.z};
    // The order is that of the script's parameters, and room runs parallel to it. The pointers
    // lead to local copies, so a law that writes to its arguments leaves the caller's values
    // alone.
    void* const args[] = {&p, &v, &h, &d, &t, xs, ns, &e};
    const int64_t room[] = {1, 1, 1, 1, 1, 3, 3, 1};
    return call(tau, 8, args, room, result);
  }
  if (shear) {
    void* const args[] = {&p, &v, &h, &d};
    const int64_t room[] = {1, 1, 1, 1};
    return call(shear, 4, args, room, result);
  }
  result = 0;
  return ORX_SCI_CALL_REFUSED;
}

int UserLaw::EnergyLoss(double p, double v, double h, double d, double t, const TQ_Vec& x,
                        const TQ_Vec& n, double tauValue, double massPerArea,
                        double shearResistance, double deformationResistance,
                        double& result) const {
  if (!entrainmentEnergyLoss) {
    result = 0;
    return ORX_SCI_CALL_REFUSED;
  }
  double xs[3] = {x.x, x.y, x.z};
  double ns[3] = {n.x, n.y, n.z};
  void* const args[] = {&p, &v, &h, &d, &t, xs, ns, &tauValue, &massPerArea, &shearResistance,
                        &deformationResistance};
  const int64_t room[] = {1, 1, 1, 1, 1, 3, 3, 1, 1, 1, 1};
  return call(entrainmentEnergyLoss, 11, args, room, result);
}

}  // namespace sw_friction
