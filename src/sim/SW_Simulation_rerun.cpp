// A new run over a run's stored steps: the earlier run stays whole, its
// settings, status, steps and log together, until the new run has taken its
// place. The new run writes its steps (and the log of a process started for
// it) into a stage beside them, which keeps the earlier run's settings and
// status; at its end one commit puts the new run in place. A load after a
// kill finishes that commit, or, when the run never came to it, gives the
// earlier run back. The settings a run was made with are stored with its
// steps (".run_settings"), so that a start can tell a changed simulation
// from a repeated one.
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "SW_Simulation.h"
#include "TQ_CommitRecord.h"
#include "TQ_Interrupt.h"
#include "TQ_Message.h"
#include "TQ_System.h"
#include "TQ_TextReader.h"

const char* const SW_Simulation::kUnplacedRunLog = "rerun.log";
TQ_String SW_Simulation::_stagedLog;
TQ_String SW_Simulation::_stagedLogTarget;
int SW_Simulation::_redoStart = 0;

namespace {

const char* const kRunSettings = ".run_settings";

// Stored steps are files; anything else of that name is no result.
std::vector<TQ_String> storedSteps(const TQ_String& dir) {
  std::vector<TQ_String> out;
  const TQ_List<TQ_String> names = TQ_System::FilesList(dir, "TimeStep");
  for (int i = 0; i < names.count; i++)
    if (!TQ_System::IsDirectory(TQ_String::JoinPath(dir, names[i]))) out.push_back(names[i]);
  return out;
}

TQ_String fileText(const TQ_String& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  if (!in.is_open()) return "";
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return TQ_String(text.c_str());
}

int writeWhole(const TQ_String& path, const TQ_String& text) {
  const TQ_String temp = path + "." + tq_commit::NewToken() + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "wbe");
  if (!f) return 1;
  const bool written = std::fputs(text.c_str(), f) >= 0;
  if (std::fclose(f) != 0 || !written || TQ_System::RenameFile(temp, path) != 0) {
    TQ_System::RemoveFile(temp);
    return 1;
  }
  return 0;
}

// The attribute of a saved line set("<path>", "<attribute>", ...), "" when
// the line is none.
std::string attributeOfLine(const std::string& line) {
  size_t at = line.find("\", \"");
  if (line.rfind("set(", 0) != 0 || at == std::string::npos) return "";
  at += 4;
  const size_t end = line.find('"', at);
  return end == std::string::npos ? "" : line.substr(at, end - at);
}

// What the run writes or the results hold rather than what it is run with;
// a run, a load of a step or a view changes these.
bool runState(const std::string& attribute, const std::string& line) {
  static const std::set<std::string> kState = {
      "CurrentTime",    "CurrentTimeStep", "PeakKineticEnergy",   "ReleaseMass",
      "SecondaryReleaseMass", "EntrainmentMass", "CurrentMass",   "EntrainableMass",
      "Remark",         "Label",           "AnimationStepIncrement", "AnimationStepDelay",
      "CleanupBehavior", "TimeStepsList",  "Status",              "StatusInfo",
      "AnimationWriteImageFiles", "Active", "SuppressCreatingComponents", "MacroFileName",
      "MacroRepetitions"};
  if (kState.count(attribute)) return true;
  static const char* const kStateVariables[] = {"$endITC",      "$psaRestartFile",
                                                "$animationFiles", "$assigned_views",
                                                "$DepositionError", "$autosave",
                                                "$latest_comp"};
  for (const char* v : kStateVariables)
    if (attribute == v || ((attribute == "SetVariableValue") &&
                           line.find(std::string("\"") + v + "=") != std::string::npos))
      return true;
  return false;
}

const char* const kHeadingStart = "kovir: a new run started ";

// A value as a note shows it: short, and visible when empty.
std::string shownValue(const std::string& v) {
  if (v.empty()) return "\"\"";
  return v.size() > 40 ? v.substr(0, 37) + "..." : v;
}

}  // namespace

TQ_String SW_Simulation::StagedLogHeading() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  char when[64] = "";
  if (gmtime_r(&now, &utc)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return TQ_String(kHeadingStart) + when +
         "; the stored run stays in place until this run takes it\n";
}

