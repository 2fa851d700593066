// An integer literal beyond the int range is refused rather than wrapped.
void main() { print 3000000000; }
// expect-message: integer constant 3000000000 out of range
// expect-parse-errors: 1
