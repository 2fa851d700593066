// Calling a prototype that no host routine was bound to is a run-time error
// (signal 4); with the unwinding hook the run ends there.
double nowhere(double x);
void main() {
  out_i(1); // expect: 1
  nowhere(2.0);
  out_i(2);
}
// expect-message: orx_sci_execute:ERROR: calling unbound extern function 'nowhere'!
// expect-run-error: 4
