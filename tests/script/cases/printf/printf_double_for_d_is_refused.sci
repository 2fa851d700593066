// %d with a double value does not suit: a run-time error, nothing written.
double x = 2.5;
void main() {
  printf("%d\n", x);
  out_i(1); // not reached
}
// expect-message: printf: format '%d
// expect-message: does not suit a value of type double
// expect-run-error: 11
