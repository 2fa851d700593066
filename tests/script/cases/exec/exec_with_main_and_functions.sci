// Code that contains "void main()" is parsed as it is: it may define further
// functions; they are gone when exec returns.
int r;
void main() {
  out_i(exec("int twice(int x) { return 2 * x; } void main() { r = twice(21); }")); // expect: 0
  out_i(r); // expect: 42
  out_i(exec("r = twice(1);") > 0); // expect: 1
  out_i(r); // expect: 42
}
