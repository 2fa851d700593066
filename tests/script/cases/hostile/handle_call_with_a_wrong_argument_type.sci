// An array where the function takes an int cannot be converted.
double g(int k) { return k; }
FUNC* fa[1];
double v[2];
void main() { fa[0] = g; fa[0](v); }
// expect-message: wrong type 'double' instead of 'int' of argument 1 of function 'g'
// expect-run-error: 6
