// The built-in friction laws at fixed inputs, their codes, and the
// earth-pressure coefficients against the values the laws are known by.
#include "SW_FrictionLaw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace sw_friction;

TEST(SW_FrictionLaw, CodesAreExactAndCaseSensitive) {
  const struct {
    const char* text;
    int code;
  } cases[] = {
      {"Chezy", 0},
      {"Chezy + Mohr-Coulomb", 1},
      {"Mohr-Coulomb with max of dynamic and granular pressure (KOVIR classic)", 2},
      {"kovirAT", 3},
      {"Nassschnee", 4},
      {"chezy", -1},
      {"Chezy ", -1},
      {"", -1},
      {"my_law", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(codeOf(c.text), c.code) << c.text;
}

// The expected values are written out here from the formulas, not taken from another call to the
// library. At these inputs D is 0.022 * 100 / 1.5 = 1.47, well below N = 9.81, so the classic
// law's max picks N; its other branch is covered by the test of the larger pressure.
TEST(SW_FrictionLaw, BuiltInLawsAtFixedInputs) {
  // rho 200, cf 0.022, bed friction 16 degrees; N 9.81, h 1.5, s 10, e 0.
  const Constants c{200, 0.022, std::tan(16 * kPi / 180)};
  const double N = 9.81, h = 1.5, s = 10, e = 0;
  const double D = 0.022 * 100 / 1.5;  // turbulent part per unit depth
  const double p = N * 200 * h;
  const double R = 200 * 100;
  // The depth of 1.5 lies above 0.05, so the KOVIR resistance includes its log term: ln 30 = 3.40,
  // and 3.40 / 0.43 + 4.13 = 12.04, squared in the divisor of R.
  const double L = std::log(1.5 / 0.05);
  const struct {
    int code;
    double expected;
  } cases[] = {
      {kChezy, 200 * h * D},
      {kChezyMohrCoulomb, 200 * h * (N * c.tanBed + D)},
      {kClassic, 200 * h * std::max(D, N) * c.tanBed},
      {kKovirAT, 0.155 * p * (1 + 0.222 / (R / (p + 0.001) + 0.222)) +
                     R / ((L / 0.43 + 4.13) * (L / 0.43 + 4.13))},
      {kNassschnee, 200 * h * (c.tanBed * N + D)},
      {kUser, 0},
  };
  // The tolerance is relative, with a small absolute part because kUser's expected value is 0.
  for (const auto& k : cases)
    EXPECT_NEAR(tau(k.code, c, N, h, s, e), k.expected, 1e-9 * std::fabs(k.expected) + 1e-12)
        << "code " << k.code;
}

TEST(SW_FrictionLaw, StressWithItsDryPartIsTheTwoApartBitForBit) {
  // The body forces take both at once; a run's results must not change.
  const Constants c{200, 0.022, std::tan(16 * kPi / 180)};
  // The states cover depths below, at and above 0.05, zero pressure, zero speed and both signs of
  // e, so the two overloads are compared on either side of the laws' branches.
  const struct {
    double N, h, s, e;
  } states[] = {{9.81, 1.5, 10, 0},      {9.81, 0.02, 5, 0},     {0, 0.3, 0, 0},
                {3.7, 2.25, 47.3, -9000}, {12.1, 1e-6, 0.3, 25000}, {9.81, 0.05, 1e-3, 1}};
  for (int code : {int(kChezy), int(kChezyMohrCoulomb), int(kClassic), int(kKovirAT),
                   int(kNassschnee), int(kUser)})
    for (const auto& q : states) {
      // Starting from -1 exposes a law that returns without setting dry.
      double dry = -1;
      const double both = tau(code, c, q.N, q.h, q.s, q.e, dry);
      EXPECT_EQ(both, tau(code, c, q.N, q.h, q.s, q.e)) << "code " << code << " h " << q.h;
      EXPECT_EQ(dry, coulombPart(code, c, q.N, q.h, q.s, q.e)) << "code " << code << " h " << q.h;
    }
}

// At speed 1 the dynamic part is 0.1 against N = 9.81, giving 1471.5; at speed 20 it is 40, giving
// 6000. The bed friction 0.5 multiplies whichever part wins.
TEST(SW_FrictionLaw, ClassicLawTakesTheLargerOfDynamicAndGranularPressure) {
  const Constants c{300, 0.1, 0.5};
  // Slow: granular N dominates; fast: the dynamic part does.
  EXPECT_DOUBLE_EQ(tau(kClassic, c, 9.81, 1.0, 1.0, 0), 300 * 1.0 * 9.81 * 0.5);
  EXPECT_DOUBLE_EQ(tau(kClassic, c, 9.81, 1.0, 20.0, 0), 300 * 1.0 * (0.1 * 400 / 1.0) * 0.5);
}

TEST(SW_FrictionLaw, KovirATBelowFiveCentimetresHasNoLogTerm) {
  const Constants c{200, 0, 0};
  const double N = 9.81, h = 0.02, s = 5;
  const double p = N * 200 * h, R = 200 * 25;
  const double expected = 0.155 * p * (1 + 0.222 / (R / (p + 0.001) + 0.222)) + R / (4.13 * 4.13);
  EXPECT_DOUBLE_EQ(tau(kKovirAT, c, N, h, s, 0), expected);
  // At rest on a bed without pressure only the 0.001 guard keeps it finite.
  EXPECT_DOUBLE_EQ(tau(kKovirAT, c, 0, h, 0, 0), 0);
}

// With cf and the speed both zero only the bed friction is left, 200 * 9.81 * 0.3 = 588.6 at e =
// 0. An e of -20000 scales it by exp(1), to about 1600.
TEST(SW_FrictionLaw, NassschneeColdSnowRubsHarderThanWetSnow) {
  const Constants c{200, 0, 0.3};
  const double dry = tau(kNassschnee, c, 9.81, 1, 0, 0);
  EXPECT_GT(tau(kNassschnee, c, 9.81, 1, 0, -20000), dry);  // cold: e < 0
  EXPECT_LT(tau(kNassschnee, c, 9.81, 1, 0, 20000), dry);   // wet: e > 0
  EXPECT_DOUBLE_EQ(tau(kNassschnee, c, 9.81, 1, 0, -20000), dry * std::exp(1.0));
}

TEST(SW_FrictionLaw, RatioWithoutPressureIsZero) {
  EXPECT_EQ(ratio(5.0, 0.0), 0.0);
  EXPECT_EQ(ratio(0.0, 0.0), 0.0);
  EXPECT_DOUBLE_EQ(ratio(3.0, 2.0), 1.5);
}

// %g rounds to six significant digits, so the table ignores differences in a float's last bits.
// Each number is followed by a blank, the last one too, which is why the expected strings end in
// one.
std::string printed(const float k[6]) {
  std::string text;
  char number[32];
  for (int i = 0; i < 6; i++) {
    std::snprintf(number, sizeof number, "%g ", static_cast<double>(k[i]));
    text += number;
  }
  return text;
}

// Where delta equals phi the first two coefficients coincide, for 30 degrees at 2 / cos^2(30) - 1
// = 1.66667.
TEST(SW_FrictionLaw, EarthPressureCoefficientsTable) {
  const struct {
    double phi, delta;
    const char* expected;
  } cases[] = {
      {35, 16, "0.420915 3.54025 0.302956 1.11796 0.968034 3.57221 "},
      {30, 30, "1.66667 1.66667 0.666667 2 0.666667 2 "},
  };
  for (const auto& c : cases) {
    float k[6];
    earthPressureCoefficients(c.phi, c.delta, k);
    EXPECT_EQ(printed(k), c.expected) << c.phi << " " << c.delta;
  }
}

// The strict bounds need phi above 0, since both coefficients tend to 1 there. At 10 degrees they
// are about 0.70 and 1.42.
TEST(SW_FrictionLaw, EarthPressureWithoutBedFrictionSortsTheLateralPair) {
  for (double phi : {10.0, 25.0, 35.0, 45.0}) {
    float k[6];
    earthPressureCoefficients(phi, 0, k);
    // Active and passive bracket 1; the lateral pair is {min, max}(1, entry).
    EXPECT_LT(k[0], 1.0f);
    EXPECT_GT(k[1], 1.0f);
    EXPECT_FLOAT_EQ(k[2], std::min(1.0f, k[0]));
    EXPECT_FLOAT_EQ(k[3], std::max(1.0f, k[0]));
    EXPECT_FLOAT_EQ(k[4], std::min(1.0f, k[1]));
    EXPECT_FLOAT_EQ(k[5], std::max(1.0f, k[1]));
  }
}

// The last case has a dot only in its directory, which must not be taken for an extension.
TEST(SW_FrictionLaw, ScriptNameDropsDirectoryAndLastExtension) {
  EXPECT_EQ(std::string(scriptName("/a/b/rheology/a.b.cint").c_str()), "a.b");
  EXPECT_EQ(std::string(scriptName("c.cint").c_str()), "c");
  EXPECT_EQ(std::string(scriptName("dir.x/plain").c_str()), "plain");
}

}  // namespace
