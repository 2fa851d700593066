// The friction law of a simulation: the friction type, the inline formula
// compiled into "shear", rheology scripts with their function "tau", and the
// earth-pressure coefficients of the two friction angles. Each simulation
// keeps its formulas in a namespace of its own under the root namespace.
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>

#include "SW_Simulation.h"
#include "TQ_Message.h"
#include "TQ_ScriptBinding.h"
#include "TQ_Stream.h"
#include "TQ_System.h"
#include "TQ_TextReader.h"
#include "orx_sci.h"

namespace {

const char kShearHead[] =
    "double shear( // return shear stress [N/m2]\n"
    "double p,     // bottom pressure [N/m2]\n"
    "double v,     // velocity [m/s]\n"
    "double h,     // flow depth [m]\n"
    "double d)     // density [kg/m3]\n";

const char kTauSignature[] =
    "double tau(double p, double v, double h, double d, double t, double x[3], double n[3], "
    "double e)";
const char kEnergyLossSignature[] =
    "double entrainment_energy_loss(double p, double v, double h, double d, double t, "
    "double x[3], double n[3], double tau, double m, double shear_resistance, "
    "double deformation_resistance)";

// The first formal of f (0-based) whose type differs from the signature's
// parameter there (double, or an array of doubles where it has "[");
// -1 when all fit.
int wrongFormal(Symbol* f, const char* signature) {
  const char* at = std::strchr(signature, '(');
  for (int i = 0; at && i < orx_sci_SymbolNumFormals(f); i++) {
    const char* end = std::strpbrk(at + 1, ",)");
    if (!end) break;
    bool array = false;
    for (const char* c = at + 1; c < end; c++) array = array || *c == '[';
    Symbol* formal = orx_sci_SymbolFormal(f, i);
    const char* type = orx_sci_SymbolDataType(formal);
    if (!formal || !type || std::strcmp(type, "double") != 0 ||
        (orx_sci_SymbolIsArray(formal) != 0) != array)
      return i;
    at = end;
  }
  return -1;
}

constexpr int kParameterTextSize = 520;  // bytes get_par may fill

Namespace* rootNamespace() {
  Namespace* ns = orx_sci_NamespaceGetCurrent();
  while (Namespace* parent = orx_sci_NamespaceParent(ns)) ns = parent;
  return ns;
}

}  // namespace

Namespace* SW_Simulation::enterFormulaNamespace() {
  // The raise hook that turns a script's run-time error into a failed call
  // comes with the framework's set-up of the interpreter.
  TQ_ScriptBinding::Initialise();
  Namespace* previous = orx_sci_NamespaceGetCurrent();
  if (!_formulaNameSpace) {
    // Long-lived: created under the root, whatever namespace is active.
    orx_sci_NamespaceSwitchTo(rootNamespace());
    _formulaNameSpace = orx_sci_NamespaceCreate();
    TQ_ASSERT(_formulaNameSpace);
  }
  orx_sci_NamespaceSwitchTo(_formulaNameSpace);
  return previous;
}

void SW_Simulation::leaveFormulaNamespace(Namespace* previous) {
  orx_sci_NamespaceSwitchTo(previous ? previous : rootNamespace());
}

void SW_Simulation::clearScriptHandles() {
  _tauFunc = _kuFunc = _kvFunc = _getParFunc = _setParFunc = nullptr;
}

int SW_Simulation::refusesLawChange(const char* what) {
  // A running law's code, or the run or loop that calls it, would go on
  // with what the change frees.
  const TQ_String action = TQ_String("set ") + what + " of";
  if (orx_sci_NamespaceRunsCode(_formulaNameSpace) == 0)
    return RefusedWhileHeld(this, action.c_str());
  _execStatus = "cannot " + action + " " + IdAbs() + ": its friction law is running";
  TQ_MSG("ERROR: " << _execStatus);
  _refusedInUse = 1;
  return 1;
}

int SW_Simulation::FrictionCode() const { return sw_friction::codeOf(_frictionType.c_str()); }

