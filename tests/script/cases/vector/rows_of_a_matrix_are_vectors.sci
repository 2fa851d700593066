// A row of a matrix is a vector of its row length; a row may be the source
// of an assignment to another row of the same array.
double m[2][3];
void main() {
  m[1] = {1, 2, 3};
  m[0] = m[1] * 2;
  print m; // expect:  2 4 6 1 2 3
  m[1] += m[0];
  print m[1] . m[1]; // expect:  126
  m = m[1];
  print m; // expect:  3 6 9 3 6 9
}
