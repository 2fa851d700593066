// A text written one character at a time, then ended.
void fill(char b[]) { int i; for (i = 0; i < 10; i++) b[i] = 'a' + i; b[10] = 0; }
