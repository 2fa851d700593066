// The nesting limit: every loop and every script call running takes one of
// 100 levels. main, nine functions and 91 loops make 101.

void f9() {
  int i = 0;
  while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) { i = 1; out_i(101); }
}
void f8() {
  int i = 0;
  while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) { i = 1; f9(); }
}
void f7() {
  int i = 0;
  while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) { i = 1; f8(); }
}
void f6() {
  int i = 0;
  while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) { i = 1; f7(); }
}
void f5() {
  int i = 0;
  while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) { i = 1; f6(); }
}
void f4() {
  int i = 0;
  while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) { i = 1; f5(); }
}
void f3() {
  int i = 0;
  while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) { i = 1; f4(); }
}
void f2() {
  int i = 0;
  while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) { i = 1; f3(); }
}
void f1() {
  int i = 0;
  while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) while (i < 1) { i = 1; f2(); }
}
void main() { f1(); }
// expect-message: ERROR: MAX_JUMP_DEP exceeded
// expect-run-error: -1
