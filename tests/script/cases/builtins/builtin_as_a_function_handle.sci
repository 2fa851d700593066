// A built-in can be taken as a handle and called through it.
FUNC* g;
void main() {
  g = func_addr("sqrt");
  print g(16.0); // expect:  4
  print func_call(g, 2.25); // expect:  1.5
}
