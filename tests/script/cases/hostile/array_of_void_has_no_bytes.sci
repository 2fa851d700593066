// An array of void elements takes no storage; declaring it is harmless.
void v[3];
void w[2][4];
void main() { out_i(1); } // expect: 1