void SW_Simulation::FrictionType(const TQ_String& text) {
  if (refusesLawChange("FrictionType")) return;
  _frictionType = text;
  _rheologyRead = false;
  _tauFunc = nullptr;
  _entrainmentEnergyLossFunc = nullptr;
  if (FrictionCode() != sw_friction::kUser) return;
  // A script is chosen by its name in the rheology folder; a path would
  // reach any file.
  if (std::strchr(text.c_str(), '/')) {
    clearScriptHandles();
    TQ_MSG("ERROR: a rheology name is a file name without directory: " << text);
    SetError("rheology name with a directory");
    return;
  }
  const TQ_String path = AttributeFile(text.c_str(), "cint", "rheology");
  if (!TQ_System::FileExists(path)) {
    // How a user selects the inline formula: a name without a file.
    clearScriptHandles();
    // Both places looked in: a law put beside the folder "rheology", or in
    // the other directory, is found by reading where it should be.
    TQ_String looked = _userAttributesDirectory;
    looked.AppendName("rheology", '/');
    looked.AppendName(text, '/');
    looked.AppendExtension("cint");
    looked = looked + " or " + path;
    if (userFormulaSet())
      TQ_MSG("INFO: no rheology file " << looked << ", friction from BottomShearStressFormula");
    else
      // A load sets the formula after the type: this is no refusal yet.
      TQ_MSG("INFO: no rheology file " << looked << ": FrictionType \"" << text
                                       << "\" names no law (" << lawsText()
                                       << "); a run needs a BottomShearStressFormula of your own");
    return;
  }
  BottomShearStressFormulaFile(path);
}

void SW_Simulation::BottomShearStressFormula(const TQ_String& text) {
  if (refusesLawChange("BottomShearStressFormula")) return;
  TQ_String source = kShearHead;
  source.Append("{\n");
  source.Append(text);
  source.Append("\n}");
  Namespace* previous = enterFormulaNamespace();
  // The newest formula replaces the earlier "shear"; a failed parse keeps
  // the earlier body.
  const int allowed = orxsci_allow_symbol_redefinition;
  orx_sci_allow_symbol_redefinition(1);
  const int errors = orx_sci_ParseString(source.c_str());
  orx_sci_allow_symbol_redefinition(allowed);
  if (errors != 0) {
    TQ_MSG("syntax errors in formula!");
    SetError("syntax errors in formula");
  } else if (orx_sci_SymbolNumFormals(orx_sci_FuncPtr("shear")) != 4) {
    // The text closed the body and declared a "shear" of its own.
    TQ_MSG("ERROR: the formula's function shear must keep the parameters p, v, h, d");
    SetError("formula with the wrong number of parameters");
  } else {
    _shearFunc = orx_sci_FuncPtr("shear");
    _bottomShearStressFormula = text;
    TQ_MSG("formula syntax OK");
  }
  leaveFormulaNamespace(previous);
}

