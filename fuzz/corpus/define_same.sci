#define K K
int x;
