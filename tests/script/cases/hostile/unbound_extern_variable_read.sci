// Reading an extern variable the host never bound is a run-time error.
extern double g;
void main() { double x; x = g + 1; out_d(x); }
// expect-message: using unbound extern variable 'g'!
// expect-run-error: 4
