// |a|, a . b and a ^ b, with the wrap rule between different lengths.
double x[2] = {3, 4};
double s = -3;
int p[3] = {1, 2, 3};
int q[2] = {4, 5};
double i3[3] = {1, 0, 0};
double j3[3] = {0, 1, 0};
double c[3];
double u = 2;
double w = 5;
double one[1];
double a2[2] = {1, 2};
double b2[2] = {3, 4};
double c2[2];
void main() {
  print |x|, |s|; // expect:  5 3
  print p . q; // expect:  26
  c = i3 ^ j3;
  print c; // expect:  0 0 1
  c = j3 ^ i3;
  print c; // expect:  0 0 -1
  one = u ^ w;
  print one; // expect:  0
  c2 = a2 ^ b2;
  // the second component is the plane cross product 1*4 - 2*3
  print c2; // expect:  2 -2
}
