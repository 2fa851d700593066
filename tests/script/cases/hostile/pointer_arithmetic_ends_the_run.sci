// Adding two function handles has no meaning: the run ends with a run-time
// error instead of going on with a null handle.
FUNC* a;
FUNC* b;
int g() { return 4; }
void main() {
  a = g;
  b = g;
  a = a + b;
  print 7;
}
// expect-message: dummy operator PLUS_pointer must never be called!
// expect-run-error: 4
