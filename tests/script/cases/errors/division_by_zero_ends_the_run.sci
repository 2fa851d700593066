// A checked division by zero reports and ends the run with signal 8; the
// loops and calls it was inside are all left.
int zero = 0;
int inner(int x) {
  int i;
  for (i = 0; i < 3; i++)
    if (i == 2) return x / zero;
  return 0;
}
void main() {
  int k;
  for (k = 0; k < 5; k++) {
    out_i(k); // expect: 0
    inner(k);
  }
}
// expect-message: orx_sci_execute:ERROR: int-division by zero!
// expect-run-error: 8
