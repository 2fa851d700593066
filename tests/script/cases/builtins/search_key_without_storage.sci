// The key of a search is one value: an array resized to 0 holds none.
int k[1*4];
int a[3] = {1, 2, 3};
void main() {
  resize(k, 0);
  out_i(int_search(3, k, a));
}
// expect-message: int_search: 1 elements do not fit into argument 2 of 0!
// expect-run-error: 11
