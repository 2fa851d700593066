// A NULL stream would crash the C library: a run-time error instead.
FILE* fp;
void main() {
  fclose(fp);
}
// expect-message: fclose: file pointer is NULL
// expect-run-error: 11
