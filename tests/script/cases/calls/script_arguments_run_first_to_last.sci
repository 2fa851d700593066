// Arguments of a script function run from the first to the last.
void pair(int a, int b) { out_i(a * 10 + b); }
void main() {
  int i = 0;
  pair(i++, i++); // expect: 1
}
