// Arrays have at most 5 dimensions.
int a[2][1][3][1][2];
void main() {
  a[1][0][2][0][1] = 7;
  out_i(a[1][0][2][0][1]); // expect: 7
  out_i(a[0][0][0][0][0]); // expect: 0
}
