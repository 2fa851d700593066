// The matrix must hold size*size values.
double m[3];
double r[2];
double x[2];
void main() {
  solveLES(2, m, r, x);
}
// expect-message: solveLES: 4 elements do not fit into argument 2 of 3!
// expect-run-error: 11
