// A text conversion into a single char has no room for the terminating zero.
char c;
void main() {
  sscanf("a", "%s", c);
}
// expect-message: does not suit a value of type char
// expect-run-error: 11
