// The simulation object: its settings with their defaults, the children it
// owns (six groups of scene-object references, the result fields, the
// particle set), its ids, and the option lists and visibility answers the
// attribute editor offers.
#include "SW_Simulation.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "SW_Mesh.h"
#include "SW_Particles.h"
#include "SW_Polyline.h"
#include "SW_ScalarField.h"
#include "SW_VectorField.h"
#include "TQ_Group.h"
#include "TQ_IdRow.h"
#include "TQ_Message.h"
#include "orx_sci.h"

// Not const and shared by all simulations of the process, so a write through one object is seen by
// the others. The 9.81 is the same figure as sw_phase::kGrav, which forms the potential term of
// the specific enthalpy; changing one without the other would leave two gravities in the program.
TQ_Vec SW_Simulation::gravAcc(0, 0, -9.81);
const double SW_Simulation::velMagMin = 1e-6;
const double SW_Simulation::depMin = 1e-6;
// One static set for the whole process, not one per simulation: what is computed for one object
// replaces what another left here. The ones are the state before any computation.
float SW_Simulation::_earthPressureCoefficients[6] = {1, 1, 1, 1, 1, 1};

namespace {

using O = SW_Simulation;
using R = TQ_IdRow<O>;

// The name, not the code: unqualified kClassic is the text stored in _frictionType, while
// sw_friction::kClassic is its index into kNames and is what FrictionCode() is compared with.
constexpr const char* kClassic = sw_friction::kNames[sw_friction::kClassic];

// A whole number the run reads as a count or a mode: a text that is no
// whole number of the int range would be cut to another number ("1e10" to
// 1) and is refused, leaving the setting as it was.
void setWholeNumber(O& o, int& member, const char* id, const TQ_String& text) {
  // begin points into text and end will too, so both are valid only while text is unchanged.
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtoll sets errno on overflow but never clears it on success, so an old error left here would
  // make a good number look out of range.
  errno = 0;
  // Base 10 is fixed, so "010" is ten and "0x10" stops at the x and is refused below. Leading
  // blanks are skipped by strtoll itself.
  const long long value = std::strtoll(begin, &end, 10);
  // Must be taken before the blanks are skipped. For a text of blanks only, strtoll leaves end at
  // begin; the loop then moves end to the terminator, and a later test would accept the text as 0.
  const bool digits = end != begin;
  while (end && std::isspace(static_cast<unsigned char>(*end))) end++;
  // The whole text must be used up: "12 " passes as 12, "1e10" leaves end at the e and fails. The
  // int limits are checked on the long long, before the cast, so 3000000000 is refused rather than
  // wrapped.
  if (digits && end && *end == 0 && errno == 0 && value >= INT_MIN && value <= INT_MAX) {
    member = static_cast<int>(value);
    return;
  }
  // The refused text is quoted in the message, so that stray characters in it can be seen.
  const TQ_String why = TQ_String(id) + " \"" + text + "\" is not a whole number from " +
                        TQ_String(INT_MIN) + " to " + TQ_String(INT_MAX);
  TQ_MSG("ERROR: " << o.IdAbs() << ": " << why);
  // The function returns nothing; a caller learns of the refusal only through the error set here,
  // and the member still has its former value.
  O::SetError((o.IdAbs() + ": " + why).c_str());
}

// A depth raster's path: "none", "" or a path (looked up from the
// simulation) naming a mesh; any other is refused and the setting kept.
void setRasterPath(O& o, TQ_String& member, const char* id, const TQ_String& path) {
  // found is null both for a text that stands for no raster and for a path that leads nowhere, so
  // the test below asks for the text again to tell the two apart.
  const TQ_Object* found = path == "none" || path == "" ? nullptr : o.FindObject(path);
  // Asked only of an object that exists, since noTerrainReason takes a reference. A reason with
  // any text in it means the object cannot serve as a depth raster.
  const TQ_String noTerrain = found ? O::noTerrainReason(*found) : TQ_String("");
  if (path == "none" || path == "" || (found && noTerrain.Length() == 0)) {
    // The path is stored as typed, not as a pointer or an absolute id, so it has to be looked up
    // again whenever the raster is needed.
    member = path;
    return;
  }
  // Two kinds of refusal: a DHM that was found but is unfit gets its own reason, while a missing
  // object or one of another type gets the general wording of SW_PathRefusal for a mesh.
  const TQ_String why =
      TQ_String(id) + " " +
      (found && found->IsOfType("DHM") ? "'" + path + "' " + noTerrain + " " +
                                             o.LookedUpFrom()
                                       : SW_PathRefusal(o, path, found, "mesh"));
  TQ_MSG("ERROR: " << o.IdAbs() << ": " << why);
  O::SetError((o.IdAbs() + ": " + why).c_str());
}

// A particle-size figure: set as stored, answered as a set-up would give
// it (SizeFigure).
constexpr R sizeFigure(R row, R::Getter get) {
  // The row is a copy and only its getter is replaced; the setter made by R::Double stays. A value
  // written goes straight to the member, but a read is answered by SizeFigure, so the two may
  // differ.
  row.get = get;
  return row;
}

// The table behind Get and Set, searched by id. It also decides what a run locks: heldWhileRunning
// takes a row with both a getter and a setter as a setting, so a new row of that kind is refused
// during a run unless its id is added to kFree. Texts that need checking or side effects go
// through GetSet with a function instead of straight to the member.
const R kRows[] = {
    // stored doubles
    R::Double<&O::InternalFrictionAngle>("InternalFrictionAngle"),
    R::Double<&O::BedFrictionAngle>("BedFrictionAngle"),
    R::Double<&O::DynamicFrictionCoefficient>("DynamicFrictionCoefficient"),
    R::Double<&O::Density>("Density"),
    R::Double<&O::ReleaseDHMDensity>("ReleaseDHMDensity"),
    R::Double<&O::EntrainmentDHMDensity>("EntrainmentDHMDensity"),
    R::Double<&O::GlobalEntrainmentAreaWeight>("GlobalEntrainmentAreaWeight"),
    R::Double<&O::GlobalEntrainmentTemperature>("GlobalEntrainmentTemperature"),
    R::Double<&O::GlobalEntrainmentTemperatureGradient>("GlobalEntrainmentTemperatureGradient"),
    R::Double<&O::GlobalEntrainmentMinZ>("GlobalEntrainmentMinZ"),
    R::Double<&O::EntrainmentShearResistance>("EntrainmentShearResistance"),
    R::Double<&O::EntrainmentDeformationResistance>("EntrainmentDeformationResistance"),
    R::Double<&O::EntrainmentErosionEnergy>("EntrainmentErosionEnergy"),
    R::Double<&O::RestitutionCoefficient>("RestitutionCoefficient"),
    R::Double<&O::CurvatureReductionFactor>("CurvatureReductionFactor"),
    R::Double<&O::SubgridMixingFactor>("SubgridMixingFactor"),
    R::Double<&O::ParticlesMinFroudeSaltation>("ParticlesMinFroudeSaltation"),
    R::Double<&O::ParticlesSuspensionCoeff>("ParticlesSuspensionCoeff"),
    R::Double<&O::ParticlesDiameter>("ParticlesDiameter"),
    R::Double<&O::ParticlesMaterialDensity>("ParticlesMaterialDensity"),
    R::Double<&O::ParticlesDragCoefficient>("ParticlesDragCoefficient"),
    R::Double<&O::ParticlesRestitutionCoefficient>("ParticlesRestitutionCoefficient"),
    R::Double<&O::DfaTurbulenceFactor>("DfaTurbulenceFactor"),
    R::Double<&O::ParticlesReflexionAngle>("ParticlesReflexionAngle"),
    R::Double<&O::ParticlesReflexionMinimalVelocity>("ParticlesReflexionMinimalVelocity"),
    R::Double<&O::PsaMinRoughness>("PsaMinRoughness"),
    R::Double<&O::PsaRoughnessVibrationConst>("PsaRoughnessVibrationConst"),
    R::Double<&O::PsaRoughnessSuspensionConst>("PsaRoughnessSuspensionConst"),
    R::Double<&O::ParticlesTimeStep>("ParticlesTimeStep"),
    R::Double<&O::ParcelMass>("ParcelMass"),
    R::Double<&O::EndTime>("EndTime"),
    R::Double<&O::DeltaT>("DeltaT"),
    R::Double<&O::DeltaOut>("DeltaOut"),
    sizeFigure(R::Double<&O::MassPerParticle>("MassPerParticle"),
               [](const O& o) { return o.SizeFigure("MassPerParticle"); }),
    sizeFigure(R::Double<&O::NumParticlesPerCell>("NumParticlesPerCell"),
               [](const O& o) { return o.SizeFigure("NumParticlesPerCell"); }),
    sizeFigure(R::Double<&O::DeltaDepthPerParticle>("DeltaDepthPerParticle"),
               [](const O& o) { return o.SizeFigure("DeltaDepthPerParticle"); }),
    R::Double<&O::Dx>("Dx"),
    R::Double<&O::AnimationStepDelay>("AnimationStepDelay"),
    // stored ints
    R::GetSet("SphMode", [](const O& o) { return TQ_String(o.SphMode); },
              [](O& o, const TQ_String& v) { setWholeNumber(o, o.SphMode, "SphMode", v); }),
    R::Int<&O::TurbulenceReactionMode>("TurbulenceReactionMode"),
    R::Int<&O::PsaDirectEntrainment>("PsaDirectEntrainment"),
    R::GetSet("NumParticles", [](const O& o) { return o.SizeFigure("NumParticles"); },
              [](O& o, const TQ_String& v) {
                // Checked like the other whole numbers when written, but read through SizeFigure
                // like the other particle-size figures; it is spelled out as GetSet because both
                // halves differ from a plain int row.
                setWholeNumber(o, o.NumParticles, "NumParticles", v);
              }),
    R::Int<&O::Honeycomb>("Honeycomb"),
    R::Int<&O::PsaNumMPI>("PsaNumMPI"),
    R::Int<&O::AnimationStepIncrement>("AnimationStepIncrement"),
    R::Int<&O::AnimationWriteImageFiles>("AnimationWriteImageFiles"),
    // stored texts
    R::Text<&O::PsaMesh>("PsaMesh"),
    R::GetSet("ReleaseDHM", [](const O& o) { return o.ReleaseDHM; },
              [](O& o, const TQ_String& v) { setRasterPath(o, o.ReleaseDHM, "ReleaseDHM", v); }),
    R::GetSet("EntrainmentDHM", [](const O& o) { return o.EntrainmentDHM; },
              [](O& o, const TQ_String& v) {
                setRasterPath(o, o.EntrainmentDHM, "EntrainmentDHM", v);
              }),
    R::Text<&O::InteractionTypeWithFluidAbove>("InteractionTypeWithFluidAbove"),
    R::Text<&O::MassPerParticleDeterminationMethod>("MassPerParticleDeterminationMethod"),
    R::Text<&O::Remark>("Remark"),
    R::Text<&O::CleanupBehavior>("CleanupBehavior"),
    R::Text<&O::AdditionalPSASolverArgs>("AdditionalPSASolverArgs"),
    // read only
    R::ReadOnly(R::Double<&O::CurrentTime>("CurrentTime")),
    R::ReadOnly(R::Text<&O::CurrentTimeStep>("CurrentTimeStep")),
    R::ReadOnly(R::Double<&O::PeakKineticEnergy>("PeakKineticEnergy")),
    // more than a member
    R::GetSet("Mesh", [](const O& o) { return o.Mesh(); },
              [](O& o, const TQ_String& v) { o.Mesh(v); }),
    R::Text<&O::_frictionType, static_cast<void (O::*)(const TQ_String&)>(&O::FrictionType)>(
        "FrictionType"),
    R::GetSet("FormulaParameters", [](const O& o) { return o.FormulaParameters(); },
              [](O& o, const TQ_String& v) { o.FormulaParameters(v); }),
    R::Text<&O::_bottomShearStressFormula,
            static_cast<void (O::*)(const TQ_String&)>(&O::BottomShearStressFormula)>(
        "BottomShearStressFormula"),
    R::GetSet("BottomShearStressFormulaFile",
              [](const O& o) { return o.BottomShearStressFormulaFile(); },
              [](O& o, const TQ_String& v) { o.BottomShearStressFormulaFile(v); }),
    // computed answers
    R::Get("GetMeshNamesList", [](const O& o) { return o.GetMeshNamesList(); }),
    R::Get("GetPsaMeshNamesList", [](const O& o) { return o.GetPsaMeshNamesList(); }),
    R::Get<&O::FrictionTypeOptions>("FrictionTypeOptions"),
    R::Get<&O::MassPerParticleDeterminationMethods>("MassPerParticleDeterminationMethods"),
    R::Get<&O::InteractionTypeWithFluidAboveOptions>("InteractionTypeWithFluidAboveOptions"),
    R::Get<&O::DeleteTimestepsOptions>("DeleteTimestepsOptions"),
    R::Get<&O::CleanupBehaviorOptions>("CleanupBehaviorOptions"),
    R::Get("ReleaseDHM_Options", [](const O& o) { return o.ReleaseDHM_Options(); }),
    R::Vis("FrictionAngleVisibility", [](const O& o) { return o.FrictionAngleVisibility(); }),
    R::Vis("DynamicFrictionCoefficientVis",
           [](const O& o) { return o.DynamicFrictionCoefficientVis(); }),
    R::Vis("EarthPressureCoefficientsVis",
           [](const O& o) { return o.EarthPressureCoefficientsVis(); }),
    R::Vis("FormulaParametersVis", [](const O& o) { return o.FormulaParametersVis(); }),
    R::Vis("MassPerParticleVisibility", [](const O& o) { return o.MassPerParticleVisibility(); }),
    R::Vis("NumParticlesPerCellVisibility",
           [](const O& o) { return o.NumParticlesPerCellVisibility(); }),
    R::Vis("NumParticlesVisibility", [](const O& o) { return o.NumParticlesVisibility(); }),
    R::Vis("DeltaDepthPerParticleVisibility",
           [](const O& o) { return o.DeltaDepthPerParticleVisibility(); }),
    R::Vis("PsaMeshVis", [](const O& o) { return o.PsaMeshVis(); }),
    R::Vis("BottomShearStressFormulaVis", [](const O&) { return "-"; }),
    R::Vis("PsaVis", [](const O&) { return "-"; }),
    R::Vis("InteractionTypeWithFluidAboveVis", [](const O&) { return "-"; }),
    R::Get<&O::BottomShearStressFormulaSignature>("BottomShearStressFormulaSignature"),
    // Reading it computes them, which may raise "InternalFrictionAngle".
    R::Get("EarthPressureCoefficients",
           [](const O& o) { return const_cast<O&>(o).EarthPressureCoefficients(); }),
    R::Get("PSALogFileName", [](const O&) { return TQ_String(""); }),
    R::Get("DepositionEvaluationOptions",
           [](const O& o) { return o.DepositionEvaluationOptions(); }),
    // release and masses
    R::Get("ReleaseMass", [](const O& o) { return o.ReleaseMass(); }),
    R::Get("SecondaryReleaseMass", [](const O& o) { return o.SecondaryReleaseMass(); }),
    R::Get("EntrainmentMass", [](const O& o) { return o.EntrainmentMass(); }),
    R::Get("CurrentMass", [](const O& o) { return o.CurrentMass(); }),
    R::Get("EntrainableMass", [](const O& o) { return o.EntrainableMass(); }),
    R::Command("UpdateReleaseMass", [](O& o, const TQ_String& v) { o.UpdateReleaseMass(v); }),
    // There is no powder-snow solver: these act on nothing.
    R::Command("ShowPSALogFile", [](O&, const TQ_String&) {}),
    R::Command("ShowCouplingLogFile", [](O&, const TQ_String&) {}),
    R::Command("ShowRemainingPSACalculationTime", [](O&, const TQ_String&) {}),
    R::Command("DeactivateLoadingPsaResults", [](O&, const TQ_String&) {}),
    // ---- time-step files and navigation (SW_Simulation_timestepfiles.cpp,
    // SW_Simulation_navigation.cpp) ----
    R::Command<&O::SaveTimeStep>("SaveTimeStep"),
    R::Command<&O::LoadTimeStep>("LoadTimeStep"),
    R::Get("TimeStepsList", [](const O& o) { return o.TimeStepsList(); }),
    R::Vis("NextTimeStepVis", [](const O& o) { return o.NextTimeStepVis(); }),
    R::Vis("PrevTimeStepVis", [](const O& o) { return o.PrevTimeStepVis(); }),
    R::Command<&O::LoadNextTimeStep>("LoadNextTimeStep"),
    R::Command<&O::LoadPrevTimeStep>("LoadPrevTimeStep"),
    R::Command<&O::LoadFirstTimeStep>("LoadFirstTimeStep"),
    R::Command<&O::LoadLastTimeStep>("LoadLastTimeStep"),
    R::Command<&O::Time>("Time"),
    R::Command<&O::DeleteTimesteps>("DeleteTimesteps"),
    // ---- run control and time loop (SW_Simulation_run.cpp, SW_Simulation_status.cpp) ----
    R::Command("Run", [](O& o, const TQ_String& v) { o.Run(v); }),
    R::Command("Continue", [](O& o, const TQ_String& v) { o.Continue(v); }),
    R::Command("Interrupt", [](O& o, const TQ_String&) { o.Interrupt(); }),
    // What this process holds follows the status it reads: a reader is
    // the caller's, and a load is no change of settings.
    R::Get("Status", [](const O& o) { return const_cast<O&>(o).StatusForReader(); }),
    // The file's lines without the last line end: an answer is printed as a
    // line of its own, and that end would print as a blank line.
    R::Get("StatusInfo",
           [](const O& o) {
             // The answer is put together in a fixed order: the status text, the withdrawn
             // results, then the notes on the stored run. Each part ends its own line, and one
             // line end is taken off at the very end.
             std::string info = o.StatusInfo().c_str();
             // Steps removed or set aside at load leave the status word of
             // the run that made them; the info says the files lack them.
             const char* withdrawn = o._flowDepth->noResults.c_str();
             // The prefix is 12 characters long with its trailing blank, and comparing just those
             // accepts any reason after it. A noResults text that starts differently is not
             // reported here.
             if (std::strncmp(withdrawn, "no results: ", 12) == 0) info += std::string(withdrawn) + "\n";
             if (!info.empty() && info.back() != '\n') info += "\n";
             // The line end added before this keeps the notes off the last status line: "a" and
             // notes "b\n" become "a\nb\n", and the final pop_back leaves "a\nb".
             info += o.StoredRunNotes().c_str();
             if (!info.empty() && info.back() == '\n') info.pop_back();
             return TQ_String(info.c_str());
           }),
    R::Get("RunVis", [](const O& o) { return o.RunVis(); }),
    R::Get("ContinueVis", [](const O& o) { return o.ContinueVis(); }),
    R::Get("InterruptVis",
           [](const O& o) { return TQ_String(o.Status() == "running" ? "w" : "r"); }),
    // ---- animation and assigned views (SW_Simulation_animation.cpp) ----
    R::Command<&O::AnimateTimeSteps>("AnimateTimeSteps"),
    R::Get("Label", [](const O& o) { return o.Label(); }),
    R::Get("get_assigned_views", [](const O& o) { return o.get_assigned_views(); }),
    R::Command<&O::set_assigned_views>("set_assigned_views"),
    R::Command<&O::clear_animation_views>("clear_animation_views"),
    R::Get("get_assigned_animation_view",
           [](const O& o) { return o.get_assigned_animation_view(); }),
    R::Get("get_assigned_animation_view_options",
           [](const O& o) { return o.get_assigned_animation_view_options(); }),
    R::Command<&O::set_assigned_animation_view>("set_assigned_animation_view"),
    R::Command<&O::animate_with_assigned_views>("animate_with_assigned_views"),
    // ---- deposition evaluation and log display (SW_Simulation_deposition.cpp) ----
    R::Command<&O::EvaluateDepositionWith>("EvaluateDepositionWith"),
    R::Command("ShowShallowWaterLogFile",
               [](O& o, const TQ_String& v) { o.ShowShallowWaterLogFile(v); }),
    // ---- background runs (SW_Simulation_background.cpp) ----
    R::Command("RunInBackground", [](O& o, const TQ_String& v) { o.RunInBackground(v); }),
    R::Command("ContinueInBackground",
               [](O& o, const TQ_String& v) { o.ContinueInBackground(v); }),
};

// An option list: each item followed by the separator.
TQ_String options(std::initializer_list<const char*> items) {
  // The separator follows the last item too, so {"except last", "all"} gives "except
  // last%TQ_SEP%all%TQ_SEP%"; ready-made lists can be appended without checking whether one is
  // needed.
  TQ_String list;
  for (const char* item : items) list.Append(TQ_String(item) + "%TQ_SEP%");
  return list;
}

bool is(const TQ_String& text, const char* value) { return text == value; }

// Components of the workspace two levels up, by id; null when missing.
const TQ_Object* workspaceComponent(const TQ_Object& sim, const char* id) {
  // A simulation with no parent, or whose parent has none, is in no workspace. Callers must handle
  // the null; the option lists here then give just their fixed part.
  if (!sim._parent || !sim._parent->_parent) return nullptr;
  return sim._parent->_parent->Component(id);
}

// Makes a result field that starts inactive and has no parent until the constructor adds it.
// _flowDepth is built by hand instead, because it keeps the _active it is constructed with.
SW_ScalarField* field(const char* id, int perVertex) {
  auto* f = new SW_ScalarField(id, nullptr);
  f->perVertex = perVertex;
  f->_active = 0;
  return f;
}

// Makes a reference group restricted to one type. Unlike the fields it gets its parent at once,
// but it still has to be passed to AddComponent to become a child.
TQ_Group* group(const char* id, TQ_Object* parent, const char* type) {
  auto* g = new TQ_Group(id, parent);
  g->Set("SelectedObjectType", type);
  g->Set("SingleType", "1");
  // The run reads its members as that type, whatever the group is set to.
  g->_memberType = type;
  return g;
}

}  // namespace

