// %s and %[ store a text that fits their array with its terminating zero;
// %c takes as many as it may. A width larger than the array is refused.
char w[4];
char z[6];
char c2[2];
void main() {
  out_i(sscanf("abc defgh", "%s", w)); // expect: 1
  out_s(w); // expect: abc
  out_i(sscanf("xyz12345", "%[a-z]%s", w, z)); // expect: 2
  out_s(w); // expect: xyz
  out_s(z); // expect: 12345
  out_i(sscanf("pq", "%2c", c2)); // expect: 1
  out_c(c2[1]); // expect: q
  out_i(sscanf("", "%s", w)); // expect: -1
  out_s(w); // expect: xyz
  sscanf("abcdef", "%5s", w);
}
// expect-message: sscanf: format '%5s' does not suit a value of type char
// expect-run-error: 11
