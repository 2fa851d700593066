//@r
int n = 2;
int a[n];
int a[n];
