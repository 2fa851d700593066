// The constants live in the root namespace; every namespace reaches them.
void main() {
  print pi, e, sqrt2; // expect:  3.14159 2.71828 1.41421
  printf("%.17g %.17g %.17g\n", pi, e, sqrt2); // expect: 3.1415926535897931 2.7182818284590451 1.4142135623730951
  exec("print pi * 2;"); // expect:  6.28319
}
