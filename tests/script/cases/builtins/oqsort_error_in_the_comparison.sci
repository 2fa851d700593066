// A run-time error inside the comparison ends the run after the sort.
int order[4];
int zero = 0;
FUNC* cmp;
int failing(int i, int j) { return i / zero; }
void main() {
  cmp = func_addr("failing");
  oqsort(4, order, cmp);
  out_i(1); // not reached
}
// expect-message: int-division by zero
// expect-run-error: 8
