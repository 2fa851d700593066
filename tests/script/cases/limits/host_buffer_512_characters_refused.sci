// One character more than the host's buffer holds is a run-time error; what
// was written before it stays within the buffer.
void getpar(char buf[]) {
  int i;
  for (i = 0; i < 600; i++) buf[i] = 'a';
  buf[600] = 0;
}
// host-buffer: getpar 512
// expect: getpar left 512 characters, unterminated
// expect-message: 'buf[512]': index out of bounds: 512
// expect-run-error: 11
