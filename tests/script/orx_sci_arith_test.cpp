// The language's arithmetic per type, as tables: wrap-around of char and int
// (including the smallest value divided by -1), the sign of %, single
// precision for float, the sign of negated zeros, casts in and out of range,
// and comparisons with NaN. Each row runs through a real script call.
#include <cmath>
#include <cstdio>

#include "script_test_util.h"

namespace {

// Runs short script statements through real calls and compares the results with tables, as text. A
// test hands its rows to Check with the globals they use; Check wraps a row's body in a function,
// calls it, and Text prints r by its declared type. Text can tell -0 from 0, which compare equal
// as numbers. Globals keep their values between rows, so a row sets the operands it needs.
struct Row {
  const char* body;  // sets r
  const char* want;  // r as printed
};

class Arith : public ScriptTest {
 protected:
  // Runs every row's body in a function of its own over the given globals
  // (which declare r) and compares r as text.
  void Check(const char* globals, const Row* rows, size_t n) {
    ASSERT_EQ(Parse(globals), 0) << Messages();
    Symbol* r = orx_sci_Symbol("r");
    ASSERT_NE(r, nullptr);
    for (size_t i = 0; i < n; i++) {
      orx_sci_SymbolRemove("row");
      ASSERT_EQ(Parse(std::string("void row() { ") + rows[i].body + " }"), 0)
          << rows[i].body << "\n" << Messages();
      orx_sci_Call(orx_sci_FuncPtr("row"));
      EXPECT_EQ(Text(r), rows[i].want) << rows[i].body;
    }
    // The next table of the same test may declare r with another type, as the cast test does with
    // int, char and float.
    orx_sci_SymbolRemove("r");
  }

