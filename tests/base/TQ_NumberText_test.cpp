// The bulk writers' "%g" must be printf's text byte for byte: the grids
// they write are compared by hash.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "TQ_NumberText.h"

namespace {

std::string printfG(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  return buf;
}

// The returned length bounds the string, so no terminating null is relied on.
std::string formatG(double v, int digits) {
  char buf[kFormatGBuffer];
  return std::string(buf, static_cast<size_t>(tq_FormatG(buf, v, digits)));
}

}  // namespace

TEST(TQ_NumberText, FormatGEqualsPrintfOnATable) {
  const double inf = std::numeric_limits<double>::infinity();
  // Many values sit where rounding changes the form: at 8 digits 99999999.5 carries over to 1e+08,
  // and the exact tie 12345678.5 goes to the even 12345678.
  const double values[] = {
      0.0, -0.0, 1, -1, 7, 10, 100, 1234, -9999, 12345678, 123456789, 99999999, 999999995,
      99999999.5, 999999.995, 9.9999999e-5, 0.000099999999, 0.0001, 0.00012345678, 0.00001,
      1e-5, 1.5, 2.5, 0.125, 0.5, 1.0000000149, 123.456, -123.456, 3.14159265358979,
      2600000, 1200000.5, 2600012.345, 1999.99995, 1999.999949, 0.1, 0.2, 0.3, 1e7, 1e8,
      1e15, 1e16, 1e17, 9007199254740992.0, 9007199254740993.0, 1.7976931348623157e308,
      2.2250738585072014e-308, 4.9406564584124654e-324, 1e-300, 1e300, 1e-19, 1e-20,
      123456785, 12345678.5, 12345677.5, 0.5e-4, 4.4408920985006262e-16, inf, -inf,
      std::nan(""), -std::nan(""), 1e100, -1e-100, 65536.0 / 3, 5e-5, 9.5, 99.5, 0.95};
  // Comparing text rather than numbers lets NaN match and tells -0 from 0.
  for (int digits : {1, 6, 8, 10, 15, 17})
    for (double v : values) EXPECT_EQ(formatG(v, digits), printfG(v, digits)) << v << " %." << digits << "g";
}

TEST(TQ_NumberText, FormatGEqualsPrintfOnRandomValuesAndExactTies) {
  // A fixed nonzero seed repeats the same sequence each run; from zero the xorshift below would
  // yield only zeros.
  uint64_t state = 88172645463325252ull;
  auto next = [&state] {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 200000; i++) {
    const uint64_t r = next();
    double v;
    switch (i % 4) {
      case 0:  // any bit pattern
        std::memcpy(&v, &r, sizeof v);
        break;
      case 1:  // heights and map coordinates
        // The top 53 bits over 2^53 give a fraction of one, so v spans -100000 to 2900000.
        v = static_cast<double>(r >> 11) / 9007199254740992.0 * 3e6 - 1e5;
        break;
      case 2:  // values from float, as the fields hold them
        v = static_cast<float>(static_cast<double>(r >> 11) / 9007199254740992.0 * 4000 - 10);
        break;
      default:  // short decimals, exact halves and numbers near a power of ten
        // Dividing by a power of two up to 2^15 is exact, so true ties occur: 24691357 / 2 is
        // 12345678.5, a tie at 8 digits.
        v = static_cast<double>(static_cast<int64_t>(r % 2000000001) - 1000000000) /
            static_cast<double>(1ull << (r >> 60));
        // Half the draws land at or just under a power of ten: with r & 7 at 3 the factor
        // 0.999999997 rounds to 1 at 8 digits but keeps its nines at 10.
        if (r & (1ull << 40)) v = std::pow(10.0, static_cast<int>(r >> 58) - 8) * (1 - 1e-9 * (r & 7));
        break;
    }
    // The first mismatch ends the test, and hexfloat prints that value exactly.
    for (int digits : {6, 8, 10})
      ASSERT_EQ(formatG(v, digits), printfG(v, digits)) << std::hexfloat << v << " %." << digits << "g";
  }
}
