// Copies and appends that fit.
char s[8];
char t[8];
void main() {
  strcpy(s, "abc");
  strcat(s, "defg");
  out_s(s); // expect: abcdefg
  strncpy(t, "xyz", 5);
  out_s(t); // expect: xyz
  out_i(t[4] == 0); // expect: 1
  strcpy(t, "12");
  strncat(t, "34567", 3);
  out_s(t); // expect: 12345
  strncat(t, "6789", 2);
  out_s(t); // expect: 1234567
  strcpy(s, s[2]);
  out_s(s); // expect: cdefg
}
