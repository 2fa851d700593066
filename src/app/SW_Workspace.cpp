// The workspace class and the program entry that builds the object tree
// ("Viewer" with "Project" below it) and hands over to the main loop.
#include "SW_Workspace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "SW_AreaContainers.h"
#include "SW_Meshes.h"
#include "SW_Polygons.h"
#include "SW_Polylines.h"
#include "SW_Particles.h"
#include "SW_SourceLines.h"
#include "SW_WallLines.h"
#include "SW_Simulation.h"
#include "SW_Simulations.h"
#include "SW_ScalarField.h"
// ---- labels, user objects, colour bars ----
#include "SW_Labels.h"
#include "TQ_Colorbar.h"
#include "TQ_UserObj.h"
// ---- end labels, user objects, colour bars ----
#include "TQ_CommitRecord.h"
#include "TQ_Interrupt.h"
#include "TQ_System.h"
#include "TQ_TerminalController.h"
#include "orx_sci.h"

// ---- workspace commands: objects made directly under the workspace ----
namespace {

using W = SW_Workspace;
using WR = TQ_IdRow<W>;

const WR kRows[] = {
    // Made without a parent (its default lines see only itself); adding it
    // makes an id already in use unique.
    WR::Command("CreateUserObject",
                [](W& w, const TQ_String& id) { w.AddComponent(new TQ_UserObj(id, nullptr)); }),
    // Made without a parent as well (soft-sphere chute, SW_Workspace_chute.cpp).
    WR::Command<&W::CreateSoftSphereSim2D>("CreateSoftSphereSim2D"),
};

}  // namespace

TQ_DEFINE_CLASS_WITH_ROWS(SW_Workspace, kRows)
// ---- end workspace commands ----

// ---- snow thermodynamics for user formulas ----
namespace {

const char kThermodynamicsPrototypes[] =
    "double TemperatureFromEnthalpy(double h);"
    "double WaterMassFractionFromEnthalpy(double h);"
    "double EnthalpyFromTemperatureAndWaterMassFraction(double T, double w);";

// Declared in the outermost namespace, so that every class script and
// formula sees them, whichever namespace happens to be active.
void bindThermodynamics() {
  Namespace* previous = orx_sci_NamespaceGetCurrent();
  Namespace* root = previous;
  while (Namespace* parent = orx_sci_NamespaceParent(root)) root = parent;
  orx_sci_NamespaceSwitchTo(root);
  orx_sci_ParseString(kThermodynamicsPrototypes);
  orx_sci_Bind("TemperatureFromEnthalpy",
               reinterpret_cast<void*>(&SW_Particles::TemperatureFromEnthalpy));
  orx_sci_Bind("WaterMassFractionFromEnthalpy",
               reinterpret_cast<void*>(&SW_Particles::WaterMassFractionFromEnthalpy));
  orx_sci_Bind("EnthalpyFromTemperatureAndWaterMassFraction",
               reinterpret_cast<void*>(&SW_Particles::EnthalpyFromTemperatureAndWaterMassFraction));
  orx_sci_NamespaceSwitchTo(previous);
}

}  // namespace
// ---- end snow thermodynamics ----

SW_Workspace::SW_Workspace(const TQ_String& id, TQ_Object* parent) : TQ_Object(id, parent) {
  TQ_CLASS_START_UP();
  // Each container is built as a root, so its default lines see only
  // itself, and attached afterwards.
  AddComponent(new SW_Meshes("DHMs", nullptr));
  AddComponent(new SW_Meshes("ReleaseDHMs", nullptr));
  Component("ReleaseDHMs")->Set("AutoCreateSimulationMesh", "0");
  // line containers
  AddComponent(new SW_Polygons("Polygons", nullptr));
  AddComponent(new SW_Polylines("Polylines", nullptr));
  // area containers
  AddComponent(new SW_InitialConditions("ReleaseAreas", nullptr));
  AddComponent(new SW_InitialConditions("EntrainmentAreas", nullptr));
  AddComponent(new SW_ResistanceAreas("ResistanceAreas", nullptr));
  // wall and source lines
  AddComponent(new SW_WallLines("WallLines", nullptr));
  AddComponent(new SW_SourceLines("SourceLines", nullptr));
  // simulation container: after the scene-object containers, before "Labels"
  AddComponent(new SW_Simulations("Simulations", nullptr));
  // ---- labels (last container) and the colour bars' fading range ----
  AddComponent(new SW_Labels("Labels", nullptr));
  TQ_Colorbar::_minColorToBackgroundFadingRange = 0.05f;
  // ---- end labels ----
  bindThermodynamics();
  // the terrain mesh's derived field children
  sw_InstallMeshFieldTypes();
  ExecInitializationCommands(_initializationCommands);
}

