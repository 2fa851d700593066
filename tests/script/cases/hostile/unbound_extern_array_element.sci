// So is an element of an unbound extern array.
extern double a[];
void main() { double x; x = a[2]; out_d(x); }
// expect-message: using unbound extern array 'a'!
// expect-run-error: 4
