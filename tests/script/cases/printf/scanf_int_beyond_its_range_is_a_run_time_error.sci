// scanf refuses a number its value's type cannot hold (the C routine would
// store it wrapped): a run-time error, the value keeps what it held.
int i = 7;
void main() {
  out_i(i); // expect: 7
  scanf("%d", i);
  out_i(i);
}
// input: 3000000000
// expect-message: scanf: the number read by %d is beyond the range of int
// expect-run-error: 11
