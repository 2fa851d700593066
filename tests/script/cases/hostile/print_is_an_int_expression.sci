// print yields 0 wherever an int value is taken: assigned, as an argument,
// as a branch of the conditional.
int g(int x) { return x + 7; }
void main() {
  int k = 5, a = 1, b = 2, c = 1;
  k = print 1, 2; // expect:  1 2
  out_i(k); // expect: 0
  out_i(g(print a, b)); // expect:  1 2
  // expect: 7
  k = c ? print 3 : 2; // expect:  3
  out_i(k); // expect: 0
}
