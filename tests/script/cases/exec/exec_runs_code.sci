// exec runs text as the body of a main of its own: it sees the globals of
// the calling script and the current value of the caller's locals.
int g = 1;
void main() {
  int local = 40;
  out_i(exec("g = 5;")); // expect: 0
  out_i(g); // expect: 5
  exec("g = local + 2;");
  out_i(g); // expect: 42
  exec("out_i(4321);"); // expect: 4321
}
