// A formal array declared without its first dimension has the size of its
// argument: indices within it are read, negative ones are refused.
double first(double a[]) { return a[2]; }
double before(double a[]) { return a[-1]; }
void main() {
  double v[3];
  v[2] = 8;
  out_d(first(v)); // expect: 8
  before(v);
}
// expect-message: 'a[-1]': index out of bounds: 3
// expect-run-error: 11
