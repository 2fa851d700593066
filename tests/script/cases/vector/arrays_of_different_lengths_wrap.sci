// A shorter operand repeats from its start; the result is as long as the
// longer operand, and a scalar takes part in every element.
double a[3] = {1, 2, 3};
double b[2] = {10, 20};
double c[3];
void main() {
  c = a + b;
  print c; // expect:  11 22 13
  c = a * 2;
  print c; // expect:  2 4 6
  c = b - a;
  print c; // expect:  9 18 7
  c = 12 / a;
  print c; // expect:  12 6 4
}
