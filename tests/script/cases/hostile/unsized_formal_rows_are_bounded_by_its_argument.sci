// For a formal matrix of unspecified row count, the rows are those the
// argument holds.
double m[2][3];
double row(double x[][3], int i) { return x[i][0]; }
void main() {
  m[1][0] = 6;
  out_d(row(m, 1)); // expect: 6
  row(m, 2);
}
// expect-message: 'x[2]': index out of bounds: 2
// expect-run-error: 11
