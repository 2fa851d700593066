// for (;;) runs until a break.
void main() {
  int n = 0;
  for (;;) {
    n++;
    if (n == 5) break;
  }
  out_i(n); // expect: 5
}
