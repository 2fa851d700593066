// Arguments of a host routine run from the last to the first.
int isum(int a, int b);
void pair(int a, int b) { out_i(a * 10 + b); }
void main() {
  int i = 0;
  int j = 0;
  out_i(isum(i++ * 10, i++)); // expect: 10
  j = 5;
  out_i(isum(j, j = 7)); // expect: 14
}
