// The simulation container: its place in the workspace, creating a
// simulation on the simulation mesh, cloning with every setting and the
// same scene objects, cleaning up, and its class file.
#include "SW_Simulations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "SW_InitialCondition.h"
#include "SW_Mesh.h"
#include "SW_Simulation.h"
#include "SW_WallLine.h"
#include "SW_Workspace.h"
#include "TQ_Group.h"
#include "tq_framework_test_support.h"
#include "tq_test_support.h"

using tq_fw_test::S;

namespace {

// Runs the simulation container's text commands inside a complete workspace and checks the object
// tree that results. The fixture holds the workspace in project, while dhms and sims only point
// into that tree. Its set() sends one command to the container and keeps the printed text in out;
// the tests then compare components, attribute values read back as text, and the static
// TQ_Object::_execStatus, where a command leaves its error. That status outlives a single
// workspace, so tests that expect a certain error take care that no older text can pass for it.
struct Workspace {
  std::unique_ptr<SW_Workspace> project;
  TQ_Object* dhms;
  SW_Simulations* sims;
  std::string out;  // what the set-up printed

  Workspace() {
    tq_fw_test::UseAttributeDirs(tq_test::TestDir());
    out = tq_test::CaptureStdout([&] { project = std::make_unique<SW_Workspace>("Project", nullptr); });
    dhms = project->Component("DHMs");
    sims = static_cast<SW_Simulations*>(project->Component("Simulations"));
  }
  SW_Mesh* mesh(const char* id, TQ_Object* parent = nullptr) {
    if (!parent) parent = dhms;
    auto* m = new SW_Mesh(id, parent);
    parent->AddComponent(m);
    return m;
  }
  // Gives null when the container has no such id. The cast is unchecked, so the id must be that of
  // a simulation.
  SW_Simulation* sim(const char* id) { return static_cast<SW_Simulation*>(sims->Component(id)); }
  // The result says only that the container knows the command; a refused clone returns 1 as well.
  // Each call replaces the text in out.
  int set(const char* id, const char* value) {
    int handled = 0;
    out = tq_test::CaptureStdout([&] { handled = sims->Set(id, value); });
    return handled;
  }
};

TEST(SW_Simulations, WorkspaceHoldsTheContainerAfterTheLines) {
  Workspace w;
  ASSERT_NE(w.sims, nullptr);
  EXPECT_EQ(S(w.sims->Type()), "Simulations");
  // With -1 as the start value, a component that is not found fails the comparisons below.
  int lines = -1, sims = -1;
  for (int i = 0; i < w.project->_components.count; i++) {
    if (w.project->_components[i]->_id == "Polylines") lines = i;
    if (w.project->_components[i] == w.sims) sims = i;
  }
  EXPECT_GT(lines, 0);
  EXPECT_GT(sims, lines);
  EXPECT_EQ(S(w.sims->Get("PauseTime")), "600");
  EXPECT_EQ(S(w.sims->Get("SimVis")), "w");
}

TEST(SW_Simulations, NewSimulationTakesTheLastSimulationMesh) {
  Workspace w;
  w.mesh("first_simulation");
  w.mesh("terrain");
  SW_Mesh* parent = w.mesh("second_simulation");
  SW_Mesh* nested = w.mesh("nested_simulation", parent);
  // The list now reads first_simulation, terrain, second_simulation, nested_simulation,
  // Big_Simulation, so the mesh wanted is neither the first match nor the last entry.
  w.mesh("Big_Simulation");
  ASSERT_EQ(w.set("CreateSimulation", "a"), 1);
  ASSERT_NE(w.sim("a"), nullptr);
  // A mesh below another is listed after its parent; the capital S is no match.
  EXPECT_EQ(w.sim("a")->_mesh, nested);
  // The path starts at the simulation itself: from Project/Simulations/a the first ".." leads to
  // Simulations and the second to Project.
  EXPECT_EQ(S(w.sim("a")->Get("Mesh")), "../../DHMs/second_simulation/nested_simulation");
  // Without any simulation mesh: a simulation without mesh, and no message.
  Workspace bare;
  // One mesh does exist here, so the null pointer below shows that its id was looked at.
  bare.mesh("terrain");
  ASSERT_EQ(bare.set("CreateSimulation", "b"), 1);
  EXPECT_EQ(bare.sim("b")->_mesh, nullptr);
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  // A used id is made unique.
  bare.set("CreateSimulation", "b");
  EXPECT_EQ(bare.sims->_components.count, 2);
  EXPECT_NE(S(bare.sims->_components[1]->_id), "b");
}

TEST(SW_Simulations, CloneCarriesEverySettingAndSharesTheSceneObjects) {
  Workspace w;
  w.mesh("plane_simulation");
  auto* area = new SW_InitialCondition("rel1", w.project.get());
  w.project->AddComponent(area);
  auto* wall = new SW_WallLine("wall1", w.project.get());
  w.project->AddComponent(wall);
  w.set("CreateSimulation", "a");
  SW_Simulation* a = w.sim("a");
  // The group takes a path to an object that already belongs to the project, and lists it by its
  // id.
  static_cast<TQ_Group*>(a->Component("ReleaseAreas"))->AppendObject("Project/rel1");
  static_cast<TQ_Group*>(a->Component("WallLines"))->AppendObject("Project/wall1");
  const std::map<std::string, std::string> settings = {
      {"FrictionType", "Chezy"},     {"DynamicFrictionCoefficient", "0.04"},
      {"EndTime", "42"},             {"Remark", "scenario 1"},
      {"NumParticles", "1234"},      {"BottomShearStressFormula", "return 2.0 * p;"},
      {"CleanupBehavior", "keep last time step"},
  };
  // A std::map is walked in key order, so DynamicFrictionCoefficient is set before FrictionType
  // although it is written after it.
  for (const auto& [id, value] : settings) a->Set(id.c_str(), value.c_str());
  a->Set("$n_threads", "3");
  // The value contains both "=" and the list separator. A copy that joined the variables into one
  // list and split it again would cut $note short and make a variable $c, which is checked below.
  a->Set("$note", "a=b%TQ_SEP%$c=d%TQ_SEP%");
  // Saved before the clone is made, so the comparison at the end also notices a change made by the
  // cloning itself.
  a->SaveAttributes("before.atr");

  ASSERT_EQ(w.set("CloneSimulation", "a"), 1);
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  SW_Simulation* c = w.sim("a_cloned");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->_mesh, a->_mesh);
  for (const auto& [id, value] : settings) EXPECT_EQ(S(c->Get(id.c_str())), value) << id;
  EXPECT_EQ(S(c->Get("$n_threads")), "3");
  EXPECT_EQ(S(c->Get("$note")), "a=b%TQ_SEP%$c=d%TQ_SEP%");
  EXPECT_EQ(S(c->Get("$c")), "");
  EXPECT_EQ(S(c->Component("ReleaseAreas")->GetComponentList()), "rel1%TQ_SEP%");
  EXPECT_EQ(S(c->Component("WallLines")->GetComponentList()), "wall1%TQ_SEP%");
  EXPECT_EQ(c->Component("ReleaseAreas")->_components[0], area);  // shared, not copied
  // The clone gets a formula of its own below; with a shared name space it could reach the
  // source's formula.
  EXPECT_NE(c->_formulaNameSpace, a->_formulaNameSpace);

