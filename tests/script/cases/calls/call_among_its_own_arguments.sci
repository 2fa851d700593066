// A call of f inside f's own argument list does not rebind the arguments
// already evaluated for the outer call.
int f(int a, int b) { return a * 100 + b; }
void main() {
  out_i(f(1, f(2, 3))); // expect: 303
}
