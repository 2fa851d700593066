//@r2u
int a;
double f(double x) { return x / 0; }
%%
int a;
double f(double x) { return x / 3; }
%%
double f(int x) { return x; }
%%
int g() { return a[1]; }
