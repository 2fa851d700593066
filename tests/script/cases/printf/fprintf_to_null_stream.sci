// A stream that is NULL is a run-time error, not a crash.
FILE* fp;
void main() {
  fp = fopen("does/not/exist.txt", "r");
  fprintf(fp, "%d\n", 1);
}
// expect-message: orx_sci_execute: ERROR: file pointer used with fprintf/fscanf is NULL
// expect-run-error: 11
