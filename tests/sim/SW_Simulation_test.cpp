// The simulation object: its defaults and children, the attribute table
// with its value parsing, option lists and visibility answers, the mesh it
// runs on, the per-step data, and its class file.
#include "SW_Simulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <map>
#include <string>

#include "SW_Particles.h"
#include "SW_ScalarField.h"
#include "SW_VectorField.h"
#include "TQ_Group.h"
#include "sim_test_support.h"

using sim_test::S;

namespace {

// The simulation is built without a parent, so what is read here is what the constructor alone
// sets up, before a mesh or an attribute file has been applied.
TEST(SW_Simulation, NewSimulationHasItsDefaultsAndChildrenInOrder) {
  sim_test::UseAttributeDirs();
  // Built before the simulation, so that a message sent from its constructor is counted too.
  mesh_test::Messages messages;
  SW_Simulation sim("s", nullptr);
  EXPECT_EQ(S(sim.Type()), "ShallowWaterSimulation");
  EXPECT_EQ(S(sim.Get("FrictionType")),
            "Mohr-Coulomb with max of dynamic and granular pressure (KOVIR classic)");
  EXPECT_EQ(S(sim.Get("EndTime")), "100");
  EXPECT_EQ(S(sim.Get("DeltaT")), "0.1");
  EXPECT_EQ(S(sim.Get("DeltaOut")), "5");
  EXPECT_EQ(S(sim.Get("NumParticles")), "20000");
  EXPECT_EQ(S(sim.Get("NumParticlesPerCell")), "5");
  EXPECT_EQ(S(sim.Get("CleanupBehavior")), "keep all time steps");
  EXPECT_EQ(S(sim.Get("BottomShearStressFormula")), "return v / h * 1.0;");
  // The whole list is compared as one string, so a child that is added, dropped or moved fails
  // here. A separator follows each name, the last one included.
  EXPECT_EQ(S(sim.GetComponentList()),
            "ReleaseAreas%TQ_SEP%EntrainmentAreas%TQ_SEP%SecondaryReleaseAreas%TQ_SEP%"
            "ResistanceAreas%TQ_SEP%WallLines%TQ_SEP%SourceLines%TQ_SEP%FlowDepth%TQ_SEP%"
            "PeakFlowDepth%TQ_SEP%Velocity%TQ_SEP%DynamicPeakPressure%TQ_SEP%"
            "PeakForcePerWidth%TQ_SEP%PeakTorquePerWidth%TQ_SEP%FrontArrivalTime%TQ_SEP%"
            "EntrainmentMass%TQ_SEP%EntrainmentEnthalpy%TQ_SEP%Particles%TQ_SEP%");
  // This field is a child by its parent pointer but not by name: it is missing from the component
  // list and cannot be looked up. Code that walks the components does not reach it and has to
  // handle it separately, for example when the mesh goes away.
  EXPECT_EQ(sim.Component("BottomPressure"), nullptr);
  ASSERT_NE(sim._bottomPressure, nullptr);
  EXPECT_EQ(sim._bottomPressure->_parent, &sim);
  // The default formula compiles once, with its message.
  EXPECT_EQ(messages.count("formula syntax OK"), 1);
  EXPECT_NE(sim._shearFunc, nullptr);

  const struct {
    const char* group;
    const char* type;
  } groups[] = {{"ReleaseAreas", "ReleaseArea"},       {"EntrainmentAreas", "ReleaseArea"},
                {"SecondaryReleaseAreas", "ReleaseArea"}, {"ResistanceAreas", "ResistanceArea"},
                {"WallLines", "WallLine"},             {"SourceLines", "SourceLine"}};
  // The three checks in the loop depend on the lookup by name. A missing group ends the test at
  // the ASSERT, because the lines after it read through the pointer.
  for (const auto& g : groups) {
    auto* group = static_cast<TQ_Group*>(sim.Component(g.group));
    ASSERT_NE(group, nullptr) << g.group;
    EXPECT_EQ(S(group->_selectedObjectType), g.type);
    EXPECT_EQ(group->_singleType, 1);
  }
  // perVertex decides how many values a field holds once a mesh is set: one per vertex for the
  // flow depth, one per cell for the entrained mass and enthalpy.
  EXPECT_EQ(sim._flowDepth->perVertex, 1);
  EXPECT_EQ(sim._flowDepth->_active, 1);
  EXPECT_EQ(sim._peakFlowDepth->_active, 0);
  EXPECT_EQ(sim._entrainmentMass->perVertex, 0);
  EXPECT_EQ(sim._entrainmentEnth->perVertex, 0);
  EXPECT_EQ(sim._entrainmentEnth->MinDisplayedValue, -1e8);
  EXPECT_EQ(sim._particles->_active, 0);
  EXPECT_EQ(sim._particles->_position->_skipData, 1);
}

// One simulation goes through both tables in order. The refusals quote the values that the
// accepted sets left behind (EndTime 60, DeltaT 0.05, Density 100, AnimationStepIncrement 3), so
// changing a value in the first table changes the texts expected from the second.
TEST(SW_Simulation, AttributeValuesParseAsTheirType) {
  sim_test::UseAttributeDirs();
  mesh_test::Messages messages;
  SW_Simulation sim("s", nullptr);
  // The answer is the value printed again from its type, not the text that was set: Density "1e2"
  // reads back as "100". Texts come back unchanged, with their outer blanks.
  const struct {
    const char* id;
    const char* value;
    const char* answer;
  } cases[] = {
      {"EndTime", "60", "60"},
      {"DeltaT", "0.05", "0.05"},
      {"NumParticles", "2", "2"},  // counts and modes: whole numbers only (run tests)
      {"NumParticles", "-7", "-7"},
      {"NumParticlesPerCell", "2.5", "2.5"},
      {"SphMode", "-2", "-2"},
      {"Density", "1e2", "100"},
      {"BedFrictionAngle", "17.25", "17.25"},
      {"GlobalEntrainmentTemperatureGradient", "-0.005", "-0.005"},
      {"Remark", " two words ", " two words "},
      {"CleanupBehavior", "delete entirely", "delete entirely"},
      {"ReleaseDHM", "none", "none"},
      {"AnimationStepIncrement", "3", "3"},
      {"PsaNumMPI", "4", "4"},
  };
  for (const auto& c : cases) {
    // The status is filled first, so that an empty one afterwards proves that a successful Set
    // clears it, and not merely that it wrote nothing.
    TQ_Object::_execStatus = "left over";
    EXPECT_EQ(sim.Set(c.id, c.value), 1) << c.id;
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << c.id;
    EXPECT_EQ(S(sim.Get(c.id)), c.answer) << c.id << " = " << c.value;
  }
  // A number a run reads that is no number, or an int past the int range,
  // is refused by name; the setting stays.
  const struct {
    const char* id;
    const char* value;
    const char* status;
  } refused[] = {
      {"EndTime", "abc", "s: EndTime 'abc' is no number; it stays 60"},
      {"DeltaT", "0.05s", "s: DeltaT '0.05s' is no number; it stays 0.05"},
      {"DeltaT", "0,05", "s: DeltaT '0,05' is no number; it stays 0.05"},
      {"Density", "", "s: Density '' is no number; it stays 100"},
      {"AnimationStepIncrement", "4294967298",
       "s: AnimationStepIncrement '4294967298' lies outside the int range [-2147483648, "
       "2147483647]; it stays 3"},
  };
  // A refused value still returns 1, since the id was handled; the refusal shows in the status
  // alone. A return of 0 means an id nobody knows, as with CurrentTime below. The int case is 2^32
  // + 2, which cut down to 32 bits would pass as a plausible 2.
  for (const auto& c : refused) {
    EXPECT_EQ(sim.Set(c.id, c.value), 1) << c.id;
    EXPECT_EQ(S(TQ_Object::_execStatus), c.status) << c.id;
  }
  // Read-only values reach the base, which does not know them.
  EXPECT_EQ(sim.Set("CurrentTime", "5"), 0);
  EXPECT_EQ(S(sim.Get("CurrentTime")), "0");
  // A set is stamped after its action.
  const long before = TQ_Object::CurrentStamp();
  // The comparison below is strict, so a set that left the old stamp in place, or reused the one
  // read before it, fails.
  sim.Set("MassPerParticle", "500");
  EXPECT_GT(sim.ExecTime("MassPerParticle"), before);
}

// Lists differ in their ending: most of those read here close with a separator, but the mass
// methods do not. An entry added to one of them has to keep that list's form.
TEST(SW_Simulation, OptionListsEndAsTheEditorExpects) {
  sim_test::UseAttributeDirs();
  mesh_test::Messages messages;
  // The name has a dot of its own. It must come back as "a.b", so the script's name may not be cut
  // at its first dot.
  sim_test::WriteRheology("a.b", "double tau(double p){return p;}\n");
  sim_test::WriteRheology("c", "double tau(double p){return p;}\n");
  SW_Simulation sim("s", nullptr);
  const std::string builtIn =
      "Chezy%TQ_SEP%Chezy + Mohr-Coulomb%TQ_SEP%Mohr-Coulomb with max of dynamic and granular "
      "pressure (KOVIR classic)%TQ_SEP%kovirAT%TQ_SEP%Nassschnee%TQ_SEP%";
  const std::string options = S(sim.Get("FrictionTypeOptions"));
  // This has to be an ASSERT: the substr below throws when the list is shorter than the built-in
  // part. The built-in laws come first and in fixed order; the scripts follow in either order.
  ASSERT_EQ(options.substr(0, builtIn.size()), builtIn);
  const std::string scripts = options.substr(builtIn.size());
  EXPECT_TRUE(scripts == "a.b%TQ_SEP%c%TQ_SEP%" || scripts == "c%TQ_SEP%a.b%TQ_SEP%") << scripts;
  EXPECT_EQ(S(sim.Get("MassPerParticleDeterminationMethods")),
            "direct%TQ_SEP%particles per cell%TQ_SEP%number of particles%TQ_SEP%"
            "delta-depth per particle");
  EXPECT_EQ(S(sim.Get("CleanupBehaviorOptions")),
            "keep all time steps%TQ_SEP%keep last time step%TQ_SEP%remove all time "
            "steps%TQ_SEP%delete entirely%TQ_SEP%");
  EXPECT_EQ(S(sim.Get("DeleteTimestepsOptions")), "except last%TQ_SEP%all%TQ_SEP%");
  EXPECT_EQ(S(sim.Get("InteractionTypeWithFluidAboveOptions")),
            "none%TQ_SEP%particles suspension%TQ_SEP%");
  // Without the workspace's containers.
  EXPECT_EQ(S(sim.Get("ReleaseDHM_Options")), "none%TQ_SEP%");
  EXPECT_EQ(S(sim.Get("GetMeshNamesList")), "");
  EXPECT_EQ(S(sim.Get("GetPsaMeshNamesList")), "");
  EXPECT_EQ(S(sim.Get("PSALogFileName")), "");
}

// Each law is asked for three answers. The earth pressure coefficients get at most "r", because
// they are computed from the angles and not typed in. Nassschnee has both angles writable and
// still answers "-" for them, so that answer cannot be derived from the angles' visibility.
TEST(SW_Simulation, VisibilityFollowsFrictionTypeAndMassMethod) {
  sim_test::UseAttributeDirs();
  mesh_test::Messages messages;
  SW_Simulation sim("s", nullptr);
  const struct {
    const char* type;
    const char* angles;
    const char* coefficient;
    const char* earth;
  } frictions[] = {
      {"Chezy", "-", "w", "-"},
      {"Chezy + Mohr-Coulomb", "w", "w", "r"},
      {"Mohr-Coulomb with max of dynamic and granular pressure (KOVIR classic)", "w", "w", "r"},
      {"kovirAT", "-", "-", "-"},
      {"Nassschnee", "w", "w", "-"},
      {"no_such_law", "-", "-", "-"},
  };
  for (const auto& f : frictions) {
    sim.Set("FrictionType", f.type);
    EXPECT_EQ(S(sim.Get("FrictionAngleVisibility")), f.angles) << f.type;
    EXPECT_EQ(S(sim.Get("DynamicFrictionCoefficientVis")), f.coefficient) << f.type;
    EXPECT_EQ(S(sim.Get("EarthPressureCoefficientsVis")), f.earth) << f.type;
  }
  sim.Set("FrictionType", "Chezy + Mohr-Coulomb");
  // The same law answered "r" in the table above. Only the internal angle changes here, so the
  // answer depends on its value as well as on the law.
  sim.Set("InternalFrictionAngle", "0.05");
  EXPECT_EQ(S(sim.Get("EarthPressureCoefficientsVis")), "-");

  const char* const methods[] = {"direct", "particles per cell", "number of particles",
                                 "delta-depth per particle"};
  const char* const ids[] = {"MassPerParticleVisibility", "NumParticlesPerCellVisibility",
                             "NumParticlesVisibility", "DeltaDepthPerParticleVisibility"};
  // methods and ids are paired by position: with method m chosen, setting m is writable and the
  // other three are read only, not hidden by "-". Reordering one array without the other breaks
  // the pairs.
  for (int m = 0; m < 4; m++) {
    sim.Set("MassPerParticleDeterminationMethod", methods[m]);
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(S(sim.Get(ids[i])), i == m ? "w" : "r") << methods[m] << " " << ids[i];
  }
  for (const char* id : {"BottomShearStressFormulaVis", "PsaVis", "InteractionTypeWithFluidAboveVis"})
    EXPECT_EQ(S(sim.Get(id)), "-") << id;
  EXPECT_EQ(S(sim.Get("PsaMeshVis")), "-");
  // The setting takes effect although its own visibility was "-" just above: visibility is an
  // answer to the editor and does not block Set.
  sim.Set("InteractionTypeWithFluidAbove", "particles suspension");
  EXPECT_EQ(S(sim.Get("PsaMeshVis")), "w");
  // Read only while a run is going.
  const std::pair<const char*, const char*> byStatus[] = {
      {"started", "r"}, {"running", "r"}, {"finished", "w"}, {"interrupted", "w"}};
  // The interaction set above has to stay in place for this loop, since without it the answer is
  // "-" whatever the status. An interrupted run opens the setting again just as a finished one
  // does.
  for (const auto& [word, vis] : byStatus) {
    sim.Status(word);
    EXPECT_EQ(S(sim.Get("PsaMeshVis")), vis) << word;
  }
  EXPECT_EQ(S(sim.Get("FormulaParametersVis")), "-");
}

// The coefficients are worked out when they are read, from the angles at that moment, so the order
// of sets and gets matters throughout.
TEST(SW_Simulation, EarthPressureCoefficientsGetterComputesAndWarns) {
  sim_test::UseAttributeDirs();
  mesh_test::Messages messages;
  SW_Simulation sim("s", nullptr);
  EXPECT_EQ(S(sim.Get("EarthPressureCoefficients")),
            "k_x_act:0.420915, k_x_pas:3.54025, k_y_act_x_act:0.302956, "
            "k_y_act_x_pas:1.11796, k_y_pas_x_act:0.968034, k_y_pas_x_pas:3.57221");
  // Not computed for a law without them: the last values stay.
  sim.Set("FrictionType", "kovirAT");
  sim.Set("InternalFrictionAngle", "30");
  // Sixteen characters are exactly the first entry, name and value. With the internal angle now at
  // 30, a fresh computation would show there.
  EXPECT_EQ(S(sim.Get("EarthPressureCoefficients")).substr(0, 16), "k_x_act:0.420915");
  // A bed angle above the internal one raises the internal one, with a warning.
  sim.Set("FrictionType", "Chezy + Mohr-Coulomb");
  sim.Set("InternalFrictionAngle", "35");
  sim.Set("BedFrictionAngle", "40");
  // Called for its effects, not its answer: the warning and the raised angle are looked for right
  // after it.
  sim.Get("EarthPressureCoefficients");
  EXPECT_EQ(messages.count("internal friction angle cannot be smaller than bed friction angle"),
            1);
  EXPECT_EQ(S(sim.Get("InternalFrictionAngle")), "40");
  // With both angles at 40 degrees the root that separates the active from the passive state is
  // zero, so both x values are 2 / cos^2(40) - 1 = 2 / 0.586824 - 1 = 2.40818. The y values then
  // no longer depend on which x state they belong to, and come in equal pairs.
  EXPECT_EQ(S(sim.Get("EarthPressureCoefficients")),
            "k_x_act:2.40818, k_x_pas:2.40818, k_y_act_x_act:0.608721, "
            "k_y_act_x_pas:2.79945, k_y_pas_x_act:0.608721, k_y_pas_x_pas:2.79945");
}

// A mesh is listed for its name: "simulation" in lower case has to be in it, so "Simulation_big"
// is left out like "terrain". The paths start at the simulation: one step up to its container, a
// second to the project, then down.
TEST(SW_Simulation, MeshListsShowOnlySimulationMeshesRelativeToTheSimulation) {
  sim_test::Tree t;
  mesh_test::Messages messages;
  t.dhms->AddComponent(new SW_Mesh("terrain", t.dhms));
  t.dhms->AddComponent(new SW_Mesh("Simulation_big", t.dhms));
  t.dhms->AddComponent(new SW_Mesh("second_simulation", t.dhms));
  EXPECT_EQ(S(t.sim->Get("GetMeshNamesList")),
            "../../DHMs/plane_simulation%TQ_SEP%../../DHMs/second_simulation%TQ_SEP%");
  auto* releases = new TQ_Container("ReleaseDHMs", t.project.get());
  t.project->AddComponent(releases);
  releases->AddComponent(new SW_Mesh("depths", releases));
  // The name filter does not apply to depth rasters: "depths" is listed as it is, after the fixed
  // entry "none".
  EXPECT_EQ(S(t.sim->Get("ReleaseDHM_Options")), "none%TQ_SEP%../../ReleaseDHMs/depths%TQ_SEP%");
}

TEST(SW_Simulation, MeshAcceptsOnlyTerrainMeshes) {
  sim_test::Tree t;
  mesh_test::Messages messages;
  t.sim->Set("Mesh", "../../DHMs/plane_simulation");
  ASSERT_EQ(t.sim->_mesh, t.mesh);
  EXPECT_EQ(S(t.sim->Get("Mesh")), "../../DHMs/plane_simulation");
  EXPECT_EQ(S(t.sim->_meshId), "../../DHMs/plane_simulation");
  // The fields follow the mesh, per vertex and per cell, once something
  // reads them: a set-up alone holds none.
  EXPECT_EQ(t.sim->_flowDepth->values.count, 0);
  EXPECT_EQ(t.sim->_entrainmentMass->values.count, 0);
  // Max() is the read that gives the fields their values, so it has to stand between the zero
  // counts above and the sizes below. Reading the flow depth also sizes the entrainment mass.
  EXPECT_EQ(S(t.sim->_flowDepth->Max()), "0");
  EXPECT_EQ(t.sim->_flowDepth->values.count, t.mesh->NumVertices());
  EXPECT_EQ(t.sim->_entrainmentMass->values.count, t.mesh->NumCells());
  EXPECT_EQ(t.sim->_particles->_baseMesh, t.mesh);

  const struct {
    const char* path;
    const char* status;
  } refused[] = {
      {"../../DHMs/missing", "names nothing (looked up from "},
      {"FlowDepth", "names no terrain mesh (type ScalarField)"},
      {"../../DHMs", "names no terrain mesh"},
      // Its own particle cloud is a mesh of points, no terrain: a run
      // would refuse it after it was saved with the project.
      {"Particles/Position", "names the points of a particle set"},
  };
  // Each path is looked up from the simulation, so "FlowDepth" is its own child. A refusal has to
  // leave both the pointer and the text of the mesh as they were; if just one changed, the saved
  // project would name another mesh than the one in use.
  for (const auto& r : refused) {
    TQ_Object::_execStatus = "";
    EXPECT_EQ(t.sim->Set("Mesh", r.path), 1);
    const std::string status = S(TQ_Object::_execStatus);
    EXPECT_NE(status.find(std::string("Mesh \"") + r.path + "\" " + r.status), std::string::npos)
        << status;
    EXPECT_NE(status.find(S(t.sim->IdAbs()) + ": "), std::string::npos) << status;
    EXPECT_EQ(t.sim->_mesh, t.mesh) << r.path;
    EXPECT_EQ(S(t.sim->Get("Mesh")), "../../DHMs/plane_simulation") << r.path;
  }
  // "" is ignored.
  TQ_Object::_execStatus = "";
  t.sim->Set("Mesh", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(t.sim->_mesh, t.mesh);
}

TEST(SW_Simulation, DepthRastersAreMeshesWithCells) {
  // A release or entrainment depth read from points gives nothing, while
  // the run said it used them: they are refused as the mesh is.
  sim_test::Tree t;
  mesh_test::Messages messages;
  t.sim->Set("Mesh", "../../DHMs/plane_simulation");
  for (const char* id : {"ReleaseDHM", "EntrainmentDHM"}) {
    TQ_Object::_execStatus = "";
    EXPECT_EQ(t.sim->Set(id, "Particles/Position"), 1);
    const std::string status = S(TQ_Object::_execStatus);
    EXPECT_NE(status.find(std::string(id) +
                          " 'Particles/Position' names the points of a particle set"),
              std::string::npos)
        << status;
    EXPECT_EQ(S(t.sim->Get(id)), "none") << id;
    TQ_Object::_execStatus = "";
    // The mesh the simulation runs on is accepted as a raster too: what counts is that it has
    // cells, not which container it stands in.
    t.sim->Set(id, "../../DHMs/plane_simulation");
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << id;
    EXPECT_EQ(S(t.sim->Get(id)), "../../DHMs/plane_simulation") << id;
  }
}

// Two simulations share one mesh, so its deletion has to reach each holder and not just the first
// or the last one registered.
TEST(SW_Simulation, DeletedMeshLeavesNoPointerBehind) {
  sim_test::Tree t;
  mesh_test::Messages messages;
  t.sim->Set("Mesh", "../../DHMs/plane_simulation");
  auto* other = new SW_Simulation("o", t.sims);
  t.sims->AddComponent(other);
  other->Set("Mesh", "../../DHMs/plane_simulation");
  ASSERT_EQ(t.dhms->DeleteComponent("plane_simulation"), 1);
  for (SW_Simulation* s : {t.sim, other}) {
    EXPECT_EQ(s->_mesh, nullptr);
    EXPECT_EQ(S(s->Get("Mesh")), "");
    EXPECT_EQ(s->_flowDepth->mesh, nullptr);
    EXPECT_EQ(s->_velocity->mesh, nullptr);
    EXPECT_EQ(s->_entrainmentEnth->mesh, nullptr);
    // Checked by itself because this field is not among the named components.
    EXPECT_EQ(s->_bottomPressure->mesh, nullptr);
    EXPECT_EQ(s->_particles->_baseMesh, nullptr);
    // The cell maps can be asked for without a mesh and then report no cells, so loops over them
    // do nothing.
    EXPECT_EQ(s->CellMaps().nCells, 0);
  }
  // A simulation that goes first unregisters: the mesh outlives it quietly.
  auto* mesh = new SW_Mesh("next_simulation", t.dhms);
  t.dhms->AddComponent(mesh);
  other->Set("Mesh", "../../DHMs/next_simulation");
  ASSERT_EQ(t.sims->DeleteComponent("o"), 1);
  // Exactly 0 is right because the first simulation lost its mesh above and "o" alone had
  // registered here. An entry left behind would point to a deleted simulation. "other" must not be
  // used after the deletion.
  EXPECT_EQ(mesh->_holders.entries.count, 0);
}

TEST(SW_Simulation, StepParamsAreReadOnceFromAttributesAndVariables) {
  sim_test::Tree t;
  mesh_test::Messages messages;
  t.sim->Set("Mesh", "../../DHMs/plane_simulation");
  t.sim->Set("FrictionType", "Chezy + Mohr-Coulomb");
  t.sim->Set("BedFrictionAngle", "45");
  t.sim->Set("InternalFrictionAngle", "60");
  t.sim->Set("Density", "250");
  t.sim->Set("$compat", "v2017");
  t.sim->Set("$n_threads", "100000");
  t.sim->Set("$sph_diffusion_implicit", "0");
  t.sim->Set("$sph_diffusion_coefficient", "0.25");
  SW_StepParams p;
  // The step's inputs are copied into p at this call; a later Set reaches the step only through
  // another fill.
  t.sim->FillStepParams(2.0, 0.1, p);
  EXPECT_EQ(p.t, 2.0);
  EXPECT_EQ(p.dt, 0.1);
  EXPECT_EQ(p.frictionCode, sw_friction::kChezyMohrCoulomb);
  EXPECT_NEAR(p.friction.tanBed, 1.0, 1e-12);
  EXPECT_EQ(p.friction.rho, 250);
  EXPECT_EQ(p.friction.cf, 0.022);
  // The 2 in these names means squared, not the double angle: for 60 degrees cos^2 is 0.25 and
  // tan^2 is 3, while cos(120) would be -0.5.
  EXPECT_NEAR(p.cos2phi, 0.25, 1e-12);
  EXPECT_NEAR(p.tan2phi, 3.0, 1e-12);
  EXPECT_TRUE(p.compat2017);
  EXPECT_TRUE(p.sphDiffusionImplicit);  // any text, also "0"
  EXPECT_EQ(p.sphDiffusionCoefficient, 0.25);
  EXPECT_FALSE(p.serialBodyForces);
  EXPECT_GE(p.nThreads, 4);
  EXPECT_LT(p.nThreads, 100000);  // clamped to the machine
  // The length is the side of a square of the mean cell area: 4000 / 40 = 100 m2, and its root is
  // 10 m.
  EXPECT_NEAR(p.h0, 10.0, 1e-9);   // 4000 m2 over 40 cells
  EXPECT_EQ(p.breakCos, -1);

  t.sim->Set("$n_threads", "-3");
  // The name is neither a built-in law nor a script written here, so the law becomes the user's,
  // with the function compiled from the formula. Such a law also switches the body forces to
  // serial.
  t.sim->Set("FrictionType", "inline_law");
  // p is filled again without being reset, so the fill has to overwrite what the first one left in
  // it. A negative thread count becomes 0.
  t.sim->FillStepParams(0, 0.1, p);
  EXPECT_EQ(p.nThreads, 0);
  EXPECT_EQ(p.frictionCode, sw_friction::kUser);
  EXPECT_TRUE(p.serialBodyForces);
  EXPECT_EQ(p.userLaw.shear, t.sim->_shearFunc);
  // Reading the step's variables creates none.
  EXPECT_EQ(S(t.sim->VariableValues()).find("$sph_verbose"), std::string::npos);
}

TEST(SW_Simulation, ParticleArraysViewTheParticleLists) {
  sim_test::Tree t;
  mesh_test::Messages messages;
  t.sim->Set("Mesh", "../../DHMs/plane_simulation");
  SW_Particles& particles = *t.sim->_particles;
  ASSERT_EQ(particles.AddParticle(TQ_Vec(15, 15, 0), 3, TQ_Vec(1, 0, 0), 7, 0, -1), 1);
  ASSERT_EQ(particles.AddParticle(TQ_Vec(55, 25, 0), 4, TQ_Vec(0, 2, 0), 8, 0, -1), 1);
  // Taken after both particles are in: n is fixed at the call, and the pointers lead into the
  // particle lists themselves. Take the arrays anew after adding particles.
  const SW_ParticleArrays a = t.sim->ParticleArrays();
  ASSERT_EQ(a.n, 2);
  EXPECT_EQ(a.m[1], 4.0f);
  EXPECT_EQ(a.v[1].y, 2.0);
  EXPECT_EQ(a.x[0].x, 15.0);
  EXPECT_EQ(a.cell[0], particles._cells[0]);
  // An array may be null although n is 2, so code that uses the flags has to test the pointer
  // first.
  EXPECT_EQ(a.flag, nullptr);
  a.m[0] = 5;  // a view, not a copy
  EXPECT_EQ(particles._massValues[0], 5.0f);
  // Has to come before the cell maps are read: setting the mesh alone leaves the fields without
  // values, and the maps hand out the fields' own pointers. 0 means success.
  ASSERT_EQ(t.sim->HoldResultFields(), 0);
  const SW_CellMaps c = t.sim->CellMaps();
  EXPECT_EQ(c.nCells, 40);
  EXPECT_EQ(c.entrainmentMass, t.sim->_entrainmentMass->values.data);
}

TEST(SW_Simulation, EverySetIdIsHandledAndSavedValuesReload) {
  sim_test::UseAttributeDirs();
  mesh_test::Messages messages;
  const std::map<std::string, std::string> values = {
      {"FrictionType", "kovirAT"},
      {"BottomShearStressFormula", "return p * 0.25;"},
      {"BottomShearStressFormulaFile", "none.cint"},
      {"MassPerParticleDeterminationMethod", "direct"},
      {"CleanupBehavior", "delete entirely"},
      {"InteractionTypeWithFluidAbove", "particles suspension"},
      {"Remark", "a remark"},
  };
  // Ids outside the table get "7", which parses both as a whole number and as a decimal. The table
  // is for settings that take text. A new setting that refuses "7" needs an entry there.
  auto value = [&](const std::string&, const std::string& id) {
    auto it = values.find(id);
    return it == values.end() ? std::string("7") : it->second;
  };
  const TQ_ComponentType types[] = {
      TQ_ComponentType::Of<SW_Simulation>("ShallowWaterSimulation")};
  tq_fw_test::ExpectSetIdsHandledAndDocumented(types, value);

  // Saved and replayed into a fresh simulation; the mesh and the script's
  // parameters need a tree and a script, which other tests give them.
  SW_Simulation sim("s", nullptr);
  const std::vector<tq_fw_test::AtrNode> nodes = tq_fw_test::SavedNodes(sim);
  int saved = 0;
  for (const auto& n : nodes) {
    if (n.isVolatile || n.set == "Mesh" || n.set == "FormulaParameters") continue;
    sim.Set(n.set.c_str(), value("", n.set).c_str());
    saved++;
  }
  // Guards the loops: if the list of nodes came back empty or nearly so, they would pass without
  // having checked anything.
  EXPECT_GT(saved, 50);
  sim.SaveAttributes("saved.atr");
  const std::string text = tq_test::ReadFile("saved.atr");
  for (const auto& n : nodes)
    if (n.isVolatile) {
      // The name is searched with its quotes, so a saved id that merely contains it does not count
      // as a hit.
      EXPECT_EQ(text.find("\"" + n.set + "\""), std::string::npos) << n.set;
    }
  SW_Simulation copy("c", nullptr);
  TQ_Object::_execStatus = "";
  copy.ExecMacro("saved.atr", 1);
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  for (const auto& n : nodes) {
    if (n.isVolatile) continue;
    // Set and get ids may differ, so the value is read by the node's get id. Mesh and
    // FormulaParameters are compared too, though neither was set above.
    EXPECT_EQ(S(copy.Get(n.get.c_str())), S(sim.Get(n.get.c_str()))) << n.get;
  }
  // Two values are also checked against their literal text: the loop above compares the two
  // simulations with each other, and would pass if a set had failed on the first one and both kept
  // the default.
  EXPECT_EQ(S(copy.Get("BottomShearStressFormula")), "return p * 0.25;");
  EXPECT_EQ(S(copy.Get("FrictionType")), "kovirAT");
}

}  // namespace
