// Gauss elimination: the rows are exchanged for the larger pivot; a zero
// pivot is counted and replaced by 1.
double m1[4] = {0, 1, 1, 0};
double r1[2] = {2, 3};
double m2[4] = {1, 1, 1, 1};
double r2[2] = {1, 1};
double m3[9] = {2, 1, 0, 1, 3, 1, 0, 1, 4};
double r3[3] = {3, 5, 5};
double x[3];
void main() {
  out_i(solveLES(2, m1, r1, x)); // expect: 0
  printf("%g %g\n", x[0], x[1]); // expect: 3 2
  out_i(solveLES(2, m2, r2, x)); // expect: 1
  printf("%g %g\n", x[0], x[1]); // expect: 1 0
  out_i(solveLES(3, m3, r3, x)); // expect: 0
  printf("%.12g %.12g %.12g\n", x[0], x[1], x[2]); // expect: 1 1 1
  print m1, r1; // expect:  0 1 1 0 2 3
}