namespace {

// What a running run reads from its simulation: the settings it was
// checked with stay as they were until it ends. The remark and the
// animation's pacing are not read by a run.
bool heldWhileRunning(const TQ_String& id) {
  // "Mesh" refuses a change itself, naming what holds it.
  static const char* const kFree[] = {"Remark", "AnimationStepDelay", "AnimationStepIncrement",
                                      "AnimationWriteImageFiles", "Mesh"};
  // The exemptions come first because their rows may have a getter and a setter as well, and the
  // row search below would then count them as held.
  for (const char* free : kFree)
    if (id == free) return false;
  // A row that answers and takes a value is a setting; commands are not.
  for (const R& row : kRows)
    if (id == row.id) return row.get && row.set;
  // An id without a row, such as one known only to a class script or to the base class, is not
  // held and goes on to the normal setters even during a run.
  return false;
}

}  // namespace

TQ_DEFINE_CLASS_STATICS(SW_Simulation)

TQ_String SW_Simulation::Get(const TQ_String& id) const {
  // Three sources are asked in turn: the class script, the row table, the base class. The first to
  // answer wins, so a script can replace the answer of a built-in row. Set uses the same order,
  // which keeps reading and writing an id with the same owner.
  TQ_String answer;
  if (orx_sci_Get(_orx_sci_namespace, id, answer)) return answer;
  if (GetByRow(*this, kRows, id, answer)) return answer;
  return ClassBase::Get(id);
}

