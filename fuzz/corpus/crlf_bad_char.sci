int a = 1;
int b = a +
 2 $;
