// % has no vector form: an array operand is refused when the script is
// parsed, not run on its first element.
int a[3] = {7, 8, 9};
int c[3];
void main() { c = a % 4; }
// expect-parse-errors: 1
// expect-message: operation 'IMOD_' not supported for vectors
