// resize of a two-dimensional array changes the number of rows; the rows
// kept keep their values, the new rows are zero.
int m[2][3];
void main() {
  int i, j, s = 0;
  for (i = 0; i < 2; i++) for (j = 0; j < 3; j++) m[i][j] = 10 * i + j + 1;
  out_i(resize(m, 4)); // expect: 12
  out_i(m[0][0] * 1000 + m[1][2]); // expect: 1013
  for (i = 2; i < 4; i++) for (j = 0; j < 3; j++) s = s + m[i][j];
  out_i(s); // expect: 0
}
