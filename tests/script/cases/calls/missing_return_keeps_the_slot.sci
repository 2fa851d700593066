// A function that ends without returning a value yields whatever the shared
// return slot holds: here the 2.5 the previous call returned, then a host
// routine's result.
double two_and_half() { return 2.5; }
double nothing() { }
double bare() { return; }
double half(double x);
void main() {
  double h;
  two_and_half();
  out_d(nothing()); // expect: 2.5
  h = half(7.0);
  out_d(bare()); // expect: 3.5
}
