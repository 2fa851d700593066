#include "secret.enc"
int after;
int bad = ;
