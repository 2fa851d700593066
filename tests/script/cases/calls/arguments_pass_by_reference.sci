// A formal is bound to what its argument delivers: a variable passed is
// changed by the callee; an expression passed changes only its own value.
void bump(int k) { k = k + 10; }
void main() {
  int i = 1;
  bump(i);
  out_i(i); // expect: 11
  bump(i + 1);
  out_i(i); // expect: 11
}
