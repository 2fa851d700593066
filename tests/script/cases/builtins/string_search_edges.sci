// Indices instead of pointers: -1 when nothing is found; the terminating
// zero is found at the length; an empty needle is found at 0.
char s[8] = "abca";
void main() {
  printf("%d %d %d\n", istrchr("abc", 'c'), istrchr("abc", 'x'), istrchr("abc", 0)); // expect: 2 -1 3
  printf("%d %d %d\n", istrrchr(s, 'a'), istrrchr(s, 'z'), istrrchr(s, 0)); // expect: 3 -1 4
  printf("%d %d %d %d\n", istrstr("abc", ""), istrstr("abc", "bc"), istrstr("abc", "cd"), istrstr("", "")); // expect: 0 1 -1 0
  printf("%d %d %d\n", strlen(s), strlen(""), atoi("  -17x")); // expect: 4 0 -17
  printf("%g\n", atof("2.5e3xyz")); // expect: 2500
  printf("%d %d %d %d\n", strcmp("abc", "abd") < 0, strcmp("b", "a") > 0, strcmp(s, "abca"), strncmp("abcx", "abcy", 3)); // expect: 1 1 0 0
}