// Returns 1 when the id has been dealt with, and a refusal counts as that: returning 0 would
// suggest that the id is unknown. A caller that must know whether the value was taken has to look
// at the error state left by RefuseWhileRunning.
int SW_Simulation::Set(const TQ_String& id, const TQ_String& value) {
  // Before a class script's own setter too: it would change the setting.
  if (_runsHere > 0 && heldWhileRunning(id)) {
    RefuseWhileRunning(id);
    return 1;
  }
  if (orx_sci_Set(_orx_sci_namespace, id, value)) return 1;
  if (SetByRow(*this, kRows, id, value)) return 1;
  return ClassBase::Set(id, value);
}

// Shared by Set and RefusesVariable. It only records and logs the refusal, so the caller still has
// to return without making the change. Being const, it can be called from the const
// RefusesVariable; the two members it writes are therefore mutable.
void SW_Simulation::RefuseWhileRunning(const TQ_String& what) const {
  _execStatus = "cannot set " + what + " of " + IdAbs() + ": the run of " + IdAbs() +
                " is running and holds its settings until it ends";
  TQ_MSG("ERROR: " << _execStatus);
  _refusedInUse = 1;
}

// The counterpart of the lock in Set for script variables, which have no row in kRows. Returns 1
// with the refusal recorded when the variable must stay as it is, and 0 when it may change.
int SW_Simulation::RefusesVariable(const TQ_String& name) const {
  if (_runsHere <= 0) return 0;
  // Names are compared whole and with their leading $. The list is kept by hand: a variable that a
  // run comes to depend on must be added, or it can be changed in the middle of the run.
  static const char* const kRead[] = {"$source_strength", "$source_duration", "$source_radius",
                                      "$source_point", "$source_velo", "$source_velo_ang",
                                      "$stop_crit", "$compat", "$n_threads",
                                      "$sph_diffusion_coefficient", "$sph_diffusion_implicit",
                                      "$cohesiveSurfaceTension"};
  for (const char* read : kRead)
    if (name == read) {
      RefuseWhileRunning(name);
      return 1;
    }
  return 0;
}

