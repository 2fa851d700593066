// An array bound to a formal of a running call keeps its storage.
int n = 2;
double a[n];
void f(double x[]) { resize(a, 1000); x[1] = 1; }
void main() { f(a); }
// expect-message: resize: array 'a' is in use by a running expression or call!
// expect-run-error: 11
