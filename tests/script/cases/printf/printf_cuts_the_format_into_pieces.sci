// One piece per value: the text before the first conversion, the conversion
// and the text up to the next '%'. Pieces without a value are not written.
int i = 7;
double x = 2.5;
void main() {
  printf("a=%d b=%g\n", i, x); // expect: a=7 b=2.5
  printf("[%d|%d]", i);
  printf("\n"); // expect: [7|
  printf("%d%%\n", i);
  printf("\n"); // expect: 7
  printf("100%% sure\n"); // expect: 100% sure
  printf("no conversion\n", i);
  printf("\n"); // expect:
  out_i(printf("%d\n", 5)); // expect: 5
  // expect: 0
}