void SW_Simulation::SettleStagedLog() {
  if (_stagedLog.Length() == 0) return;
  const char* slash = std::strrchr(_stagedLogTarget.c_str(), '/');
  const TQ_String dir =
      slash ? TQ_String(_stagedLogTarget.c_str(),
                        slash == _stagedLogTarget.c_str() ? slash + 1 : slash)
            : TQ_String(".");
  std::fflush(stdout);
  std::fflush(stderr);
  tq_commit::DropStage(dir);
  _stagedLog = "";
  _stagedLogTarget = "";
}

TQ_String SW_Simulation::SettingsChangeNote() const {
  if (_projectDir.Length() == 0 || RunFilesOfAnotherProject() || !(Status() == "finished"))
    return "";
  const TQ_String storedPath = TQ_String::JoinPath(_projectDir, kRunSettings);
  if (!TQ_System::FileExists(storedPath)) return "";
  const TQ_String stored = fileText(storedPath), now = SettingsText();
  if (now.Length() == 0 || stored == now) return "";
  // Each attribute with its values in the order saved; a variable is one
  // attribute of its own.
  using Values = std::vector<std::pair<std::string, std::string>>;
  auto valuesOf = [this](const TQ_String& text) {
    Values out;
    std::istringstream in(text.c_str());
    std::string line;
    while (std::getline(in, line)) {
      TQ_String verb, obj, attr, value;
      if (line.empty() || ParseCommandString(line.c_str(), verb, obj, attr, value) != 0) continue;
      std::string name = attr.c_str(), v = value.c_str();
      if (name == "SetVariableValue" && v.find('=') != std::string::npos) {
        name = v.substr(0, v.find('='));
        v = v.substr(v.find('=') + 1);
      }
      if (obj.Length() > 0) name = std::string(obj.c_str()) + "/" + name;
      auto it = out.begin();
      while (it != out.end() && it->first != name) ++it;
      if (it == out.end())
        out.emplace_back(name, v);
      else
        it->second += "; " + v;
    }
    return out;
  };
  const Values before = valuesOf(stored), after = valuesOf(now);
  auto find = [](const Values& in, const std::string& name) -> const std::string* {
    for (const auto& [n, v] : in)
      if (n == name) return &v;
    return nullptr;
  };
  std::vector<std::string> changes;
  for (const auto& [name, v] : before) {
    const std::string* other = find(after, name);
    if (!other || *other != v)
      changes.push_back(name + " " + shownValue(v) + " -> " +
                        (other ? shownValue(*other) : std::string("(none)")));
  }
  for (const auto& [name, v] : after)
    if (!find(before, name)) changes.push_back(name + " (none) -> " + shownValue(v));
  std::string list;
  for (size_t i = 0; i < changes.size() && i < 3; i++) list += (i ? ", " : "") + changes[i];
  if (changes.size() > 3) list += ", ...";
  // A change only held here has not been saved either.
  const char* which = SavedSettingsChangedSinceRun(_projectDir) ? "saved" : "set";
  return TQ_String("the stored steps were made with other settings (") + list.c_str() +
         "); the settings now " + which + " have not been run";
}

TQ_String SW_Simulation::StoredRunNotes() const {
  if (_projectDir.Length() == 0 || RunFilesOfAnotherProject()) return "";
  TQ_String notes;
  const TQ_String changed = SettingsChangeNote();
  if (changed.Length() > 0) notes = changed + "\n";
  const TQ_String log = TQ_String::JoinPath(_projectDir, kUnplacedRunLog);
  if (TQ_System::FileExists(log) && !TQ_System::IsDirectory(log)) {
    TQ_TextReader in(log);
    std::string first, when;
    if (in.IsOpen() && in.ReadLine(first) && first.rfind(kHeadingStart, 0) == 0) {
      when = first.substr(std::strlen(kHeadingStart));
      when = when.substr(0, when.find(';'));
    }
    notes.Append(TQ_String("a new run") + (when.empty() ? "" : (" started " + when).c_str()) +
                 " did not replace this run: see " + kUnplacedRunLog + "\n");
  }
  return notes;
}