// Works in an order that later steps rely on: plain defaults, then the shear stress formula, then
// the children and their hooks, and last the initialization commands. Members are assigned
// directly rather than through Set, so neither class scripts nor the checks in the row setters
// take part.
SW_Simulation::SW_Simulation(const TQ_String& id, TQ_Object* parent) : TQ_Object(id, parent) {
  TQ_CLASS_START_UP();
  PsaMesh = "";
  _frictionType = kClassic;
  InternalFrictionAngle = 35;
  BedFrictionAngle = 16;
  DynamicFrictionCoefficient = 0.022;
  // The namespace and the function pointers must be null before BottomShearStressFormula is called
  // below. Later the destructor tests the namespace, and FormulaParametersVis tests three of the
  // pointers, to see whether a script supplied them.
  _formulaNameSpace = nullptr;
  _shearFunc = nullptr;
  _tauFunc = _kuFunc = _kvFunc = _getParFunc = _setParFunc = nullptr;
  _entrainmentEnergyLossFunc = nullptr;
  Density = 200;
  // "none" is the word that setRasterPath accepts and that heads ReleaseDHM_Options, so the
  // default can be chosen again in the editor.
  ReleaseDHM = "none";
  ReleaseDHMDensity = 150;
  _releaseTemperature = -10;
  EntrainmentDHM = "none";
  EntrainmentDHMDensity = 50;
  GlobalEntrainmentAreaWeight = 0;
  GlobalEntrainmentMinZ = 0;
  GlobalEntrainmentTemperature = -10;
  GlobalEntrainmentTemperatureGradient = -0.01;
  EntrainmentShearResistance = 0;
  EntrainmentDeformationResistance = 0;
  EntrainmentErosionEnergy = 0;
  SubgridMixingFactor = 100;
  RestitutionCoefficient = 0;
  CurvatureReductionFactor = 1;
  SphMode = 0;
  InteractionTypeWithFluidAbove = "none";
  ParticlesMinFroudeSaltation = 400;
  ParticlesSuspensionCoeff = 5;
  ParticlesDiameter = 0.001;
  ParticlesMaterialDensity = 900;
  ParticlesDragCoefficient = 1;
  ParticlesRestitutionCoefficient = 0.98;
  DfaTurbulenceFactor = 0.05;
  TurbulenceReactionMode = 0;
  ParticlesReflexionAngle = 30;
  ParticlesReflexionMinimalVelocity = 3;
  PsaMinRoughness = 0.01;
  PsaRoughnessVibrationConst = 0.0001;
  PsaRoughnessSuspensionConst = 10;
  PsaDirectEntrainment = 0;
  ParcelMass = 50;
  ParticlesTimeStep = 0.1;
  EndTime = 100;
  DeltaT = 0.1;
  DeltaOut = 5;
  Remark = "";
  CleanupBehavior = "keep all time steps";
  // Must be spelled exactly as in MassPerParticleDeterminationMethods and in the visibility tests.
  // With this default DeltaDepthPerParticle is the figure to be edited, and the three other size
  // figures are shown as read only.
  MassPerParticleDeterminationMethod = "delta-depth per particle";
  MassPerParticle = 10000;
  NumParticlesPerCell = 5;
  NumParticles = 20000;
  DeltaDepthPerParticle = 0.5;
  PsaNumMPI = 1;
  Dx = 0;
  Honeycomb = 0;
  AnimationWriteImageFiles = 0;
  AnimationStepIncrement = 1;
  AnimationStepDelay = 0;
  PeakKineticEnergy = 0;
  AdditionalPSASolverArgs = "";
  // No mesh until one is set; the destructor relies on this null to know that there is no holder
  // to remove.
  _mesh = nullptr;
  CurrentTime = 0;
  // The setter is called here, not just the member assigned, and so it comes after the pointers
  // above have a defined value.
  BottomShearStressFormula(sw_friction::kDefaultFormula);

  // Fields and particles are built without a parent and receive it when added.
  _flowDepth = new SW_ScalarField("FlowDepth", nullptr);
  _flowDepth->perVertex = 1;
  _velocity = new SW_VectorField("Velocity", nullptr);
  _velocity->perVertex = 1;
  _velocity->_active = 0;
  _dynamicPeakPressure = field("DynamicPeakPressure", 1);
  _peakForcePerWidth = field("PeakForcePerWidth", 1);
  _peakTorquePerWidth = field("PeakTorquePerWidth", 1);
  _peakFlowDepth = field("PeakFlowDepth", 1);
  _frontArrivalTime = field("FrontArrivalTime", 1);
  // The two entrainment fields have perVertex 0, whereas the flow and peak fields have 1; code
  // that runs over the result fields cannot assume one common length.
  _entrainmentMass = field("EntrainmentMass", 0);
  _entrainmentEnth = field("EntrainmentEnthalpy", 0);
  // An enthalpy can be below zero, as when the potential and kinetic terms outweigh the total; a
  // bound this low keeps such values displayable.
  _entrainmentEnth->MinDisplayedValue = -1e8;
  _particles = new SW_Particles("Particles", nullptr);
  _particles->_active = 0;
  // Particle positions travel in time-step files, not in the project.
  _particles->_position->_skipData = 1;

  // Release, entrainment and secondary release areas all take the same member type. What an area
  // does in a run thus depends on the group that refers to it, not on its class.
  _releaseAreas = group("ReleaseAreas", this, "ReleaseArea");
  _entrainmentAreas = group("EntrainmentAreas", this, "ReleaseArea");
  _secondaryReleaseAreas = group("SecondaryReleaseAreas", this, "ReleaseArea");
  _resistanceAreas = group("ResistanceAreas", this, "ResistanceArea");
  _wallLines = group("WallLines", this, "WallLine");
  _sourceLines = group("SourceLines", this, "SourceLine");

  // The order of this list is the order in which the children are added, and it is not the order
  // of construction. The casts are needed because a braced list in a range-for must have elements
  // of one type.
  for (TQ_Object* child :
       {static_cast<TQ_Object*>(_releaseAreas), static_cast<TQ_Object*>(_entrainmentAreas),
        static_cast<TQ_Object*>(_secondaryReleaseAreas),
        static_cast<TQ_Object*>(_resistanceAreas), static_cast<TQ_Object*>(_wallLines),
        static_cast<TQ_Object*>(_sourceLines), static_cast<TQ_Object*>(_flowDepth),
        static_cast<TQ_Object*>(_peakFlowDepth), static_cast<TQ_Object*>(_velocity),
        static_cast<TQ_Object*>(_dynamicPeakPressure),
        static_cast<TQ_Object*>(_peakForcePerWidth),
        static_cast<TQ_Object*>(_peakTorquePerWidth),
        static_cast<TQ_Object*>(_frontArrivalTime), static_cast<TQ_Object*>(_entrainmentMass),
        static_cast<TQ_Object*>(_entrainmentEnth), static_cast<TQ_Object*>(_particles)}) {
    AddComponent(child);
    // Marks the child as a built-in part of the simulation, as opposed to components added later.
    child->_fixedPart = 1;
  }

  // Not a component: not listed, not reachable by path, not saved.
  _bottomPressure = new SW_ScalarField("BottomPressure", this);
  _bottomPressure->perVertex = 1;
  _bottomPressure->_active = 0;
  // HoldResultFields answers 0 for success while the hook answers 1, hence the inversion. The
  // lambdas capture this, so a field must not be asked for values after its simulation is gone.
  // _bottomPressure is left out and has no such hook.
  for (SW_ScalarField* f : {_flowDepth, _dynamicPeakPressure, _peakForcePerWidth,
                            _peakTorquePerWidth, _peakFlowDepth, _frontArrivalTime,
                            _entrainmentMass, _entrainmentEnth})
    f->_valuesOnDemand = [this] { return HoldResultFields() == 0 ? 1 : 0; };
  // The same hook as above, set apart because a vector field cannot stand in a list of
  // SW_ScalarField pointers.
  _velocity->_valuesOnDemand = [this] { return HoldResultFields() == 0 ? 1 : 0; };

  // Runs last so that the commands find all settings and children in place and can override the
  // defaults; anything assigned after it would undo them.
  ExecInitializationCommands(_initializationCommands);
}

