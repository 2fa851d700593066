// ** has no vector form: an array operand is refused when the script is
// parsed.
double a[3] = {1, 2, 3};
double c[3];
void main() { c = a ** 2; }
// expect-parse-errors: 1
// expect-message: operation 'POWER_' not supported for vectors
