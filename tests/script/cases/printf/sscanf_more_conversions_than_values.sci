// A conversion beyond the last value would store through nothing.
int a;
void main() {
  sscanf("1 2", "%d %d", a);
}
// expect-message: sscanf: format '%d' has a conversion without a value
// expect-run-error: 11
