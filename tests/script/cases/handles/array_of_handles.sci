// Handles kept in an array are called by element.
double mul(double a, double b) { return a * b; }
double dvd(double a, double b) { return a / b; }
FUNC* fa[2];
void main() {
  fa[0] = mul;
  fa[1] = dvd;
  out_d(fa[0](2.0, 3.0) * fa[1](2.0, 3.0)); // expect: 4
}
