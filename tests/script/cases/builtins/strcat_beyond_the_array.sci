// Appending beyond the array is refused.
char s[6] = "abc";
void main() {
  strcat(s, "de");
  out_s(s); // expect: abcde
  strcat(s, "f");
}
// expect-message: strcat: 7 elements do not fit into argument 1 of 6!
// expect-run-error: 11
