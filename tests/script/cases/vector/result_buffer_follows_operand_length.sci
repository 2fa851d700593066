// The same expression delivers as many elements as its operands have at the
// moment it runs.
double a[1*3];
double r[1*3];
void main() {
  int round;
  for (round = 0; round < 2; round++) {
    a = {1, 2, 3, 4, 5};
    r = a * 10;
    print r;
    resize(a, 5);
    resize(r, 5);
  }
}
// expect:  10 20 30
// expect:  10 20 30 40 50
