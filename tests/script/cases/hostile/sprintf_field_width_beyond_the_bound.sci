// sprintf refuses it before allocating anything for the text.
char s[8];
void main() { sprintf(s, "%2147483647d", 1); }
// expect-message: sprintf: field width or precision beyond 10000 in '%2147483647d'
// expect-run-error: 11
