// A single char is not a text.
char c = 'x';
void main() {
  printf("%s\n", c);
}
// expect-message: does not suit a value of type char
// expect-run-error: 11
