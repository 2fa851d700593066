// An array without storage counts as false; with storage as true, whatever
// its values.
double a[0];
void main() {
  out_i(a ? 1 : 0); // expect: 0
  resize(a, 2);
  out_i(a ? 1 : 0); // expect: 1
}
