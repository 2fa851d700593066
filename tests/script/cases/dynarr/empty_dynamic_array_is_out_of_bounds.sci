// With a first dimension of 0 any element is out of bounds.
int n = 0;
void main() {
  double d[n];
  out_i(!d); // expect: 1
  d[0] = 1;
}
// expect-message: 'd[0]': index out of bounds: 0
// expect-run-error: 11
