int idx[4];
FUNC *h;
int f() { exec("int q;"); iqsort(4, idx, "cmp"); h = func_addr("f"); return func_call(h, 1.0); }
int r[2]; void z() { resize(r, 4); }
