// Stepping through the stored time steps: the list of time-step files in
// the project directory, the next, previous, first, last or nearest one,
// and deleting all or all but the last. Every operation lists the directory
// afresh, so it sees the files a background run has added meanwhile.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "SW_Simulation.h"
#include "TQ_IdRow.h"
#include "TQ_Message.h"
#include "TQ_System.h"

TQ_List<TQ_String> SW_Simulation::TimeStepInfo(int& current) const {
  current = -1;
  TQ_List<TQ_String> names;
  // Without a project directory there is nothing of ours to list.
  if (_projectDir.Length() == 0) return names;
  names = TQ_System::FilesList(_projectDir, "TimeStep");
  const TQ_String reference = TimeStepFileName(CurrentTime);
  for (int i = 0; i < names.count; i++) {
    names[i].RemoveExtension();
    if (names[i] == reference) current = i;
  }
  return names;
}

TQ_String SW_Simulation::TimeStepsList() const {
  int current = -1;
  return TQ_String(TimeStepInfo(current), "%TQ_SEP%");
}

const char* SW_Simulation::NextTimeStepVis() const {
  int current = -1;
  const int count = TimeStepInfo(current).count;
  return current >= -1 && current <= count - 2 ? "w" : "r";
}

const char* SW_Simulation::PrevTimeStepVis() const {
  int current = -1;
  TimeStepInfo(current);
  return current >= 1 ? "w" : "r";
}

namespace {

// Loads the entry pick(current position, count) chooses; an index outside
// the list sets the refusal as status and loads nothing.
template <class Pick>
void loadEntry(SW_Simulation& sim, const char* refusal, Pick pick) {
  int current = -1;
  const TQ_List<TQ_String> names = sim.TimeStepInfo(current);
  const int i = pick(current, names.count);
  if (i < 0 || i >= names.count) {
    TQ_Object::_execStatus = refusal;
    return;
  }
  sim.LoadTimeStep(names[i]);
}

constexpr const char* kInvalid = "accessing invalid time step";
constexpr const char* kNone = "no time steps available";

}  // namespace

void SW_Simulation::LoadNextTimeStep(const TQ_String& /*unused*/) {
  // From no stored state (-1) this is the first entry.
  loadEntry(*this, kInvalid,
            [](int current, int count) { return current <= count - 2 ? current + 1 : -1; });
}

void SW_Simulation::LoadPrevTimeStep(const TQ_String& /*unused*/) {
  loadEntry(*this, kInvalid, [](int current, int) { return current >= 1 ? current - 1 : -1; });
}

void SW_Simulation::LoadFirstTimeStep(const TQ_String& /*unused*/) {
  loadEntry(*this, kNone, [](int, int) { return 0; });
}

void SW_Simulation::LoadLastTimeStep(const TQ_String& /*unused*/) {
  loadEntry(*this, kNone, [](int, int count) { return count - 1; });
}

void SW_Simulation::Time(const TQ_String& value) {
  // "abc" is no time: it would load the step at 0 s.
  if (const char* why = TQ_NumbersRefusal(value.c_str(), 1, false)) {
    _execStatus = IdAbs() + ": Time '" + value + "' " + why;
    TQ_MSG("ERROR: " << _execStatus);
    return;
  }
  int current = -1;
  const TQ_List<TQ_String> names = TimeStepInfo(current);
  const double t = std::strtod(value.c_str(), nullptr);
  int best = current;
  double bestDistance = 1e30;
  for (int i = 0; i < names.count; i++) {
    double stored = 0;
    if (std::sscanf(names[i].c_str(), "at_%lf", &stored) != 1) continue;  // never chosen
    const double d = std::fabs(t - stored);
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  if (best >= 0) LoadTimeStep(names[best]);
}

void SW_Simulation::DeleteTimesteps(const TQ_String& mode) {
  // Any other text (a step's name, say) would be read as "except last".
  if (!(mode == "") && !(mode == "except last") && !(mode == "all")) {
    TQ_MSG("ERROR: " << IdAbs() << ": DeleteTimesteps: unknown mode '" << mode
                     << "'; the modes are \"except last\" (also \"\") and \"all\"");
    SetError(("DeleteTimesteps: unknown mode '" + mode +
              "' (modes: \"except last\" or \"\", \"all\"); no time step removed")
                 .c_str());
    return;
  }
  if (RunHeldElsewhere("deleting its time steps")) return;
  // The run here writes the steps it was asked for and reads its state
  // from the particles the deletion would load: a run that lost them would
  // end "finished" over missing files.
  if (_runsHere > 0) {
    _execStatus = "cannot delete the time steps of " + IdAbs() + ": the run of " + IdAbs() +
                  " is running and writes them";
    TQ_MSG("ERROR: " << _execStatus);
    _refusedInUse = 1;
    return;
  }
  int current = -1;
  const TQ_List<TQ_String> names = TimeStepInfo(current);
  if (names.count == 0) return;
  const int last = names.count - 1;
  // The simulation holds the last state before the files go. When that
  // state cannot be read, nothing goes: the others may be all that is sound.
  if (current != last) {
    const TQ_String status = _execStatus;
    _execStatus = "";
    LoadTimeStep(names[last]);
    if (_execStatus.Length() > 0) {
      TQ_MSG("ERROR: " << names[last] << " cannot be loaded; no time step of " << IdAbs()
                       << " removed");
      return;
    }
    _execStatus = status;
  }
  const bool all = mode == "all";
  for (int i = 0; i < names.count; i++) {
    if (!all && i == last) continue;
    const TQ_String path = _projectDir + "/" + names[i] + ".TimeStep";
    TQ_MSG("removing " << path);
    TQ_System::RemoveFile(path);
  }
}