SW_Workspace::~SW_Workspace() = default;

int SW_Workspace::RefusesDeletion(const TQ_String& action) const {
  return SW_Simulations::RunElsewhereBelow(this, action.c_str());
}

namespace {

// Whether a simulation at or below o refuses the renaming (its run).
int simulationRefuses(const TQ_Object& o, const TQ_Object& renamed, const TQ_String& action) {
  if (o.IsOfType("ShallowWaterSimulation")) return o.RefusesRenaming(renamed, action);
  for (int i = 0; i < o._components.count; i++)
    if (!o._isReference[i] && o._components[i]->_parent == &o &&
        simulationRefuses(*o._components[i], renamed, action))
      return 1;
  return 0;
}

}  // namespace

int SW_Workspace::RefusesRenaming(const TQ_Object& renamed, const TQ_String& action) const {
  static const char* const kFixed[] = {
      "DHMs",      "ReleaseDHMs", "Polygons",    "Polylines",   "ReleaseAreas", "EntrainmentAreas",
      "ResistanceAreas", "WallLines", "SourceLines", "Simulations", "Labels"};
  // What a live run or a saved simulation not loaded names by its path.
  // A loaded simulation names its own run first.
  if (simulationRefuses(*this, renamed, action) ||
      SW_Simulations::RefusedOnDisc(renamed, "rename"))
    return 1;
  if (&renamed == this) {
    if (simulationRefuses(*this, renamed, action)) return 1;
    // Start macros and batch starts reach the simulations through it.
    _execStatus = "cannot rename " + IdAbs() + ": the workspace keeps its id";
    TQ_MSG("ERROR: " << _execStatus);
    return 1;
  }
  if (renamed._parent != this || !renamed.IsOfType("Container")) return 0;
  for (const char* id : kFixed) {
    if (!(renamed._id == id)) continue;
    // A live run that the renaming would strand is the cause to name.
    if (simulationRefuses(*this, renamed, action)) return 1;
    // A project saved with another name here would not load whole.
    _execStatus = "cannot rename " + renamed.IdAbs() + ": the project's containers keep their ids";
    TQ_MSG("ERROR: " << _execStatus);
    return 1;
  }
  return 0;
}

// ---- program entry ----

