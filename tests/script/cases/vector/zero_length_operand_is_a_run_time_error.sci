// An operand of length 0 beside a longer one cannot wrap: a run-time error,
// not a modulo by zero.
double a[3] = {1, 2, 3};
double d[1*1];
double r[3];
void main() {
  resize(d, 0);
  r = a + d;
  out_i(1); // not reached
}
// expect-message: vector operand of length 0 in an operation of length 3
// expect-run-error: 11