TQ_String SW_Simulation::StageDirOf(const TQ_String& dir) { return tq_commit::StagePath(dir); }

TQ_String SW_Simulation::SettingsOfText(const TQ_String& attributeText) {
  // Of the particle sizes, the method's own is a setting; the set-up
  // works out the others from it.
  static const char* const kSizes[][2] = {{"direct", "MassPerParticle"},
                                          {"particles per cell", "NumParticlesPerCell"},
                                          {"number of particles", "NumParticles"},
                                          {"delta-depth per particle", "DeltaDepthPerParticle"}};
  std::istringstream in(attributeText.c_str());
  std::string line, out, method;
  std::vector<std::string> lines;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (attributeOfLine(line) == "MassPerParticleDeterminationMethod") method = line;
    lines.push_back(line);
  }
  for (const std::string& l : lines) {
    const std::string attribute = attributeOfLine(l);
    if (l.empty() || runState(attribute, l)) continue;
    bool derived = false;
    for (const auto& size : kSizes)
      derived = derived || (attribute == size[1] &&
                            method.find(std::string("\"") + size[0] + "\")") == std::string::npos);
    if (!derived) out += l + "\n";
  }
  return TQ_String(out.c_str());
}

TQ_String SW_Simulation::SettingsText() const {
  // Written as a save writes them, into memory.
  const int fd = ::memfd_create("kovir-settings", MFD_CLOEXEC);
  if (fd < 0) return "";
  const TQ_String name = ("/proc/self/fd/" + std::to_string(fd)).c_str();
  const TQ_String before = _execStatus;
  _execStatus = "";
  struct Taking {
    int& n;
    explicit Taking(int& count) : n(count) { n++; }
    ~Taking() { n--; }
  };
  {
    Taking taking(_takingSettings);
    SaveAttributes(name);
  }
  const bool failed = _execStatus.Length() > 0;
  _execStatus = before;
  const TQ_String text = failed ? TQ_String("") : fileText(name);
  ::close(fd);
  return SettingsOfText(text);
}

int SW_Simulation::SettingsChangedSinceRun() const {
  if (_projectDir.Length() == 0) return 0;
  const TQ_String stored = TQ_String::JoinPath(_projectDir, kRunSettings);
  // A run of an older build stored none: nothing can be told.
  if (!TQ_System::FileExists(stored)) return 0;
  return !(fileText(stored) == SettingsText());
}

int SW_Simulation::SavedSettingsChangedSinceRun(const TQ_String& dir) {
  const TQ_String stored = TQ_String::JoinPath(dir, kRunSettings);
  const TQ_List<TQ_String> atr = TQ_System::FilesList(dir, "atr");
  if (!TQ_System::FileExists(stored) || atr.count != 1) return 0;
  return !(fileText(stored) == SettingsOfText(fileText(TQ_String::JoinPath(dir, atr[0]))));
}

TQ_String SW_Simulation::StatusWordIn(const TQ_String& dir) {
  TQ_TextReader in(TQ_String::JoinPath(dir, ".simulation_status"));
  std::string line;
  while (in.IsOpen() && in.ReadLine(line)) {
    std::string_view rest(line), word;
    if (TQ_NextToken(rest, word, " \t\v\f")) return TQ_String(std::string(word.substr(0, 63)).c_str());
  }
  return "";
}

