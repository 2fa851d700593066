// A field width beyond 10000 is refused before anything is formatted.
void main() { printf("%2147483647d", 1); }
// expect-message: printf: field width or precision beyond 10000 in '%2147483647d'
// expect-run-error: 11
