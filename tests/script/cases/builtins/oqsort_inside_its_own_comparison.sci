// A comparison that sorts with itself would rebind its own running
// parameters: refused like a recursive call.
int order[3];
int inner[2];
FUNC* cmp;
int by(int i, int j) {
  oqsort(2, inner, cmp);
  return i - j;
}
void main() {
  cmp = func_addr("by");
  oqsort(3, order, cmp);
  print 1;
}
// expect-message: no recursive call supported (by)!
// expect-run-error: 6
