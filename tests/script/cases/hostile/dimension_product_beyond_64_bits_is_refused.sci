// The product of the dimensions wraps around 64 bits; it is checked at each
// step and the declaration refused.
char a[2147418113][1718039348][5];
void main() { a[1][2][3] = 1; }
// expect-message: array 'a' is too large (more than 2147483647 bytes)
// expect-parse-errors: 1
