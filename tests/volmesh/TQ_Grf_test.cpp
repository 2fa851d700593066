// Tests of the debug drawing lines: both writer families give the same text.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "TQ_Grf.h"
#include "tq_test_support.h"

// Each writer family fills its own file, and both are compared with one literal, so a shared
// formatting change fails too.
TEST(TQ_Grf, CFileAndStreamWritersGiveTheSameLines) {
  const char* expected =
      "p red 1 2.5 -0.000125\n"
      "n red 0 1 2.5 -0.000125\n"
      "p red 1.23457e+06 0 0\n"
      "l blue 1 2.5 -0.000125 1.23457e+06 0 0\n";
  // Coordinates print with six significant digits: 1234567 becomes 1.23457e+06, while -0.000125
  // stays in fixed notation.
  TQ_Vec a(1, 2.5, -0.000125), b(1234567, 0, 0);
  FILE* f = std::fopen("c.grf", "w");
  ASSERT_NE(f, nullptr);
  // Number 0 is still printed after the colour; TQ_GRF_NO_NUMBER leaves the field out.
  GrfPoint(f, a, "red", 0);
  GrfPoint(f, b, "red", TQ_GRF_NO_NUMBER);
  GrfLine(f, a, b, "blue");
  std::fclose(f);
  {
    // The enclosing block destroys the stream, flushing s.grf before it is read back.
    std::ofstream out("s.grf");
    GrfPoint(out, a, "red", 0);
    GrfPoint(out, b, "red", TQ_GRF_NO_NUMBER);
    GrfLine(out, a, b, "blue");
  }
  EXPECT_EQ(tq_test::ReadFile("c.grf"), expected);
  EXPECT_EQ(tq_test::ReadFile("s.grf"), expected);
}