// The background run and the workers are dealt with first, while the mesh, the formula namespace
// and the fields still exist. The children added with AddComponent are not deleted here.
SW_Simulation::~SW_Simulation() {
  NoteUnstartedBackgroundRun();
  ReleaseWorkers();
  // The mesh keeps a record of its holders; without this call it would go on naming a simulation
  // that no longer exists.
  if (_mesh) _mesh->RemoveHolder(this);
  if (_formulaNameSpace) {
    // A namespace is only destroyed while another one is active.
    if (orx_sci_NamespaceGetCurrent() == _formulaNameSpace)
      orx_sci_NamespaceSwitchTo(orx_sci_NamespaceParent(_formulaNameSpace));
    orx_sci_NamespaceDestroy(_formulaNameSpace);
  }
  delete _bottomPressure;
}

// ---- option lists ----

TQ_String SW_Simulation::FrictionTypeOptions() {
  // The built-in names come first, in the order of their codes, followed by the rheology scripts
  // found at the time of the call, so the list can change between two calls.
  TQ_String list;
  for (const char* name : sw_friction::kNames) list.Append(TQ_String(name) + "%TQ_SEP%");
  const TQ_List<TQ_String> files = AttributesFilesList("cint", "rheology");
  // scriptName turns a file entry into the name offered for it; the raw entry is never put in the
  // list.
  for (int i = 0; i < files.count; i++) list.Append(sw_friction::scriptName(files[i]) + "%TQ_SEP%");
  return list;
}

