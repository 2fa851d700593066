// One past the int range is refused.
void main() { out_i(2147483648); }
// expect-message: integer constant 2147483648 out of range
// expect-parse-errors: 1
