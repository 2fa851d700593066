int count(int n) {
  int i, k = 0;
  double acc[10];
  for (;;) { if (k > n) break; k++; }
  while (k > 0) { k -= 2; if (k == 3) continue; }
  for (i = 0; i < 10; i++) { acc[i] = i / 2.0; acc[i] *= !i; }
  i = --k + k++ - (k % 3) ^ 2;
  acc = {1, 2, 3};
  return |k| && (i || !k);
}
