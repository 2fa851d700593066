// Flags, widths, precisions and length modifiers reach the C library as
// written, so the text is C's.
int i = -42;
int u = 255;
char c = 'z';
float f = 1.25;
double d = 1234.5678;
char s[12] = "kovir";
void main() {
  printf("%5d|%-5d|%+d|%05d|% d\n", i, i, u, u, u); // expect:   -42|-42  |+255|00255| 255
  printf("%x|%X|%#o|%#x|%u\n", u, u, u, u, u); // expect: ff|FF|0377|0xff|255
  printf("%c|%d|%hhd|%ld|%lld\n", c, c, u, i, i); // expect: z|122|-1|-42|-42
  printf("%.2f|%10.3e|%g|%G|%a\n", d, d, f, 1e-10, f); // expect: 1234.57| 1.235e+03|1.25|1E-10|0x1.4p+0
  printf("%s|%8s|%-8s|%.3s|\n", s, s, s, s); // expect: kovir|   kovir|kovir   |kov|
  printf("%Lf\n", d); // expect: 1234.567800
}