// The visibility functions below compare with these exact words, so a renamed method must be
// changed there and in the constructor too. Unlike the lists made by options(), this one has no
// separator after its last item.
TQ_String SW_Simulation::MassPerParticleDeterminationMethods() {
  return "direct%TQ_SEP%particles per cell%TQ_SEP%number of particles%TQ_SEP%"
         "delta-depth per particle";
}

TQ_String SW_Simulation::CleanupBehaviorOptions() {
  return options(
      {"keep all time steps", "keep last time step", "remove all time steps", "delete entirely"});
}

TQ_String SW_Simulation::DeleteTimestepsOptions() { return options({"except last", "all"}); }

TQ_String SW_Simulation::InteractionTypeWithFluidAboveOptions() {
  return options({"none", "particles suspension"});
}

// "none" is offered even when there is no workspace or it has no ReleaseDHMs component, so a
// raster can always be deselected.
TQ_String SW_Simulation::ReleaseDHM_Options() const {
  TQ_String list = "none%TQ_SEP%";
  if (const TQ_Object* dhms = workspaceComponent(*this, "ReleaseDHMs"))
    list.Append(dhms->ObjectsOfTypeList("DHM", this, nullptr));
  return list;
}

TQ_String SW_Simulation::GetMeshNamesList() const {
  // Only the workspace's DHMs component is searched, so a mesh kept elsewhere in the tree is not
  // offered.
  const TQ_Object* dhms = workspaceComponent(*this, "DHMs");
  return dhms ? dhms->ObjectsOfTypeList("DHM", this, "simulation") : TQ_String("");
}