  // Changing the clone leaves the source as it was.
  c->Set("EndTime", "7");
  c->Set("BottomShearStressFormula", "return 3.0 * p;");
  c->Set("FrictionType", "kovirAT");
  // Takes rel1 out of the clone's group only; the source's group must still list it.
  static_cast<TQ_Group*>(c->Component("ReleaseAreas"))->RemoveObject("rel1");
  a->SaveAttributes("after.atr");
  EXPECT_EQ(tq_test::ReadFile("after.atr"), tq_test::ReadFile("before.atr"));
  EXPECT_EQ(S(a->Component("ReleaseAreas")->GetComponentList()), "rel1%TQ_SEP%");

  // Cloning again gives one more simulation of a unique id.
  w.set("CloneSimulation", "a");
  // The three are a, a_cloned and the new clone, whose wanted id was already in use.
  EXPECT_EQ(w.sims->_components.count, 3);
}

TEST(SW_Simulations, CloneOfSomethingElseIsRefused) {
  Workspace w;
  const struct {
    const char* path;
    const char* status;
  } cases[] = {{"nothing", "simulation not found"}, {"../DHMs", "not a simulation"}};
  for (const auto& c : cases) {
    // A refused command still counts as handled. The two expected texts differ, so a status left
    // by the first case cannot satisfy the second.
    EXPECT_EQ(w.set("CloneSimulation", c.path), 1);
    EXPECT_EQ(S(TQ_Object::_execStatus), c.status) << c.path;
    EXPECT_EQ(w.sims->_components.count, 0) << c.path;
  }
}

TEST(SW_Simulations, CleanupDeletesOnlyThoseSetToDeleteEntirely) {
  Workspace w;
  for (const char* id : {"x", "y", "z"}) w.set("CreateSimulation", id);
  w.sim("x")->Set("CleanupBehavior", "delete entirely");
  // y is left at its default behavior and lies between the two to be deleted.
  w.sim("z")->Set("CleanupBehavior", "delete entirely");
  auto* group = new TQ_Group("picked", w.project.get());
  w.project->AddComponent(group);
  // A second reference to x, outside the container. It has to go when x is deleted, or the group
  // would point to a destroyed object.
  group->AppendObject("Project/Simulations/x");
  ASSERT_EQ(w.set("Cleanup", ""), 1);
  EXPECT_EQ(S(w.sims->GetComponentList()), "y%TQ_SEP%");
  EXPECT_EQ(S(group->GetComponentList()), "");  // no reference left behind
}

