// A comparison of double formals would be bound to int entries: refused.
int order[3];
FUNC* cmp;
int by_double(double i, double j) { return 0; }
void main() {
  cmp = func_addr("by_double");
  oqsort(3, order, cmp);
}
// expect-message: oqsort: the comparison is not a function 'int f(int i, int j)'!
// expect-run-error: 11
