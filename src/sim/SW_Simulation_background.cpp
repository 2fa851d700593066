// Background runs: a simulation runs in a second process of this program,
// which plays a start macro written into the simulation's project directory
// and prints into start.log beside it. The two processes share only files:
// the saved project, the macro, the log, the time-step files and the status
// files. No text of ours reaches a shell: the process is started from an
// argument vector, and the command lines written for batch files quote every
// word for POSIX sh.
//
// A run that reads "started" or "running" has a process behind it only while
// someone holds the lock on ".simulation_lock": the starter takes it just
// before the start and the second process inherits it and keeps it until it
// ends, however it ends. An unheld lock under such a status is a run that
// was killed. A run in the foreground holds it while its loop goes on, and
// nothing that writes or removes the simulation's files goes ahead while
// another process holds it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <vector>

#include "SW_Particles.h"
#include "SW_Simulation.h"
#include "TQ_CommitRecord.h"
#include "TQ_Group.h"
#include "TQ_Interrupt.h"
#include "TQ_Message.h"
#include "TQ_ObjectFiles.h"
#include "TQ_ScriptBinding.h"
#include "TQ_System.h"

namespace {

const char* const kStatusFile = ".simulation_status";
const char* const kInfoFile = ".simulation_info";
const char* const kLockFile = ".simulation_lock";
const char* const kBackupSuffix = ".before_start";

TQ_String inDir(const SW_Simulation& s, const char* name) {
  return TQ_String::JoinPath(s._projectDir, name);
}

TQ_String programPath() {
  return TQ_Object::_argc > 0 && TQ_Object::_argv && TQ_Object::_argv[0] ? TQ_Object::_argv[0]
                                                                         : "";
}

// The text after the last '/', or all of it.
TQ_String lastComponent(const TQ_String& path) {
  const char* slash = std::strrchr(path.c_str(), '/');
  return slash ? TQ_String(slash + 1) : path;
}

bool nothingToRelease(const SW_Simulation& s) {
  if (s._releaseAreas && s._releaseAreas->_components.count > 0) return false;
  if (!(s.ReleaseDHM == "none") && s.ReleaseDHM.Length() > 0) return false;
  const TQ_String strength = s.Get("$source_strength");
  return strength.Length() == 0 || std::strtod(strength.c_str(), nullptr) <= 0;
}

// Why RunVis() answers "r": the one cause that holds, as a refusal names it.
TQ_String notReadyReason(const SW_Simulation& s) {
  if (!s._mesh) return "it has no mesh";
  const TQ_String status = s.Status();
  if (status == "running" || status == "started")
    return "a run of it is active (status \"" + status + "\")";
  return s.PsaMesh.Length() > 0 ? "its powder-snow mesh \"" + s.PsaMesh + "\" is missing"
                                : TQ_String("it names no powder-snow mesh (PsaMesh)");
}

// The latest time of a stored time step in the project directory, or -1.
double latestStoredTime(const SW_Simulation& s) {
  double latest = -1;
  if (s._projectDir.Length() == 0) return latest;
  TQ_List<TQ_String> files = TQ_System::FilesList(s._projectDir, "TimeStep");
  for (int i = 0; i < files.count; i++) {
    TQ_String name = files[i];
    name.RemoveExtension();
    latest = std::fmax(latest, SW_Simulation::TimeStepFromName(name));
  }
  return latest;
}

// The time-step name a continuation starts from: the newer of the state held
// here and the newest stored time step, so that no stored result later than
// it is ever removed by the continuation. A newer state held only here is
// stored first. "" to start from time 0; 1 (with _execStatus) when the state
// cannot be stored.
int continuationTimeStep(SW_Simulation& s, TQ_String& name) {
  name = "";
  const double stored = latestStoredTime(s);
  const double half = 0.5 * s.DeltaT;
  if (s.CurrentTime > stored + half && s.CurrentTime >= half) {
    name = SW_Simulation::TimeStepFileName(s.CurrentTime);
    if (!TQ_System::FileExists(inDir(s, (name + ".TimeStep").c_str()))) s.SaveTimeStep("");
    if (!TQ_System::FileExists(inDir(s, (name + ".TimeStep").c_str()))) {
      TQ_MSG("ERROR: the state of simulation " << s._id << " at " << s.CurrentTime
                                               << " s cannot be stored for the continuation");
      if (TQ_Object::_execStatus.Length() == 0)
        TQ_Object::_execStatus = "cannot store the time step " + name + " to continue from";
      return 1;
    }
  } else if (stored >= 0) {
    name = SW_Simulation::TimeStepFileName(stored);
    // A user who loaded an earlier step (the first one too) may expect to go
    // on from it; a process that only started a run holds no state.
    const bool held = s.CurrentTime >= half || (s._particles && s._particles->NumParticles() > 0);
    if (held && stored > s.CurrentTime + half)
      TQ_MSG("INFO: simulation " << s._id << " continues from its newest stored time step ("
                                 << stored << " s), not from the state held at "
                                 << s.CurrentTime << " s: a continuation keeps every later result");
  }
  return 0;
}

// The start macro: the tree's project directories, the simulation made
// again in its container and loaded, its "$" variables (the project file
// need not hold their current values), the time step to continue from, and
// the command. 1 (with _execStatus) when a value cannot travel in a line.
int startMacroText(const SW_Simulation& s, int continuation, const TQ_String& timeStep,
                   TQ_String& text) {
  const TQ_Object* root = s.Root();
  const TQ_String parent = s._parent ? s._parent->IdAbs(root) : TQ_String("");
  const TQ_String self = parent.Length() ? parent + "/" + s._id : s._id;
  struct Line {
    TQ_String obj, id, value;
  };
  TQ_List<Line> lines;
  lines.Append(Line{"", "ProjectDir", root->_projectDir});
  lines.Append(Line{parent, "CreateSimulation", s._id});
  lines.Append(Line{self, "DeactivateLoadingPsaResults", ""});
  lines.Append(Line{self, "LoadProject", ""});
  for (int i = 0; i < s._variableNames.count; i++)
    if (s._variableValues[i].Length() > 0)
      lines.Append(Line{self, s._variableNames[i], s._variableValues[i]});
  if (continuation && timeStep.Length() > 0) lines.Append(Line{self, "LoadTimeStep", timeStep});
  lines.Append(Line{self, continuation ? "Continue" : "Run", ""});

  text = "";
  for (int i = 0; i < lines.count; i++) {
    TQ_String line;
    if (SW_Simulation::StartMacroLine(s, lines[i].obj, lines[i].id, lines[i].value, line)) {
      TQ_Object::_execStatus = "cannot write '" + lines[i].id + "' of " + self +
                               " into a start macro: its text cannot be read back from a macro line";
      return 1;
    }
    text.Append(line + "\n");
  }
  return 0;
}

// A descriptor of this process, open on the file at path, through which
// this process holds the lock: a background process inherits one from the
// process that started it. -1 when there is none.
int heldHere(const TQ_String& path) {
  struct stat target {};
  if (stat(path.c_str(), &target) != 0) return -1;
  std::vector<int> fds;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (const dirent* e = readdir(dir)) {
      char* end = nullptr;
      const long fd = std::strtol(e->d_name, &end, 10);
      if (end != e->d_name && *end == '\0') fds.push_back(static_cast<int>(fd));
    }
    closedir(dir);
  } else {
    for (int fd = 0; fd < 1024; fd++) fds.push_back(fd);
  }
  for (const int fd : fds) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_dev != target.st_dev || st.st_ino != target.st_ino) continue;
    // Taking it again through the open file that holds it succeeds; through
    // any other one it fails while the holder lives.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) continue;
    // Handed on to this process for its run alone: a program it starts (a
    // law's system()) must not keep the run alive after the run.
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    return fd;
  }
  return -1;
}

