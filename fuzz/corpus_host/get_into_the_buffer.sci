// get() answers into the buffer, once through another function of the script.
void inner(char s[]) { strcpy(s, "ok"); }
void outer(char b[]) { get("", "inner", b); message(b, "outer"); }
void plain(char b[]) { get("a", "b", b); }
