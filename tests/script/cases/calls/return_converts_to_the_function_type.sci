// The returned value is converted to the function's type.
int trunc_it(double x) { return x; }
double widen(int i) { return i / 2; }
char low_byte(int i) { return i; }
void main() {
  out_i(trunc_it(-2.9)); // expect: -2
  out_d(widen(7)); // expect: 3
  out_i(low_byte(300)); // expect: 44
}
