// dqsort orders indices by the values they name and leaves the values alone.
double a[3] = {2.0, 1.0, 3.0};
int o[3];
int none[1] = {7};
void main() {
  dqsort(3, a, o);
  print o; // expect:  1 0 2
  print a; // expect:  2 1 3
  dqsort(0, a, none);
  print none; // expect:  7
}
