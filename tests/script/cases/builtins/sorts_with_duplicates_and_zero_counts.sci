// Sorting keeps every duplicate; a count of 0 changes nothing.
int a[7] = {5, 3, 5, 1, 3, 9, 1};
double d[5] = {2.5, -1, 2.5, 0, -1};
int z[2] = {2, 1};
void main() {
  int_sort(7, a);
  print a; // expect:  1 1 3 3 5 5 9
  double_sort(5, d);
  print d; // expect:  -1 -1 0 2.5 2.5
  int_sort(0, z);
  print z; // expect:  2 1
  int_sort(1, z);
  print z; // expect:  2 1
}
