/* unterminated comment
int a;
