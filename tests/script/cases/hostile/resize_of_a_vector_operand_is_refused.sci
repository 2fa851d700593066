// The left operand's storage is in use while the right one resizes it.
int n = 2;
double a[n];
double b[2];
void main() { b = a + resize(a, 1000); }
// expect-message: resize: array 'a' is in use by a running expression or call!
// expect-run-error: 11
