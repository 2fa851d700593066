// A sprintf one character longer than the host's buffer writes nothing.
void get_par(char s[]) { sprintf(s, "%512s", "x"); }
// host-buffer: get_par 512
// expect: get_par left 0 characters
// expect-message: sprintf exceeding string length
// expect-run-error: 11
