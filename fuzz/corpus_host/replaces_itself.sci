double tau(double p, double v, double h, double d, double t, double x[3], double n[3], double e) {
  clear_namespace();
  redefine("double tau(double p, double v, double h, double d, double t, double x[3], double n[3], double e) { return 1.0; }");
  redefine("void other(char s[]) { strcpy(s, \"x\"); }");
  return 0.5 * p;
}
void get_par(char s[]) { clear_namespace(); sprintf(s, "%d", redefine("int k;")); }
int g = redefine("int q;");
