// The buffer's own text shown as a message after a change.
void note(char b[]) { b[3] = 'x'; message(b, "note"); }
