// resize gives a new first dimension: grown elements are zero, kept ones
// keep their values, size 0 releases the storage.
double a[0];
void main() {
  int i;
  double s = 0;
  out_i(resize(a, 1000)); // expect: 1000
  for (i = 0; i < 1000; i++) { s = s + a[i]; a[i] = i; }
  out_d(s); // expect: 0
  out_i(resize(a, 2000)); // expect: 2000
  out_d(a[999] + a[1000] + a[1999]); // expect: 999
  out_i(resize(a, 500)); // expect: 500
  out_d(a[499]); // expect: 499
  out_i(resize(a, 0)); // expect: 0
  out_i(!a); // expect: 1
  out_i(resize(a, 3)); // expect: 3
  out_d(a[0] + a[1] + a[2]); // expect: 0
}