int SW_Simulation::BeginRun() {
  _stageDir = "";
  if (_projectDir.Length() == 0) return 0;
  RemoveRunLeftovers(1);
  // With no stored run there is none that a new run did not replace.
  if (storedSteps(_projectDir).empty()) {
    TQ_System::RemoveFile(TQ_String::JoinPath(_projectDir, kUnplacedRunLog));
    return 0;
  }
  const int opened = tq_commit::OpenStage(_projectDir);
  if (opened != 0) {
    const TQ_String why = opened == 2 ? TQ_String("another process writes a new run there")
                                      : TQ_String(std::strerror(errno));
    TQ_MSG("ERROR: the run of " << IdAbs() << " cannot begin beside its stored time steps in "
                                << StageDirOf(_projectDir) << ": " << why);
    SetError((IdAbs() + ": the run cannot begin beside its stored time steps: " + why).c_str());
    return 1;
  }
  const TQ_String stage = StageDirOf(_projectDir);
  // The status the stored steps were left with; a start from another
  // process wrote "started" over it and kept it beside.
  TQ_String word = StatusWord();
  const TQ_String kept = StatusFilePath(".simulation_status.before_start");
  if (word == "started" || word == "running") {
    TQ_TextReader in(kept);
    std::string line;
    word = "interrupted";
    if (in.IsOpen() && in.ReadLine(line) && line.rfind("finished", 0) == 0) word = "finished";
  }
  const TQ_String status = word + "\n";
  const TQ_String atr = TQ_String(Type()) + ".atr";
  // A stage handed on by the starter keeps the earlier run as it was
  // before the starter saved the new settings.
  if ((!tq_commit::StageKeeps(_projectDir) &&
       tq_commit::KeepInStage(_projectDir, {{atr, nullptr},
                                            {".simulation_status", &status},
                                            {".simulation_info", nullptr},
                                            {kRunSettings, nullptr}}) != 0) ||
      writeWhole(TQ_String::JoinPath(stage, kRunSettings), SettingsText()) != 0) {
    const TQ_String why = std::strerror(errno);
    tq_commit::DropStage(_projectDir);
    TQ_MSG("ERROR: the run of " << IdAbs() << " cannot keep the earlier run in " << stage << ": "
                                << why);
    SetError((IdAbs() + ": the run cannot keep the earlier run: " + why).c_str());
    return 1;
  }
  TQ_System::RemoveFile(kept);
  _stageDir = stage;
  TQ_MSG("the stored time steps of " << IdAbs() << " stay until this run ends; its steps are "
                                     << "written into " << stage);
  return 0;
}

int SW_Simulation::KeepRunForStart() {
  if (_projectDir.Length() == 0 || storedSteps(_projectDir).empty()) return 0;
  const int opened = tq_commit::OpenStage(_projectDir);
  const TQ_String atr = TQ_String(Type()) + ".atr";
  if (opened == 0 && tq_commit::KeepInStage(_projectDir, {{atr, nullptr},
                                                          {".simulation_status", nullptr},
                                                          {".simulation_info", nullptr},
                                                          {kRunSettings, nullptr}}) == 0)
    return 0;
  const TQ_String why = opened == 2 ? TQ_String("another process writes a new run there")
                                    : TQ_String(std::strerror(errno));
  if (opened == 0) tq_commit::DropStage(_projectDir);
  TQ_MSG("ERROR: simulation " << _id << " is not started: its earlier run cannot be kept in "
                              << StageDirOf(_projectDir) << ": " << why);
  _execStatus = "start of " + _id + " refused: its earlier run cannot be kept: " + why;
  return 1;
}

void SW_Simulation::StoreRunSettings() {
  // A run over stored steps stores them with its new steps.
  if (_projectDir.Length() == 0 || _stageDir.Length() > 0) return;
  if (writeWhole(TQ_String::JoinPath(_projectDir, kRunSettings), SettingsText()) != 0)
    TQ_MSG("WARNING: the settings of the run of " << IdAbs() << " cannot be stored in "
                                                  << _projectDir << ": " << std::strerror(errno));
}

void SW_Simulation::DropRun() {
  if (_stageDir.Length() == 0) return;
  _stageDir = "";
  tq_commit::DropStage(_projectDir);
}

