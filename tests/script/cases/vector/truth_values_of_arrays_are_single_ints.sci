// An array as a truth value tests its storage, also under !, && , || and as
// the condition of ?: ; the result is one int, which an assignment to an
// array repeats in every element.
int a[8] = {7, 8, 9, 10, 11, 12, 13, 14};
int c[8];
double z[0];
void main() {
  c = !a;
  print c; // expect:  0 0 0 0 0 0 0 0
  c = a && 1;
  print c; // expect:  1 1 1 1 1 1 1 1
  c = z || 0;
  print c; // expect:  0 0 0 0 0 0 0 0
  c = a ? 5 : 6;
  print c; // expect:  5 5 5 5 5 5 5 5
  c = !z;
  print c; // expect:  1 1 1 1 1 1 1 1
}
