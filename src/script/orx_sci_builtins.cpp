// The root namespace's library of predefined constants and built-in
// functions. The declaration text and the routines come with the executors;
// until then the root namespace starts empty.
#include "orx_sci_internal.h"

void orx_sci_CreatePredefinedSymbols() {}
