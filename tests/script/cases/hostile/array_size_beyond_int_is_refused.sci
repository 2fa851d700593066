// A size that would wrap to a negative int is refused, so no write can go
// through storage that was never allocated.
char a[3000000000];
void main() { a[0] = 1; }
// expect-message: integer constant 3000000000 out of range
// expect-parse-errors: 1
