// sprintf fills a host's buffer up to capacity - 1 characters and the end.
void get_par(char s[]) { sprintf(s, "%511s", "x"); }
// host-buffer: get_par 512
// expect: get_par left 511 characters
