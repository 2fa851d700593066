// A friction law of eight arguments.
double tau(double p, double v, double h, double d, double t, double x[3], double n[3],
           double e) { return 0.2 * p + v * v * x[0] * n[2]; }
