// The two small files through which a run talks to other processes: the
// status word (".simulation_status") and the progress line
// (".simulation_info") in the simulation's project directory. A background
// run writes them while the process that started it reads them, and
// "Interrupt" writes the status word the running loop reads before every
// step; every write replaces the whole file at once through a rename.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "SW_Simulation.h"
#include "TQ_CommitRecord.h"
#include "TQ_Message.h"
#include "TQ_ObjectFiles.h"
#include "TQ_System.h"
#include "TQ_TextReader.h"

namespace {

// Writes text and a line end to a temporary file beside path and renames it
// over path. The temporary name is this write's own (the running loop and
// an "Interrupt" from another process, of any machine, may write the status
// at the same time), and its writer holds its lock, so that a temporary file
// no lock holds is a leftover of a killed writer.
void replaceFile(const TQ_String& path, const TQ_String& text) {
  for (int attempt = 0; attempt < 4; attempt++) {
    const TQ_String tmp = path + "." + tq_commit::NewToken() + ".tmp";
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return;
    struct stat held, named;
    // A cleaner may have taken it for a leftover before it was locked.
    if (flock(fd, LOCK_EX) != 0 || fstat(fd, &held) != 0 || stat(tmp.c_str(), &named) != 0 ||
        held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
      close(fd);
      continue;
    }
    const std::string line = std::string(text.c_str()) + "\n";
    const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (!written || TQ_System::RenameFile(tmp, path) != 0) TQ_System::RemoveFile(tmp);
    close(fd);
    return;
  }
}

bool sameDirectory(const TQ_String& a, const TQ_String& b) {
  if (a == b) return true;
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

TQ_String SW_Simulation::StatusFilePath(const char* name) const {
  TQ_String dir = _projectDir.Length() == 0 ? TQ_String(".") : _projectDir;
  if (dir.c_str()[dir.Length() - 1] != '/') dir.Append("/");
  return dir + name;
}

void SW_Simulation::Status(const TQ_String& word) {
  // A simulation without a project directory has no files that another
  // process could read: its status stays here until a save gives it one.
  if (_projectDir.Length() == 0) {
    _statusHere = word;
    return;
  }
  replaceFile(StatusFilePath(".simulation_status"), word);
  _runDirHere = _projectDir;
}

int SW_Simulation::RunFilesOfAnotherProject() const {
  if (_projectDir.Length() == 0) return 0;
  if (_runDirHere.Length() > 0 && sameDirectory(_runDirHere, _projectDir)) return 0;
  // Loaded from or saved to this directory (or one a rename has moved
  // here since): its files are this simulation's.
  if (_filesDir.Length() > 0 &&
      (sameDirectory(_filesDir, _projectDir) || !TQ_System::FileExists(_filesDir)))
    return 0;
  return 1;
}

TQ_String SW_Simulation::Status() const {
  const TQ_String word = StatusWord();
  // A run whose process is gone (killed, crashed) reads as interrupted.
  if ((word == "started" || word == "running") && RunLockFree())
    return ReplacedRunStatus() == "finished" ? "finished" : "interrupted";
  return word;
}

namespace {

const char* const kInterruptedBeforeStart = "interrupted before the run began";

}  // namespace

void SW_Simulation::Interrupt() {
  // The started process writes "running" over the status when it begins;
  // the note comes first, so that a run that began meanwhile either finds
  // it or reads the status written after its own.
  // A batch start writes no "started", and no process holds the lock of a
  // simulation waiting for its turn in a batch: every interrupt of a run not
  // under way leaves the note, which each new start clears.
  const TQ_String word = StatusWord();
  if (!(word == "running")) StatusInfo(kInterruptedBeforeStart);
  Status("interrupted");
}

int SW_Simulation::InterruptedBeforeStart() const {
  return StatusInfo() == TQ_String(kInterruptedBeforeStart) + "\n";
}

TQ_String SW_Simulation::StatusWord() const {
  // Another project's run in the directory pointed at is none of this
  // simulation's.
  if (_projectDir.Length() == 0 || RunFilesOfAnotherProject())
    return _statusHere.Length() > 0 ? _statusHere : TQ_String("unknown");
  TQ_TextReader in(StatusFilePath(".simulation_status"), TQ_TextReader::kRegularOnly);
  std::string line;
  while (in.IsOpen() && in.ReadLine(line)) {
    std::string_view rest(line), word;
    // The first word of the file, whichever line it stands on.
    if (TQ_NextToken(rest, word, " \t\v\f")) return TQ_String(std::string(word.substr(0, 63)).c_str());
  }
  return "unknown";
}

void SW_Simulation::StatusInfo(const TQ_String& text) {
  if (_projectDir.Length() == 0) {
    _infoHere = text + "\n";
    return;
  }
  replaceFile(StatusFilePath(".simulation_info"), text);
}

TQ_String SW_Simulation::NewestStoredStep() const {
  int current = -1;
  // A new run written beside the stored steps puts its own in their place
  // when it ends: those are what will be stored.
  TQ_List<TQ_String> names = TimeStepInfo(current);
  if (_stageDir.Length() > 0) {
    names = TQ_System::FilesList(_stageDir, "TimeStep");
    for (int i = 0; i < names.count; i++) names[i].RemoveExtension();
  }
  double newest = -1;
  TQ_String name;
  for (int i = 0; i < names.count; i++) {
    const double t = TimeStepFromName(names[i]);
    if (t > newest) {
      newest = t;
      name = names[i];
    }
  }
  if (newest < 0) return "no time step is stored";
  char time[64];
  std::snprintf(time, sizeof time, "%g", newest);
  return TQ_String("its newest stored time step is at ") + time + " s (" + name + ")";
}

namespace {

// The file's whole text, lines as they stand; false when there is none.
bool wholeText(const TQ_String& path, TQ_String& text) {
  if (!TQ_System::FileExists(path) || TQ_System::IsDirectory(path)) return false;
  TQ_TextReader in(path, TQ_TextReader::kRegularOnly);
  std::string line, all;
  while (in.IsOpen() && in.ReadLine(line)) all += line + "\n";
  if (!all.empty()) all.pop_back();
  text = all.c_str();
  return true;
}

}  // namespace

SW_Simulation::StatusFiles SW_Simulation::MarkRunStarted() {
  StatusFiles before;
  if (_projectDir.Length() == 0) return before;
  before.hadStatus = wholeText(StatusFilePath(".simulation_status"), before.status);
  before.hadInfo = wholeText(StatusFilePath(".simulation_info"), before.info);
  Status("started");
  StatusInfo("started");
  before.marked = true;
  return before;
}

void SW_Simulation::PutBack(const StatusFiles& before) {
  if (!before.marked || _projectDir.Length() == 0) return;
  // Only what this run wrote: an "Interrupt" from another process meanwhile
  // stays.
  if (StatusWord() == "started") {
    if (before.hadStatus)
      replaceFile(StatusFilePath(".simulation_status"), before.status);
    else
      TQ_System::RemoveFile(StatusFilePath(".simulation_status"));
    if (before.hadInfo)
      replaceFile(StatusFilePath(".simulation_info"), before.info);
    else
      TQ_System::RemoveFile(StatusFilePath(".simulation_info"));
  }
}

TQ_String SW_Simulation::StatusInfo() const {
  // The progress line of a run whose process is gone names a time that
  // no file holds.
  if (_projectDir.Length() == 0 || RunFilesOfAnotherProject()) return _infoHere;
  if (BackgroundRunGone()) return "the run's process has ended; " + NewestStoredStep() + "\n";
  TQ_TextReader in(StatusFilePath(".simulation_info"), TQ_TextReader::kRegularOnly);
  std::string line, all;
  // Whole lines back with a line end each: the file as it was written.
  while (in.IsOpen() && in.ReadLine(line)) all += line + "\n";
  return TQ_String(all.c_str());
}

namespace {

// The particle figures a run's set-up stores, which its results were made with.
const char* const kRunFigures[] = {"MassPerParticle", "NumParticlesPerCell", "NumParticles",
                                   "DeltaDepthPerParticle"};

// Loads what an ended run of another process made; a failed load leaves
// the fields without results and says why, and fails nothing else.
void loadNewestStep(SW_Simulation& s) {
  const TQ_String earlier = TQ_Object::_execStatus;
  TQ_Object::_execStatus = "";
  s.LoadLastTimeStep("");
  if (TQ_Object::_execStatus.Length() > 0)
    TQ_MSG("WARNING: " << s.IdAbs() << " is " << s.Status()
                       << ", but its newest stored time step could not be loaded: "
                       << TQ_Object::_execStatus);
  TQ_Object::_execStatus = earlier;
}

}  // namespace

void SW_Simulation::AwaitOtherProcess() {
  _awaitsOtherProcess = 1;
  _takeUpPending = 1;
  _takeUpSince = CurrentStamp();
  // The withdrawn results are no change made here: a part that held what
  // it saved or read still does.
  // What the simulation's files are: itself and the parts it owns.
  std::vector<TQ_Object*> tree{this};
  tq_objectfiles::ownedBelow(*this, tree);
  std::vector<TQ_Object*> unchanged;
  for (TQ_Object* o : tree)
    if (tq_objectfiles::unchangedSinceSavedOrRead(*o)) unchanged.push_back(o);
  WithdrawResults("no results here: simulation " + _id +
                  " runs in another process; once its status reads finished or interrupted, "
                  "\"LoadLastTimeStep\" loads its results");
  for (TQ_Object* o : unchanged)
    if (!tq_objectfiles::unchangedSinceSavedOrRead(*o)) o->SetExecTime("Load");
}

int SW_Simulation::TakeUpEndedRun(void (*loadStep)(SW_Simulation&)) {
  if (!_takeUpPending || _projectDir.Length() == 0) return 0;
  // Not before the run ended (a batch line waiting for its turn has not
  // begun). A status read that says it ended is taken at its word: the
  // process writes only its log after it.
  const TQ_String word = Status();
  if ((!(word == "finished") && !(word == "interrupted")) ||
      (!loadStep && RunLockHeldElsewhere(_projectDir)))
    return 0;
  _takeUpPending = 0;
  // What the simulation's files are: itself and the parts it owns.
  std::vector<TQ_Object*> tree{this};
  tq_objectfiles::ownedBelow(*this, tree);
  std::vector<TQ_Object*> unchanged;
  for (TQ_Object* o : tree)
    if (tq_objectfiles::unchangedSinceSavedOrRead(*o)) unchanged.push_back(o);
  // Its results were made with the particle size its set-up saved; a figure
  // set here since the start is the user's and stays.
  const bool simUnchanged = tq_objectfiles::unchangedSinceSavedOrRead(*this) &&
                            !tq_objectfiles::variablesChangedSinceSeen(*this);
  std::vector<const char*> sizes;
  for (const char* id : kRunFigures)
    if (TQ_Object::ExecTime(id) < _takeUpSince) sizes.push_back(id);
  for (const char* id : sizes) tq_objectfiles::replaySavedAttributes(*this, {id});
  if (loadStep) loadStep(*this);
  // What the run stored is what this process now holds of the parts it did
  // not change; files that hold other text (a change made here, a save of
  // a third process) stay as a save finds them. The simulation's own
  // settings changed here since the start are left out of the comparison:
  // they are still to be saved, over the run's file and without a warning.
  for (TQ_Object* o : unchanged)
    if (IsLiveObject(o)) tq_objectfiles::takeFilesOnDiscAsRead(*o);
  if (!simUnchanged) tq_objectfiles::takeFilesOnDiscAsRead(*this, _takeUpSince);
  return 1;
}

void SW_Simulation::TakeUpRunSavedElsewhere() {
  if (_takeUpPending || _projectDir.Length() == 0 || !SavedElsewhereSinceSeen()) return;
  const TQ_String word = Status();
  if ((!(word == "finished") && !(word == "interrupted")) || RunLockHeldElsewhere(_projectDir))
    return;
  // Unchanged here, it is not saved over the other process's files: a later
  // change comes here again.
  const long since = std::max(TQ_Object::ExecTime("Load"), TQ_Object::ExecTime("Save"));
  if (since == 0 || (tq_objectfiles::unchangedSinceSavedOrRead(*this) &&
                     !tq_objectfiles::variablesChangedSinceSeen(*this)))
    return;
  // Taken up as a run started here is: what is set here after the files
  // were last read or written here is this process's own.
  _takeUpPending = 1;
  _takeUpSince = since;
  TakeUpEndedRun(loadNewestStep);
}

TQ_String SW_Simulation::StatusForReader() {
  const TQ_String word = Status();
  // Anything else is a run under way, or one that has not begun yet.
  if (!(word == "finished") && !(word == "interrupted")) return word;
  const bool load = _awaitsOtherProcess;
  _awaitsOtherProcess = 0;
  if (load) _takeUpPending = 1;
  // A failed load leaves the fields without results and says why; the
  // status read itself does not fail.
  TakeUpEndedRun(load ? loadNewestStep : nullptr);
  return word;
}
