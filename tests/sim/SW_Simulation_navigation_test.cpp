// Stepping through stored time steps and deleting them, over a directory
// that changes between commands; and the results carried along when the
// project is saved under another directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "SW_Particles.h"
#include "SW_Simulation.h"
#include "TQ_Stream.h"
#include "TQ_System.h"
#include "sim_test_support.h"
#include "timestep_test_support.h"

using sim_test::S;
using timestep_test::StepTree;

namespace {

// Steps stored at the given times, each state made from its time.
void store(StepTree& t, std::initializer_list<double> times) {
  for (double time : times) {
    t.Fill(time);
    // The file is named from its time: 5 becomes at_0000005.0000.TimeStep. The leading zeros make
    // these names sort in the order of their times. The simulation keeps the last state filled, so
    // a test that needs another current step loads it.
    t.sim->SaveTimeStep("");
  }
}

TEST(SW_SimulationNavigation, AStepIsFoundByItsFileNameToo) {
  StepTree t;
  store(t, {0, 5});
  // The name may be given with its extension; CurrentTimeStep still holds it without.
  t.sim->Set("LoadTimeStep", "at_0000005.0000.TimeStep");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_DOUBLE_EQ(t.sim->CurrentTime, 5);
  EXPECT_EQ(S(t.sim->CurrentTimeStep), "at_0000005.0000");
}

TEST(SW_SimulationNavigation, StepsForwardAndBackAndStopsAtTheEnds) {
  StepTree t;
  store(t, {0, 5, 10});
  // Storing left the state of 10 s, so the middle step is loaded to have a neighbour on either
  // side. "w" then stands for a step existing in that direction, "r" for none.
  t.sim->LoadTimeStep("at_0000005.0000");
  EXPECT_EQ(S(t.sim->Get("NextTimeStepVis")), "w");
  EXPECT_EQ(S(t.sim->Get("PrevTimeStepVis")), "w");
  t.sim->Set("LoadNextTimeStep", "");
  EXPECT_DOUBLE_EQ(t.sim->CurrentTime, 10);
  EXPECT_EQ(S(t.sim->Get("NextTimeStepVis")), "r");
  // A step past the end is refused and must leave the state untouched: the time stays 10 instead
  // of wrapping round to 0.
  t.sim->Set("LoadNextTimeStep", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "accessing invalid time step");
  EXPECT_DOUBLE_EQ(t.sim->CurrentTime, 10);

  // A step added meanwhile (a background run) is seen by the next command.
  store(t, {15});
  // Storing 15 also made it the current state; going back to 10 gives the new step a place as the
  // next one.
  t.sim->LoadTimeStep("at_0000010.0000");
  EXPECT_EQ(S(t.sim->Get("NextTimeStepVis")), "w");
  t.sim->Set("LoadNextTimeStep", "");
  EXPECT_DOUBLE_EQ(t.sim->CurrentTime, 15);
  EXPECT_EQ(S(t.sim->CurrentTimeStep), "at_0000015.0000");

  t.sim->Set("LoadFirstTimeStep", "");
  EXPECT_DOUBLE_EQ(t.sim->CurrentTime, 0);
  EXPECT_EQ(S(t.sim->Get("PrevTimeStepVis")), "r");
  t.sim->Set("LoadPrevTimeStep", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "accessing invalid time step");
  EXPECT_DOUBLE_EQ(t.sim->CurrentTime, 0);
  t.sim->Set("LoadLastTimeStep", "");
  EXPECT_DOUBLE_EQ(t.sim->CurrentTime, 15);
  t.sim->Set("LoadPrevTimeStep", "");
  EXPECT_DOUBLE_EQ(t.sim->CurrentTime, 10);
  // Each load restores that step's own state.
  EXPECT_FLOAT_EQ(t.sim->_particles->_massValues[0], 14.0f);
}

TEST(SW_SimulationNavigation, StateOfNoStoredStepStartsAtTheFirst) {
  StepTree t;
  store(t, {0, 5});
  // This state is filled but not saved. Its time lies between the two steps, yet the next step is
  // the one at 0 and not the one at 5: the position comes from the stored step loaded, not from
  // the time.
  t.Fill(2.5);
  EXPECT_EQ(S(t.sim->Get("NextTimeStepVis")), "w");
  EXPECT_EQ(S(t.sim->Get("PrevTimeStepVis")), "r");
  t.sim->Set("LoadNextTimeStep", "");
  EXPECT_DOUBLE_EQ(t.sim->CurrentTime, 0);
}

TEST(SW_SimulationNavigation, TimeLoadsTheNearestReadableStep) {
  StepTree t;
  store(t, {0, 5, 10});
  // This file has the extension of a step but no readable content. The search for the nearest time
  // has to pass over it, and without a message naming it, as the last check of this test holds.
  tq_test::WriteFile("proj/Simulations/s/at_abc.TimeStep", "not a time step");
  const struct {
    const char* value;
    double loaded;
  } cases[] = {{"7.4", 5}, {"7.5", 5}, {"7.6", 10}, {"1000", 10}, {"-3", 0}};
  // 7.5 is as far from 5 as from 10, and the earlier step wins the tie. Times outside the stored
  // range, 1000 and -3, take the step at that end.
  for (const auto& c : cases) {
    t.sim->Set("Time", c.value);
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << c.value;
    EXPECT_DOUBLE_EQ(t.sim->CurrentTime, c.loaded) << c.value;
  }
  // A time that is no number loads nothing (it is not 0 s).
  t.sim->Set("Time", "7.6");
  // Step 10 is loaded first because no partial reading of these texts leads there: "abc" taken as
  // 0 would load step 0, "7,5" cut to 7 or "5 10" cut to 5 would load step 5. The whole text has
  // to be one number.
  for (const char* bad : {"abc", "", "7,5", "5 10"}) {
    t.sim->Set("Time", bad);
    EXPECT_NE(std::string(TQ_Object::_execStatus.c_str()).find(std::string("Time '") + bad + "'"),
              std::string::npos)
        << bad;
    EXPECT_DOUBLE_EQ(t.sim->CurrentTime, 10) << bad;
  }
  EXPECT_EQ(t.messages.count("at_abc"), 0);
}

TEST(SW_SimulationNavigation, DeleteKeepsTheLastOrRemovesAll) {
  for (const char* mode : {"except last", "all", ""}) {
    StepTree t;
    store(t, {0, 5, 10});
    // Starting from the first step shows that the deletion itself loads the last one, since that
    // state must outlive the files.
    t.sim->LoadTimeStep("at_0000000.0000");
    t.sim->Set("DeleteTimesteps", mode);
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << mode;
    EXPECT_DOUBLE_EQ(t.sim->CurrentTime, 10) << mode;  // the last state stays loaded
    EXPECT_EQ(t.messages.count("removing proj/Simulations/s/at_0000000.0000.TimeStep"), 1);
    // Only "all" empties the list; the other two modes keep the newest step. Each entry in a list
    // ends with the separator, the last one too.
    EXPECT_EQ(S(t.sim->Get("TimeStepsList")),
              std::string(mode) == "all" ? "" : "at_0000010.0000%TQ_SEP%")
        << mode;
  }
}

TEST(SW_SimulationNavigation, DeleteRemovesNothingWhenTheLastStepCannotBeLoaded) {
  StepTree t;
  store(t, {0, 5});
  // The name sorts behind those beginning with "at_", so this unreadable file counts as the last
  // step, the one a deletion has to load before it removes anything.
  tq_test::WriteFile("proj/Simulations/s/damaged.TimeStep", "short");
  t.sim->LoadTimeStep("at_0000000.0000");
  t.sim->Set("DeleteTimesteps", "all");
  EXPECT_EQ(S(TQ_Object::_execStatus), "Project/Simulations/s cannot load basic data");
  EXPECT_EQ(t.messages.count("ERROR: damaged cannot be loaded; no time step of"), 1);
  // All three files are still there, which holds only if the load is tried before the first
  // removal. The state loaded earlier also survives the failed load.
  EXPECT_EQ(S(t.sim->Get("TimeStepsList")),
            "at_0000000.0000%TQ_SEP%at_0000005.0000%TQ_SEP%damaged%TQ_SEP%");
  EXPECT_DOUBLE_EQ(t.sim->CurrentTime, 0);
}

TEST(SW_SimulationNavigation, WithoutProjectDirectoryThereIsNothingToStep) {
  StepTree t;
  store(t, {0});
  t.sim->_projectDir = "";
  // A step lying in the working directory must be neither listed nor deleted when the project has
  // no directory.
  tq_test::WriteFile("at_0000001.0000.TimeStep", "in the working directory");
  EXPECT_EQ(S(t.sim->Get("TimeStepsList")), "");
  EXPECT_EQ(S(t.sim->Get("NextTimeStepVis")), "r");
  EXPECT_EQ(S(t.sim->Get("PrevTimeStepVis")), "r");
  t.sim->Set("LoadFirstTimeStep", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "no time steps available");
  t.sim->Set("LoadLastTimeStep", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "no time steps available");
  t.sim->Set("DeleteTimesteps", "all");
  // Deleting where there are no steps is no error, unlike loading the first or last one.
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(TQ_System::FileExists("at_0000001.0000.TimeStep"), 1);
  EXPECT_EQ(S(t.sim->Get("DeleteTimestepsOptions")), "except last%TQ_SEP%all%TQ_SEP%");
}

// ---- results saved with the project ----

int saveData(const SW_Simulation& sim) {
  // SaveData needs a stream to write to, but these tests look only at its return value and the
  // files it copies, so the stream goes to a scratch file.
  TQ_Stream unused("data.bin", "wb");
  return sim.SaveData(unused);
}

TEST(SW_SimulationSaveResults, ProjectSavedElsewhereCarriesTheResultsAndOnlyThem) {
  StepTree t;
  store(t, {0, 5});
  const std::string from = "proj/Simulations/s/";
  tq_test::WriteFile(from + "start.log", "log");
  tq_test::WriteFile(from + ".simulation_status", "interrupted\n");
  tq_test::WriteFile(from + ".simulation_info", "info\n");
  // This file and the next two must stay behind: a macro, an extension in other case, and a name
  // that only contains the step extension. Of the eight files here five are copied.
  tq_test::WriteFile(from + "start.macro", "macro");
  tq_test::WriteFile(from + "x.timestep", "case");
  tq_test::WriteFile(from + "x.TimeStep.bak", "further extension");
  // The copy runs from _loadedProjectDir, where the results lie, to _projectDir, where the project
  // is being saved, so the source has to be set before the target changes.
  ASSERT_EQ(S(t.sim->_loadedProjectDir), "proj/Simulations/s");

  TQ_System::CreateDirRecursively("copy/Simulations/s");
  t.sim->_projectDir = "copy/Simulations/s";
  EXPECT_EQ(saveData(*t.sim), 0);
  EXPECT_EQ(S(TQ_String(TQ_System::FilesList("copy/Simulations/s", ""), " ")),
            ".simulation_info .simulation_status at_0000000.0000.TimeStep "
            "at_0000005.0000.TimeStep start.log ");
  // A stopped run stays one to continue in the copy.
  EXPECT_EQ(tq_test::ReadFile("copy/Simulations/s/.simulation_status"), "interrupted\n");
  EXPECT_EQ(tq_test::ReadFile("copy/Simulations/s/at_0000005.0000.TimeStep"),
            tq_test::ReadFile(from + "at_0000005.0000.TimeStep"));
  EXPECT_EQ(t.messages.count("copying proj/Simulations/s/at_0000000.0000.TimeStep to "
                             "copy/Simulations/s/at_0000000.0000.TimeStep..."),
            1);
  // The copy becomes the source of later saves; without this the next save would copy everything
  // again.
  EXPECT_EQ(S(t.sim->_loadedProjectDir), "copy/Simulations/s");

  // Saved again where the results are: nothing to copy.
  const int messages = static_cast<int>(t.messages.all().size());
  EXPECT_EQ(saveData(*t.sim), 0);
  EXPECT_EQ(static_cast<int>(t.messages.all().size()), messages);
}

TEST(SW_SimulationSaveResults, FirstSaveAndTheSameDirectoryCopyNothing) {
  StepTree t;
  store(t, {0});
  // No directory to copy from stands for a project that was never saved.
  t.sim->_loadedProjectDir = "";
  EXPECT_EQ(saveData(*t.sim), 0);
  EXPECT_EQ(S(t.sim->_loadedProjectDir), "proj/Simulations/s");
  EXPECT_EQ(t.messages.count("copying"), 0);
  // Another text for the same directory must not copy files onto themselves.
  const std::string before = tq_test::ReadFile("proj/Simulations/s/at_0000000.0000.TimeStep");
  t.sim->_projectDir = "./proj/Simulations/s";
  EXPECT_EQ(saveData(*t.sim), 0);
  // Opening a file for writing while it is also the source would empty it, so its bytes are
  // compared and not just its presence.
  EXPECT_EQ(tq_test::ReadFile("proj/Simulations/s/at_0000000.0000.TimeStep"), before);
  EXPECT_EQ(t.messages.count("copying"), 0);
}

TEST(SW_SimulationSaveResults, LogWithoutStepsStaysAndAFailedCopyCountsButOthersGoOn) {
  StepTree t;
  // A log alone, with no step beside it, does not count as results to carry along.
  tq_test::WriteFile("proj/Simulations/s/start.log", "log");
  TQ_System::CreateDirRecursively("copy");
  t.sim->_projectDir = "copy";
  EXPECT_EQ(saveData(*t.sim), 0);
  EXPECT_EQ(TQ_System::FileExists("copy/start.log"), 0);
  EXPECT_EQ(TQ_System::FileExists("copy/.simulation_status"), 0);

  t.sim->_projectDir = "proj/Simulations/s";
  store(t, {0, 5, 10});
  // The obstacle sits at the middle step, so the checks below show that the copying went on after
  // the failure.
  TQ_System::CreateDirRecursively("other/at_0000005.0000.TimeStep");  // not writable as a file
  t.sim->_projectDir = "other";
  EXPECT_NE(saveData(*t.sim), 0);
  EXPECT_EQ(TQ_System::FileExists("other/at_0000000.0000.TimeStep"), 1);
  EXPECT_EQ(TQ_System::FileExists("other/at_0000010.0000.TimeStep"), 1);
  // The new directory is taken over even though one copy failed; the return value alone reports
  // the failure here.
  EXPECT_EQ(S(t.sim->_loadedProjectDir), "other");
}

}  // namespace