namespace {

const char kBanner[] =
    "\n"
    "kovir: dense snow avalanches over digital terrain\n"
    "terminal and batch program; macros of set(...) and get(...) lines\n";

const char kDefaultAttributes[] = "../files/TQ_Attributes";

const char kUsage[] =
    "usage: kovir [-offscreen <macro> | -macro <macro>] [-files <directory>]\n"
    "  -offscreen <macro>  play the macro and end; exit status 1 when it stopped on an error\n"
    "  -macro <macro>      play the macro, then open the menu\n"
    "  -files <directory>  the attributes directory (class files); by default\n"
    "                      ../files/TQ_Attributes, else the one beside the program\n"
    "  -log <file>         the run log of the simulation in the file's directory:\n"
    "                      once its run lock is taken, print into the file, emptied;\n"
    "                      while another process holds the lock, end with status 4;\n"
    "                      when its run has finished, end with status 3 and leave\n"
    "                      its files as they are (a batch line run again)\n"
    "  -append-log <file>  the same, appending to the file, for a continuation\n"
    "  -redo               with -log: run a finished run again; its stored steps and\n"
    "                      log stay until the new run ends\n"
    "  -h, --help          show this text\n"
    "Without a macro the numbered menu opens on standard input.\n"
    "KOVIR_USER_ATTRIBUTES names a directory of class files searched first.\n";

struct Options {
  TQ_String macro;
  int offscreen = 0;
  TQ_String files;  // "" when not given
  TQ_String log;    // "" when not given
  int appendLog = 0;
  int redo = 0;
};

// 0 to run, 1 for help, 2 for a command line that cannot be run (said why).
int readOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) return 1;
    if (std::strcmp(a, "-redo") == 0) {
      o.redo = 1;
      continue;
    }
    const bool log = std::strcmp(a, "-log") == 0 || std::strcmp(a, "-append-log") == 0;
    const bool known = std::strcmp(a, "-offscreen") == 0 || std::strcmp(a, "-macro") == 0 ||
                       std::strcmp(a, "-files") == 0 || log;
    if (!known && a[0] == '-') {
      std::fprintf(stderr, "kovir: unknown option '%s'\n", a);
      return 2;
    }
    if (!known) {
      std::fprintf(stderr,
                   "kovir: unexpected argument '%s' (a macro follows -offscreen or -macro)\n", a);
      return 2;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "kovir: option '%s' needs a value\n", a);
      return 2;
    }
    // The value is the next argument, whatever it looks like.
    const char* value = argv[++i];
    if (std::strcmp(a, "-files") == 0) {
      o.files = value;
    } else if (log) {
      o.log = value;
      o.appendLog = std::strcmp(a, "-append-log") == 0;
    } else {
      o.macro = value;
      if (std::strcmp(a, "-offscreen") == 0) o.offscreen = 1;
    }
  }
  return 0;
}

// Exit statuses of a start with -log that does not run, distinct from a
// failure (1), so that a scheduler retrying a line can tell them apart.
constexpr int kExitFinishedAlready = 3;
constexpr int kExitRunElsewhere = 4;

