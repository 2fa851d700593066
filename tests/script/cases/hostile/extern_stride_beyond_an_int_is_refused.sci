// A row of 65536 x 65536 ints has a stride beyond an int: refused, even
// for an array whose storage the host gives.
extern int a[2][65536][65536];
void main() { a[1][0][0] = 1; }
// expect-message: array 'a' is too large (more than 2147483647 bytes)
// expect-parse-errors: 1
