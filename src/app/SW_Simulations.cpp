// The simulation container: creating, cloning and cleaning up simulations.
#include "SW_Simulations.h"

#include "SW_Simulation.h"
#include "TQ_Group.h"
#include "TQ_IdRow.h"
#include "TQ_Message.h"

namespace {

using C = SW_Simulations;
using R = TQ_IdRow<C>;

const R kRows[] = {
    R::Command("CreateSimulation", [](C& o, const TQ_String& v) { o.CreateSimulation(v); }),
    R::Command("CloneSimulation", [](C& o, const TQ_String& v) { o.CloneSimulation(v); }),
    R::Command<&C::Cleanup>("Cleanup"),
    R::Command("DeleteObject", [](C& o, const TQ_String& v) { o.DeleteSimulation(v); }),
    R::Command("DeleteComponent", [](C& o, const TQ_String& v) { o.DeleteSimulation(v); }),
    R::Command<&C::DeleteAllSimulations>("DeleteAll"),
    R::Int<&C::PauseTime>("PauseTime"),
    R::Vis("SimVis", [](const C&) { return "w"; }),
    // ---- stepping and animating the active simulations (SW_Simulations_steps.cpp) ----
    R::Command<&C::NextTimeStepActive>("NextTimeStepActive"),
    R::Command<&C::PrevTimeStepActive>("PrevTimeStepActive"),
    R::Command<&C::AnimateActive>("AnimateActive"),
    // ---- batch start (SW_Simulations_batch.cpp) ----
    R::Command("StartActive", [](C& o, const TQ_String& v) { o.StartActive(v); }),
    R::Command("WriteStartMacroAndBat",
               [](C& o, const TQ_String& v) { o.WriteStartMacroAndBat(v); }),
};

const TQ_ComponentType kComponentTypes[] = {
    TQ_ComponentType::Of<SW_Simulation>("ShallowWaterSimulation")};

const char* const kGroups[] = {"ReleaseAreas",          "EntrainmentAreas",
                               "SecondaryReleaseAreas", "ResistanceAreas",
                               "WallLines",             "SourceLines"};

}  // namespace

TQ_DEFINE_CLASS_WITH_ROWS(SW_Simulations, kRows)

SW_Simulations::SW_Simulations(const TQ_String& id, TQ_Object* parent)
    : TQ_Container(id, parent) {
  TQ_CLASS_START_UP();
  PauseTime = 600;
  ExecInitializationCommands(_initializationCommands);
}

SW_Simulations::~SW_Simulations() = default;

std::span<const TQ_ComponentType> SW_Simulations::ComponentTypes() const {
  return kComponentTypes;
}

SW_Simulation* SW_Simulations::CreateSimulation(const TQ_String& id) {
  auto* sim = new SW_Simulation(id, this);
  TQ_List<TQ_String> meshes;
  sim->GetMeshNamesList().Split("%TQ_SEP%", meshes);
  if (meshes.count > 0) {
    // The newest simulation mesh of the workspace; with several, the user
    // learns which one.
    sim->Mesh(meshes[meshes.count - 1]);
    TQ_String others;
    for (int i = 0; i + 1 < meshes.count; i++) others = others + (i ? ", " : "") + meshes[i];
    if (sim->_mesh)
      TQ_MSG("INFO: simulation " << id << " takes the mesh " << meshes[meshes.count - 1]
                               << (meshes.count > 1 ? " (the newest simulation mesh; also " +
                                                          others + ")"
                                                    : TQ_String("")));
  }
  AddComponent(sim);
  return sim;
}

