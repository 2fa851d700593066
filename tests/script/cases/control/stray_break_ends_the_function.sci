// A break that no loop of its function encloses ends the call like a bare
// return: the rest of the body is skipped, the caller's loop is not left.
int seen = 0;
void f() {
  seen++;
  break;
  seen = 100;
}
void main() {
  int i;
  for (i = 0; i < 3; i++) f();
  out_i(seen); // expect: 3
  out_i(i); // expect: 3
}
