// Results travel with the project: the simulation's data block stays empty,
// and when the project is saved under another directory the stored time
// steps and the run log are copied from the directory that held them, so a
// project saved under a new name keeps its results; a save into the
// directory of a run that another process is making leaves its files as
// they are. The "$" variables are saved after the attributes, and a loaded
// finished or interrupted run holds its last stored state, or, when its
// stored steps were removed, exports no results.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "SW_ScalarField.h"
#include "SW_Simulation.h"
#include "SW_VectorField.h"
#include "TQ_Message.h"
#include "TQ_Stream.h"
#include "TQ_System.h"
#include "TQ_TextReader.h"

namespace {

// Two texts may name one directory ("proj/s" and "./proj/s", or a link):
// copying a file onto itself would empty it.
bool sameDirectory(const TQ_String& a, const TQ_String& b) {
  struct stat sa {
  }, sb{};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The first word of the status file in dir; "" when there is none. A run
// whose process has gone is counted with the stopped ones.
TQ_String copiedStatusWord(const TQ_String& dir) {
  TQ_TextReader in(TQ_String::JoinPath(dir, ".simulation_status"), TQ_TextReader::kRegularOnly);
  std::string line;
  while (in.IsOpen() && in.ReadLine(line)) {
    std::string_view rest(line), word;
    if (!TQ_NextToken(rest, word, " \t\v\f")) continue;
    if (word == "started" || word == "running") return "interrupted";
    return TQ_String(std::string(word).c_str());
  }
  return "";
}

}  // namespace

void (*SW_Simulation::_afterListingStepsToCopy)() = nullptr;

int SW_Simulation::KeepsFilesOnSave(const TQ_String& dir) {
  // A save compares with what an ended run of another process stored.
  TakeUpEndedRun();
  TakeUpRunSavedElsewhere();
  if (!RunLockHeldElsewhere(dir)) return 0;
  // What the save would write describes another state than the one that
  // run works with and leaves behind.
  TQ_MSG("WARNING: simulation " << _id << " is being run by another process, which holds "
                                << TQ_String::JoinPath(dir, ".simulation_lock")
                                << "; its files are kept as they are, and its changes made here "
                                   "are not saved");
  ProjectDir(dir);
  return 1;
}

int SW_Simulation::SaveData(TQ_Stream& /*stream*/) const {
  // The framework saves through a const object; where the results lie is
  // bookkeeping of the save, not state of the simulation.
  TQ_String& loadedDir = const_cast<SW_Simulation*>(this)->_loadedProjectDir;
  if (loadedDir.Length() == 0 && _statusHere.Length() > 0)
    return const_cast<SW_Simulation*>(this)->SaveResultsHeldHere();
  if (loadedDir.Length() == 0 || loadedDir == _projectDir ||
      sameDirectory(loadedDir, _projectDir)) {
    loadedDir = _projectDir;
    return 0;
  }
  // What the steps are is told by what held before they were listed: a run
  // that ends while they are copied has stored more than the copy holds.
  // Asked again afterwards for a run that began meanwhile.
  const bool liveBefore = RunLockHeldElsewhere(loadedDir) != 0;
  const bool stoppedBefore = copiedStatusWord(loadedDir) == "interrupted";
  const TQ_List<TQ_String> names = TQ_System::FilesList(loadedDir, "TimeStep");
  if (_afterListingStepsToCopy) _afterListingStepsToCopy();
  int sum = 0;
  for (int i = 0; i < names.count; i++) {
    const TQ_String source = TQ_String::JoinPath(loadedDir, names[i]);
    const TQ_String target = TQ_String::JoinPath(_projectDir, names[i]);
    TQ_MSG("copying " << source << " to " << target << "...");
    sum += TQ_System::CpyFile(source.c_str(), target.c_str());
  }
  if (names.count > 0) {
    // The copied results read as a finished run, unless they stop short of
    // it: a run another process is still writing, or one that was stopped,
    // is copied as an interrupted run at its newest complete step, which a
    // load takes and "Continue" goes on from.
    const bool live = liveBefore || RunLockHeldElsewhere(loadedDir);
    const bool stopped = stoppedBefore || copiedStatusWord(loadedDir) == "interrupted";
    const_cast<SW_Simulation*>(this)->Status(live || stopped ? "interrupted" : "finished");
    if (live)
      TQ_MSG("WARNING: simulation " << _id << " is being run by another process; its copy in "
                                    << _projectDir << " holds the steps stored so far and reads "
                                    << "interrupted");
    // The log, the progress line and the settings the steps were made with
    // go with them; a live run's progress line names a step the copy may
    // not hold.
    for (const char* name : {"start.log", ".simulation_info", ".run_settings", kUnplacedRunLog}) {
      if (live && std::strcmp(name, ".simulation_info") == 0) continue;
      const TQ_String source = TQ_String::JoinPath(loadedDir, name);
      const TQ_String target = TQ_String::JoinPath(_projectDir, name);
      if (!TQ_System::FileExists(source)) continue;
      TQ_MSG("copying " << source << " to " << target << "...");
      TQ_System::CpyFile(source.c_str(), target.c_str());
    }
  }
  loadedDir = _projectDir;
  return sum;
}

int SW_Simulation::SaveResultsHeldHere() {
  const TQ_String word = _statusHere;
  const TQ_String info = _infoHere;
  _loadedProjectDir = _projectDir;
  _statusHere = "";
  _infoHere = "";
  if (!(word == "finished") && !(word == "interrupted")) return 0;
  // Only the state held at the end was kept: the run had no directory for
  // the steps in between.
  const TQ_String before = _execStatus;
  _execStatus = "";
  SaveTimeStep("");
  if (_execStatus.Length() > 0) {
    TQ_MSG("ERROR: the results of " << IdAbs() << ", run before the project was saved, cannot "
                                    << "be kept: " << _execStatus);
    return 1;
  }
  _execStatus = before;
  Status(word);
  if (info.Length() > 0) {
    TQ_String line = info;
    if (line.Length() > 0 && line.c_str()[line.Length() - 1] == '\n')
      line = TQ_String(line.c_str(), line.c_str() + line.Length() - 1);
    StatusInfo(line);
  }
  TQ_MSG("INFO: " << IdAbs() << " ran before the project was saved: its state at "
                  << CurrentTime << " s is kept as its stored time step "
                  << TimeStepFileName(CurrentTime) << "; the time steps before it were not "
                  << "stored and are not kept");
  return 0;
}

void SW_Simulation::AssignAttributesOf(const TQ_Object* other,
                                       const TQ_List<TQ_String>& excludedSetIds) {
  const auto* source = dynamic_cast<const SW_Simulation*>(other);
  if (source) source->_copyingAttributes++;
  TQ_Object::AssignAttributesOf(other, excludedSetIds);
  if (source) source->_copyingAttributes--;
}

void SW_Simulation::SaveAttributes(const TQ_String& file) const {
  const TQ_String before = _execStatus;
  _execStatus = "";
  _copyingAttributes++;
  TQ_Object::SaveAttributes(file);
  _copyingAttributes--;
  if (_execStatus.Length() > 0) return;
  _execStatus = before;
  const TQ_String name = file.Length() > 0 ? file : _macroFileName;
  FILE* out = std::fopen(name.c_str(), "a");
  if (!out) {
    _execStatus = "cannot open file " + name + " for saving attributes!";
    return;
  }
  // The lines name this object as the attribute lines before them do.
  const TQ_String self = IdAbs(this);
  for (int i = 0; i < _variableNames.count; i++) {
    if (_variableValues[i].Length() == 0) continue;
    TQ_String line;
    if (StartMacroLine(*this, self, _variableNames[i], _variableValues[i], line) &&
        StartMacroLine(*this, self, "SetVariableValue",
                       _variableNames[i] + "=" + _variableValues[i], line)) {
      TQ_MSG("WARNING: " << _variableNames[i] << " of " << IdAbs()
                         << " is not saved: its value cannot be read back from a macro line");
      continue;
    }
    std::fprintf(out, "%s\n", line.c_str());
  }
  const bool failed = std::ferror(out) != 0;
  if (std::fclose(out) != 0 || failed)
    _execStatus = "cannot write file " + name + " for saving attributes!";
}

void SW_Simulation::LoadFinalize() {
  RemoveRunLeftovers(0);
  const TQ_String status = Status();
  // Another process runs it: what it stores comes once its status says
  // the run ended.
  if (status == "running" || status == "started") {
    AwaitOtherProcess();
    return;
  }
  if (!(status == "finished") && !(status == "interrupted")) return;
  const TQ_String changed = SettingsChangeNote();
  if (changed.Length() > 0) TQ_MSG("INFO: " << IdAbs() << ": " << changed);
  int current = -1;
  const TQ_List<TQ_String> names = TimeStepInfo(current);
  if (names.count == 0) {
    // What the fields hold after the set-up that follows is the start, not
    // the run's results.
    TQ_MSG("WARNING: " << IdAbs() << " is " << status
                       << ", but its stored time steps were removed: it holds no results");
    WithdrawResults("no results: the stored time steps of " + IdAbs() + " were removed");
    return;
  }
  std::vector<std::pair<double, int>> byTime;
  for (int i = 0; i < names.count; i++) byTime.emplace_back(TimeStepFromName(names[i]), i);
  // Steps stored on a mesh this simulation no longer has (a regenerated or
  // reshaped grid, another mesh) are set aside by name, so that the project
  // loads; a damaged step still fails the load.
  TQ_String setAside;
  int keptSteps = names.count;
  std::sort(byTime.begin(), byTime.end());
  const TQ_String earlier = _execStatus;
  const TQ_String heldStep = CurrentTimeStep;
  // The first step that could not be loaded, with its cause: the load
  // goes on from the newest readable step, but it has failed.
  TQ_String failure;
  // Fields nothing held before the load are read again from the step when
  // something reads them: a project of many finished paths costs their
  // particles, not their fields.
  const bool deferFields = _resultFieldsUnheld && _fieldsStep.Length() == 0;
  const int coverKind = _coverUnheld;
  for (auto it = byTime.rbegin(); it != byTime.rend(); ++it) {
    const TQ_String& step = names[it->second];
    _execStatus = "";
    CurrentTimeStep = "";
    TQ_String why;
    _stepFieldsDeferred = deferFields ? 1 : 0;
    LoadTimeStepFile(step, why);
    _stepFieldsDeferred = 0;
    if (CurrentTimeStep == step) {
      if (deferFields) deferStepFields(step, coverKind);
      _execStatus = earlier.Length() > 0 ? earlier : failure;
      if (failure.Length() > 0) {
        TQ_MSG("ERROR: " << IdAbs() << " holds the older stored time step " << step
                         << " instead");
        // The files hold no readable end of the run: "Continue" goes on
        // from the step held.
        if (status == "finished" && !RunLockHeldElsewhere(_projectDir)) {
          Status("interrupted");
          TQ_MSG("WARNING: " << IdAbs() << " reads interrupted: its newest stored time step "
                             << "cannot be loaded");
        }
      }
      return;
    }
    const TQ_String file = _projectDir + "/" + step + ".TimeStep";
    if (std::strstr(why.c_str(), kMeshMisfit) && !RunLockHeldElsewhere(_projectDir)) {
      const TQ_String aside = file + kSetAsideSuffix;
      if (TQ_System::RenameFile(file, aside) == 0) {
        TQ_MSG("WARNING: " << IdAbs() << ": stored time step " << file << " was stored on "
                           << "another mesh (" << why << "): set aside as " << aside);
        setAside.Append((setAside.Length() > 0 ? ", " : "") + step);
        keptSteps--;
        _execStatus = earlier;
        continue;
      }
    }
    TQ_MSG("ERROR: " << IdAbs() << ": stored time step " << file << " cannot be loaded"
                     << (why.Length() > 0 ? ": " + why : TQ_String("")));
    if (failure.Length() == 0)
      failure = IdAbs() + ": stored time step " + file + " cannot be loaded" +
                (why.Length() > 0 ? ": " + why : TQ_String(""));
  }
  CurrentTimeStep = heldStep;
  _execStatus = earlier.Length() > 0 ? earlier : failure;
  if (keptSteps == 0) {
    TQ_MSG("WARNING: " << IdAbs() << " is " << status << ", but its stored time steps ("
                       << setAside << ") do not fit its mesh and were set aside: it holds no "
                                      "results");
    WithdrawResults("no results: the stored time steps of " + IdAbs() + " (" + setAside +
                    ") do not fit its mesh and were set aside");
    return;
  }
  if (names.count > 0)
    TQ_MSG("ERROR: no stored time step of " << IdAbs() << " can be loaded; it holds the state "
                                            << "it was saved with");
}

void SW_Simulation::WithdrawResults(const TQ_String& why) {
  for (SW_ScalarField* f : {_flowDepth, _peakFlowDepth, _dynamicPeakPressure, _peakForcePerWidth,
                            _peakTorquePerWidth, _frontArrivalTime, _entrainmentMass,
                            _entrainmentEnth})
    f->noResults = why;
  _velocity->noResults = why;
}
