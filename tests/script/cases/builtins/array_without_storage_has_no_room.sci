// A dynamic array resized to 0 has no storage: reading it gives the empty
// text, writing into it is refused.
char d[1*4];
int k[1*4];
void main() {
  resize(d, 0);
  resize(k, 0);
  out_i(strlen(d)); // expect: 0
  int_sort(0, k);
  out_i(int_search(0, 1, k)); // expect: -1
  strcpy(d, "");
}
// expect-message: strcpy: 1 elements do not fit into argument 1 of 0!
// expect-run-error: 11
