// A text that does not fit is a run-time error and the target is unchanged.
char s[4] = "ab";
void main() {
  strcpy(s, "abcd");
  out_s(s); // not reached
}
// expect-message: strcpy: 5 elements do not fit into argument 1 of 4!
// expect-run-error: 11
