// No rows of 65536 x 65536 ints: the array holds nothing, but its row
// stride is beyond an int all the same, so it is refused.
extern int a[0][65536][65536];
void main() { a[1][0][0] = 1; }
// expect-message: array 'a' is too large (more than 2147483647 bytes)
// expect-parse-errors: 1
