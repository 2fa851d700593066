// A function may be called before its body is defined further down.
int later(int x);
int sooner(int x) { return later(x) + 1; }
int later(int x) { return x * 2; }
void main() {
  out_i(sooner(20)); // expect: 41
}
