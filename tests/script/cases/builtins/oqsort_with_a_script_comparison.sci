// oqsort binds the comparison's two int formals to entries of the order.
double v[5] = {3.5, -1, 10, 0, 2};
int order[5];
FUNC* cmp;
int by_value(int i, int j) {
  if (v[i] < v[j]) return -1;
  if (v[i] > v[j]) return 1;
  return 0;
}
void main() {
  cmp = func_addr("by_value");
  oqsort(5, order, cmp);
  print order; // expect:  1 3 4 0 2
}
