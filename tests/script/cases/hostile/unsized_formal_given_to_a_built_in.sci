// A built-in sees the size of the argument behind an unsized formal.
char s[4];
void copy(char t[]) { strcpy(t, "hello world"); }
void main() { copy(s); }
// expect-message: strcpy
// expect-run-error: 11
