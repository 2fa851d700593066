// func_addr finds a function by a name made at run time; an unknown name,
// or the name of a variable, gives null.
double seven() { return 7; }
int not_a_function;
char name[16];
void main() {
  FUNC* f;
  name[0] = 's'; name[1] = 'e'; name[2] = 'v'; name[3] = 'e'; name[4] = 'n';
  f = func_addr(name);
  if (f) out_d(f()); else out_i(-1); // expect: 7
  name[0] = 'x';
  f = func_addr(name);
  if (f) out_i(1); else out_i(0); // expect: 0
  f = func_addr("not_a_function");
  if (f) out_i(1); else out_i(0); // expect: 0
}
