// A formal of unspecified size holds exactly what its argument holds: an
// index past the argument's end is refused.
double a[3];
double get(double x[], int i) { return x[i]; }
void main() {
  a[2] = 5;
  out_d(get(a, 2)); // expect: 5
  get(a, 3);
}
// expect-message: 'x[3]': index out of bounds: 3
// expect-run-error: 11
