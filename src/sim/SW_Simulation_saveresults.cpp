// Results travel with the project: the simulation's data block stays empty,
// and when the project is saved under another directory the stored time
// steps and the run log are copied from the directory that held them, so a
// project saved under a new name keeps its results.
#include <sys/stat.h>

#include <cstdio>

#include "SW_Simulation.h"
#include "TQ_Message.h"
#include "TQ_Stream.h"
#include "TQ_System.h"

namespace {

// Two texts may name one directory ("proj/s" and "./proj/s", or a link):
// copying a file onto itself would empty it.
bool sameDirectory(const TQ_String& a, const TQ_String& b) {
  struct stat sa {
  }, sb{};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

int SW_Simulation::SaveData(TQ_Stream& /*stream*/) const {
  // The framework saves through a const object; where the results lie is
  // bookkeeping of the save, not state of the simulation.
  TQ_String& loadedDir = const_cast<SW_Simulation*>(this)->_loadedProjectDir;
  if (loadedDir.Length() == 0 || loadedDir == _projectDir ||
      sameDirectory(loadedDir, _projectDir)) {
    loadedDir = _projectDir;
    return 0;
  }
  const TQ_List<TQ_String> names = TQ_System::FilesList(loadedDir, "TimeStep");
  int sum = 0;
  for (int i = 0; i < names.count; i++) {
    const TQ_String source = TQ_String::JoinPath(loadedDir, names[i]);
    const TQ_String target = TQ_String::JoinPath(_projectDir, names[i]);
    TQ_MSG("copying " << source << " to " << target << "...");
    sum += TQ_System::CpyFile(source.c_str(), target.c_str());
  }
  if (names.count > 0) {
    // The copied results read as a finished run.
    const_cast<SW_Simulation*>(this)->Status("finished");
    const TQ_String source = TQ_String::JoinPath(loadedDir, "start.log");
    const TQ_String target = TQ_String::JoinPath(_projectDir, "start.log");
    if (TQ_System::FileExists(source)) {
      TQ_MSG("copying " << source << " to " << target << "...");
      TQ_System::CpyFile(source.c_str(), target.c_str());
    }
  }
  loadedDir = _projectDir;
  return sum;
}