TQ_String SW_Simulation::GetPsaMeshNamesList() const {
  const TQ_Object* psa = workspaceComponent(*this, "PsaMeshes");
  return psa ? psa->ObjectsOfTypeList("Mesh", this, nullptr) : TQ_String("");
}

TQ_String SW_Simulation::DepositionEvaluationOptions() const {
  // Searches from the root of the object tree, not from a workspace component as the mesh lists
  // do, so polylines anywhere below it are offered.
  return Root()->ObjectsOfTypeList("Polyline", this, nullptr);
}

// ---- visibility answers ----

const char* SW_Simulation::FrictionAngleVisibility() const {
  const int code = FrictionCode();
  return code == sw_friction::kChezyMohrCoulomb || code == sw_friction::kNassschnee ||
                 code == sw_friction::kClassic
             ? "w"
             : "-";
}

const char* SW_Simulation::DynamicFrictionCoefficientVis() const {
  const int code = FrictionCode();
  return code == sw_friction::kChezyMohrCoulomb || code == sw_friction::kChezy ||
                 code == sw_friction::kNassschnee || code == sw_friction::kClassic
             ? "w"
             : "-";
}

const char* SW_Simulation::EarthPressureCoefficientsVis() const {
  // Below 0.1 the coefficients are hidden whatever the friction model. With the default angle of
  // 35 and the classic model the answer is "r"; it is never "w", since the coefficients are
  // computed and their row has no setter.
  if (InternalFrictionAngle < 0.1) return "-";
  const int code = FrictionCode();
  return code == sw_friction::kChezyMohrCoulomb || code == sw_friction::kClassic ? "r" : "-";
}

