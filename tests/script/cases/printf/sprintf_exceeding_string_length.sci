// The target holds 7 characters and its terminating zero; 8 are refused and
// the target keeps what was stored before.
char s[8];
void main() {
  sprintf(s, "%d", 1234567);
  out_s(s); // expect: 1234567
  sprintf(s, "%s|%d", "ab", 123456);
  out_i(1); // not reached
}
// expect-message: orx_sci_execute: ERROR: sprintf exceeding string length
// expect-run-error: 11
