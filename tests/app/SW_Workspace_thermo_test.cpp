// The workspace makes the snow thermodynamics callable from user formulas.
#include <gtest/gtest.h>

#include <cstring>

#include "SW_Workspace.h"
#include "orx_sci.h"
#include "tq_framework_test_support.h"
#include "tq_test_support.h"

namespace {

// Arguments go to the callee by address, so the doubles must outlive the call. The result comes
// back as raw bits in a 64-bit slot, hence the memcpy. An unknown name fails the expectation and
// returns -1e300, which matches no expected value.
double CallDouble(const char* name, std::initializer_list<double*> args) {
  Symbol* f = orx_sci_FuncPtr(name);
  EXPECT_NE(f, nullptr) << name;
  if (!f) return -1e300;
  std::vector<void*> addresses(args.begin(), args.end());
  uint64_t slot = 0;
  EXPECT_EQ(orx_sci_CallArgs(f, static_cast<int>(addresses.size()), addresses.data(), &slot), 0);
  double value;
  std::memcpy(&value, &slot, sizeof value);
  return value;
}

}  // namespace

TEST(SW_Workspace, UserFormulasCallTheSnowThermodynamics) {
  tq_fw_test::UseAttributeDirs(tq_test::TestDir());
  for (int round = 0; round < 2; round++) {  // a second workspace binds them again
    SW_Workspace project("Project", nullptr);
    // The probes are parsed once, so round two calls the same compiled functions after the first
    // workspace is gone.
    if (round == 0) {
      ASSERT_EQ(
          orx_sci_ParseString("double probeT(double h) { return TemperatureFromEnthalpy(h); }"
                              "double probeW(double h) { return WaterMassFractionFromEnthalpy(h); }"
                              "double probeH(double T, double w) {"
                              "  return EnthalpyFromTemperatureAndWaterMassFraction(T, w); }"),
          0);
    }
    double h = -20500, T = 1, w = 1;
    EXPECT_DOUBLE_EQ(CallDouble("probeT", {&h}), -10);
    // A quarter of 333500, the heat that melts everything, must give a water fraction of 0.25.
    h = 333500 / 4.0;
    EXPECT_DOUBLE_EQ(CallDouble("probeW", {&h}), 0.25);
    EXPECT_DOUBLE_EQ(CallDouble("probeH", {&T, &w}), 333500 + 4187);
  }
}
