// The largest int literal is read as it is.
void main() { out_i(2147483647); } // expect: 2147483647
