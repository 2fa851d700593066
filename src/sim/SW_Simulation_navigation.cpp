// Stepping through the stored time steps: the list of time-step files in
// the project directory, the next, previous, first, last or nearest one,
// and deleting all or all but the last. Every operation lists the directory
// afresh, so it sees the files a background run has added meanwhile.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "SW_Simulation.h"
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

void SW_Simulation::LoadNextTimeStep(const TQ_String& /*unused*/) {
  int current = -1;
  const TQ_List<TQ_String> names = TimeStepInfo(current);
  if (current < -1 || current > names.count - 2) {
    _execStatus = "accessing invalid time step";
    return;
  }
  LoadTimeStep(names[current + 1]);
}

void SW_Simulation::LoadPrevTimeStep(const TQ_String& /*unused*/) {
  int current = -1;
  const TQ_List<TQ_String> names = TimeStepInfo(current);
  if (current < 1 || current > names.count) {
    _execStatus = "accessing invalid time step";
    return;
  }
  LoadTimeStep(names[current - 1]);
}

void SW_Simulation::LoadFirstTimeStep(const TQ_String& /*unused*/) {
  int current = -1;
  const TQ_List<TQ_String> names = TimeStepInfo(current);
  if (names.count == 0) {
    _execStatus = "no time steps available";
    return;
  }
  LoadTimeStep(names[0]);
}

void SW_Simulation::LoadLastTimeStep(const TQ_String& /*unused*/) {
  int current = -1;
  const TQ_List<TQ_String> names = TimeStepInfo(current);
  if (names.count == 0) {
    _execStatus = "no time steps available";
    return;
  }
  LoadTimeStep(names[names.count - 1]);
}

void SW_Simulation::Time(const TQ_String& value) {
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
  int current = -1;
  const TQ_List<TQ_String> names = TimeStepInfo(current);
  if (names.count == 0) return;
  const int last = names.count - 1;
  // The simulation holds the last state before the files go.
  if (current != last) LoadTimeStep(names[last]);
  const bool all = mode == "all";
  for (int i = 0; i < names.count; i++) {
    if (!all && i == last) continue;
    const TQ_String path = _projectDir + "/" + names[i] + ".TimeStep";
    TQ_MSG("removing " << path);
    TQ_System::RemoveFile(path);
  }
}
