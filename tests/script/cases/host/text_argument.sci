// A text literal and a char array reach a host routine as their storage; the
// routine reads no further than the array goes, terminated or not.
char word[8];
char full[3];
void main() {
  out_s("hello"); // expect: hello
  word[0] = 'a'; word[1] = 'b'; word[2] = 'c';
  out_s(word); // expect: abc
  full[0] = 'x'; full[1] = 'y'; full[2] = 'z';
  out_s(full); // expect: xyz
}
