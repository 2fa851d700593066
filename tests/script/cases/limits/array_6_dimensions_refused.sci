// Arrays have at most 5 dimensions.
int a[2][1][3][1][2][2];
// expect-parse-errors: 1
// expect-message: array dimension must be <= 5!
