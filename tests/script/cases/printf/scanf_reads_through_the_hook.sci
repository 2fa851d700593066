// scanf reads into its values by reference.
int i;
double x;
void main() {
  out_i(scanf("%d", i)); // expect: 1
  out_i(i); // expect: 42
  out_i(scanf("%lf", x)); // expect: 1
  out_d(x); // expect: 0.5
}
// input: 42 0.5
