double g(double x) { return ((((((((((x)))))))))); }
int e = "s" + 1;
