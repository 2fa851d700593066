// The bisection returns the first match it meets, or -1.
int a[5] = {1, 3, 5, 7, 9};
int same[5] = {2, 2, 2, 2, 2};
double d[4] = {-1, 0.5, 0.5, 8};
void main() {
  printf("%d %d %d\n", int_search(5, 7, a), int_search(5, 4, a), int_search(0, 1, a)); // expect: 3 -1 -1
  printf("%d %d\n", int_search(5, 1, a), int_search(5, 9, a)); // expect: 0 4
  printf("%d\n", int_search(5, 2, same)); // expect: 2
  printf("%d %d\n", double_search(4, 0.5, d), double_search(4, 8.0, d)); // expect: 2 3
}
