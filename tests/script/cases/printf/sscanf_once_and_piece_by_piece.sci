// Up to 8 values go to the C library's sscanf at once; more are read piece
// by piece from a scratch stream and the results add up.
int a; int b;
double x;
float f;
char w[8];
int v1; int v2; int v3; int v4; int v5; int v6; int v7; int v8; int v9;
void main() {
  out_i(sscanf("12 34", "%d %d", a, b)); // expect: 2
  out_i(a + b); // expect: 46
  out_i(sscanf("2.5 0.75 word", "%lf %f %s", x, f, w)); // expect: 3
  printf("%g %g %s\n", x, f, w); // expect: 2.5 0.75 word
  out_i(sscanf("1 2 3 4 5 6 7 8 9", "%d %d %d %d %d %d %d %d %d", v1, v2, v3, v4, v5, v6, v7, v8, v9)); // expect: 9
  out_i(v1 + v9); // expect: 10
  out_i(sscanf("1 skip 3", "%d %*s %d", a, b)); // expect: 2
  out_i(b); // expect: 3
}
