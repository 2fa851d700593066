// Copies, appends and scans within the buffer.
void grow(char b[]) { strcpy(b, "ab"); strcat(b, "cd"); strncat(b, "efgh", 2); }
int count(char b[]) { return strlen(b) + istrchr(b, 'a'); }
