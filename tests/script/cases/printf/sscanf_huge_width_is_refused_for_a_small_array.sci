// A scanning width of any number of digits is read without overflow and
// still refused for an array that has less room.
char w[4];
void main() {
  out_i(sscanf("ab", "%3s", w)); // expect: 1
  sscanf("abcdef", "%2222222222222222222222s", w);
}
// expect-message: sscanf: format '%2222222222222222222222s' does not suit a value of type char
// expect-run-error: 11
