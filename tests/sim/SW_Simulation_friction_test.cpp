// A simulation's user friction law: the inline formula, rheology scripts
// (present, missing, broken, failing at run time), their functions and the
// check that a run has a law to call.
#include <gtest/gtest.h>

#include <string>

#include "SW_Simulation.h"
#include "orx_sci.h"
#include "phase_test_support.h"
#include "sim_test_support.h"

using sim_test::S;

namespace {

const char kLaw[] =
    "double scale;\n"
    "char pars[520];\n"
    "void init() { scale = 2.0; strcpy(pars, \"scale=2\"); }\n"
    "double tau(double p, double v, double h, double d, double t, double x[3], double n[3],\n"
    "           double e) {\n"
    "  return scale * p + d * v * v / 1000.0 + x[2] + n[2];\n"
    "}\n"
    "void get_par(char s[]) { strcpy(s, pars); }\n"
    "void set_par(char s[]) { strcpy(pars, s); scale = 3.0; }\n"
    "double entrainment_energy_loss(double p, double v, double h, double d, double t,\n"
    "    double x[3], double n[3], double tau, double m, double a, double b) {\n"
    "  return tau + m + a + b;\n"
    "}\n";

double callTau(const SW_Simulation& sim, double p, double v) {
  sw_friction::UserLaw law{sim._tauFunc, sim._shearFunc, sim._entrainmentEnergyLossFunc};
  double result = -1;
  EXPECT_EQ(law.Tau(p, v, 1.0, 200, 0, TQ_Vec(0, 0, 5), TQ_Vec(0, 0, 1), 0, result), 0);
  return result;
}

TEST(SW_Simulation_friction, DefaultInlineFormulaIsVOverH) {
  sim_test::UseAttributeDirs();
  mesh_test::Messages messages;
  SW_Simulation sim("s", nullptr);
  sim.Set("FrictionType", "no_such_law");
  EXPECT_EQ(sim.FrictionCode(), -1);
  sw_friction::UserLaw law{sim._tauFunc, sim._shearFunc, nullptr};
  double result = 0;
  ASSERT_EQ(law.Tau(1000, 6, 1.5, 200, 0, TQ_Vec(), TQ_Vec(0, 0, 1), 0, result), 0);
  EXPECT_DOUBLE_EQ(result, 6 / 1.5);
}

TEST(SW_Simulation_friction, NewerInlineFormulaReplacesTheEarlierOne) {
  sim_test::UseAttributeDirs();
  mesh_test::Messages messages;
  SW_Simulation sim("s", nullptr);
  sim.Set("BottomShearStressFormula", "return 0.5 * p;");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(messages.count("formula syntax OK"), 2);
  EXPECT_DOUBLE_EQ(callTau(sim, 100, 1), 50);
  // Broken text: refused, and the formula in force stays, text and function.
  sim.Set("BottomShearStressFormula", "return 0.5 * ;");
  EXPECT_EQ(messages.count("syntax errors in formula!"), 1);
  EXPECT_NE(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(S(sim.Get("BottomShearStressFormula")), "return 0.5 * p;");
  EXPECT_DOUBLE_EQ(callTau(sim, 100, 1), 50);
  sim.Set("BottomShearStressFormula", "return p + v;");
  EXPECT_DOUBLE_EQ(callTau(sim, 100, 1), 101);
  EXPECT_EQ(S(sim.Get("BottomShearStressFormulaSignature")).substr(0, 13), "double shear(");
}

TEST(SW_Simulation_friction, FormulasLiveInTheSimulationsOwnNamespace) {
  sim_test::UseAttributeDirs();
  mesh_test::Messages messages;
  SW_Simulation a("a", nullptr);
  SW_Simulation b("b", nullptr);
  a.Set("BottomShearStressFormula", "return 1.0;");
  b.Set("BottomShearStressFormula", "return 2.0;");
  EXPECT_DOUBLE_EQ(callTau(a, 0, 0), 1.0);
  EXPECT_DOUBLE_EQ(callTau(b, 0, 0), 2.0);
  ASSERT_NE(a._formulaNameSpace, nullptr);
  Namespace* root = a._formulaNameSpace;
  while (orx_sci_NamespaceParent(root)) root = orx_sci_NamespaceParent(root);
  EXPECT_EQ(orx_sci_NamespaceParent(a._formulaNameSpace), root);
  EXPECT_EQ(orx_sci_NamespaceParent(b._formulaNameSpace), root);
}

TEST(SW_Simulation_friction, RheologyScriptIsLoadedAndCalled) {
  sim_test::UseAttributeDirs();
  mesh_test::Messages messages;
  sim_test::WriteRheology("my_law", kLaw);
  SW_Simulation sim("s", nullptr);
  EXPECT_EQ(sim.Set("FrictionType", "my_law"), 1);
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(messages.count("syntax OK, using "), 1);
  ASSERT_NE(sim._tauFunc, nullptr);
  EXPECT_NE(sim._entrainmentEnergyLossFunc, nullptr);
  EXPECT_EQ(sim._shearFunc, nullptr);  // the script replaced the inline formula
  EXPECT_EQ(S(sim.Get("BottomShearStressFormulaFile")), "my_law");
  // init ran: scale 2; position z 5 and normal z 1 arrive as arrays.
  EXPECT_DOUBLE_EQ(callTau(sim, 100, 10), 2 * 100 + 200 * 100 / 1000.0 + 5 + 1);
  EXPECT_EQ(S(sim.Get("FormulaParametersVis")), "w");
  EXPECT_EQ(S(sim.Get("FormulaParameters")), "scale=2");
  sim.Set("FormulaParameters", "scale=3");
  EXPECT_EQ(S(sim.Get("FormulaParameters")), "scale=3");
  EXPECT_DOUBLE_EQ(callTau(sim, 100, 0), 300 + 5 + 1);
  sw_friction::UserLaw law{sim._tauFunc, nullptr, sim._entrainmentEnergyLossFunc};
  double loss = 0;
  ASSERT_EQ(law.EnergyLoss(0, 0, 1, 200, 0, TQ_Vec(), TQ_Vec(0, 0, 1), 1, 2, 3, 4, loss), 0);
  EXPECT_DOUBLE_EQ(loss, 10);
  // A built-in law unbinds tau and the energy loss at once.
  sim.Set("FrictionType", "kovirAT");
  EXPECT_EQ(sim._tauFunc, nullptr);
  EXPECT_EQ(sim._entrainmentEnergyLossFunc, nullptr);
  EXPECT_EQ(S(sim.Get("FormulaParametersVis")), "-");
  EXPECT_EQ(S(sim.Get("FormulaParameters")), "");
}

TEST(SW_Simulation_friction, ScriptThatOnlyShowsItsParameters) {
  // get_par without set_par: the parameters can be read, not written, and
  // writing them neither calls into the script nor fails.
  sim_test::UseAttributeDirs();
  mesh_test::Messages messages;
  sim_test::WriteRheology("read_only",
                          "double mu;\n"
                          "void init() { mu = 0.25; }\n"
                          "double tau(double p, double v, double h, double d, double t,\n"
                          "           double x[3], double n[3], double e) { return mu * p; }\n"
                          "void get_par(char s[]) { sprintf(s, \"mu %g\", mu); }\n");
  SW_Simulation sim("s", nullptr);
  sim.Set("FrictionType", "read_only");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_NE(sim._tauFunc, nullptr);
  EXPECT_EQ(sim._setParFunc, nullptr);
  EXPECT_EQ(S(sim.Get("FormulaParametersVis")), "-");
  EXPECT_EQ(S(sim.Get("FormulaParameters")), "mu 0.25");
  sim.Set("FormulaParameters", "mu 0.5");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(S(sim.Get("FormulaParameters")), "mu 0.25");
  EXPECT_DOUBLE_EQ(callTau(sim, 100, 0), 25);
  // The law still serves a run's body forces.
  EXPECT_EQ(sim.CheckFrictionLaw(), 0);
}

TEST(SW_Simulation_friction, RheologyLoadFailures) {
  sim_test::UseAttributeDirs();
  sim_test::WriteRheology("broken", "double tau(double p) { return p +; }\n");
  sim_test::WriteRheology("no_tau", "double shear2(double p) { return p; }\n");
  sim_test::WriteRheology("bad_init",
                          "int a[2];\nvoid init() { int i; i = 5; a[i] = 1; }\n"
                          "double tau(double p, double v, double h, double d, double t,\n"
                          "  double x[3], double n[3], double e) { return p; }\n");
  const struct {
    const char* name;
    const char* message;  // "" none
    const char* status;
    bool shearKept;  // the inline formula still serves
  } cases[] = {
      {"missing_law", "INFO: no rheology file", "", true},
      {"broken", "ERROR: syntax errors in ", "syntax errors in rheology file", false},
      {"no_tau", "ERROR: function tau missing in ", "function tau missing in rheology file",
       false},
      {"bad_init", "ERROR: run-time error in the initialisation of ",
       "run-time error in rheology file", false},
      {"../etc/law", "ERROR: a rheology name is a file name", "rheology name with a directory",
       true},
  };
  for (const auto& c : cases) {
    mesh_test::Messages messages;
    SW_Simulation sim("s", nullptr);
    TQ_Object::_execStatus = "";
    std::string out = tq_test::CaptureStdout([&] { EXPECT_EQ(sim.Set("FrictionType", c.name), 1); });
    EXPECT_EQ(messages.count(c.message), 1) << c.name;
    EXPECT_EQ(S(TQ_Object::_execStatus), c.status) << c.name;
    EXPECT_EQ(sim._tauFunc, nullptr) << c.name;
    EXPECT_EQ(sim._shearFunc != nullptr, c.shearKept) << c.name;
    EXPECT_EQ(S(sim.Get("BottomShearStressFormulaFile")), "") << c.name;
    // The starting formula is no law of the user's: a run is refused.
    EXPECT_EQ(sim.CheckFrictionLaw(), 1) << c.name;
  }
  // The missing file's notice names both places looked in, so that a law
  // put beside the folder "rheology" is found by reading it.
  mesh_test::Messages messages;
  SW_Simulation sim("s", nullptr);
  tq_test::WriteFile("missing_law.cint", "");
  sim.Set("FrictionType", "missing_law");
  EXPECT_EQ(messages.count(S(TQ_Object::_userAttributesDirectory) + "rheology/missing_law.cint or " +
                           S(TQ_Object::_attributesDirectory) + "rheology/missing_law.cint"),
            1);
}

TEST(SW_Simulation_friction, ParametersOfALawThatDoesNotLoadAreKept) {
  // A project opened where its law is missing or broken saves the law's
  // parameters back as they were, for when the law is there again.
  sim_test::UseAttributeDirs();
  sim_test::WriteRheology("broken", "double tau(double p) { return p +; }\n");
  sim_test::WriteRheology("no_tau", "double shear2(double p) { return p; }\n");
  for (const char* name : {"missing_law", "broken", "no_tau"}) {
    SW_Simulation sim("s", nullptr);
    tq_test::CaptureStdout([&] {
      sim.Set("FrictionType", name);
      sim.Set("FormulaParameters", "delta=20 cf=0.03");
    });
    ASSERT_EQ(sim._tauFunc, nullptr) << name;
    EXPECT_EQ(S(sim.Get("FormulaParameters")), "delta=20 cf=0.03") << name;
    sim.SaveAttributes("saved.atr");
    EXPECT_NE(tq_test::ReadFile("saved.atr").find(
                  "set(\"\", \"FormulaParameters\", \"delta=20 cf=0.03\")"),
              std::string::npos)
        << name;
    // A built-in law has no parameters of a script.
    sim.Set("FrictionType", "Chezy");
    EXPECT_EQ(S(sim.Get("FormulaParameters")), "") << name;
  }
}

TEST(SW_Simulation_friction, RunTimeErrorInTauIsReportedAndTheProgramGoesOn) {
  sim_test::UseAttributeDirs();
  mesh_test::Messages messages;
  sim_test::WriteRheology("div", "int z;\n"
                                 "double tau(double p, double v, double h, double d, double t,\n"
                                 "  double x[3], double n[3], double e) { int a[2]; z = 7;\n"
                                 "  return a[z]; }\n");
  SW_Simulation sim("s", nullptr);
  tq_test::CaptureStdout([&] { sim.Set("FrictionType", "div"); });
  ASSERT_NE(sim._tauFunc, nullptr);
  sw_friction::UserLaw law{sim._tauFunc, nullptr, nullptr};
  double result = -1;
  int failed = 0;
  tq_test::CaptureStdout([&] {
    failed = law.Tau(1, 1, 1, 1, 0, TQ_Vec(), TQ_Vec(0, 0, 1), 0, result);
  });
  EXPECT_NE(failed, 0);
  EXPECT_EQ(result, 0);
  // The interpreter is whole afterwards.
  sim.Set("BottomShearStressFormula", "return 4.0;");
  EXPECT_NE(sim._shearFunc, nullptr);
}

TEST(SW_Simulation_friction, UserLawWithoutAnyFunctionIsRefused) {
  sim_test::UseAttributeDirs();
  mesh_test::Messages messages;
  sim_test::WriteRheology("broken", "double tau(double p) { return p +; }\n");
  SW_Simulation sim("s", nullptr);
  EXPECT_EQ(sim.CheckFrictionLaw(), 0);  // KOVIR classic
  tq_test::CaptureStdout([&] { sim.Set("FrictionType", "broken"); });
  TQ_Object::_execStatus = "";
  EXPECT_EQ(sim.CheckFrictionLaw(), 1);
  EXPECT_EQ(S(TQ_Object::_execStatus),
            "s: FrictionType \"broken\" names no law (the laws are \"Chezy\", \"Chezy + "
            "Mohr-Coulomb\", \"Mohr-Coulomb with max of dynamic and granular pressure (KOVIR "
            "classic)\", \"kovirAT\", \"Nassschnee\" and the rheology scripts \"broken\") and no "
            "BottomShearStressFormula of your own is set");
  // A valid inline formula gives it a law again.
  sim.Set("BottomShearStressFormula", "return 1.0;");
  EXPECT_EQ(sim.CheckFrictionLaw(), 0);
}

}  // namespace

// What a rheology script is handed holds what it holds: 519 characters and
// the end fit the parameter text, more fail the command with the empty
// text; the position and normal arrays hold three values each, also for a
// script that declares them without a size.
TEST(SW_Simulation_friction, ARheologyScriptStaysWithinWhatItIsHanded) {
  sim_test::UseAttributeDirs();
  mesh_test::Messages messages;
  sim_test::WriteRheology(
      "reach",
      "int n;\n"
      "double tau(double p, double v, double h, double d, double t, double x[],\n"
      "  double nb[], double e) { return nb[n]; }\n"
      "double entrainment_energy_loss(double p, double v, double h, double d,\n"
      "  double t, double x[], double nb[], double tau, double m, double s,\n"
      "  double r) { return x[n]; }\n"
      "void get_par(char s[]) { int i; for (i = 0; i < n; i++) s[i] = 'a'; s[n] = 0; }\n"
      "void set_par(char s[]) { n = atoi(s); }\n");
  SW_Simulation sim("s", nullptr);
  tq_test::CaptureStdout([&] { sim.Set("FrictionType", "reach"); });
  ASSERT_NE(sim._tauFunc, nullptr);
  const struct {
    const char* n;
    size_t length;
    bool failed;
  } cases[] = {{"519", 519, false}, {"520", 0, true}, {"700", 0, true}};
  for (const auto& c : cases) {
    sim.Set("FormulaParameters", c.n);
    TQ_Object::_execStatus = "";
    tq_test::CaptureStdout([&] { EXPECT_EQ(S(sim.Get("FormulaParameters")).size(), c.length); });
    EXPECT_EQ(S(TQ_Object::_execStatus),
              c.failed ? "run-time error in ORX_SCI function 'get_par'" : "")
        << c.n;
  }
  sw_friction::UserLaw law{sim._tauFunc, nullptr, sim._entrainmentEnergyLossFunc};
  for (const char* n : {"2", "3"}) {
    sim.Set("FormulaParameters", n);
    const bool past = n[0] == '3';
    double tau = -1, loss = -1;
    int tauFailed = 0, lossFailed = 0;
    tq_test::CaptureStdout([&] {
      tauFailed = law.Tau(0, 0, 1, 200, 0, TQ_Vec(1, 2, 3), TQ_Vec(4, 5, 6), 0, tau);
      lossFailed =
          law.EnergyLoss(0, 0, 1, 200, 0, TQ_Vec(1, 2, 3), TQ_Vec(4, 5, 6), 1, 2, 3, 4, loss);
    });
    EXPECT_EQ(tauFailed != 0, past) << n;
    EXPECT_EQ(lossFailed != 0, past) << n;
    EXPECT_EQ(tau, past ? 0 : 6) << n;
    EXPECT_EQ(loss, past ? 0 : 3) << n;
  }
}

// A rheology script is handed chars for its parameter text and doubles for
// everything else: a parameter of another type is refused, a tau's when
// the law is set, get_par's and set_par's before they run, so a
// get_par(double s[]) writing its 68th double cannot reach past the
// text's 520 bytes, and a law taking x as ints or the pressure as a float
// is never called with the doubles.
TEST(SW_Simulation_friction, ParametersOfAnotherTypeAreRefused) {
  sim_test::UseAttributeDirs();
  mesh_test::Messages messages;
  for (const char* type : {"char", "int", "float", "double"}) {
    const std::string t = type, name = std::string("typed_") + type;
    const bool text = t == "char", number = t == "double";
    {
      sim_test::WriteRheology(name + "_tau", "double tau(" + t +
                                                 " p, double v, double h, double d, double t, " +
                                                 t + " x[3], double n[3], double e) { return 5; }\n");
      SW_Simulation sim("s", nullptr);
      TQ_Object::_execStatus = "";
      tq_test::CaptureStdout([&] { sim.Set("FrictionType", (name + "_tau").c_str()); });
      EXPECT_EQ(sim._tauFunc != nullptr, number) << type;
      EXPECT_EQ(S(TQ_Object::_execStatus).find("has a parameter of the wrong type") !=
                    std::string::npos,
                !number)
          << type;
    }
    sim_test::WriteRheology(
        name, "double tau(double p, double v, double h, double d, double t, double x[3], "
              "double n[3], double e) { return 5; }\n"
              "void get_par(" + t + " s[]) { s[65] = 1; s[66] = 1; s[67] = 0; s[0] = 97; "
              "s[1] = 0; }\n"
              "void set_par(" + t + " s[]) { s[0] = 0; }\n");
    SW_Simulation sim("s", nullptr);
    tq_test::CaptureStdout([&] { sim.Set("FrictionType", name.c_str()); });
    ASSERT_NE(sim._tauFunc, nullptr) << type;
    TQ_Object::_execStatus = "";
    std::string out =
        tq_test::CaptureStdout([&] { EXPECT_EQ(S(sim.Get("FormulaParameters")), text ? "a" : ""); });
    EXPECT_EQ(S(TQ_Object::_execStatus), text ? "" : "run-time error in ORX_SCI function 'get_par'")
        << type;
    if (!text) {
      EXPECT_NE(out.find("argument 1 of 'get_par': char storage passed for " + t + " array 's'!"),
                std::string::npos)
          << out;
    }
    TQ_Object::_execStatus = "";
    tq_test::CaptureStdout([&] { sim.Set("FormulaParameters", "x"); });
    EXPECT_EQ(S(TQ_Object::_execStatus), text ? "" : "run-time error in ORX_SCI function 'set_par'")
        << type;
    sw_friction::UserLaw law{sim._tauFunc, nullptr, nullptr};
    double tau = -1;
    const int failed = law.Tau(1, 1, 1, 200, 0, TQ_Vec(1, 2, 3), TQ_Vec(0, 0, 1), 0, tau);
    EXPECT_EQ(failed, 0) << type;
    EXPECT_EQ(tau, 5) << type;
  }
}

namespace {

const char kTauHead[] =
    "tau(double p, double v, double h, double d, double t, double x[3], double n[3], double e)";

TEST(SW_Simulation_friction, ALawCannotReplaceItselfWhileItRuns) {
  sim_test::UseAttributeDirs();
  mesh_test::Messages messages;
  sim_test::WriteRheology(
      "selfrep", std::string("double ") + kTauHead + " { return p; }\n" +
                     "void get_par(char s[]) { int i; double sum = 0;\n"
                     "  set(\"\", \"FrictionType\", \"other\");\n"
                     "  for (i = 0; i < 1000; i++) sum = sum + i * 0.5; sprintf(s, \"sum=%g\", sum); }\n"
                     "void set_par(char s[]) { set(\"\", \"BottomShearStressFormula\", \"return 1.0;\"); }\n");
  sim_test::WriteRheology("other", kLaw);
  SW_Simulation sim("s", nullptr);
  tq_test::CaptureStdout([&] { sim.Set("FrictionType", "selfrep"); });
  ASSERT_NE(sim._tauFunc, nullptr);
  TQ_Object::_curObj.Append(&sim);
  std::string answer = "?";
  std::string out = tq_test::CaptureStdout([&] {
    answer = S(sim.Get("FormulaParameters"));
    sim.Set("FormulaParameters", "a");
  });
  TQ_Object::_curObj.count--;
  EXPECT_EQ(answer, "");  // the call failed: no answer
  EXPECT_NE(out.find("set(\"\", \"FrictionType\", \"other\"): cannot set FrictionType of"),
            std::string::npos)
      << out;
  EXPECT_EQ(messages.count("its friction law is running"), 2);
  EXPECT_EQ(S(sim.Get("FrictionType")), "selfrep");
  EXPECT_DOUBLE_EQ(callTau(sim, 100, 1), 100);
  // Between calls the law is changed as ever.
  tq_test::CaptureStdout([&] { sim.Set("FrictionType", "other"); });
  EXPECT_EQ(S(sim.Get("FrictionType")), "other");
  EXPECT_DOUBLE_EQ(callTau(sim, 100, 0), 206);
}

// A result is read as a double: one of another type would be read as a
// number it is not, so the law is refused when it is loaded.
TEST(SW_Simulation_friction, ALawWhoseResultIsNoDoubleIsRefused) {
  sim_test::UseAttributeDirs();
  const struct {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"float_tau", std::string("float ") + kTauHead + " { return 1.5; }\n",
       "function 'tau' returns float, not double"},
      {"int_tau", std::string("int ") + kTauHead + " { return 1; }\n",
       "function 'tau' returns int, not double"},
      {"void_tau", std::string("void ") + kTauHead + " { }\n",
       "function 'tau' returns void, not double"},
      {"float_ku", std::string("double ") + kTauHead + " { return p; }\nfloat ku() { return 1; }\n",
       "function 'ku' returns float, not double"},
  };
  for (const auto& c : cases) {
    mesh_test::Messages messages;
    sim_test::WriteRheology(c.name, c.text);
    SW_Simulation sim("s", nullptr);
    TQ_Object::_execStatus = "";
    tq_test::CaptureStdout([&] { sim.Set("FrictionType", c.name); });
    EXPECT_EQ(sim._tauFunc, nullptr) << c.name;
    EXPECT_NE(S(TQ_Object::_execStatus).find(c.message), std::string::npos)
        << c.name << ": " << S(TQ_Object::_execStatus);
    EXPECT_EQ(sim.CheckFrictionLaw(), 1) << c.name;
  }
}

// Snow at rest on a slope steeper than its friction, over a cover whose
// breaking holds more than the slope pulls, is held alike by the built-in
// loss and by a script's loss of the same formula. The script was not asked
// at rest, so its snow crept on into the cover by a step's push each step.
TEST(SW_Simulation_friction, AScriptsEntrainmentLossHoldsSnowAtRestAsTheBuiltInOne) {
  sim_test::UseAttributeDirs();
  mesh_test::Messages messages;
  sim_test::WriteRheology("slide",
                          "double tau(double p, double v, double h, double d, double t,\n"
                          "  double x[3], double n[3], double e) { return 0.1 * p; }\n"
                          "double entrainment_energy_loss(double p, double v, double h, double d,\n"
                          "  double t, double x[3], double n[3], double tau, double m, double a,\n"
                          "  double b) { return a + b * m; }\n");
  SW_Simulation sim("s", nullptr);
  tq_test::CaptureStdout([&] { sim.Set("FrictionType", "slide"); });
  ASSERT_NE(sim._entrainmentEnergyLossFunc, nullptr);
  for (const bool script : {false, true}) {
    SCOPED_TRACE(script ? "script" : "built-in");
    phase_test::Flow flow(phase_test::Slope(30, 10, 200, 40));
    flow.p.frictionCode = sw_friction::kUser;
    flow.p.userLaw = {sim._tauFunc, sim._shearFunc,
                      script ? sim._entrainmentEnergyLossFunc : nullptr};
    flow.p.friction = {200, 0, 0};
    flow.p.dt = 0.1;
    flow.p.entrainmentShearResistance = 1e4;
    flow.p.entrainmentDeformationResistance = 1e3;
    flow.entrainmentMass.assign(flow.mesh->NumCells(), 20);
    ASSERT_TRUE(flow.Add(20, 20, 1000, TQ_Vec()));
    const TQ_Vec start = flow.x[0];
    ASSERT_TRUE(flow.Run(5));
    EXPECT_EQ(flow.v[0].Length(), 0);
    EXPECT_EQ((flow.x[0] - start).Length(), 0);
  }
}

}  // namespace
