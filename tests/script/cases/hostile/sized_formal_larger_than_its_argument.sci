// A declared formal size the argument does not have is refused at the call.
double a[2];
void f(double x[10]) { x[9] = 1; }
void main() { f(a); out_i(1); }
// expect-message: argument 1 of 'f': array 'x' of 2 elements passed for 10!
// expect-run-error: 11
