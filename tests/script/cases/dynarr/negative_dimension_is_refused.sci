// A negative run-time dimension cannot be allocated: the run ends there.
int n = -2;
void f();
void main() {
  out_i(1); // expect: 1
  f();
  out_i(2);
}
void f() {
  double d[n];
  out_i(3);
}
// expect-message: ERROR: cannot allocate -16 bytes for array d
// expect-run-error: -1
