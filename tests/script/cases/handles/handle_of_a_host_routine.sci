// A handle of a host-bound function calls the host routine.
double half(double x);
void main() {
  FUNC* h = half;
  out_d(h(5)); // expect: 2.5
  out_d(func_call(h, 9.0)); // expect: 4.5
}
