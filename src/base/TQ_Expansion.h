// Floating-point expansions: sequences of non-overlapping doubles in
// increasing magnitude whose exact sum is a value no double holds. The exact
// stages of the geometric predicates sum their determinants this way.
#pragma once

// Knuth's error-free sum: a + b == s + err exactly.
inline void TQ_TwoSum(double a, double b, double& s, double& err) {
  s = a + b;
  double bv = s - a;
  double av = s - bv;
  err = (a - av) + (b - bv);
}

// Adds b to the expansion h[0..len) and returns the new length (at most
// len + 1); zero components are dropped.
inline int TQ_GrowExpansion(double* h, int len, double b) {
  double carry = b;
  int out = 0;
  for (int i = 0; i < len; i++) {
    double s, err;
    TQ_TwoSum(carry, h[i], s, err);
    carry = s;
    if (err != 0) h[out++] = err;
  }
  if (carry != 0) h[out++] = carry;
  return out;
}
