// Conjugate gradients: a diagonal system in one iteration, a tridiagonal one
// in at most three; a start at the solution does nothing and prints nothing.
int le0[1][2];
double ap[3] = {2, 4, 8};
double af0[1];
double b[3] = {2, 4, 8};
double x[3];
int le[2][2] = {0, 1, 1, 2};
double ap2[3] = {2, 2, 2};
double af[2] = {1, 1};
double b2[3] = {1, 0, 1};
double r;
void main() {
  r = solve_pcg(3, 0, le0, -1e-10, 1, 10, ap, af0, b, x);
  // expect: orx_sci_solve_pcg: iteration 1: residual 0
  // expect: orx_sci_solve_pcg: 1 iterations, residual 0, log10(final/initial) -inf
  print x, r; // expect:  1 1 1 0
  r = solve_pcg(3, 0, le0, -1e-10, 1, 10, ap, af0, b, x);
  print r; // expect:  0
  x = 0;
  r = solve_pcg(3, 2, le, 1e-10, 1, 10, ap2, af, b2, x);
  printf("%.9f %.9f %.9f %d\n", x[0], x[1], x[2], r < 1e-9); // expect: 1.000000000 1.000000000 1.000000000 1
  x = 0;
  r = solve_pcg(0, 0, le0, -1, 1, 10, ap, af0, b, x);
  print r; // expect:  0
}
