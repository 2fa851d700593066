// break leaves the innermost loop; the outer loop takes its next pass.
void main() {
  int i, j;
  for (i = 0; i < 3; i++) {
    j = 0;
    while (1) {
      if (j == i) break;
      j++;
    }
    out_i(i * 10 + j);
  }
  // expect: 0
  // expect: 11
  // expect: 22
}
