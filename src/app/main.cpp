// The program kovir: everything it does is in the app library.
#include "SW_Workspace.h"

int main(int argc, char** argv) { return kovirMain(argc, argv); }
