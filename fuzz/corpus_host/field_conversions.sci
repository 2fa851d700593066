// Conversions of scalar and vector field values.
double scale(double v, double x[3]) { return v * x[2]; }
void turn(double v[3]) { double t; t = v[0]; v[0] = v[1]; v[1] = t; }
