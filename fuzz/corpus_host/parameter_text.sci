// A formula's parameter text, read and set through its buffer.
double k = 2;
void getpar(char s[]) { sprintf(s, "%g", k); }
void setpar(char s[]) { k = atof(s); }
