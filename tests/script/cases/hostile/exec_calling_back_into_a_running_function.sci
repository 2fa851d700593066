// exec code that calls the function running it is a recursive call.
void f() { exec("f();"); }
void main() { f(); out_i(1); }
// expect-message: no recursive call supported (f)!
// expect-run-error: 6
