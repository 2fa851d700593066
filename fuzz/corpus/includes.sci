#include "decl.h"
#include "decl.h"
#include "nested.h"
#include "self.h"
#include "deep.h"
#include "secret.enc"
#include "crlf.h"
int use = inc_a;
