// In a = b = c the inner assignment delivers b, so a longer c is never read
// through it beyond b's end.
double a[4];
double b[2];
double c[4] = {1, 2, 3, 4};
void main() {
  a = b = c;
  print b; // expect:  1 2
  print a; // expect:  1 2 1 2
}
