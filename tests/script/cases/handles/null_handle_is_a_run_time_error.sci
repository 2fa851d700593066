// A call through a null handle is a run-time error (signal 11), not a crash.
FUNC* f;
void main() {
  out_i(1); // expect: 1
  f = NULL;
  f(1.0);
  out_i(2);
}
// expect-message: orx_sci_execute:ERROR: calling invalid function pointer 'f'!
// expect-run-error: 11
