// %d would store 4 bytes into a double; %f would store a float.
double x;
void main() {
  sscanf("5", "%f", x);
}
// expect-message: sscanf: format '%f' does not suit a value of type double
// expect-run-error: 11
