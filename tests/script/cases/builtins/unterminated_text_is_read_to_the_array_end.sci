// A char array without a terminating zero is read up to its end, never past.
char s[3] = {97, 98, 99};
char t[8];
void main() {
  out_i(strlen(s)); // expect: 3
  printf("%s|%.5s|\n", s, s); // expect: abc|abc|
  print s; // expect:  abc
  out_i(istrchr(s, 0)); // expect: 3
  strcpy(t, s);
  out_s(t); // expect: abc
  out_i(strcmp(s, "abc")); // expect: 0
  strcat(s, "d");
}
// expect-message: strcat: text without end in argument 1!
// expect-run-error: 11
