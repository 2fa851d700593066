// round is floor(x + 0.5): halves go up. fix truncates toward zero. sign
// treats -0.0 as zero and NaN as negative.
double nan;
void main() {
  printf("%g %g %g %g\n", round(0.5), round(-0.5), round(2.5), round(-2.5)); // expect: 1 0 3 -2
  printf("%g %g %g\n", fix(1.5), fix(-1.5), fix(-0.2)); // expect: 1 -1 0
  nan = sqrt(-1.0);
  printf("%d %d %d %d\n", sign(-0.0), sign(2.5), sign(-1e-300), sign(nan)); // expect: 0 1 -1 -1
  printf("%g %g\n", min(nan, 1), max(1, nan)); // expect: 1 -nan
  printf("%g %g\n", fabs(-0.0), -0.0); // expect: 0 -0
  printf("%d %d\n", abs(-7), abs(-2147483647 - 1)); // expect: 7 -2147483648
  printf("%g %g %g\n", fmod(-7, 3), ceil(-0.5), floor(-0.5)); // expect: -1 -0 -1
  printf("%.6f %.6f\n", atan2(1, -1), pow(2, 0.5)); // expect: 2.356194 1.414214
}
