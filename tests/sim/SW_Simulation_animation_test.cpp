// Animation over stored time steps (frame order and count, a damaged step
// on the way, image names), the state's label, and the table of views
// assigned to simulated times with the requests sent to a key-view
// container.
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <csignal>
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

}  // namespace
