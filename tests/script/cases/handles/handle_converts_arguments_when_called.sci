// Arguments of a call through a handle are converted to the formal types
// when the call runs; the result arrives as a double.
double dmult(double a, double b) { return a * b; }
int imul(int a, int b) { return a * b; }
char letter() { return 'A'; }
void nothing() { }
FUNC* f;
void main() {
  f = dmult;
  out_d(f(2, 3)); // expect: 6
  f = imul;
  out_d(f(2.9, 3.9)); // expect: 6
  out_d(func_call(letter)); // expect: 65
  out_d(func_call(nothing)); // expect: 0
}
