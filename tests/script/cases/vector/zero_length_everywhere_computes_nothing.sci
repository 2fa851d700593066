// When every operand has length 0 nothing is computed: the dot product and
// the magnitude are 0, an assignment to an empty target changes nothing.
double d[1*1];
double e[1*1];
double a[2] = {1, 2};
void main() {
  resize(d, 0);
  resize(e, 0);
  print d . e, |d|; // expect:  0 0
  d = e;
  d += a;
  out_i(1); // expect: 1
  a = d;
}
// expect-message: vector operand of length 0 in an operation of length 2
// expect-run-error: 11
