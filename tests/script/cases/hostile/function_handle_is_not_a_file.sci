// FILE* and FUNC* are both handles; a function handle is no stream.
void main() {
  FILE* fp;
  fp = main;
  fprintf(fp, "text");
}
// expect-message: fprintf: not an open file (closed, or not a file)
// expect-run-error: 11
