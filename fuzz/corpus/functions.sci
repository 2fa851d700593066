double sq(double x);
double sq(double x) { return x * x; }
int fact(int n) { if (n <= 1) return 1; else return n * fact(n - 1); }
void show(double v[], int n) {
  int i;
  for (i = 0; i < n; i++) printf("%g\n", v[i]);
  print v[0], n, "done";
}
double law(double u, double h) { return u > 0 ? 0.3 * h + u ** 2 : -u; }
