// A size beyond the int range from a double cannot be allocated.
char name[61e8];
void main() { name[0] = 1; }
// expect-message: cannot allocate
// expect-run-error: -1
