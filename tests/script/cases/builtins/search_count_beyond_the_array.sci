// A count beyond the array would read past it.
int a[3] = {1, 2, 3};
void main() {
  int_search(4, 3, a);
}
// expect-message: int_search: 4 elements do not fit into argument 3 of 3!
// expect-run-error: 11
