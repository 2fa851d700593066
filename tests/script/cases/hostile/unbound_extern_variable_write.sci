// Writing an unbound extern variable is a run-time error too.
extern int g;
void main() { g = 3; out_i(1); }
// expect-message: using unbound extern variable 'g'!
// expect-run-error: 4
