// The target of a whole-array assignment is in use while its source runs.
int n = 2;
double a[n];
double b[2];
void main() { a = b + resize(a, 1000); }
// expect-message: resize: array 'a' is in use by a running expression or call!
// expect-run-error: 11
