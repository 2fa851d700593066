// One past is refused.
char s[10002];
void main() { sprintf(s, "%10001d", 7); }
// expect-message: sprintf: field width or precision beyond 10000 in '%10001d'
// expect-run-error: 11
