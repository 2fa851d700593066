// exec may run inside code run by exec.
void main() {
  exec("exec(\"out_i(87654);\");"); // expect: 87654
}