TEST(SW_Simulations, CleanupReachesTheSimulationAfterEachDeletedOne) {
  // Two deletions in a row: a loop that moved on after a deletion would
  // skip the second, which moved up into the first one's place.
  struct Case {
    const char* behaviors[3];
    // The expected component list: each id is followed by the separator, and the text is empty
    // when none is left.
    const char* left;
  } cases[] = {
      {{"delete entirely", "delete entirely", "keep all time steps"}, "z%TQ_SEP%"},
      {{"delete entirely", "delete entirely", "delete entirely"}, ""},
      {{"keep all time steps", "delete entirely", "delete entirely"}, "x%TQ_SEP%"},
  };
  for (const Case& c : cases) {
    Workspace w;
    const char* ids[] = {"x", "y", "z"};
    for (int i = 0; i < 3; i++) {
      w.set("CreateSimulation", ids[i]);
      w.sim(ids[i])->Set("CleanupBehavior", c.behaviors[i]);
    }
    // In the first case, deleting x at index 0 moves y to index 0. A loop going on to index 1
    // would meet z, and y would stay.
    ASSERT_EQ(w.set("Cleanup", ""), 1);
    EXPECT_EQ(S(w.sims->GetComponentList()), c.left) << c.behaviors[0] << "/" << c.behaviors[1];
    EXPECT_EQ(S(TQ_Object::_execStatus), "");
  }
}

TEST(SW_Simulations, EverySetIdIsHandledAndSavedValuesReload) {
  tq_fw_test::UseAttributeDirs(tq_test::TestDir());
  const TQ_ComponentType types[] = {TQ_ComponentType::Of<SW_Simulations>("Simulations")};
  // The value "7" may also be given to the command that creates a simulation, whereas "none" is an
  // id that no command here is given to create.
  auto value = [](const std::string&, const std::string& id) {
    return id == "CloneSimulation" ? std::string("none") : std::string("7");
  };
  tq_fw_test::ExpectSetIdsHandledAndDocumented(types, value);
  tq_fw_test::ExpectSavedAttributesReloadIdentically(types, value);
  std::unique_ptr<TQ_Object> sims(TQ_CreateComponent(types, "s", "Simulations", nullptr));
  // The container does not list the new object, so the test owns it. Declared after sims, it is
  // destroyed before the container that made it.
  std::unique_ptr<TQ_Object> sim(
      static_cast<SW_Simulations*>(sims.get())->CreateComponent("a", "ShallowWaterSimulation"));
  ASSERT_NE(sim, nullptr);
  EXPECT_EQ(sims->_components.count, 0);  // made for loading, not added
}

}  // namespace

namespace {

TEST(SW_Simulations, ACloneWhoseSettingsCannotBeReadIsNotMade) {
  // The source's parameter script fails when its parameters are read.
  Workspace w;
  w.mesh("plane_simulation");
  mkdir("rheology", 0777);
  // set_par stores the parameter in n and get_par uses n as an index into an array of two, so 7 is
  // out of range and 1 is the last valid index. tau does not use n, so the formula is independent
  // of this.
  tq_test::WriteFile("rheology/broken_pars.cint",
                     "int n;\n"
                     "double tau(double p, double v, double h, double d, double t, double x[],\n"
                     "  double nb[], double e) { return 0.3 * p; }\n"
                     "void get_par(char s[]) { int a[2]; s[0] = 'a' + a[n]; s[1] = 0; }\n"
                     "void set_par(char s[]) { n = atoi(s); }\n");
  w.set("CreateSimulation", "a");
  SW_Simulation* a = w.sim("a");
  tq_test::CaptureStdout([&] { a->Set("FrictionType", "broken_pars"); });
  // The script has compiled, so the error expected below comes from running get_par.
  ASSERT_NE(a->_tauFunc, nullptr);
  tq_test::CaptureStdout([&] { a->Set("FormulaParameters", "7"); });
  const int before = w.sims->_components.count;
  // Cleared so that the error found afterwards must come from the clone command.
  TQ_Object::_execStatus = "";
  w.set("CloneSimulation", "a");
  EXPECT_EQ(S(TQ_Object::_execStatus), "run-time error in ORX_SCI function 'get_par'");
  EXPECT_NE(w.out.find("ERROR: simulation a could not be cloned"), std::string::npos) << w.out;
  // The count also catches a half-made clone left in the list under another id.
  EXPECT_EQ(w.sims->_components.count, before);
  EXPECT_EQ(w.sim("a_cloned"), nullptr);

  // With readable parameters the clone is made.
  tq_test::CaptureStdout([&] { a->Set("FormulaParameters", "1"); });
  TQ_Object::_execStatus = "";
  w.set("CloneSimulation", "a");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  // The plain id a_cloned is still free, so the failed attempt has not used it up.
  EXPECT_NE(w.sim("a_cloned"), nullptr);
}

}  // namespace
