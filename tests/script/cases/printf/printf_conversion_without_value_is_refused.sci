// A format whose conversions have no value would make C read garbage.
void main() {
  printf("%d\n");
  out_i(1); // not reached
}
// expect-message: orx_sci_execute: ERROR: printf: format '%d
// expect-message: has a conversion without a value
// expect-run-error: 11
