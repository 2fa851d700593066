// iqsort orders indices with a script comparison of the values they name.
double v[5];
int order[5];
int by_value(int a, int b) {
  if (v[a] < v[b]) return -1;
  if (v[a] > v[b]) return 1;
  return 0;
}
void main() {
  int i;
  v[0] = 3.5; v[1] = -1; v[2] = 10; v[3] = 0; v[4] = 2;
  out_i(iqsort(5, order, "by_value")); // expect: 0
  for (i = 0; i < 5; i++) out_i(order[i]);
  // expect: 1
  // expect: 3
  // expect: 4
  // expect: 0
  // expect: 2
}