// Standard output into the run log, once this process holds the run lock of
// the log's simulation: a start of a run that is already under way (a batch
// line run twice) leaves that run's log as it is, and so does one of a run
// that has finished, unless asked to run it again. 0 when it does, else the
// exit status.
int openRunLog(const Options& o) {
  const char* slash = std::strrchr(o.log.c_str(), '/');
  const TQ_String dir = slash ? TQ_String(o.log.c_str(), slash == o.log.c_str() ? slash + 1 : slash)
                              : TQ_String(".");
  const char* dirSlash = std::strrchr(dir.c_str(), '/');
  const char* simulation = dirSlash ? dirSlash + 1 : dir.c_str();
  // A line run again after its run finished is skipped whether or not
  // another start holds the lock as it looks (a batch submitted twice).
  const auto finishedAlready = [&] {
    return !o.appendLog && !o.redo && SW_Simulation::StatusWordIn(dir) == "finished" &&
           !SW_Simulation::SavedSettingsChangedSinceRun(dir);
  };
  const auto skipFinished = [&] {
    std::fprintf(stderr,
                 "kovir: simulation %s has finished its run (its log is %s); this start is "
                 "skipped and its files are left as they are (-redo runs it again)\n",
                 simulation, o.log.c_str());
    return kExitFinishedAlready;
  };
  const int lock = SW_Simulation::HoldRunLockForLog(o.log);
  if (lock < 0) {
    if (lock == -1 && finishedAlready()) return skipFinished();
    if (lock == -1) {
      std::fprintf(stderr,
                   "kovir: simulation %s is being run by another process, which holds its run "
                   "lock (its log is %s); this start is refused and the log is left as it is\n",
                   simulation, o.log.c_str());
      return kExitRunElsewhere;
    }
    std::fprintf(stderr, "kovir: cannot make the run lock beside %s: %s\n", o.log.c_str(),
                 std::strerror(errno));
    return 1;
  }
  // A new run killed while it put its whole steps in place is put there
  // first: the status read below is then that run's, not the one it
  // replaced. A live writer's stage is left to it.
  tq_commit::RecoverStage(dir);
  // A run made with other settings than those saved since is no repeated
  // line: it runs again.
  if (finishedAlready()) return skipFinished();
  SW_Simulation::_redoStart = o.redo;
  // A new run over stored steps logs beside the log of the run they are;
  // the run puts its log in place when it puts its steps there.
  TQ_String logPath = o.log;
  if (!o.appendLog && TQ_System::FilesList(dir, "TimeStep").count > 0) {
    const TQ_String stage = SW_Simulation::StageDirOf(dir);
    if (tq_commit::OpenStage(dir) != 0) {
      std::fprintf(stderr, "kovir: cannot make %s for the new run beside the stored one: %s\n",
                   stage.c_str(), std::strerror(errno));
      return 1;
    }
    logPath = TQ_String::JoinPath(stage, slash ? slash + 1 : o.log.c_str());
    SW_Simulation::_stagedLog = logPath;
    SW_Simulation::_stagedLogTarget = o.log;
    // Should the run never take the stored run's place, its log tells why.
    if (tq_commit::KeepAsideOnUndo(dir, slash ? slash + 1 : o.log.c_str(),
                                   SW_Simulation::kUnplacedRunLog) != 0) {
      std::fprintf(stderr, "kovir: cannot write into %s for the new run: %s\n", stage.c_str(),
                   std::strerror(errno));
      return 1;
    }
  }
  // The lock stays held until the process ends. A log beside the stored
  // run's appears whole with its first line, which names when the run
  // started.
  const bool staged = !(logPath == o.log);
  const TQ_String opened = staged ? logPath + "." + tq_commit::NewToken() + ".tmp" : logPath;
  const int fd = open(opened.c_str(),
                      O_WRONLY | O_CREAT | O_CLOEXEC | (o.appendLog ? O_APPEND : O_TRUNC), 0666);
  if (fd < 0) {
    std::fprintf(stderr, "kovir: cannot open the log %s: %s\n", o.log.c_str(), std::strerror(errno));
    return 1;
  }
  if (staged) {
    const TQ_String heading = SW_Simulation::StagedLogHeading();
    if (write(fd, heading.c_str(), heading.Length()) != static_cast<ssize_t>(heading.Length()) ||
        TQ_System::RenameFile(opened, logPath) != 0) {
      std::fprintf(stderr, "kovir: cannot write the log %s: %s\n", logPath.c_str(),
                   std::strerror(errno));
      TQ_System::RemoveFile(opened);
      close(fd);
      return 1;
    }
  }
  std::fflush(stdout);
  std::fflush(stderr);
  // What the run's scripts and their commands say belongs in the log too,
  // and a starter that reads this program's output must not wait for the
  // whole run: the caller's stderr is let go.
  const int placed = dup2(fd, 1) < 0 ? -1 : dup2(fd, 2);
  close(fd);
  if (placed < 0) {
    std::fprintf(stderr, "kovir: cannot print into the log %s: %s\n", o.log.c_str(),
                 std::strerror(errno));
    return 1;
  }
  return 0;
}

bool holdsClassFiles(const std::string& dir) {
  return TQ_System::FileExists((dir + "/TQ_Object.atr").c_str()) != 0;
}

// The directory of the running program, "" when it cannot be told.
std::string programDirectory(const char* argv0) {
  std::string path;
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) {
    path.assign(buffer, static_cast<size_t>(n));
  } else if (argv0 && std::strchr(argv0, '/')) {
    path = argv0;
    if (path[0] != '/')
      path = std::string(TQ_System::CurrentWorkingDirectory().c_str()) + "/" + path;
  }
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
}

bool below(const std::string& path, const std::string& dir) {
  if (dir.empty() || path.compare(0, dir.size(), dir) != 0) return false;
  return path.size() == dir.size() || path[dir.size()] == '/' || dir.back() == '/';
}

}  // namespace

std::string sw_FindAttributesDirectory(const std::string& programDir, const std::string& buildDir,
                                       const std::string& sourceDir) {
  if (holdsClassFiles(kDefaultAttributes)) return kDefaultAttributes;
  std::string dir = programDir;
  while (!dir.empty()) {
    const std::string candidate = (dir == "/" ? "" : dir) + "/files/TQ_Attributes";
    if (holdsClassFiles(candidate)) return candidate;
    if (dir == "/") break;
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "" : slash == 0 ? "/" : dir.substr(0, slash);
  }
  // A copy of the program elsewhere does not lean on the tree it was built from.
  if (below(programDir, buildDir) && !sourceDir.empty()) {
    const std::string candidate = sourceDir + "/files/TQ_Attributes";
    if (holdsClassFiles(candidate)) return candidate;
  }
  return "";
}

