// A formal of unspecified size holds exactly what its argument holds:
// element access and built-ins stay within it.
double a[3];
char s[4];
double get(double x[], int i) { return x[i]; }
void copy(char t[]) { strcpy(t, "hello world"); }
void main() {
  a[2] = 5;
  out_d(get(a, 2)); // expect: 5
  get(a, 3);
}
// expect-message: 'x[3]': index out of bounds: -1
// expect-run-error: 11
