// iqsort never writes more indices than the array holds.
int order[3];
int cmp(int a, int b) { return a - b; }
void main() {
  iqsort(4, order, "cmp");
  out_i(1);
}
// expect-message: iqsort: 4 indices do not fit into array 'order' of 3!
// expect-run-error: 11
