// Starting this program a second time as a detached background process, for
// work that runs on its own (a macro played offscreen with its output in a
// log file). The two processes share only files.
#include <string>

#include "TQ_Object.h"
#include "TQ_System.h"

namespace {

// A word that the launcher's splitting gives back unchanged, whatever it holds.
std::string quotedWord(const char* text) {
  std::string word = "'";
  for (const char* p = text; *p; p++) {
    if (*p == '\'')
      word += "'\\''";
    else
      word += *p;
  }
  return word + "'";
}

}  // namespace

void TQ_Object::StartInBackground(const TQ_String& arguments) {
  const TQ_String program = _argc > 0 && _argv && _argv[0] ? _argv[0] : "";
  TQ_MSG("starting " << program << " " << arguments << " in background...");
  // The second process reads the same class files as this one (the user
  // attributes directory reaches it through the inherited environment);
  // a "-files" of the caller's own comes later and wins.
  const std::string line =
      "-files " + quotedWord(_attributesDirectory.c_str()) + " " + arguments.c_str();
  // No shell: the argument text is split into words and redirections by the
  // launcher, so nothing in it can run a command of its own.
  if (TQ_System::Command(program.c_str(), line.c_str(), 1, 1) != 0)
    _execStatus = "cannot start " + program + " " + arguments;
}