void SW_Simulation::BottomShearStressFormulaFile(const TQ_String& path) {
  if (refusesLawChange("BottomShearStressFormulaFile")) return;
  clearScriptHandles();
  int notRegular = 0;
  FILE* file = TQ_System::OpenRegularFile(path, &notRegular);
  if (!file) {
    const TQ_String why = TQ_CannotOpenText("cannot open rheology file ", path, notRegular ? 0 : errno);
    TQ_MSG("ERROR: " << why);
    SetError(why.c_str());
    return;
  }
  unsigned long long digest = 0;
  if (!TQ_Digest::OfOpenFile(file, digest)) {
    std::fclose(file);
    TQ_MSG("ERROR: cannot read rheology file " << path);
    SetError("cannot read rheology file");
    return;
  }
  _rheologyDigest = digest;
  _rheologyRead = true;
  Namespace* previous = enterFormulaNamespace();
  // A script replaces everything the namespace held, the inline formula too.
  orx_sci_DeleteAll();
  _shearFunc = nullptr;
  _entrainmentEnergyLossFunc = nullptr;
  const int errors = orx_sci_Parse(file);
  std::fclose(file);
  if (errors != 0) {
    TQ_MSG("ERROR: syntax errors in " << path);
    SetError("syntax errors in rheology file");
    leaveFormulaNamespace(previous);
    return;
  }
  _tauFunc = orx_sci_FuncPtr("tau");
  _kuFunc = orx_sci_FuncPtr("ku");
  _kvFunc = orx_sci_FuncPtr("kv");
  _setParFunc = orx_sci_FuncPtr("set_par");
  _getParFunc = orx_sci_FuncPtr("get_par");
  _entrainmentEnergyLossFunc = orx_sci_FuncPtr("entrainment_energy_loss");
  Symbol* init = orx_sci_FuncPtr("init");
  if (!_tauFunc) {
    TQ_MSG("ERROR: function tau missing in " << path);
    SetError("function tau missing in rheology file");
    leaveFormulaNamespace(previous);
    return;
  }
  // Their results are read as doubles.
  for (void* f : {static_cast<void*>(_tauFunc), static_cast<void*>(_kuFunc),
                  static_cast<void*>(_kvFunc), static_cast<void*>(_entrainmentEnergyLossFunc)})
    if (TQ_ScriptBinding::ResultTypeRefused(f, "double", path)) {
      clearScriptHandles();
      _entrainmentEnergyLossFunc = nullptr;
      leaveFormulaNamespace(previous);
      return;
    }
  // A law called with other arguments than it declares fails only at the
  // first step, after the run has set everything up.
  for (const auto& [f, formals, signature] :
       {std::tuple<Symbol*, int, const char*>{_tauFunc, 8, kTauSignature},
        {_entrainmentEnergyLossFunc, 11, kEnergyLossSignature}}) {
    if (f && orx_sci_SymbolNumFormals(f) == formals) {
      // The run passes doubles and arrays of three doubles: a formal of
      // another type would fail only at the first step.
      const int wrong = wrongFormal(f, signature);
      if (wrong < 0) continue;
      Symbol* formal = orx_sci_SymbolFormal(f, wrong);
      TQ_MSG("ERROR: function " << orx_sci_SymbolName(f) << " in " << path << " declares "
                                << "its parameter " << wrong + 1 << " ("
                                << orx_sci_SymbolName(formal) << ") as "
                                << orx_sci_SymbolDataType(formal)
                                << (orx_sci_SymbolIsArray(formal) ? " array" : "")
                                << ", not as in " << signature);
      SetError((TQ_String("function ") + orx_sci_SymbolName(f) + " in " + path +
                " has a parameter of the wrong type")
                   .c_str());
      clearScriptHandles();
      _entrainmentEnergyLossFunc = nullptr;
      leaveFormulaNamespace(previous);
      return;
    }
    if (!f) continue;
    TQ_MSG("ERROR: function " << orx_sci_SymbolName(f) << " in " << path << " declares "
                              << orx_sci_SymbolNumFormals(f) << " parameters, not the "
                              << formals << " of " << signature);
    SetError((TQ_String("function ") + orx_sci_SymbolName(f) + " in " + path +
              " has the wrong number of parameters")
                 .c_str());
    clearScriptHandles();
    _entrainmentEnergyLossFunc = nullptr;
    leaveFormulaNamespace(previous);
    return;
  }
  TQ_MSG("syntax OK, using " << path);
  const TQ_ScriptBinding::StatusKept status;
  orx_sci_InitAll();
  int failed = orx_sci_RunError();
  if (!failed && init) failed = orx_sci_CallArgs(init, 0, nullptr, nullptr);
  leaveFormulaNamespace(previous);
  if (!failed) status.Restore();
  if (failed) {
    // A law whose set-up failed is not used.
    clearScriptHandles();
    _entrainmentEnergyLossFunc = nullptr;
    TQ_MSG("ERROR: run-time error in the initialisation of " << path);
    SetError("run-time error in rheology file");
    return;
  }
  _rheologyFile = path;
}

TQ_String SW_Simulation::BottomShearStressFormulaFile() const {
  return _rheologyFile.Length() > 0 ? sw_friction::scriptName(_rheologyFile) : TQ_String("");
}

TQ_String SW_Simulation::BottomShearStressFormulaSignature() { return kShearHead; }

TQ_String SW_Simulation::FormulaParameters() const {
  if (!_tauFunc) return FrictionCode() == sw_friction::kUser ? _keptFormulaParameters : "";
  if (!_getParFunc) return "";
  char text[kParameterTextSize] = {};
  const TQ_ScriptBinding::StatusKept status;
  if (TQ_ScriptBinding::CallWithText(_getParFunc, text, kParameterTextSize) == 0) status.Restore();
  return text;
}

