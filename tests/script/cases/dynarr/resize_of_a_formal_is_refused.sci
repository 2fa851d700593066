// resize of a formal array is refused when the script is parsed.
void f(double a[]) { resize(a, 3); }
// expect-parse-errors: 1
