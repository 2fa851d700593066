int a, b = 2, c[3] = {1, 2, 3};
double d = 1.5e3, m[2][3];
char s[40] = "text with \"quotes\"\tand\n" " joined";
static float f = (float) 2;
extern int host_n;
extern double host_arr[][4];
FILE *fp = NULL;
FUNC *h;
