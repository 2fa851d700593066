// A negative size is an expression: its allocation fails when it runs.
char a[-4];
void main() { a[0] = 1; }
// expect-message: cannot allocate -4 bytes for array a
// expect-run-error: -1
