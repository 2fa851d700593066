// A run-time error in a global initialiser ends the initialisation run.
int zero = 0;
int a = 1;
int b = a / zero;
int c = 3;
void main() { out_i(c); }
// expect-message: int-division by zero!
// expect-run-error: 8
