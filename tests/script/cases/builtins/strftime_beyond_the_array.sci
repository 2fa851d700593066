// strftime may write slen characters: slen beyond the array is refused.
char s[4];
void main() {
  strftime(s, 64, "%Y-%m-%d");
}
// expect-message: strftime: 64 elements do not fit into argument 1 of 4!
// expect-run-error: 11
