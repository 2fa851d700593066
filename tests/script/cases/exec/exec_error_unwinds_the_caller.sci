// A run-time error inside exec code ends the whole run, and the namespace
// exec made for the code is gone.
int zero = 0;
void main() {
  out_i(1); // expect: 1
  exec("out_i(1 / zero);");
  out_i(2);
}
// expect-message: int-division by zero!
// expect-run-error: 8