// Whether a process other than this one holds the lock file at path.
// Without a directory there is nothing another process could run.
bool heldElsewhere(const TQ_String& path) {
  if (path.Length() == 0) return false;
  // Not blocking: a pipe put in the lock file's place must not hold the open
  // waiting for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;  // no lock file: no run of this program holds it
  const bool free = flock(fd, LOCK_SH | LOCK_NB) == 0;
  close(fd);
  return !free && heldHere(path) < 0;
}

// A descriptor closed when it goes out of scope.
struct OwnedFd {
  int fd;
  ~OwnedFd() {
    if (fd >= 0) close(fd);
  }
};

// Writes the whole text; 0 on success. Only over a regular file: a pipe
// in its place would hold the start waiting for a reader.
int writeFile(const TQ_String& path, const TQ_String& text) {
  return TQ_System::WriteRegularFile(path, text.c_str(), static_cast<size_t>(text.Length())) == 0
             ? 0
             : 1;
}

// Where a project save puts o: below the project directory along its ids;
// "" when the project has none.
TQ_String placeInProject(const TQ_Object& o) {
  if (!o._parent) return o._projectDir;
  const TQ_String above = placeInProject(*o._parent);
  return above.Length() > 0 ? TQ_String::JoinPath(above, o._id) : TQ_String("");
}

}  // namespace