void SW_Simulation::FormulaParameters(const TQ_String& value) {
  if (!_tauFunc) {
    if (FrictionCode() == sw_friction::kUser) _keptFormulaParameters = value;
    return;
  }
  if (!_setParFunc) return;
  std::string text = value.c_str();
  text.resize(std::max<size_t>(text.size() + 1, kParameterTextSize), '\0');
  const TQ_ScriptBinding::StatusKept status;
  if (TQ_ScriptBinding::CallWithText(_setParFunc, text.data(), static_cast<int>(text.size())) == 0)
    status.Restore();
}

void SW_Simulation::ComputeEarthPressureCoefficients() {
  if (std::strcmp(EarthPressureCoefficientsVis(), "-") == 0) return;
  if (BedFrictionAngle > InternalFrictionAngle) {
    TQ_MSG("WARNING: internal friction angle cannot be smaller than bed friction angle!");
    InternalFrictionAngle = BedFrictionAngle;
  }
  sw_friction::earthPressureCoefficients(InternalFrictionAngle, BedFrictionAngle,
                                         _earthPressureCoefficients);
}

TQ_String SW_Simulation::EarthPressureCoefficients() {
  ComputeEarthPressureCoefficients();
  static const char* const kLabels[6] = {"k_x_act:",        ", k_x_pas:",
                                         ", k_y_act_x_act:", ", k_y_act_x_pas:",
                                         ", k_y_pas_x_act:", ", k_y_pas_x_pas:"};
  TQ_String text;
  for (int i = 0; i < 6; i++) {
    char number[32];
    std::snprintf(number, sizeof number, "%g", static_cast<double>(_earthPressureCoefficients[i]));
    text.Append(TQ_String(kLabels[i]) + number);
  }
  return text;
}

int SW_Simulation::CheckFrictionLaw() const {
  if (FrictionCode() != sw_friction::kUser || _tauFunc) return 0;
  if (_shearFunc && userFormulaSet()) return 0;
  // A misspelt law would otherwise run the starting formula, which holds
  // no snow back.
  const TQ_String why = "FrictionType \"" + _frictionType + "\" names no law (" + lawsText() +
                        ") and no BottomShearStressFormula of your own is set";
  TQ_MSG("ERROR: simulation " << _id << ": " << why << "; run refused");
  SetError((IdAbs() + ": " + why).c_str());
  return 1;
}

int SW_Simulation::userFormulaSet() const {
  // A formula without a statement is no law: its shear would be nothing.
  bool blank = true;
  for (const char* c = _bottomShearStressFormula.c_str(); *c && blank; c++)
    blank = std::isspace(static_cast<unsigned char>(*c)) != 0;
  return !blank && !(_bottomShearStressFormula == sw_friction::kDefaultFormula);
}

TQ_String SW_Simulation::lawsText() {
  TQ_String text = "the laws are";
  for (int i = 0; i < sw_friction::kNumBuiltIn; i++)
    text = text + (i ? ", \"" : " \"") + sw_friction::kNames[i] + "\"";
  const TQ_List<TQ_String> files = AttributesFilesList("cint", "rheology");
  if (files.count > 0) text = text + " and the rheology scripts";
  for (int i = 0; i < files.count; i++)
    text = text + (i ? ", \"" : " \"") + sw_friction::scriptName(files[i]) + "\"";
  return text;
}

void SW_Simulation::ReportLawFault() {
  const sw_friction::LawFault& f = _lawFault;
  const TQ_String law =
      _tauFunc ? "friction law \"" + _frictionType + "\" (" + _rheologyFile + ")"
               : "BottomShearStressFormula of friction type \"" + _frictionType + "\"";
  char args[256];
  std::snprintf(args, sizeof args, "p = %g N/m2, v = %g m/s, h = %g m, t = %g s at %.9g %.9g %.9g",
                f.p, f.v, f.h, f.t, f.x.x, f.x.y, f.x.z);
  char value[32];
  std::snprintf(value, sizeof value, "%g", f.value);
  const TQ_String asked =
      TQ_String(" for ") + args + " (particle " + TQ_String(f.particle, "%d") + ")";
  const TQ_String why =
      f.code != 0
          ? law + ": " + (f.function ? f.function : "?") + " stopped with a script error" + asked
          : law + ": " + (f.function ? f.function : "?") + " returned " + value + asked +
                "; it must be a finite number of 0 or more";
  TQ_MSG("ERROR: simulation " << _id << ": " << why << "; run stopped");
  SetError((IdAbs() + ": " + why).c_str());
}
