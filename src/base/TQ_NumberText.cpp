// printf's "%g" for the bulk writers. The common case (a number whose
// rounded digits are found from its binary value with one 128-bit product)
// is done here exactly, rounding half to even on exact ties as printf does;
// everything else (zero, subnormal, huge, tiny, non-finite) goes to
// std::to_chars, which the standard defines as printf's text.
#include "TQ_NumberText.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace {

constexpr uint64_t kPow10[20] = {1ull,
                                 10ull,
                                 100ull,
                                 1000ull,
                                 10000ull,
                                 100000ull,
                                 1000000ull,
                                 10000000ull,
                                 100000000ull,
                                 1000000000ull,
                                 10000000000ull,
                                 100000000000ull,
                                 1000000000000ull,
                                 10000000000000ull,
                                 100000000000000ull,
                                 1000000000000000ull,
                                 10000000000000000ull,
                                 100000000000000000ull,
                                 1000000000000000000ull,
                                 10000000000000000000ull};

int slowFormat(char* out, double v, int digits) {
  const auto r = std::to_chars(out, out + kFormatGBuffer, v, std::chars_format::general, digits);
  return static_cast<int>(r.ptr - out);
}

}  // namespace

int tq_FormatG(char* out, double v, int digits) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  // Zero, subnormals, infinities and NaN: rare, left to the library.
  if (biased == 0 || biased == 0x7ff || digits < 1 || digits > 17) return slowFormat(out, v, digits);
  const uint64_t m = (bits & ((1ull << 52) - 1)) | (1ull << 52);
  const int shift = 1075 - biased;  // v = m / 2^shift
  // Integers from 2^53 up have no binary fraction: the library's case.
  if (shift <= 0) return slowFormat(out, v, digits);
  // The decimal exponent of v, from its binary one: right or one off.
  int e10 = ((biased - 1023) * 78913) >> 18;  // about floor(log2 * log10(2))
  const uint64_t low = kPow10[digits - 1], high = kPow10[digits];
  uint64_t q = 0;
  unsigned __int128 rem = 0, half = 0;
  for (int attempt = 0; attempt < 3; attempt++) {
    const int s = digits - 1 - e10;  // v * 10^s has `digits` digits before the point
    if (s < 0 || s > 19) return slowFormat(out, v, digits);
    const unsigned __int128 scaled = static_cast<unsigned __int128>(m) * kPow10[s];
    q = static_cast<uint64_t>(scaled >> shift);
    rem = scaled & ((static_cast<unsigned __int128>(1) << shift) - 1);
    half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (q >= high) {
      e10++;
    } else if (q < low) {
      e10--;
    } else {
      break;
    }
  }
  if (q < low || q >= high) return slowFormat(out, v, digits);
  if (rem > half || (rem == half && (q & 1))) q++;
  if (q == high) {  // the rounding carried into a new digit
    q = low;
    e10++;
  }
  char d[20];
  for (int i = digits - 1; i >= 0; i--, q /= 10) d[i] = static_cast<char>('0' + q % 10);
  int n = digits;
  char* p = out;
  if (bits >> 63) *p++ = '-';
  if (e10 < -4 || e10 >= digits) {
    while (n > 1 && d[n - 1] == '0') n--;
    *p++ = d[0];
    if (n > 1) {
      *p++ = '.';
      std::memcpy(p, d + 1, static_cast<size_t>(n - 1));
      p += n - 1;
    }
    *p++ = 'e';
    int x = e10;
    *p++ = x < 0 ? '-' : '+';
    if (x < 0) x = -x;
    if (x >= 100) *p++ = static_cast<char>('0' + x / 100);
    *p++ = static_cast<char>('0' + x / 10 % 10);
    *p++ = static_cast<char>('0' + x % 10);
    return static_cast<int>(p - out);
  }
  if (e10 >= 0) {
    const int whole = e10 + 1;
    std::memcpy(p, d, static_cast<size_t>(whole));
    p += whole;
    while (n > whole && d[n - 1] == '0') n--;
    if (n > whole) {
      *p++ = '.';
      std::memcpy(p, d + whole, static_cast<size_t>(n - whole));
      p += n - whole;
    }
    return static_cast<int>(p - out);
  }
  while (d[n - 1] == '0') n--;  // q >= 10^(digits-1): some digit is not 0
  *p++ = '0';
  *p++ = '.';
  for (int z = -1; z > e10; z--) *p++ = '0';
  std::memcpy(p, d, static_cast<size_t>(n));
  p += n;
  return static_cast<int>(p - out);
}
