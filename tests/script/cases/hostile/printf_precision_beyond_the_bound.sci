// So is a precision beyond 10000.
void main() { printf("%.2147483647f", 1.0); }
// expect-message: printf: field width or precision beyond 10000 in '%.2147483647f'
// expect-run-error: 11
