// A zero divisor element in a checked int vector division names its index.
int a[4] = {8, 6, 4, 2};
int b[2] = {2, 0};
int r[4];
void main() {
  r = a / b;
  out_i(1); // not reached
}
// expect-message: orx_sci_execute:ERROR: array int-division by zero at divisor index 1!
// expect-run-error: 8
