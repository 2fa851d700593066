// print writes every item after one blank and ends the line: texts, values,
// whole arrays element by element, a char element as the text from there.
double d = 3.14;
int i = 123;
double e[3] = {-1, 2, 3.2};
char c = 'A';
char s[8] = "hello";
float f = 0.5;
double a[3] = {1, 2, 3};
double b[2] = {10, 20};
void main() {
  print "d is ", d, ", and 2 times i is ", 2*i; // expect:  d is  3.14 , and 2 times i is  246
  print e; // expect:  -1 2 3.2
  print c; // expect:  65
  print s[2]; // expect:  llo
  print f, s; // expect:  0.5 hello
  print a + b; // expect:  11
}
