// A list shorter than its array repeats; items beyond the array never run,
// and an item runs once for every element it fills.
int calls = 0;
double counted() { calls = calls + 1; return calls; }
double v[5] = {1, 2};
double w[2] = {1, 2, counted()};
int k[4];
void main() {
  print v; // expect:  1 2 1 2 1
  print w; // expect:  1 2
  out_i(calls); // expect: 0
  k = {7, counted()};
  print k; // expect:  7 1 7 2
  out_i(calls); // expect: 2
}
