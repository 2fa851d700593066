// ?: chooses one value: arrays as its branches are refused when the script
// is parsed.
int a[3] = {1, 2, 3};
int c[3];
void main() { c = 1 ? a : a; }
// expect-parse-errors: 1
// expect-message: operation 'COND_EXPR_OPR_' not supported for vectors
