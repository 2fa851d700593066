int x;
#define LAST 1