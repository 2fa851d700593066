// A recursive call ends the run; the host goes on.
int f(int n) { if (n <= 0) return 0; return 1 + f(n - 1); }
void main() { out_i(f(3)); }
// expect-message: no recursive call supported (f)!
// expect-run-error: 6
