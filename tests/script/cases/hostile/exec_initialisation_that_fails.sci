// A failed allocation in exec code's initialisation ends the run before
// its main.
void main() {
  exec("double d[-1]; void main() { d[0] = 1; out_i(2); }");
  out_i(3);
}
// expect-message: cannot allocate -8 bytes for array d
// expect-run-error: -1
