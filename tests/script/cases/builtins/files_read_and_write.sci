// Streams through the file hooks; fgets at the end returns 0 and leaves its text.
FILE* fp;
char line[32];
void main() {
  fp = fopen("t.txt", "w");
  fputs("first line\n", fp);
  fputc('x', fp);
  fputc(10, fp);
  out_i(ferror(fp)); // expect: 0
  fclose(fp);
  fp = fopen("t.txt", "r");
  out_i(fgets(line, 32, fp)); // expect: 1
  printf("%s", line); // expect: first line
  out_i(fgetc(fp)); // expect: 120
  out_i(fgetc(fp)); // expect: 10
  out_i(fgetc(fp)); // expect: -1
  out_i(feof(fp) != 0); // expect: 1
  out_i(fgets(line, 32, fp)); // expect: 0
  printf("%s", line); // expect: first line
  out_i(fclose(fp)); // expect: 0
  out_i(remove("t.txt")); // expect: 0
  out_i(remove("t.txt")); // expect: -1
  out_i(fopen("no/such/dir/f", "r") == fopen("no/such/dir/g", "r")); // expect: 1
}
