// Starting this program a second time as a detached background process, for
// work that runs on its own (a macro played offscreen with its output in a
// log file). The two processes share only files.
#include "TQ_Object.h"
#include "TQ_System.h"

void TQ_Object::StartInBackground(const TQ_String& arguments) {
  const TQ_String program = _argc > 0 && _argv && _argv[0] ? _argv[0] : "";
  TQ_MSG("starting " << program << " " << arguments << " in background...");
  // No shell: the argument text is split into words and redirections by the
  // launcher, so nothing in it can run a command of its own.
  if (TQ_System::Command(program.c_str(), arguments.c_str(), 1, 1) != 0)
    _execStatus = "cannot start " + program + " " + arguments;
}
