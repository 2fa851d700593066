#include "plain.enc"
