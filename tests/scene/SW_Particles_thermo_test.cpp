// Snow thermodynamics: the documented states, round trips over the whole
// range, monotonicity and the melting plateau.
#include <gtest/gtest.h>

#include "SW_Particles.h"

namespace {

double T(double h) { return SW_Particles::TemperatureFromEnthalpy(&h); }
double W(double h) { return SW_Particles::WaterMassFractionFromEnthalpy(&h); }
double H(double t, double w) {
  return SW_Particles::EnthalpyFromTemperatureAndWaterMassFraction(&t, &w);
}

}  // namespace

TEST(SW_ParticlesThermo, DocumentedStates) {
  struct Case {
    double h, t, w;
  };
  const Case cases[] = {
      {0, 0, 0},
      {333500, 0, 1},
      {166750, 0, 0.5},
      {-20500, -10, 0},
      {333500 + 4187, 1, 1},
      {-1e-9, -1e-9 / 2050, 0},
      {1e7, (1e7 - 333500) / 4187, 1},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(T(c.h), c.t, 1e-12) << c.h;
    EXPECT_NEAR(W(c.h), c.w, 1e-12) << c.h;
  }
  EXPECT_EQ(H(-10, 0), -20500);
  EXPECT_EQ(H(0, 0.5), SW_Particles::h_fusion / 2);
  EXPECT_EQ(H(5, 0), 5 * 4187.0);  // a warm state below w = 1 is taken as given
  EXPECT_EQ(H(0, 1), 333500);
}

TEST(SW_ParticlesThermo, RoundTripsAndIsMonotonicOverTheWholeRange) {
  double lastT = -1e300, lastW = -1;
  for (double h = -2e6; h <= 2e6; h += 997.3) {
    const double t = T(h), w = W(h);
    EXPECT_GE(t, lastT) << h;
    EXPECT_GE(w, lastW) << h;
    EXPECT_GE(w, 0);
    EXPECT_LE(w, 1);
    EXPECT_NEAR(H(t, w), h, 1e-9 * (1 + std::abs(h))) << h;
    if (h >= 0 && h <= SW_Particles::h_fusion) {
      EXPECT_EQ(t, SW_Particles::T_melt) << h;
    }
    lastT = t;
    lastW = w;
  }
  // And back: temperature and fraction of every state the two produce.
  for (double t = -60; t <= 60; t += 0.37) {
    const double w = t < 0 ? 0 : (t > 0 ? 1 : 0.25);
    EXPECT_NEAR(T(H(t, w)), t, 1e-9) << t;
    EXPECT_NEAR(W(H(t, w)), w, 1e-12) << t;
  }
}
