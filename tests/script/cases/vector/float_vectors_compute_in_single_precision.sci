// Float elements compute in single precision.
float f[2] = {16777216, 1};
float r[2];
void main() {
  r = f + 1;
  printf("%.1f %.1f\n", r[0], r[1]); // expect: 16777216.0 2.0
}