int kovirMain(int argc, char** argv) {
  // Output to a reader that has gone (a closed pipe, "| head") is dropped
  // and the job goes on: a long run must not die of its own messages.
  // Programs it starts get the default back (TQ_System::Launch).
  std::signal(SIGPIPE, SIG_IGN);
  Options options;
  switch (readOptions(argc, argv, options)) {
    case 1:
      std::fputs(kUsage, stdout);
      return 0;
    case 2:
      std::fputs(kUsage, stderr);
      return 2;
  }

  // The class files are found before the run log opens: whether a finished
  // run is run again reads the scripts it called where a run would find
  // them. What is said of them goes to the log as before.
  TQ_String files = options.files;
  const char* filesWrong = nullptr;
  if (files.Length() > 0 && !holdsClassFiles(files.c_str())) {
    filesWrong = !TQ_System::FileExists(files)    ? " does not exist"
                 : !TQ_System::IsDirectory(files) ? " is not a directory"
                                                  : " holds no class files (TQ_Object.atr)";
  } else if (files.Length() == 0) {
    files = sw_FindAttributesDirectory(programDirectory(argc > 0 ? argv[0] : nullptr),
                                       KOVIR_BUILD_DIR, KOVIR_SOURCE_DIR)
                .c_str();
  }
  // Empty, it names no directory (not "/"): as unset. Unset, the user's
  // scripts are in the user's own directory, as the first object finds it.
  const char* user = std::getenv("KOVIR_USER_ATTRIBUTES");
  if (user && !*user) user = nullptr;
  TQ_Object::_argc = argc;
  TQ_Object::_argv = argv;
  if (!filesWrong && files.Length() > 0) {
    TQ_Object::SetAttributesDirectory(files);
    if (user) TQ_Object::SetUserAttributesDirectory(user);
    TQ_Object::SetUserApplicationDirectory();
  }

  if (options.log.Length() > 0)
    if (const int refused = openRunLog(options)) return refused;

  TQ_Object::_about = TQ_String(argc > 0 && argv[0] ? argv[0] : "") + "\nCompiled " + __DATE__ +
                      " " + __TIME__ + kBanner;

  // Every object reads its class files at once: stop before the first.
  if (filesWrong) {
    TQ_MSG("ERROR: no attributes directory: " << files << filesWrong);
    return 2;
  }
  if (files.Length() == 0) {
    TQ_MSG("ERROR: no attributes directory: " << kDefaultAttributes
                                              << " is missing here and beside the program; "
                                                 "name one with -files <directory>");
    return 2;
  }
  TQ_MSG("Setting config files directory: " << files);
  if (user) TQ_MSG("set user attributes directory to:" << TQ_Object::_userAttributesDirectory);
  // No namespace exists yet: this runs nothing, as in every start.
  orx_sci_InitAll();

  tq_interrupt::install();
  // Past a file-size limit a write then fails like one on a full disk, with a
  // message, instead of the signal killing the program.
  std::signal(SIGXFSZ, SIG_IGN);
  auto* viewer = new TQ_TerminalController("Viewer", nullptr);
  TQ_MSG(TQ_Object::Arglist());
  const std::string rule(65, '=');
  TQ_MSG(rule << "\n" << TQ_Object::_about << "\n" << rule << "\n");

  // Constructed as a root: its default lines see itself as the root.
  auto* project = new SW_Workspace("Project", nullptr);
  viewer->AddComponent(project);
  viewer->Run(1024, 768, options.macro, "", options.offscreen);

  // A calling script must be able to tell a failed batch run.
  const int status = options.offscreen && TQ_Object::_execStatus.Length() > 0 ? 1 : 0;
  SW_Simulation::SettleStagedLog();
  delete viewer;
  return status;
}
