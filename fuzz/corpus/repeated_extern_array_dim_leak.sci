extern int ext_q[4];
extern int ext_q[1+1];
