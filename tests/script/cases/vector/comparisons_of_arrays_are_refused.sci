// Vectors have no comparison operators.
double a[3];
double b[3];
int t;
void main() { t = a < b; }
// expect-parse-errors: 1
// expect-message: operation 'LT_' not supported for vectors
