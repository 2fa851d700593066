// The process id, the clocks and a short sleep.
double t0;
char s[64];
void main() {
  out_i(getpid() > 0); // expect: 1
  t0 = time();
  out_i(t0 > 1.6e9); // expect: 1
  out_i(sclock() >= 0); // expect: 1
  sleep(0.01);
  out_i(time() >= t0); // expect: 1
  // "GM:" selects UTC and is not written.
  out_i(strftime(s, 64, "GM:x%%y")); // expect: 3
  out_s(s); // expect: x%y
  out_i(strftime(s, 64, "GM:%Y") == 4); // expect: 1
}
