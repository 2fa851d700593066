// Code with a syntax error runs nothing and yields the error count; a
// function definition without "void main()" is wrapped and so is an error.
int r = 3;
void main() {
  out_i(exec("r = ;")); // expect: 1
  out_i(exec("int f() { return 1; }")); // expect: 1
  out_i(r); // expect: 3
}
