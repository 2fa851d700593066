// fprintf writes pieces to a stream, fscanf reads them back.
FILE* fp;
int i;
double x;
char w[16];
void main() {
  fp = fopen("numbers.txt", "w");
  fprintf(fp, "%d %g %s\n", 17, 0.125, "seven");
  fclose(fp);
  fp = fopen("numbers.txt", "r");
  out_i(fscanf(fp, "%d %lf %s", i, x, w)); // expect: 3
  fclose(fp);
  printf("%d %g %s\n", i, x, w); // expect: 17 0.125 seven
  out_i(remove("numbers.txt")); // expect: 0
}
