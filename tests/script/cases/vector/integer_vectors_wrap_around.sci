// Char and int elements compute in their own width; a char result keeps its
// low 8 bits, and the char dot product multiplies in char (10000 keeps 16,
// 729 keeps -39).
char c[2] = {100, 27};
char d[2];
int big[2] = {2147483647, 1};
int r[2];
void main() {
  d = c + c;
  print d[0] + 0, d[1] + 0; // expect:  -56 54
  r = big + 1;
  print r; // expect:  -2147483648 2
  print c . c; // expect:  -23
  print |c|; // expect:  103.581
}
