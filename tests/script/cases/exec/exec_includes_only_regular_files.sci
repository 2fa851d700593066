// An include in exec code reads only a regular file: a device that gives
// text without end, or a directory, is refused and the code runs nothing.
void main() {
  out_i(exec("\n#include \"/dev/zero\"\nout_i(1);")); // expect: 1
  out_i(exec("\n#include \"/\"\nout_i(2);")); // expect: 1
  out_i(exec("out_i(3);")); // expect: 3
  // expect: 0
}
// expect-message: include file '/dev/zero' is not a regular file!
// expect-message: include file '/' is not a regular file!
