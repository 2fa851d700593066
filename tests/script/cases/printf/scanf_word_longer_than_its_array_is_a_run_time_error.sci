// A word read from the input that is longer than its array is a run-time
// error, as in sscanf.
char w[4];
void main() {
  out_i(scanf("%s", w)); // expect: 1
  out_s(w); // expect: abc
  scanf("%s", w);
  out_s(w);
}
// input: abc defg
// expect-message: scanf exceeding string length
// expect-run-error: 11
