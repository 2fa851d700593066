// A built-in writing into a sized formal would trust its declared size:
// the call is refused first.
char s[4];
void f(char t[100]) { strcpy(t, "hello world"); }
void main() { f(s); }
// expect-message: argument 1 of 'f': array 't' of 4 elements passed for 100!
// expect-run-error: 11
