// A checked element access outside the array reports the element and ends
// the run with signal 11.
double m[3][4];
void main() {
  int i = 1;
  m[i][7] = 1.0;
  out_i(1);
}
// expect-message: orx_sci_execute:ERROR: 'm[1][7]': index out of bounds: 4
// expect-run-error: 11
