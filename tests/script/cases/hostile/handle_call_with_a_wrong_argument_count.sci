// A call through a handle with too few arguments ends the run.
int add(int a, int b) { return a + b; }
void main() { FUNC* p; p = add; out_d(p(1)); }
// expect-message: calling function 'add' via function pointer 'p' with 1 instead of 2 arguments!
// expect-run-error: 6
