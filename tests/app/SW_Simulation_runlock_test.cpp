// One process per simulation: while another process holds a simulation's
// run lock, this one neither runs nor continues it, nor deletes it or its
// time steps, and leaves every file of that run as it found it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "background_test_support.h"

using tq_fw_test::S;

namespace {

using namespace background_test;
namespace fs = std::filesystem;

const char* const kSteps[] = {"at_0000000.0000", "at_0000001.0000", "at_0000002.0000"};

std::string stepFile(Project& p, const char* step) {
  return p.simDir("s1") + "/" + step + ".TimeStep";
}

}  // namespace

TEST(SW_Simulation_runlock, AnotherProcessHoldingTheRunLockKeepsItsFilesWhole) {
  Project p("proj", {"s1"}, true);
  SW_Simulation* s = p.sim("s1");
  p.set(s, "Run", "");
  ASSERT_EQ(S(s->Status()), "finished") << p.out;
  std::vector<fs::file_time_type> written;
  for (const char* step : kSteps) written.push_back(fs::last_write_time(stepFile(p, step)));
  p.set(s, "EndTime", "4");
  s->Set("CleanupBehavior", "delete entirely");
  const std::string lock = p.simDir("s1") + "/.simulation_lock";
  {
    LockHeldElsewhere other(lock);
    ASSERT_TRUE(other.held);
    // As the other process's run writes them.
    s->Status("running");
    s->StatusInfo("at time 1s");
    struct Case {
      TQ_Object* target;
      const char* id;
      const char* value;
    } cases[] = {
        {s, "Run", ""},
        {s, "Continue", ""},
        {s, "DeleteTimesteps", "all"},
        {s, "DeleteTimesteps", "except last"},
        {p.sims(), "DeleteObject", "s1"},
        {p.sims(), "DeleteComponent", "s1"},
        {p.sims(), "DeleteAll", ""},
        {p.sims(), "Cleanup", ""},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.id) + " " + c.value);
      p.set(c.target, c.id, c.value);
      EXPECT_EQ(S(TQ_Object::_execStatus).find("Viewer/Project/Simulations/s1: another process runs "
                                               "this simulation"),
                0u)
          << S(TQ_Object::_execStatus);
      EXPECT_NE(p.out.find("ERROR: simulation s1 is being run by another process, which holds " +
                           lock),
                std::string::npos)
          << p.out;
      ASSERT_EQ(p.sim("s1"), s);
      for (size_t i = 0; i < written.size(); i++) {
        ASSERT_TRUE(fs::exists(stepFile(p, kSteps[i]))) << kSteps[i];
        EXPECT_EQ(fs::last_write_time(stepFile(p, kSteps[i])), written[i]) << kSteps[i];
      }
      EXPECT_FALSE(fs::exists(stepFile(p, "at_0000003.0000")));
      EXPECT_EQ(S(s->StatusWord()), "running");
      EXPECT_EQ(S(s->StatusInfo()), "at time 1s\n");
    }
  }
  // Once the other process has ended, the same commands go ahead.
  s->Status("interrupted");
  p.set(s, "Continue", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  EXPECT_TRUE(fs::exists(stepFile(p, "at_0000004.0000")));
  EXPECT_EQ(S(s->Status()), "finished");
  p.set(p.sims(), "DeleteObject", "s1");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(p.sims()->_components.count, 0);
  EXPECT_FALSE(fs::exists(p.simDir("s1")));
}
