// Widths and precisions up to 10000 are formatted.
char s[10001];
void main() {
  sprintf(s, "%10000d", 7);
  out_i(s[0]); // expect: 32
  out_c(s[9999]); // expect: 7
  sprintf(s, "%.10000s", "ab");
  out_s(s); // expect: ab
}
