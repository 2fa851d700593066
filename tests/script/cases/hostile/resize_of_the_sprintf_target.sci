// The target of sprintf stays where it is while the values run.
int n = 4;
char s[n];
void main() { sprintf(s, "%d", resize(s, 1)); }
// expect-message: resize: array 's' is in use by a running expression or call!
// expect-run-error: 11
