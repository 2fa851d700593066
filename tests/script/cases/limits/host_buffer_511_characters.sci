// A buffer the host hands over takes capacity - 1 characters and the end.
void getpar(char buf[]) {
  int i;
  for (i = 0; i < 511; i++) buf[i] = 'a';
  buf[511] = 0;
}
// host-buffer: getpar 512
// expect: getpar left 511 characters
