// fgets may store size characters: size beyond the array is refused.
FILE* fp;
char line[4];
void main() {
  fp = fopen("t.txt", "w");
  fclose(fp);
  fp = fopen("t.txt", "r");
  fgets(line, 100, fp);
}
// expect-message: fgets: 100 elements do not fit into argument 1 of 4!
// expect-run-error: 11
