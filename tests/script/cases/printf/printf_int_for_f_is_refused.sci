// %f with an int value does not suit.
void main() {
  printf("%f\n", 3);
}
// expect-message: does not suit a value of type int
// expect-run-error: 11
