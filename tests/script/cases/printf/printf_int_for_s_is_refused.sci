// %s with an int would read text at an address that is a number.
int i = 5;
void main() {
  printf("%s\n", i);
  out_i(1); // not reached
}
// expect-message: does not suit a value of type int
// expect-run-error: 11
