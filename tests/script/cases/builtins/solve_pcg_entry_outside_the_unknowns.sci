// An entry joining an unknown that does not exist is refused.
int le[1][2] = {0, 3};
double ap[3] = {2, 2, 2};
double af[1] = {1};
double b[3] = {1, 1, 1};
double x[3];
void main() {
  solve_pcg(3, 1, le, 1e-10, 1, 10, ap, af, b, x);
}
// expect-message: solve_pcg: entry 0 joins unknown 3 of 3!
// expect-run-error: 11
