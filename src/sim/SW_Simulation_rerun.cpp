// A new run over a run's stored steps: the steps and the log of the earlier
// run stay until the new run ends. The new run writes its steps into a
// directory beside them (".rerun", holding also the log of a process started
// for it and the status the earlier run had), and at its end, under its run
// lock, the earlier steps go and the new ones take their place. A run killed
// before leaves the earlier run whole, and reads as that run did.
#include <cstring>
#include <cstdio>
#include <string>

#include "SW_Simulation.h"
#include "TQ_Message.h"
#include "TQ_System.h"
#include "TQ_TextReader.h"

TQ_String SW_Simulation::_stagedLog;
TQ_String SW_Simulation::_stagedLogTarget;

namespace {

const char* const kStage = ".rerun";
const char* const kReplaced = ".replaced";
const char* const kReplacesStatus = "replaces_status";

void removeTimeSteps(const TQ_String& dir) {
  const TQ_List<TQ_String> names = TQ_System::FilesList(dir, "TimeStep");
  for (int i = 0; i < names.count; i++) TQ_System::RemoveFile(TQ_String::JoinPath(dir, names[i]));
  // A step a killed run was writing is left under its temporary name; it
  // would keep the directory from going.
  const TQ_List<TQ_String> partial = TQ_System::FilesList(dir, "tmp");
  for (int i = 0; i < partial.count; i++)
    if (std::strstr(partial[i].c_str(), ".TimeStep."))
      TQ_System::RemoveFile(TQ_String::JoinPath(dir, partial[i]));
}

int moveTimeSteps(const TQ_String& from, const TQ_String& to) {
  int failed = 0;
  const TQ_List<TQ_String> names = TQ_System::FilesList(from, "TimeStep");
  for (int i = 0; i < names.count; i++)
    if (TQ_System::RenameFile(TQ_String::JoinPath(from, names[i]),
                              TQ_String::JoinPath(to, names[i])) != 0)
      failed = 1;
  return failed;
}

}  // namespace

TQ_String SW_Simulation::StageDirOf(const TQ_String& dir) { return TQ_String::JoinPath(dir, kStage); }

TQ_String SW_Simulation::StatusWordIn(const TQ_String& dir) {
  TQ_TextReader in(TQ_String::JoinPath(dir, ".simulation_status"));
  std::string line;
  while (in.IsOpen() && in.ReadLine(line)) {
    std::string_view rest(line), word;
    if (TQ_NextToken(rest, word, " \t\v\f")) return TQ_String(std::string(word.substr(0, 63)).c_str());
  }
  return "";
}

void SW_Simulation::StageRun() {
  _stageDir = "";
  if (_projectDir.Length() == 0) return;
  const TQ_String stage = StageDirOf(_projectDir);
  // The status the stored steps were left with; a start from another
  // process wrote "started" over it and kept it beside. What an earlier
  // killed run noted goes: it described other steps.
  TQ_String word = StatusWord();
  const TQ_String kept = StatusFilePath(".simulation_status.before_start");
  if (word == "started" || word == "running") {
    TQ_TextReader in(kept);
    std::string line;
    word = "interrupted";
    if (in.IsOpen() && in.ReadLine(line) && line.rfind("finished", 0) == 0) word = "finished";
  }
  TQ_System::RemoveFile(kept);
  TQ_System::RemoveFile(TQ_String::JoinPath(stage, kReplacesStatus));
  // Stored steps are files; anything else of that name is no result.
  const TQ_List<TQ_String> stored = TQ_System::FilesList(_projectDir, "TimeStep");
  bool any = false;
  for (int i = 0; i < stored.count && !any; i++)
    any = !TQ_System::IsDirectory(TQ_String::JoinPath(_projectDir, stored[i]));
  if (!any) return;
  // What an earlier new run that was killed left there is no result.
  removeTimeSteps(stage);
  TQ_System::CreateDirRecursively(stage);
  if (FILE* f = std::fopen(TQ_String::JoinPath(stage, kReplacesStatus).c_str(), "w")) {
    std::fprintf(f, "%s\n", word.c_str());
    std::fclose(f);
  }
  _stageDir = stage;
  TQ_MSG("the stored time steps of " << IdAbs() << " stay until this run ends; its steps are "
                                     << "written into " << stage);
}

int SW_Simulation::EndStagedRun() {
  if (_stageDir.Length() == 0) return 0;
  const TQ_String stage = _stageDir;
  _stageDir = "";
  const TQ_String replaced = TQ_String::JoinPath(_projectDir, kReplaced);
  TQ_System::CreateDirRecursively(replaced);
  int failed = moveTimeSteps(_projectDir, replaced);
  failed |= moveTimeSteps(stage, _projectDir);
  if (failed) {
    TQ_MSG("ERROR: the time steps of " << IdAbs() << " could not all be put in place of the "
                                       << "earlier run's; see " << stage << " and " << replaced);
    SetError((IdAbs() + ": the time steps of the run could not be put in place").c_str());
  }
  if (_stagedLog.Length() > 0) {
    std::fflush(stdout);
    if (TQ_System::RenameFile(_stagedLog, _stagedLogTarget) == 0) {
      _stagedLog = "";
      _stagedLogTarget = "";
    }
  }
  if (!failed) {
    removeTimeSteps(replaced);
    TQ_System::RemoveFile(replaced);
    TQ_System::RemoveFile(TQ_String::JoinPath(stage, kReplacesStatus));
    TQ_System::RemoveFile(stage);
  }
  return failed;
}

// The status word of the run a killed new run was to replace, or "".
TQ_String SW_Simulation::ReplacedRunStatus() const {
  if (_projectDir.Length() == 0) return "";
  TQ_TextReader in(TQ_String::JoinPath(StageDirOf(_projectDir), kReplacesStatus));
  std::string line;
  if (in.IsOpen() && in.ReadLine(line) && !line.empty()) return TQ_String(line.c_str());
  return "";
}
