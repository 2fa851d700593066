#define N 10
#define HALF (N / 2)
int v[N];
int half = HALF;
#define N 20
int w[N], NN, N_1;
char t[4] = "N";
