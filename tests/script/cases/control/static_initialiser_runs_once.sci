// A static local is initialised at the first call only; a plain initialised
// local at every call; a local without initialiser keeps its last value.
void count() {
  static int calls = 100;
  int fresh = 5;
  int kept;
  calls++;
  fresh++;
  kept++;
  out_i(calls * 10000 + fresh * 100 + kept);
}
void main() {
  count(); // expect: 1010601
  count(); // expect: 1020602
  count(); // expect: 1030603
}
