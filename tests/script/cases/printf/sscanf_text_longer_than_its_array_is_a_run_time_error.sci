// A text longer than the array it is scanned into is a run-time error, not
// a text cut to the array's room; the array keeps what it held.
char w[3];
void main() {
  out_i(sscanf("ab", "%s", w)); // expect: 1
  sscanf("abc", "%s", w);
  out_s(w);
}
// expect-message: sscanf exceeding string length
// expect-run-error: 11