const char* SW_Simulation::FormulaParametersVis() const {
  // All three functions are needed: the formula itself, and the pair that reads and writes its
  // parameters. If one is null there is nothing the editor could show and store back.
  return _tauFunc && _setParFunc && _getParFunc ? "w" : "-";
}

// This and the next three functions belong together: each compares the chosen method with its own
// word, so at most one figure is editable and the rest are read only. A method text that matches
// none of the words makes all four read only.
const char* SW_Simulation::MassPerParticleVisibility() const {
  return is(MassPerParticleDeterminationMethod, "direct") ? "w" : "r";
}

const char* SW_Simulation::NumParticlesPerCellVisibility() const {
  return is(MassPerParticleDeterminationMethod, "particles per cell") ? "w" : "r";
}

const char* SW_Simulation::NumParticlesVisibility() const {
  return is(MassPerParticleDeterminationMethod, "number of particles") ? "w" : "r";
}

const char* SW_Simulation::DeltaDepthPerParticleVisibility() const {
  return is(MassPerParticleDeterminationMethod, "delta-depth per particle") ? "w" : "r";
}

const char* SW_Simulation::PsaMeshVis() const {
  // Decided before the status is looked up, so with the default setting "none" the mesh stays
  // hidden even during a run.
  if (is(InteractionTypeWithFluidAbove, "none")) return "-";
  const TQ_String status = Status();
  // "started" counts like "running", so the mesh choice is already locked once a run has been
  // launched.
  return status == "running" || status == "started" ? "r" : "w";
}
