// A pointer that is not a function's handle cannot be called through.
FUNC* not_a_function();
void main() {
  FUNC* p = not_a_function();
  func_call(p, 2);
  out_i(2);
}
// expect-message: orx_sci_execute:ERROR: calling invalid function pointer 'pointer'!
// expect-run-error: 11
