// sprintf empties its target first and appends piece by piece.
char s[16];
char t[16] = "abc";
void main() {
  out_i(sprintf(s, "%d-%s-%.1f", 12, t, 0.25)); // expect: 0
  out_s(s); // expect: 12-abc-0.2
  sprintf(s, "%s", s);
  out_i(strlen(s)); // expect: 0
  sprintf(s, "100%%");
  out_s(s); // expect: 100%
  sprintf(t, "%s!", t);
  out_s(t); // expect: !
}
