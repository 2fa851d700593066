// strncpy writes n characters, padding with zeros: n beyond the array is refused.
char s[4];
void main() {
  strncpy(s, "a", 5);
}
// expect-message: strncpy: 5 elements do not fit into argument 1 of 4!
// expect-run-error: 11
