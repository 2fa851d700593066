// Read piece by piece (more than 8 values), a %[ text too long for its
// array is a run-time error as in one call.
char w[3];
int v1; int v2; int v3; int v4; int v5; int v6; int v7; int v8;
void main() {
  sscanf("1 2 3 4 5 6 7 8 abcd", "%d %d %d %d %d %d %d %d %[a-z]", v1, v2, v3, v4, v5, v6, v7, v8, w);
  out_i(v8);
}
// expect-message: sscanf exceeding string length
// expect-run-error: 11