  // Nine and seventeen significant digits tell neighbouring float and double values apart, so 0.1
  // + 0.2 shows as 0.30000000000000004 and not as 0.3.
  static std::string Text(Symbol* r) {
    char t[64];
    switch (r->dataType) {
      case T_CHAR: snprintf(t, sizeof t, "%d", *static_cast<char*>(r->addr)); break;
      case T_INT: snprintf(t, sizeof t, "%d", *static_cast<int*>(r->addr)); break;
      case T_FLOAT: snprintf(t, sizeof t, "%.9g", *static_cast<float*>(r->addr)); break;
      default: snprintf(t, sizeof t, "%.17g", *static_cast<double*>(r->addr)); break;
    }
    return t;
  }
};

#define CHECK_ROWS(globals, rows) Check(globals, rows, sizeof(rows) / sizeof(rows[0]))

// Results are brought back into -128..127: 100 * 3 = 300 gives 300 - 256 = 44, and -128 / -1 = 128
// becomes -128.
TEST_F(Arith, CharWrapsAroundModulo256) {
  const Row rows[] = {
      {"a = 127; b = 1; r = a + b;", "-128"},
      {"a = -128; b = 1; r = a - b;", "127"},
      {"a = 16; b = 16; r = a * b;", "0"},
      {"a = 100; b = 3; r = a * b;", "44"},
      {"a = -128; b = -1; r = a / b;", "-128"},
      {"a = -7; b = 2; r = a / b;", "-3"},
      {"a = -128; r = -a;", "-128"},
      {"a = 127; r = ++a;", "-128"},
      {"a = 127; r = a++;", "127"},
      {"a = -128; a--; r = a;", "127"},
      {"a = 100; a += 100; r = a;", "-56"},
      {"a = 10; a *= 30; r = a;", "44"},
      {"a = -128; b = -1; a /= b; r = a;", "-128"},
  };
  CHECK_ROWS("char a, b, r;", rows);
}

// 46341 squared is 2147488281, which less 2^32 is -2147479015. The remainder takes the sign of the
// dividend, so -7 % 2 is -1 but 7 % -2 is 1.
TEST_F(Arith, IntWrapsAroundAndDividesTowardZero) {
  const Row rows[] = {
      {"a = 2147483647; b = 1; r = a + b;", "-2147483648"},
      {"a = -2147483647; a = a - 2; r = a;", "2147483647"},
      {"a = 65536; r = a * a;", "0"},
      {"a = 46341; r = a * a;", "-2147479015"},
      {"a = -2147483647 - 1; b = -1; r = a / b;", "-2147483648"},
      {"a = -2147483647 - 1; b = -1; r = a % b;", "0"},
      {"a = -2147483647 - 1; b = -1; a /= b; r = a;", "-2147483648"},
      {"a = -2147483647 - 1; r = -a;", "-2147483648"},
      {"a = 2147483647; a++; r = a;", "-2147483648"},
      {"a = 2147483647; a += a; r = a;", "-2"},
      {"r = -7 / 2;", "-3"},
      {"r = -7 % 2;", "-1"},
      {"r = 7 % -2;", "1"},
      {"r = -7 % -2;", "-1"},
      {"a = 3; a /= 2; r = a;", "1"},
  };
  CHECK_ROWS("int a, b, r;", rows);
}

// From 2^24 = 16777216 up, floats are 2 apart, so adding 1 falls halfway and rounds back to the
// even neighbour.
TEST_F(Arith, FloatWorksInSinglePrecision) {
  const Row rows[] = {
      {"a = 16777216; b = 1; r = a + b;", "16777216"},
      {"a = 1; b = 3; r = a / b;", "0.333333343"},
      {"a = 0; r = -a;", "-0"},
      {"a = 0.1; b = 0.2; r = a + b;", "0.300000012"},
      {"a = 1.5; a++; r = a;", "2.5"},
      {"a = 1; b = 0; r = a / b;", "inf"},
  };
  CHECK_ROWS("float a, b, r;", rows);
}

TEST_F(Arith, DoubleWorksInDoublePrecision) {
  const Row rows[] = {
      {"r = 0.1 + 0.2;", "0.30000000000000004"},
      {"a = 0; r = -a;", "-0"},
      {"r = 1 / 3.0;", "0.33333333333333331"},
      {"a = -1; b = 0; r = a / b;", "-inf"},
      {"r = 2 ** 0.5;", "1.4142135623730951"},
  };
  CHECK_ROWS("double a, b, r;", rows);
}

TEST_F(Arith, CastsTruncateAndKeepLowBits) {
  // The fraction is dropped before the range matters, so 2147483647.9 still fits. Values beyond
  // the range on either side, and NaN, give the smallest int.
  const Row toInt[] = {
      {"r = (int) -2.9;", "-2"},
      {"r = (int) 2.9;", "2"},
      {"r = (int) (char) -1;", "-1"},
      {"r = (int) 1e10;", "-2147483648"},
      {"r = (int) -1e10;", "-2147483648"},
      {"d = 0.0; r = (int) (d / d);", "-2147483648"},
      {"r = (int) 2147483647.9;", "2147483647"},
      {"r = (int) -2147483648.9;", "-2147483648"},
  };
  CHECK_ROWS("int r; double d;", toInt);
  // The low byte remains: -129 + 256 = 127, and 200.7 is cut to 200, then 200 - 256 = -56.
  const Row toChar[] = {
      {"r = (char) 300;", "44"},
      {"r = (char) 200.7;", "-56"},
      {"r = (char) -129;", "127"},
      {"r = (char) 1e10;", "0"},
      {"r = (char) -2.9;", "-2"},
  };
  CHECK_ROWS("char r;", toChar);
  const Row toFloat[] = {
      {"r = (float) 16777217;", "16777216"},
      {"r = (float) 0.1;", "0.100000001"},
      {"r = (float) 1e300;", "inf"},
  };
  CHECK_ROWS("float r;", toFloat);
}

TEST_F(Arith, ComparisonsWithNaNAreFalseExceptNotEqual) {
  // As a condition NaN counts as true, and 0.5 does too, which it would not if it were cut to an
  // int first.
  const Row rows[] = {
      {"r = n < 1;", "0"},   {"r = n > 1;", "0"},  {"r = n <= n;", "0"},
      {"r = n >= n;", "0"},  {"r = n == n;", "0"}, {"r = n != n;", "1"},
      {"r = n ? 1 : 2;", "1"}, {"r = !n;", "0"},  {"r = n && 1;", "1"},
      {"f = n; r = f != f;", "1"}, {"r = 0.5 && 1;", "1"}, {"r = -0.0 || 0;", "0"},
  };
  // The rows only read n, so one call of setup before the table is enough.
  ASSERT_EQ(Parse("double n; void setup() { double z; z = 0; n = z / z; }"), 0);
  orx_sci_Call(orx_sci_FuncPtr("setup"));
  CHECK_ROWS("int r; float f;", rows);
}

TEST_F(Arith, SignedAndUnsignedOrders) {
  // Taken as unsigned, -1 would be the largest value and these comparisons would give 0.
  const Row rows[] = {
      {"a = -1; b = 1; r = a < b;", "1"},
      {"c = -1; d = 1; r = c < d;", "1"},
      {"c = -128; d = 127; r = c <= d;", "1"},
  };
  CHECK_ROWS("int a, b, r; char c, d;", rows);
}

}  // namespace
