// An assignment in place changes exactly as many elements as its target has.
double a[3] = {1, 2, 3};
double b[2] = {10, 20};
double x;
void main() {
  a += b;
  print a; // expect:  11 22 13
  b += a;
  print b; // expect:  21 42
  a = b;
  print a; // expect:  21 42 21
  a *= 2;
  print a; // expect:  42 84 42
  a -= b;
  print a; // expect:  21 42 21
  a /= b;
  print a; // expect:  1 1 1
  x = a + b;
  print x; // expect:  22
}
