// A count beyond the array would sort memory behind it.
double d[3];
void main() {
  double_sort(10, d);
}
// expect-message: double_sort: 10 elements do not fit into argument 2 of 3!
// expect-run-error: 11
