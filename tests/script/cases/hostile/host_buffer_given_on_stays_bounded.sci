// A host's buffer handed on to a script function and to a built-in keeps
// its size there.
void fill(char t[], int n) { int i; for (i = 0; i < n; i++) t[i] = 'b'; }
void getpar(char buf[]) {
  fill(buf, 8);
  strcat(buf, "cc");
  out_i(strlen(buf)); // expect: 10
  fill(buf, 17);
}
// host-buffer: getpar 16
// expect: getpar left 16 characters, unterminated
// expect-message: 't[16]': index out of bounds: 16
// expect-run-error: 11
