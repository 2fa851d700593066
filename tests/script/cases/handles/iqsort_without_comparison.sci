// iqsort with a name that is no usable comparison function yields 1 and
// leaves the indices in their order.
int order[3];
double wrong(double a, double b) { return a - b; }
void main() {
  order[0] = 7; order[1] = 7; order[2] = 7;
  out_i(iqsort(3, order, "nowhere")); // expect: 1
  out_i(order[0] * 100 + order[1] * 10 + order[2]); // expect: 12
  out_i(iqsort(3, order, "wrong")); // expect: 1
}
