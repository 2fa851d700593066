// A '*' width takes a further value that the piece does not have.
int i = 5;
void main() {
  printf("%*d\n", i);
}
// expect-message: does not suit a value of type int
// expect-run-error: 11
