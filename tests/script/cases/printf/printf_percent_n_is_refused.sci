// %n would store through its value: never.
int i = 0;
void main() {
  printf("abc%n\n", i);
  out_i(1); // not reached
}
// expect-message: printf: %n is not supported
// expect-run-error: 11
