// A release depth from position and normal.
double depth(double p[3], double n[3]) { return 2 * n[2] + p[0] / 100; }
