// Storage nobody holds moves freely, also between calls that use it.
int n = 2;
double a[n];
double sum(double x[]) { return x[0] + x[1]; }
void main() {
  a[1] = 4;
  out_i(resize(a, 1000)); // expect: 1000
  a[999] = 2;
  out_d(sum(a) + a[999]); // expect: 6
}