int SW_Simulation::EndRun(const TQ_String& word, const TQ_String& info) {
  if (_stageDir.Length() == 0) {
    Status(word);
    if (info.Length() > 0) StatusInfo(info);
    return 0;
  }
  const TQ_String stage = _stageDir;
  // A finished run is not given up for one that stopped short of its end
  // when the program was asked to run it again, or is being ended.
  const int sig = tq_interrupt::terminatingSignal();
  if (!(word == "finished") && ReplacedRunStatus() == "finished" &&
      (_redoStart || sig == SIGTERM || sig == SIGHUP)) {
    DropRun();
    TQ_MSG("simulation " << _id.c_str() << ": the new run stopped at " << CurrentTime
                         << " s, before its end; the finished run stays as it was");
    return 0;
  }
  const std::vector<TQ_String> steps = storedSteps(stage);
  std::vector<TQ_String> placed = steps;
  std::vector<TQ_String> removed;
  const std::set<std::string> newNames = [&] {
    std::set<std::string> s;
    for (const TQ_String& n : steps) s.insert(n.c_str());
    return s;
  }();
  for (const TQ_String& n : storedSteps(_projectDir))
    if (!newNames.count(n.c_str())) removed.push_back(n);

  // The progress line and the status go in with the steps.
  const TQ_String finalInfo =
      info.Length() > 0 ? info : fileText(StatusFilePath(".simulation_info"));
  int failed = writeWhole(TQ_String::JoinPath(stage, ".simulation_status"), word + "\n");
  failed |= writeWhole(TQ_String::JoinPath(stage, ".simulation_info"),
                       info.Length() > 0 ? info + "\n" : finalInfo);
  placed.push_back(".simulation_status");
  placed.push_back(".simulation_info");
  if (TQ_System::FileExists(TQ_String::JoinPath(stage, kRunSettings))) placed.push_back(kRunSettings);
  if (_stagedLog.Length() > 0) {
    std::fflush(stdout);
    const char* slash = std::strrchr(_stagedLog.c_str(), '/');
    const TQ_String name = slash ? TQ_String(slash + 1) : _stagedLog;
    const char* targetSlash = std::strrchr(_stagedLogTarget.c_str(), '/');
    const TQ_String target = targetSlash ? TQ_String(targetSlash + 1) : _stagedLogTarget;
    if (name == target && TQ_System::FileExists(TQ_String::JoinPath(stage, name))) {
      placed.push_back(name);
      _stagedLog = "";
      _stagedLogTarget = "";
    }
  }
  // The log of an earlier new run that did not replace the run tells of a
  // run that is gone with it.
  bool placesLog = false;
  for (const TQ_String& n : placed) placesLog = placesLog || n == kUnplacedRunLog;
  if (!placesLog) removed.push_back(kUnplacedRunLog);
  TQ_String why;
  if (failed) why = TQ_String("cannot write its status: ") + std::strerror(errno);
  if (failed || tq_commit::CommitStage(_projectDir, placed, removed, why) != 0) {
    DropRun();
    TQ_MSG("ERROR: the new run of " << IdAbs() << " could not take the earlier run's place ("
                                    << why << "); the earlier run stays as it was");
    SetError((IdAbs() + ": the new run could not take the earlier run's place: " + why).c_str());
    return 1;
  }
  _stageDir = "";
  return 0;
}

// The status word of the run a new run in progress (or killed) is to
// replace, or "".
TQ_String SW_Simulation::ReplacedRunStatus() const {
  if (_projectDir.Length() == 0) return "";
  std::istringstream in(tq_commit::KeptText(_projectDir, ".simulation_status").c_str());
  std::string word;
  in >> word;
  return TQ_String(word.c_str());
}

void SW_Simulation::RemoveRunLeftovers(int running) {
  if (_projectDir.Length() == 0 || !TQ_System::IsDirectory(_projectDir)) return;
  // Only what no live process holds: a run of another process writes its
  // steps and status here.
  if (!running && (RunLockHeldElsewhere(_projectDir) || _runsHere > 0)) return;
  tq_commit::RecoverStage(_projectDir);
  const TQ_List<TQ_String> names = TQ_System::FilesList(_projectDir, "tmp");
  for (int i = 0; i < names.count; i++) {
    const TQ_String path = TQ_String::JoinPath(_projectDir, names[i]);
    const char* n = names[i].c_str();
    const bool step = std::strncmp(n, "at_", 3) == 0 && std::strstr(n, ".TimeStep.");
    const bool status = std::strncmp(n, ".simulation_status.", 19) == 0 ||
                        std::strncmp(n, ".simulation_info.", 17) == 0 ||
                        std::strncmp(n, ".run_settings.", 14) == 0;
    // A status is written by an "Interrupt" of any process too: its
    // writer holds the file's lock.
    if ((step && TQ_System::RemoveFile(path) == 0) || (status && tq_commit::RemoveUnheld(path)))
      TQ_MSG("INFO: removed " << path << ", left by a run that did not end");
  }
}
