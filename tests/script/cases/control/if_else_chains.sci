// if / else if / else picks exactly one branch; an else binds to the nearest if.
void sign(double x) {
  if (x < 0) out_i(-1);
  else if (x > 0) out_i(1);
  else out_i(0);
}
void main() {
  sign(-2.5); // expect: -1
  sign(0.0); // expect: 0
  sign(7); // expect: 1
  if (1) if (0) out_i(1); else out_i(2); // expect: 2
}
