// A parameter declared larger than the buffer its host hands over would
// reach past it: the function does not run.
void getpar(char buf[600]) { buf[0] = 'x'; }
// host-buffer: getpar 512
// expect: getpar left 0 characters
// expect-message: argument 1 of 'getpar': array 'buf' of 512 elements passed for 600!
// expect-run-error: 11
