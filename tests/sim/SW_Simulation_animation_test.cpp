// Animation over stored time steps (frame order and count, a damaged step
// on the way, image names), the state's label, and the table of views
// assigned to simulated times with the requests sent to a key-view
// container.
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "SW_Mesh.h"
#include "SW_Simulation.h"
#include "TQ_Container.h"
#include "sim_test_support.h"
#include "timestep_test_support.h"

using sim_test::S;
using timestep_test::StepTree;

namespace {

// The steps loaded, in order, from the messages of successful loads.
std::vector<double> loaded(const mesh_test::Messages& m) {
  std::vector<double> times;
  const std::string prefix = "loading time step data from proj/Simulations/s/";
  for (const std::string& text : m.all())
    if (text.rfind(prefix, 0) == 0 && text.find(" done.") != std::string::npos)
      times.push_back(SW_Simulation::TimeStepFromName(text.substr(prefix.size()).c_str()));
  return times;
}

void storeSteps(StepTree& t, int count) {
  for (int i = 0; i < count; i++) {
    t.sim->CurrentTime = i;
    t.sim->SaveTimeStep("");
  }
}

TEST(SW_SimulationAnimation, FramesFallOnMultiplesOfTheIncrementAfterTheStepShown) {
  StepTree t;
  storeSteps(t, 10);
  t.sim->LoadTimeStep("at_0000004.0000");
  t.sim->Set("AnimationStepIncrement", "3");
  t.collected.emplace();
  t.sim->Set("AnimateTimeSteps", "");
  EXPECT_EQ(loaded(t.messages), (std::vector<double>{6, 9}));
  t.collected.emplace();
  t.sim->Set("AnimateTimeSteps", "");
  EXPECT_EQ(loaded(t.messages), (std::vector<double>{0, 3, 6, 9}));
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(S(t.sim->Get("$animationFiles")), "");

  for (const char* increment : {"0", "-2"}) {
    t.sim->Set("AnimationStepIncrement", increment);
    t.collected.emplace();
    t.sim->Set("AnimateTimeSteps", "");
    EXPECT_EQ(S(t.sim->Get("AnimationStepIncrement")), "1") << increment;
    EXPECT_EQ(loaded(t.messages).size(), 10u) << increment;
  }
}

TEST(SW_SimulationAnimation, ADamagedStepIsReportedAndTheAnimationGoesOn) {
  StepTree t;
  storeSteps(t, 5);
  tq_test::WriteFile("proj/Simulations/s/at_0000002.0000.TimeStep", "damaged");
  t.sim->Set("AnimateTimeSteps", "");
  EXPECT_EQ(loaded(t.messages), (std::vector<double>{0, 1, 3, 4}));
  EXPECT_EQ(S(TQ_Object::_execStatus), "Project/Simulations/s cannot load basic data");
  EXPECT_DOUBLE_EQ(t.sim->CurrentTime, 4);
}

TEST(SW_SimulationAnimation, ImagesAskedForAreRefusedInABuildThatDrawsNone) {
  StepTree t;
  storeSteps(t, 2);
  t.sim->CurrentTime = 0.5;
  t.sim->Set("$animationFiles", "before");
  t.sim->Set("AnimationWriteImageFiles", "1");
  t.sim->Set("AnimateTimeSteps", "");
  EXPECT_EQ(S(TQ_Object::_execStatus),
            "Project/Simulations/s: AnimationWriteImageFiles is 1, but this build draws no "
            "images; set it to 0 to play the animation without image files");
  EXPECT_TRUE(loaded(t.messages).empty());
  EXPECT_EQ(S(t.sim->Get("$animationFiles")), "before");
  EXPECT_DOUBLE_EQ(t.sim->CurrentTime, 0.5);
  t.sim->Set("AnimationWriteImageFiles", "0");
  t.sim->Set("AnimateTimeSteps", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(loaded(t.messages), (std::vector<double>{0, 1}));
  EXPECT_EQ(S(t.sim->Get("$animationFiles")), "");
}

// Ctrl-C while the animation waits between frames: the press is delivered
// only once the wait lets it through, as when it comes at any moment.
volatile sig_atomic_t pressed = 0;
int pressesSent = 0;

void onPress(int) { pressed = 1; }

// The program's poll, pressing Ctrl-C the first time it is asked while the
// interrupt is held back (by the wait, up to its start).
int pressWhenWaiting() {
  sigset_t held;
  pthread_sigmask(SIG_BLOCK, nullptr, &held);
  if (pressesSent == 0 && sigismember(&held, SIGINT)) {
    pressesSent++;
    raise(SIGINT);
  }
  if (!pressed) return 0;
  pressed = 0;
  return 1;
}

TEST(SW_SimulationAnimation, TheStepDelayWaitsAndWakesOnAnInterrupt) {
  StepTree t;
  storeSteps(t, 3);
  t.sim->LoadTimeStep("at_0000002.0000");
  // Three frames wait 0.05 s after each.
  t.sim->Set("AnimationStepDelay", "0.05");
  t.collected.emplace();
  const auto start = std::chrono::steady_clock::now();
  t.sim->Set("AnimateTimeSteps", "");
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(loaded(t.messages), (std::vector<double>{0, 1, 2}));
  EXPECT_GE(took.count(), 0.15);
  // A delay of an hour: the press in the first wait ends the animation.
  struct sigaction press = {}, saved = {};
  press.sa_handler = onPress;
  sigemptyset(&press.sa_mask);
  sigaction(SIGINT, &press, &saved);
  int (*savedPoll)() = TQ_Object::_signalFunction;
  TQ_Object::_signalFunction = pressWhenWaiting;
  t.sim->Set("AnimationStepDelay", "3600");
  t.collected.emplace();
  t.sim->Set("AnimateTimeSteps", "");
  TQ_Object::_signalFunction = savedPoll;
  sigaction(SIGINT, &saved, nullptr);
  EXPECT_EQ(pressesSent, 1);
  EXPECT_EQ(loaded(t.messages), (std::vector<double>{0}));
}

TEST(SW_SimulationAnimation, LabelNamesBaseMeshSimulationAndStep) {
  StepTree t;
  t.sim->CurrentTime = 10;
  t.mesh->BaseMesh = "DHMs/valley";
  EXPECT_EQ(S(t.sim->Get("Label")), "valley_s_at_0000010.0000");
  t.mesh->BaseMesh = "valley";
  EXPECT_EQ(S(t.sim->Get("Label")), "simulations_at_0000010.0000");
  SW_Simulation alone("sim1", nullptr);
  alone.CurrentTime = 10;
  EXPECT_EQ(S(alone.Label()), "simulationsim1_at_0000010.0000");
}

// A key-view container that records what it is asked.
class KeyViews : public TQ_Container {
 public:
  using TQ_Container::TQ_Container;
  std::vector<std::string> requests;
  int Set(const TQ_String& id, const TQ_String& value) override {
    requests.push_back(std::string(id.c_str()) + " " + value.c_str());
    return 1;
  }
};

struct ViewTree : StepTree {
  KeyViews* views;
  ViewTree() {
    auto* sequences = new TQ_Container("KeyViewSequences", project.get());
    project->AddComponent(sequences);
    views = new KeyViews("Views", sequences);
    sequences->AddComponent(views);
    views->AddComponent(new TQ_Container("a", views));
  }
};

TEST(SW_SimulationAnimation, AssignedViewsAreBlendedByTheLoadedTime) {
  ViewTree t;
  for (double time : {0.0, 5.0, 10.0, 25.0}) {
    t.sim->CurrentTime = time;
    t.sim->SaveTimeStep("");
  }
  t.sim->CurrentTime = 0.5;
  t.sim->Set("set_assigned_views", "0 a,10 b,20 c,");
  EXPECT_EQ(t.views->requests, (std::vector<std::string>{"LoadComponent b", "LoadComponent c"}));
  t.views->requests.clear();
  t.sim->Set("animate_with_assigned_views", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(t.views->requests, (std::vector<std::string>{
                                   "KeyView1 a", "KeyView2 a", "Interpolate 0", "KeyView1 a",
                                   "KeyView2 b", "Interpolate 0.5", "KeyView1 a", "KeyView2 b",
                                   "Interpolate 1", "KeyView1 c", "KeyView2 c", "Interpolate 1"}));
  EXPECT_EQ(S(t.sim->Get("get_assigned_views")), "0 a,10 b,20 c,");
}

TEST(SW_SimulationAnimation, AssigningAViewKeepsTheTableInTimeOrder) {
  const struct {
    double time;
    const char* view;
    const char* table;
    std::vector<std::string> requests;
  } cases[] = {
      {10, "b2", "0 a,10 b,20 c,", {"Apply b"}},
      {15, "b2", "0 a,10 b,15 b2,20 c,", {"Apply b2"}},
      {30, "d", "0 a,10 b,20 c,30 d,", {"Apply d"}},
      {10, "none", "0 a,20 c,", {}},
      {12.5,
       "current",
       "0 a,10 b,12.5 s_12_5,20 c,",
       {"Create s_12_5", "Apply s_12_5"}},
  };
  for (const auto& c : cases) {
    ViewTree t;
    t.sim->Set("set_assigned_views", "0 a,10 b,20 c,");
    t.views->requests.clear();
    t.sim->CurrentTime = c.time;
    t.sim->Set("set_assigned_animation_view", c.view);
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << c.view;
    EXPECT_EQ(S(t.sim->Get("get_assigned_views")), c.table) << c.time << " " << c.view;
    EXPECT_EQ(t.views->requests, c.requests) << c.time << " " << c.view;
  }
}

TEST(SW_SimulationAnimation, ViewOfTheCurrentTimeAndTheOptions) {
  ViewTree t;
  t.sim->Set("set_assigned_views", "0 a, 12.34567 far ,junk,20,");
  t.sim->CurrentTime = 12.34567;
  EXPECT_EQ(S(t.sim->Get("get_assigned_animation_view")), "far");
  t.sim->Set("set_assigned_animation_view", "none");
  t.sim->Set("set_assigned_animation_view", "x");
  EXPECT_EQ(S(t.sim->Get("get_assigned_views")), "0 a,12.3457 x,");
  EXPECT_EQ(S(t.sim->Get("get_assigned_animation_view")), "none");  // six digits kept
  EXPECT_EQ(S(t.sim->Get("get_assigned_animation_view_options")),
            "current%TQ_SEP%none%TQ_SEP%a%TQ_SEP%");
  t.sim->Set("clear_animation_views", "");
  EXPECT_EQ(S(t.sim->Get("get_assigned_views")), "");
}

TEST(SW_SimulationAnimation, WithoutViewsOrKeyViewContainerNothingPlays) {
  StepTree t;
  storeSteps(t, 2);
  t.sim->Set("animate_with_assigned_views", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "no views are assigned");
  t.sim->Set("set_assigned_views", "0 a,");
  t.collected.emplace();
  t.sim->Set("animate_with_assigned_views", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "no key-view container /KeyViewSequences/Views");
  EXPECT_TRUE(loaded(t.messages).empty());
  t.sim->Set("set_assigned_animation_view", "b");
  EXPECT_EQ(S(TQ_Object::_execStatus), "no key-view container /KeyViewSequences/Views");
  EXPECT_EQ(S(t.sim->Get("get_assigned_views")), "0 a,");
  EXPECT_EQ(S(t.sim->Get("get_assigned_animation_view_options")), "current%TQ_SEP%none%TQ_SEP%");
}

// A class script of the tree's root for the length of a test: here every
// plain object's, as the root's would be in the program.
class RootScript {
 public:
  RootScript(TQ_Object& root, const std::string& text) : _saved(TQ_Object::_orx_sci_namespace) {
    TQ_Object::_orx_sci_namespace =
        root.Load_ORX_SCI_code(TQ_String(("//orx_sci\n" + text).c_str()));
  }
  ~RootScript() { TQ_Object::_orx_sci_namespace = _saved; }
  RootScript(const RootScript&) = delete;
  RootScript& operator=(const RootScript&) = delete;

 private:
  void* _saved;
};

// Each frame asks the root to draw; a root's script that reaches the
// project cannot take what the animation plays, loads into or walks (the
// simulation, what lies below it, its mesh, the project above it): it is
// told so, and every frame is still shown.
TEST(SW_SimulationAnimation, AFrameCannotDeleteUnloadOrReloadWhatItPlays) {
  const struct {
    const char* call;
    const char* refusal;
  } cases[] = {
      {"set(\"Simulations\", \"DeleteObject\", \"s\")",
       "cannot delete Project/Simulations/s: a running command uses Project/Simulations/s"},
      {"set(\"Simulations\", \"UnloadComponent\", \"s\")",
       "cannot unload Project/Simulations/s: a running command uses"},
      {"set(\"\", \"DeleteComponent\", \"Simulations\")",
       "cannot delete Project/Simulations: a running command uses"},
      {"set(\"DHMs\", \"DeleteObject\", \"plane_simulation\")",
       "cannot delete Project/DHMs/plane_simulation: a running command uses"},
      {"set(\"Simulations/s\", \"DeleteComponent\", \"Velocity\")",
       "cannot delete Project/Simulations/s/Velocity: a running command uses"},
      {"set(\"Simulations/s\", \"LoadTimeStep\", \"at_0000000.0000\")",
       "cannot load a time step into Project/Simulations/s: a running command uses"},
      {"set(\"\", \"LoadProject\", \"proj\")", "cannot load Project: a running command uses"},
      {"set(\"Simulations/s\", \"Mesh\", \"../../DHMs/other\")",
       "cannot change the mesh of Project/Simulations/s: a running command uses"},
  };
  for (const auto& c : cases) {
    StepTree t;
    storeSteps(t, 3);
    auto* other = new SW_Mesh("other", t.dhms);
    t.dhms->AddComponent(other);
    other->Set("Nx", "2");
    other->Set("Ny", "2");
    other->Set("SetToPlane", "");
    RootScript script(*t.project, std::string("void Draw(char v[]) { ") + c.call + "; }\n");
    t.collected.emplace();
    tq_test::CaptureStdout([&] { t.sim->Set("AnimateTimeSteps", ""); });
    EXPECT_GE(t.messages.count(c.refusal), 3) << c.call;
    EXPECT_EQ(loaded(t.messages), (std::vector<double>{0, 1, 2})) << c.call;
    EXPECT_EQ(t.sims->Component("s"), t.sim) << c.call;
    EXPECT_EQ(t.dhms->Component("plane_simulation"), t.mesh) << c.call;
    EXPECT_EQ(t.sim->_mesh, t.mesh) << c.call;
    EXPECT_NE(t.sim->Component("Velocity"), nullptr) << c.call;
    EXPECT_DOUBLE_EQ(t.sim->CurrentTime, 2) << c.call;
  }
}

// The container's class script may run on any request; what it deletes
// is an action run here in its place.
class ReachingKeyViews : public TQ_Container {
 public:
  using TQ_Container::TQ_Container;
  std::vector<std::string> requests;
  std::function<void()> reach;
  int Set(const TQ_String& id, const TQ_String& value) override {
    requests.push_back(std::string(id.c_str()) + " " + value.c_str());
    if (reach) reach();
    return 1;
  }
};

// The assigned-view animation and the view commands send to the key-view
// container between their steps: it, and the simulation whose table they
// write, stay.
TEST(SW_SimulationAnimation, TheKeyViewsAndTheSimulationStayWhileViewsAreSent) {
  for (const char* target : {"container", "simulation"}) {
    StepTree t;
    storeSteps(t, 2);
    auto* sequences = new TQ_Container("KeyViewSequences", t.project.get());
    t.project->AddComponent(sequences);
    auto* views = new ReachingKeyViews("Views", sequences);
    sequences->AddComponent(views);
    int refused = 0;
    views->reach = [&] {
      const bool deleted = std::string(target) == "container"
                               ? sequences->DeleteComponent("Views")
                               : t.sims->DeleteComponent("s");
      refused += deleted ? 0 : 1;
    };
    t.sim->CurrentTime = 0.5;
    tq_test::CaptureStdout([&] {
      t.sim->Set("set_assigned_views", "0 a,1 b,");
      t.sim->Set("set_assigned_animation_view", "current");
      t.sim->Set("animate_with_assigned_views", "");
    });
    EXPECT_EQ(sequences->Component("Views"), views) << target;
    EXPECT_EQ(t.sims->Component("s"), t.sim) << target;
    EXPECT_EQ(S(t.sim->Get("get_assigned_views")), "0 a,0.5 s_0_5,1 b,") << target;
    // Two loads, a create and an apply, then three requests per frame.
    EXPECT_GE(views->requests.size(), 7u) << target;
    EXPECT_EQ(refused, static_cast<int>(views->requests.size())) << target;
    views->reach = nullptr;
  }
}

}  // namespace
