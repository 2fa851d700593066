// An array passed to a script function is the caller's array.
void fill(double a[], int n) {
  int i;
  for (i = 0; i < n; i++) a[i] = i * 1.5;
}
void main() {
  double v[4];
  fill(v, 4);
  out_d(v[3]); // expect: 4.5
  out_d(v[0] + v[1] + v[2]); // expect: 4.5
}
