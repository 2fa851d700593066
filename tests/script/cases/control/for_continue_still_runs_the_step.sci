// continue in a for loop goes on with the step: three passes, then the end.
void main() {
  int i, passes = 0;
  for (i = 0; i < 3; i++) {
    passes++;
    continue;
    out_i(-1);
  }
  out_i(passes); // expect: 3
  out_i(i); // expect: 3
}
