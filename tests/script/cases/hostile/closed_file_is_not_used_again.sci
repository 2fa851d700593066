// A stream is usable from fopen to fclose only: closing it twice is a
// run-time error, never a second close by the C library.
FILE* fp;
void main() {
  fp = fopen("closed_twice.txt", "w");
  out_i(fclose(fp)); // expect: 0
  remove("closed_twice.txt");
  fclose(fp);
}
// expect-message: fclose: not an open file (closed, or not a file)
// expect-run-error: 11
