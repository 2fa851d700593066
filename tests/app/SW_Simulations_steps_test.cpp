// The container steps or animates every active simulation through its
// stored time steps and leaves the inactive ones alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "SW_Simulation.h"
#include "SW_Simulations.h"
#include "SW_Workspace.h"
#include "TQ_System.h"
#include "tq_framework_test_support.h"
#include "tq_test_support.h"

using tq_fw_test::S;

namespace {

// Three simulations without a mesh, each with steps of 0 s and 5 s stored
// in its own directory and the state of 0 s.
struct ThreeSimulations {
  std::unique_ptr<SW_Workspace> project;
  SW_Simulations* container = nullptr;
  SW_Simulation* sims[3] = {};

  ThreeSimulations() {
    tq_fw_test::UseAttributeDirs(tq_test::TestDir());
    tq_test::CaptureStdout([&] {
      project = std::make_unique<SW_Workspace>("Project", nullptr);
      container = static_cast<SW_Simulations*>(project->Component("Simulations"));
      for (int i = 0; i < 3; i++) {
        const std::string id = "s" + std::to_string(i);
        sims[i] = container->CreateSimulation(id.c_str());
        sims[i]->_projectDir = ("dir_" + id).c_str();
        TQ_System::CreateDir(sims[i]->_projectDir);
        for (double t : {0.0, 5.0}) {
          sims[i]->CurrentTime = t;
          sims[i]->SaveTimeStep("");
        }
        sims[i]->CurrentTime = 0;
      }
    });
  }
  void set(const char* id) {
    tq_test::CaptureStdout([&] { container->Set(id, ""); });
  }
};

TEST(SW_SimulationsSteps, NextAndPreviousStepOnlyTheActiveSimulations) {
  ThreeSimulations w;
  w.sims[1]->_active = 0;
  w.set("NextTimeStepActive");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_DOUBLE_EQ(w.sims[0]->CurrentTime, 5);
  EXPECT_DOUBLE_EQ(w.sims[1]->CurrentTime, 0);
  EXPECT_DOUBLE_EQ(w.sims[2]->CurrentTime, 5);

  w.sims[1]->_active = 1;
  w.sims[2]->_active = 0;
  w.set("PrevTimeStepActive");
  EXPECT_DOUBLE_EQ(w.sims[0]->CurrentTime, 0);
  // The loop goes on past a simulation that cannot step, which fails the
  // command.
  EXPECT_DOUBLE_EQ(w.sims[1]->CurrentTime, 0);
  EXPECT_DOUBLE_EQ(w.sims[2]->CurrentTime, 5);
  EXPECT_EQ(S(TQ_Object::_execStatus), "accessing invalid time step");
}

TEST(SW_SimulationsSteps, AnimateActivePlaysTheActiveSimulations) {
  ThreeSimulations w;
  w.sims[0]->_active = 0;
  w.set("AnimateActive");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_DOUBLE_EQ(w.sims[0]->CurrentTime, 0);
  EXPECT_DOUBLE_EQ(w.sims[1]->CurrentTime, 5);
  EXPECT_DOUBLE_EQ(w.sims[2]->CurrentTime, 5);
  for (SW_Simulation* s : w.sims) s->_active = 0;
  w.set("AnimateActive");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
}

// A simulation whose step cannot be read fails the command, also when the
// simulations after it step well; they are still stepped.
TEST(SW_SimulationsSteps, AFailedSimulationFailsTheCommandWhateverFollows) {
  for (const char* command : {"AnimateActive", "NextTimeStepActive"}) {
    ThreeSimulations w;
    w.sims[2]->_active = 0;
    ASSERT_EQ(truncate("dir_s0/at_0000005.0000.TimeStep", 10), 0);
    TQ_Object::_execStatus = "";
    w.set(command);
    EXPECT_NE(S(TQ_Object::_execStatus), "") << command;
    EXPECT_NE(S(TQ_Object::_execStatus).find("s0"), std::string::npos)
        << command << ": " << S(TQ_Object::_execStatus);
    EXPECT_DOUBLE_EQ(w.sims[1]->CurrentTime, 5) << command;
  }
  TQ_Object::_execStatus = "";
}

}  // namespace
