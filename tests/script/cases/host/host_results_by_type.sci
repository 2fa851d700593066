// A host routine's result arrives in the call's type: float in single
// precision, char as one byte, double and int whole.
double half(double x);
int isum(int a, int b);
float h_float();
char h_char();
void main() {
  out_d(half(3)); // expect: 1.5
  out_i(isum(2, 40)); // expect: 42
  out_d(isum(2, 40) / 4); // expect: 10
  out_d(h_float() * 3); // expect: 4.5
  out_c(h_char()); // expect: Q
  out_i(h_char() + 1); // expect: 82
}
