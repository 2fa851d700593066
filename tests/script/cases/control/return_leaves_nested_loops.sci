// A return inside two loops leaves both loops and the function with its
// value; the caller's own loop goes on.
int find(int target) {
  int i, j;
  for (i = 0; i < 10; i++)
    for (j = 0; j < 10; j++)
      if (i * 10 + j == target) return i * 100 + j;
  return -1;
}
void main() {
  int k;
  for (k = 0; k < 2; k++) out_i(find(37 + k));
  // expect: 307
  // expect: 308
  out_i(find(100)); // expect: -1
}