namespace {

// A line end inside a word would split the line in two: a job array that
// runs one line a job would run halves. A word names it by this variable,
// which the line defines first; sh (dash) reads no $'...' words.
const char* const kLineEndWord = "'\"$kovir_nl\"'";
const char* const kLineEndDefinition = "kovir_nl=$(printf '\\nx') && kovir_nl=${kovir_nl%x} && ";

}  // namespace

TQ_String SW_Simulation::ShellWord(const TQ_String& text) {
  TQ_String word = "'";
  for (const char* p = text.c_str(); *p; p++)
    word.Append(*p == '\'' ? TQ_String("'\\''") : *p == '\n' ? TQ_String(kLineEndWord) : TQ_String(*p));
  word.Append("'");
  return word;
}

TQ_String SW_Simulation::ShellLine(const TQ_String& line) {
  if (!std::strstr(line.c_str(), kLineEndWord)) return line;
  return kLineEndDefinition + line;
}

TQ_String SW_Simulation::StartCommandLine(const TQ_String& macro, const TQ_String& log,
                                          int append, int redo) {
  // Paths of the line, of the macro's project directory and the program
  // itself may be relative: the line runs from here, wherever it is run.
  TQ_String line;
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  if (!ec) line = "cd " + ShellWord(here.string().c_str()) + " && ";
  // The second process reads the class files and class variables this one
  // reads, the user's own too: a scheduler may run the line in an
  // environment without the variables that name their places.
  if (const char* home = std::getenv("HOME")) line.Append("HOME=" + ShellWord(home) + " ");
  // An empty variable names no directory: it is as unset, here and there.
  const char* user = std::getenv("KOVIR_USER_ATTRIBUTES");
  if (user && !*user) user = nullptr;
  const TQ_String userDir = user ? TQ_String(user) : _userAttributesDirectory;
  if (userDir.Length() > 0)
    line.Append("KOVIR_USER_ATTRIBUTES=" + ShellWord(userDir) + " ");
  line.Append(ShellWord(programPath()));
  if (_attributesDirectory.Length() > 0) line.Append(" -files " + ShellWord(_attributesDirectory));
  // The program opens the log itself once it holds the run lock: a shell's
  // redirection would empty the log of a run that another line still runs.
  line.Append(" -offscreen " + ShellWord(macro) + (redo ? " -redo" : "") +
              (append ? " -append-log " : " -log ") + ShellWord(log));
  return ShellLine(line);
}

