// Playing the stored time steps as an animation, and the views a user
// assigned to simulated times, along which a camera moves while it plays.
// The simulation only loads the steps and sends its requests: the root of
// the tree is asked to draw and write images, the key-view container at
// "/KeyViewSequences/Views" to blend views. In a build that draws nothing
// these requests find no handler; the frame order, the waits and the table
// of assigned views are the behaviour here.
#include <pthread.h>
#include <sys/select.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "SW_Mesh.h"
#include "SW_Simulation.h"
#include "TQ_Message.h"

namespace {

constexpr const char* kKeyViews = "/KeyViewSequences/Views";

// Waits the delay between frames; Ctrl-C wakes it (true, the status says
// "interrupted").
bool sw_sleep(double seconds) {
  if (!(seconds > 0)) return false;
  if (seconds > 1e9) seconds = 1e9;
  // SIGINT stays blocked but while waiting, so a press between asking and
  // waiting still wakes the wait.
  sigset_t intr, old;
  sigemptyset(&intr);
  sigaddset(&intr, SIGINT);
  pthread_sigmask(SIG_BLOCK, &intr, &old);
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const double end =
      static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9 + seconds;
  bool interrupted = false;
  for (;;) {
    if (TQ_Object::Signal()) {
      interrupted = true;
      break;
    }
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double left =
        end - (static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9);
    if (left <= 0) break;
    timespec wait;
    wait.tv_sec = static_cast<time_t>(left);
    wait.tv_nsec = static_cast<long>((left - static_cast<double>(wait.tv_sec)) * 1e9);
    pselect(0, nullptr, nullptr, nullptr, &wait, &old);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return interrupted;
}

// The first frame: after the step shown last, on a multiple of k; past the
// end it starts again at the first.
int startFrame(int current, int count, int k) {
  int start = current + 1;
  if (start % k != 0) start = k * (start / k + 1);
  return start < count ? start : 0;
}

bool sameTime(double a, double b) { return std::fabs(a - b) <= 1e-10; }

// The frames of both animations: load each step, then what frame() sends,
// a redraw, an image when asked for, and the wait. keyViews (may be null)
// is what frame() sends to.
template <class Frame>
void playFrames(SW_Simulation& sim, TQ_Object* keyViews, Frame frame) {
  // Nothing here can draw: an animation asked for images would end with
  // none and a list of names of files that do not exist.
  if (sim.AnimationWriteImageFiles != 0) {
    TQ_Object::_execStatus = sim.IdAbs() +
                             ": AnimationWriteImageFiles is 1, but this build draws no images; "
                             "set it to 0 to play the animation without image files";
    TQ_MSG("ERROR: " << TQ_Object::_execStatus);
    return;
  }
  int current = -1;
  const TQ_List<TQ_String> names = sim.TimeStepInfo(current);
  if (sim.AnimationStepIncrement < 1) sim.AnimationStepIncrement = 1;
  const int k = sim.AnimationStepIncrement;
  TQ_Object* root = sim.Root();
  const bool images = sim.AnimationWriteImageFiles != 0;
  TQ_String& status = TQ_Object::_execStatus;
  if (images && !(root->Get("ImageFileNameEvaluator") == "numbered"))
    root->Set("ImageFileNameEvaluator", "numbered");
  TQ_String files, failure;
  bool interrupted = false;
  for (int i = startFrame(current, names.count, k); i < names.count; i += k) {
    if (TQ_Object::Signal()) {
      interrupted = true;
      break;
    }
    status = "";
    sim.LoadTimeStep(names[i]);
    // A step that cannot be read is reported; the animation goes on.
    if (status.Length() > 0) failure = status;
    // The requests may run class scripts (the root's, the key views'),
    // which cannot delete, unload or reload what the animation plays and
    // sends to. Held only around them: the next frame's load is its own.
    TQ_Object::Hold holdSim(&sim, 1);
    TQ_Object::Hold holdMesh(sim._mesh);
    TQ_Object::Hold holdViews(keyViews);
    frame();
    root->Set("Draw", "");
    if (images) {
      root->Set("WriteImageFile", "");
      files.Append(root->Get("ActualImageFileName") + "%TQ_SEP%");
    }
    if (sw_sleep(sim.AnimationStepDelay)) {
      interrupted = true;
      break;
    }
  }
  sim.Set("$animationFiles", files);
  // The answers to a frame's requests are not checked: what a script they
  // ran left in the status is not the animation's.
  if (failure.Length() > 0)
    status = failure;
  else
    status = interrupted ? "interrupted" : "";
}

// Without the key-view container there is nothing to make, apply or blend.
TQ_Object* keyViewContainer(SW_Simulation& sim) {
  TQ_Object* keyViews = sim.ObjectById(kKeyViews);
  if (!keyViews) {
    TQ_MSG("ERROR: no key views at " << kKeyViews << " for " << sim.IdAbs());
    TQ_Object::_execStatus = TQ_String("no key-view container ") + kKeyViews;
  }
  return keyViews;
}

}  // namespace

void SW_Simulation::AnimateTimeSteps(const TQ_String& /*unused*/) {
  playFrames(*this, nullptr, [] {});
}

TQ_String SW_Simulation::Label() const {
  TQ_String prefix = "simulation";
  if (_mesh) {
    const char* slash = std::strrchr(_mesh->BaseMesh.c_str(), '/');
    if (slash) prefix = TQ_String(slash + 1) + "_";
  }
  return prefix + _id + "_" + TimeStepFileName(CurrentTime);
}

TQ_String SW_Simulation::get_assigned_views() const { return VariableValue("$assigned_views"); }

void SW_Simulation::set_assigned_views(const TQ_String& table) {
  SetVariableValue("$assigned_views", table);
  TQ_List<double> times;
  TQ_List<TQ_String> views;
  get_assigned_views_table(times, views);
  TQ_Object* keyViews = ObjectById(kKeyViews);
  if (!keyViews) return;
  // A load may run the container's class script: it, and this command's
  // simulation, stay for the next.
  Hold holdSelf(this);
  Hold holdViews(keyViews);
  const TQ_String known = keyViews->GetComponentList();
  for (int i = 0; i < views.count; i++)
    if (!std::strstr(known.c_str(), views[i].c_str())) keyViews->Set("LoadComponent", views[i]);
}

void SW_Simulation::clear_animation_views(const TQ_String& /*unused*/) {
  SetVariableValue("$assigned_views", "");
}

void SW_Simulation::get_assigned_views_table(TQ_List<double>& times,
                                             TQ_List<TQ_String>& views) const {
  TQ_List<TQ_String> entries;
  get_assigned_views().Split(',', entries);
  for (int i = 0; i < entries.count; i++) {
    double t = 0;
    char name[256] = {};
    if (std::sscanf(entries[i].c_str(), " %lf %255s", &t, name) != 2) continue;
    times.Append(t);
    views.Append(name);
  }
}

void SW_Simulation::set_assigned_views_table(const TQ_List<double>& times,
                                             const TQ_List<TQ_String>& views) {
  TQ_ASSERT(times.count == views.count);
  TQ_String table;
  for (int i = 0; i < times.count; i++)
    table.Append(TQ_String(times[i], "%g") + " " + views[i] + ",");
  SetVariableValue("$assigned_views", table);
}

TQ_String SW_Simulation::get_assigned_animation_view() const {
  TQ_List<double> times;
  TQ_List<TQ_String> views;
  get_assigned_views_table(times, views);
  for (int i = 0; i < times.count; i++)
    if (sameTime(times[i], CurrentTime)) return views[i];
  return "none";
}

TQ_String SW_Simulation::get_assigned_animation_view_options() const {
  TQ_String options = "current%TQ_SEP%none%TQ_SEP%";
  if (const TQ_Object* keyViews = ObjectById(kKeyViews))
    options.Append(keyViews->GetComponentList());
  return options;
}

void SW_Simulation::set_assigned_animation_view(const TQ_String& view) {
  const double t = CurrentTime;
  TQ_List<double> times;
  TQ_List<TQ_String> views;
  get_assigned_views_table(times, views);
  if (view == "none") {
    TQ_List<double> keptTimes;
    TQ_List<TQ_String> keptViews;
    for (int i = 0; i < times.count; i++)
      if (!sameTime(times[i], t)) {
        keptTimes.Append(times[i]);
        keptViews.Append(views[i]);
      }
    set_assigned_views_table(keptTimes, keptViews);
    return;
  }
  TQ_Object* keyViews = keyViewContainer(*this);
  if (!keyViews) return;
  // The requests may run class scripts; the container and the table's
  // owner stay until the table is written back.
  Hold holdSelf(this);
  Hold holdViews(keyViews);
  TQ_String name = view;
  if (view == "current") {
    name = _id + "_" + TQ_String(t, "%g");
    for (char* c = name._s; *c; c++)
      if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')))
        *c = '_';
    // A view of this time made before is replaced; a delete of one that was
    // never made would fail the command.
    if (keyViews->Component(name)) keyViews->Set("DeleteObject", name);
    keyViews->Set("Create", name);
  }
  TQ_List<double> newTimes;
  TQ_List<TQ_String> newViews;
  bool placed = false;
  for (int i = 0; i < times.count; i++) {
    if (!placed && sameTime(times[i], t)) {
      name = views[i];  // the view already assigned here stays
      placed = true;
    } else if (!placed && times[i] > t) {
      newTimes.Append(t);
      newViews.Append(name);
      placed = true;
    }
    newTimes.Append(times[i]);
    newViews.Append(views[i]);
  }
  if (!placed) {
    newTimes.Append(t);
    newViews.Append(name);
  }
  keyViews->Set("Apply", name);
  set_assigned_views_table(newTimes, newViews);
}

void SW_Simulation::animate_with_assigned_views(const TQ_String& /*unused*/) {
  TQ_List<double> times;
  TQ_List<TQ_String> views;
  get_assigned_views_table(times, views);
  if (times.count == 0) {
    _execStatus = "no views are assigned";
    return;
  }
  TQ_Object* keyViews = keyViewContainer(*this);
  if (!keyViews) return;
  playFrames(*this, keyViews, [&] {
    const double t = CurrentTime;
    int first = 0, second = 0;
    double weight = 0;
    if (times.count > 1) {
      int j = 0;
      while (j < times.count && !(t <= times[j])) j++;
      if (j == times.count) {
        first = second = times.count - 1;
        weight = 1;
      } else if (j > 0) {
        first = j - 1;
        second = j;
        weight = (t - times[j - 1]) / (times[j] - times[j - 1]);
      }
    }
    keyViews->Set("KeyView1", views[first]);
    keyViews->Set("KeyView2", views[second]);
    keyViews->Set("Interpolate", TQ_String(weight, "%.15g"));
  });
}
