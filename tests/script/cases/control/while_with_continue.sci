// continue in a while loop goes back to the condition.
void main() {
  int i = 0, odd = 0;
  while (i < 10) {
    i++;
    if (i % 2 == 0) continue;
    odd = odd + i;
  }
  out_i(odd); // expect: 25
}
