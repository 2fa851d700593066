// srand makes rand and drand repeat; drand lies in [0, 1].
int a; int b; int i; int bad = 0;
double d;
void main() {
  srand(5); a = rand();
  srand(5); b = rand();
  out_i(a == b); // expect: 1
  for (i = 0; i < 1000; i++) {
    d = drand();
    if (d < 0 || d > 1) bad = bad + 1;
  }
  out_i(bad); // expect: 0
}
