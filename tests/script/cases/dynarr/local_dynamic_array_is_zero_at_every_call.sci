// A local array with a run-time first dimension is allocated and zero-filled
// at every call, whatever the previous call stored.
int n = 20;
int total(int store) {
  int dynArr[10 * n][3];
  int i, j, sum = 0;
  for (i = 0; i < 10 * n; i++)
    for (j = 0; j < 3; j++) {
      sum = sum + dynArr[i][j];
      dynArr[i][j] = store;
    }
  return sum;
}
void main() {
  out_i(total(7)); // expect: 0
  out_i(total(9)); // expect: 0
  n = 2;
  out_i(total(1)); // expect: 0
}