int SW_Simulation::StartMacroLine(const TQ_Object& reader, const TQ_String& obj,
                                  const TQ_String& id, const TQ_String& value, TQ_String& line) {
  // Paths and ids travel unescaped; a line end would split the line anywhere.
  for (const TQ_String* t : {&obj, &id})
    if (std::strpbrk(t->c_str(), "\"\n\r\t")) return 1;
  const TQ_String written = CommandString(obj, id, value);
  TQ_String verb, readObj, readId, readValue;
  if (reader.ParseCommandString(written, verb, readObj, readId, readValue) != 0) return 1;
  if (!(readObj == obj) || !(readId == id) || !(readValue == value)) return 1;
  line = written;
  return 0;
}

int SW_Simulation::TakeBackgroundLock() const {
  const TQ_String path = inDir(*this, kLockFile);
  TQ_System::CreateDirRecursively(_projectDir.Length() ? _projectDir : TQ_String("."));
  // Close-on-exec: a start hands it on to its process by name, and no
  // other program started from here keeps it.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    _execStatus = "simulation " + _id + ": cannot create its run lock file " + path + ": " +
                  std::strerror(errno);
    return -2;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    // A background process holds the lock it inherited; closing a second
    // descriptor of that open file leaves the lock where it is.
    const int inherited = heldHere(path);
    if (inherited >= 0) return fcntl(inherited, F_DUPFD_CLOEXEC, 0);
    // Held by a run, or by a start of it writing its macro (another batch
    // start): either way it is under way elsewhere, not necessarily running.
    _execStatus = "another process holds the run lock of simulation " + _id +
                  " (a run or a start of it is under way)";
    return -1;
  }
  return fd;
}

