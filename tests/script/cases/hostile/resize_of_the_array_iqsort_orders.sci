// A comparison may not move the index array its sort is ordering.
int n = 4;
int o[n];
double v[4] = {3, 1, 2, 0};
int cmp(int i, int j) { resize(o, 1000); if (v[i] < v[j]) return -1; return 1; }
void main() { iqsort(4, o, "cmp"); }
// expect-message: resize: array 'o' is in use by a running expression or call!
// expect-run-error: 11
