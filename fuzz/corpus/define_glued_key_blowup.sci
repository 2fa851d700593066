#define+ + +
#define+ + +
#define+ + +
#define+ + +
#define+ + +
int x = 1 + 1;