int SW_Simulation::HoldRunLockForLog(const TQ_String& log) {
  const char* slash = std::strrchr(log.c_str(), '/');
  const TQ_String dir = slash ? TQ_String(log.c_str(), slash == log.c_str() ? slash + 1 : slash)
                              : TQ_String(".");
  const TQ_String path = TQ_String::JoinPath(dir, kLockFile);
  const int inherited = heldHere(path);
  if (inherited >= 0) return inherited;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return -2;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int SW_Simulation::HoldsInheritedRunLock() const { return heldHere(inDir(*this, kLockFile)) >= 0; }

int SW_Simulation::RunLockHeldElsewhere(const TQ_String& dir) {
  if (dir.Length() == 0) return 0;
  return heldElsewhere(TQ_String::JoinPath(dir, kLockFile));
}

int SW_Simulation::RunHeldElsewhere(const char* action) const {
  if (_projectDir.Length() == 0) return 0;
  const TQ_String path = inDir(*this, kLockFile);
  if (!heldElsewhere(path)) return 0;
  TQ_MSG("ERROR: simulation " << _id << " is being run by another process, which holds "
                              << path << "; " << action << " refused");
  SetError((IdAbs() + ": another process runs this simulation; " + action + " refused").c_str());
  return 1;
}

int SW_Simulation::DirectoryOfAnotherProject(const char* action) const {
  // Files loaded or saved in a directory that a rename has moved since
  // came along with it.
  const bool elsewhere = _filesDir.Length() == 0 ||
                         (_filesDir != _projectDir && TQ_System::FileExists(_filesDir));
  if (_projectDir.Length() == 0 || !elsewhere) return 0;
  // A folder the load passed over (files, no attribute file) holds a run
  // that is none of this simulation's: going on from its steps, or writing
  // over them, would make another run's results this one's.
  if (tq_objectfiles::passedOverFolderOf(*this, _projectDir).Length() > 0) {
    SetError((IdAbs() + ": " + action + " refused: " + _projectDir +
              " holds files but no attribute file, and the project's load passed it over; they "
              "are none of this simulation's (move the folder away, or give the simulation "
              "another name)")
                 .c_str());
    TQ_MSG("ERROR: " << _execStatus);
    return 1;
  }
  if (TQ_System::FilesList(_projectDir, "atr").count == 0) return 0;
  SetError((IdAbs() + ": " + action + " refused: " + _projectDir +
            " holds a simulation of another project: remove that directory, load it with "
            "\"LoadProject\", or choose another \"ProjectDir\"")
               .c_str());
  TQ_MSG("ERROR: " << _execStatus);
  return 1;
}

int SW_Simulation::TakeRunLock(const char* action) const {
  // A run without a project directory writes no file another process
  // reads: unsaved projects in one working directory never meet.
  if (_projectDir.Length() == 0) return -1;
  if (RunHeldElsewhere(action)) return -2;
  // A lock file that cannot be made takes nothing from a run that needs no
  // other process.
  const TQ_String earlier = _execStatus;
  const int fd = TakeBackgroundLock();
  if (fd >= 0) return fd;
  _execStatus = earlier;
  // Taken meanwhile by a process that started just now.
  return RunHeldElsewhere(action) ? -2 : -1;
}

void SW_Simulation::NoteUnstartedBackgroundRun() {
  if (!(StatusWord() == "started") || heldHere(inDir(*this, kLockFile)) < 0) return;
  // This process was started to run the simulation and ends before its run
  // began: the reason goes where the starter reads the progress.
  const TQ_String reason = _execStatus.Length() > 0 ? _execStatus : TQ_String("no reason given");
  Status("interrupted");
  StatusInfo("the run could not start: " + reason);
}

int SW_Simulation::RunLockFree() const {
  // Its status is this process's own.
  if (_projectDir.Length() == 0) return 0;
  // Without a lock file no run of this program made the status: nothing
  // can be told.
  int fd = open(inDir(*this, kLockFile).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  const int free = flock(fd, LOCK_SH | LOCK_NB) == 0;
  close(fd);
  return free;
}

int SW_Simulation::BackgroundRunGone() const {
  const TQ_String word = StatusWord();
  if (!(word == "started") && !(word == "running")) return 0;
  return RunLockFree();
}

void (*SW_Simulation::_afterFailedStartRestored)() = nullptr;

int SW_Simulation::ClearGoneBackgroundRun() {
  if (!BackgroundRunGone()) return 0;
  // The status is written only under the lock, and the lock file stays: a
  // run that takes it meanwhile would otherwise read "interrupted" and stop,
  // or hold a lock on a removed file that the next process bypasses.
  OwnedFd lock{open(inDir(*this, kLockFile).c_str(), O_RDWR | O_CLOEXEC)};
  if (lock.fd < 0 || flock(lock.fd, LOCK_EX | LOCK_NB) != 0) return 0;
  const TQ_String word = StatusWord();
  if (!(word == "started") && !(word == "running")) return 0;
  // A new run over stored steps killed before it ended: the earlier run
  // comes back whole, with its status.
  if (tq_commit::RecoverStage(_projectDir)) {
    const TQ_String back = StatusWord();
    TQ_MSG("INFO: the process of simulation " << _id << " has ended before its new run "
                                              << "replaced the earlier one; status set to "
                                              << back);
    if (!(back == "started") && !(back == "running")) return 1;
  }
  TQ_MSG("INFO: the process of simulation " << _id << " has ended without finishing its run ("
                                            << word << "); status set to interrupted");
  Status("interrupted");
  return 1;
}

void SW_Simulation::RunInBackground(const TQ_String& /*unused*/) { RunInBackground(0, nullptr); }

void SW_Simulation::ContinueInBackground(const TQ_String& /*unused*/) {
  Set("$psaRestartFile", lastComponent(PsaCurrentRestartFile()));
  RunInBackground(1, nullptr);
}

void SW_Simulation::RunInBackground(int continuation, std::ostream* batchFile) {
  // The checks below run the friction law as the run would: a script's
  // exit() there ends the program once this start has stopped and said so.
  TQ_ScriptBinding::DeferExit deferExit("the start of simulation " + _id, "nothing is started");
  _lawInterrupted = 0;
  if (nothingToRelease(*this)) {
    if (_lang == 1)
      TQ_MSG("INFO: keine Anbruchgebiete definiert! Simulation wird nicht gestartet!");
    else
      TQ_MSG("INFO: no release areas defined! Simulation will not be started!");
    return;
  }
  if (!batchFile) ClearGoneBackgroundRun();
  // Before the checks size the particles and the save below compares files.
  TakeUpEndedRun();
  if (!(RunVis() == "w")) {
    const TQ_String why = notReadyReason(*this);
    TQ_MSG("INFO: simulation " << _id << " cannot be started now: " << why);
    _execStatus = "simulation " + _id + " is not ready to run: " + why;
    return;
  }
  // The second process refuses what "Run" or "Continue" refuses, but only
  // once this one has saved and written "started"; refuse it here first.
  const bool fromHere =
      !continuation || !(latestStoredTime(*this) > CurrentTime + 0.5 * DeltaT);
  if (continuation && fromHere && CurrentTime >= 0.5 * DeltaT && _particles->NumParticles() > 0)
    AdoptSetUpParticleSize();
  if (CheckStart(continuation, fromHere)) return;
  if (!fromHere && CheckTerrainOfStoredStep(latestStoredTime(*this))) return;
  // A start that sets the release up refuses what the set-up refuses (no
  // particle, areas off the mesh or without plan area, snow nothing sets
  // off); the plan changes nothing but the areas' masses.
  // A batch line sets its release up when its turn comes.
  if (fromHere && !batchFile &&
      (!continuation || CurrentTime < 0.5 * DeltaT || _particles->NumParticles() == 0)) {
    if (CheckReleasePlan()) return;
  }
  // A law that ended the program, or a signal that ends it, while the
  // checks ran starts nothing: the law was taken as it answered.
  if (TQ_ScriptBinding::ExitPending() || tq_interrupt::terminatingSignal()) {
    _execStatus = "simulation " + _id + " is not started: the program ends";
    TQ_MSG("ERROR: " << _execStatus);
    return;
  }
  if (_lawInterrupted) {
    _execStatus = "simulation " + _id + " is not started: its friction law was interrupted";
    TQ_MSG("ERROR: " << _execStatus);
    return;
  }
  // A name that no macro line can carry fails before anything is written
  // (the time-step name added later always can).
  TQ_String text;
  if (startMacroText(*this, continuation, "", text)) return;
  // The second process has no saved project to rebuild it from.
  if (_projectDir.Length() == 0) {
    TQ_MSG("INFO: please save project first!");
    _execStatus = "project must be saved first";
    return;
  }
  // The save below puts a simulation that "SaveAs" took elsewhere back
  // under its project: its run lock is the one there, not the copy's.
  if (!batchFile && !(Get("$autosave") == "0")) {
    const TQ_String place = placeInProject(*this);
    if (place.Length() > 0 && !(place == _projectDir)) ProjectDir(place);
  }
  // Held from here on, so that a process that still runs this simulation
  // (one waiting in a batch, say) never finds its macro changed.
  OwnedFd lock{batchFile ? -1 : TakeBackgroundLock()};
  if (!batchFile && lock.fd < 0) return;
  // The earlier run with the settings it was made with, until the started
  // process takes it on; a start that goes no further gives it back.
  struct StartStage {
    SW_Simulation& s;
    ~StartStage() { tq_commit::DropStage(s._projectDir); }
  };
  if (!batchFile && !continuation && KeepRunForStart()) return;
  const StartStage startStage{*this};
  const TQ_String saveStatus = _execStatus;
  // A batch start saves the project once for all its lines.
  if (!batchFile && !(Get("$autosave") == "0")) {
    // The second process runs what the project on disc holds: after a
    // failed save that is not what the user set.
    _execStatus = "";
    Root()->SaveProject("");
    if (_execStatus.Length() > 0) {
      TQ_MSG("ERROR: simulation " << _id << " is not started: the project could not be saved ("
                                  << _execStatus << "), and its run would use the settings "
                                                    "saved before");
      _execStatus = "start of " + _id + " refused: the project could not be saved: " + _execStatus;
      return;
    }
    _execStatus = saveStatus;
  }
  if (DirectoryOfAnotherProject("a start")) return;

  TQ_String timeStep;
  if (continuation && continuationTimeStep(*this, timeStep)) return;
  if (startMacroText(*this, continuation, timeStep, text)) return;
  const TQ_String macro = inDir(*this, "start.macro");
  if (writeFile(macro + ".tmp", text) || TQ_System::RenameFile(macro + ".tmp", macro) != 0) {
    TQ_System::RemoveFile(macro + ".tmp");
    _execStatus = "cannot create start macro file " + macro;
    return;
  }
  TQ_String log = macro;
  log.RemoveExtension();
  log.Append(".log");
  const TQ_String line = StartCommandLine(macro, log, continuation, batchFile ? _batchRedo : 0);
  if (batchFile) {
    // An interrupt noted for an earlier start that never began would stop
    // this one.
    if (InterruptedBeforeStart()) StatusInfo("");
    *batchFile << line.c_str() << "\n";
    return;
  }

  TQ_MSG("starting " << line << " in background...");
  // "started" stands before the process can write "running"; the files as
  // they were come back when the start fails.
  const TQ_String status = inDir(*this, kStatusFile);
  const TQ_String info = inDir(*this, kInfoFile);
  const TQ_String statusBackup = status + kBackupSuffix;
  const TQ_String infoBackup = info + kBackupSuffix;
  const int hadStatus = TQ_System::CpyFile(status.c_str(), statusBackup.c_str()) == 0;
  const int hadInfo = TQ_System::CpyFile(info.c_str(), infoBackup.c_str()) == 0;
  Status("started");
  StatusInfo("started");

  TQ_List<TQ_String> argv;
  argv.Append(programPath());
  if (_attributesDirectory.Length() > 0) {
    argv.Append("-files");
    argv.Append(_attributesDirectory);
  }
  argv.Append("-offscreen");
  argv.Append(macro);
  argv.Append(continuation ? "-append-log" : "-log");
  argv.Append(log);
  // The lock alone is handed on, for the time of the start: nothing else
  // starts a program meanwhile.
  const int flags = fcntl(lock.fd, F_GETFD);
  fcntl(lock.fd, F_SETFD, flags & ~FD_CLOEXEC);
  const int stageLock = tq_commit::StageLock(_projectDir);
  if (stageLock >= 0) fcntl(stageLock, F_SETFD, 0);
  const int result = TQ_System::Launch(argv, nullptr, 0, 1);
  fcntl(lock.fd, F_SETFD, flags | FD_CLOEXEC);
  if (stageLock >= 0) fcntl(stageLock, F_SETFD, FD_CLOEXEC);
  // The process holds the earlier run from here on.
  if (result == 0) tq_commit::LeaveStage(_projectDir);

  auto restore = [](int had, const TQ_String& backup, const TQ_String& file) {
    if (had)
      TQ_System::RenameFile(backup, file);
    else
      TQ_System::RemoveFile(file);
  };
  if (result != 0) {
    // The status files go back while the lock is held; then the lock goes:
    // the child that failed to start still shares it until it has exited,
    // and a start tried again at once must not find it held.
    restore(hadStatus, statusBackup, status);
    restore(hadInfo, infoBackup, info);
    tq_commit::DropStage(_projectDir);
    if (_afterFailedStartRestored) _afterFailedStartRestored();
    flock(lock.fd, LOCK_UN);
    _execStatus = "cannot start " + line;
    return;
  }
  // The status the run replaces stays beside for the process to read.
  if (hadInfo) TQ_System::RemoveFile(infoBackup);
  _execStatus = saveStatus;
  AwaitOtherProcess();
  TQ_MSG("started " << line);
}
