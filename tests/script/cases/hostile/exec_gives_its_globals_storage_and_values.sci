// exec runs the initialisation of the text it compiles: globals have their
// values and run-time sized arrays their storage.
void main() {
  exec("int k = 4; void main() { out_i(k); }"); // expect: 4
  exec("int k = 2; double d[k]; void main() { d[1] = 1.5; out_d(d[1] + k); }"); // expect: 3.5
}
