// A target element has the room from that element to the array's end.
char s[8] = "abcdefg";
void main() {
  sprintf(s[4], "%d", 12);
  out_s(s); // expect: abcd12
  sprintf(s[5], "%d", 123);
}
// expect-message: sprintf exceeding string length
// expect-run-error: 11