SW_Simulation* SW_Simulations::CloneSimulation(const TQ_String& path) {
  TQ_Object* obj = ObjectById(path.c_str());
  if (!obj || !obj->IsOfType("ShallowWaterSimulation")) {
    TQ_MSG("ERROR: " << IdAbs() << ": CloneSimulation: '" << path << "' names "
                      << (obj ? "no simulation" : "nothing") << " (looked up from " << IdAbs()
                      << ")");
    SetError(obj ? "not a simulation" : "simulation not found");
    return nullptr;
  }
  const auto* source = static_cast<const SW_Simulation*>(obj);
  // The parameters of a user law are read through its script: one that
  // fails would leave a clone that is not the source's copy.
  const TQ_String earlier = _execStatus;
  _execStatus = "";
  source->Get("FormulaParameters");
  if (_execStatus.Length() > 0) {
    TQ_MSG("ERROR: simulation " << source->_id << " could not be cloned: " << _execStatus);
    return nullptr;
  }
  _execStatus = earlier;
  auto* clone = new SW_Simulation(source->_id + "_cloned", this);
  AddComponent(clone);
  for (const char* id : kGroups) {
    auto* from = static_cast<const TQ_Group*>(source->Component(id));
    auto* to = static_cast<TQ_Group*>(clone->Component(id));
    if (from && to) to->Append(from);
  }
  TQ_List<TQ_String> excluded;
  excluded.Append("LoadTimeStep");
  clone->AssignAttributesOf(source, excluded);
  // The solver's "$" settings belong to the scenario as well.
  clone->VariableValues(source->VariableValues());
  return clone;
}

namespace {

// The simulation this container owns under that id; null for anything else.
SW_Simulation* ownedSimulation(const SW_Simulations& o, const TQ_String& id) {
  for (int i = 0; i < o._components.count; i++) {
    TQ_Object* c = o._components[i];
    if (!o._isReference[i] && c->_parent == &o && c->_id == id &&
        c->IsOfType("ShallowWaterSimulation"))
      return static_cast<SW_Simulation*>(c);
  }
  return nullptr;
}

// A simulation that another process runs keeps its directory: the run
// would make it again, and a new simulation of the same name would take
// over its time steps and status.
bool runElsewhere(const TQ_Object* o) {
  return o->IsOfType("ShallowWaterSimulation") &&
         static_cast<const SW_Simulation*>(o)->RunHeldElsewhere("deleting it");
}

}  // namespace

int SW_Simulations::RunElsewhereBelow(const TQ_Object* o, const char* action) {
  if (o->IsOfType("ShallowWaterSimulation"))
    return static_cast<const SW_Simulation*>(o)->RunHeldElsewhere(action);
  for (int i = 0; i < o->_components.count; i++)
    if (!o->_isReference[i] && o->_components[i]->_parent == o &&
        RunElsewhereBelow(o->_components[i], action))
      return 1;
  return 0;
}

void SW_Simulations::DeleteSimulation(const TQ_String& id) {
  const SW_Simulation* sim = ownedSimulation(*this, id);
  if (sim && runElsewhere(sim)) return;
  DeleteComponent(id);
}

void SW_Simulations::DeleteAllSimulations() {
  for (int i = 0; i < _components.count; i++)
    if (!_isReference[i] && _components[i]->_parent == this && runElsewhere(_components[i]))
      return;
  DeleteAll();
}

void SW_Simulations::Cleanup() {
  // Each simulation's commands clear the status; the first refusal stays.
  TQ_String refused;
  auto keep = [&refused] {
    if (refused.Length() == 0) refused = _execStatus;
  };
  // Deleting moves the next simulation up to the same index.
  for (int i = 0; i < _components.count;) {
    TQ_Object* sim = _components[i];
    const TQ_String behavior = sim->Get("CleanupBehavior");
    if (behavior == "delete entirely") {
      // A simulation that cannot be deleted (a script runs on it) stays.
      if (!runElsewhere(sim) && DeleteComponent(sim->_id)) continue;
      keep();
    }
    if (behavior == "keep last time step") sim->Set("DeleteTimesteps", "except last");
    if (behavior == "remove all time steps") sim->Set("DeleteTimesteps", "all");
    keep();
    i++;
  }
  _execStatus = refused;
}
