// The simulation container: creating, cloning and cleaning up simulations.
#include "SW_Simulations.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "SW_Mesh.h"
#include "SW_Simulation.h"
#include "TQ_Group.h"
#include "TQ_IdRow.h"
#include "TQ_Message.h"
#include "TQ_PathNames.h"
#include "TQ_System.h"
#include "TQ_TextReader.h"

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
  _removalRefused = &SW_Simulations::RemovalRefused;
  ExecInitializationCommands(_initializationCommands);
}

SW_Simulations::~SW_Simulations() = default;

std::span<const TQ_ComponentType> SW_Simulations::ComponentTypes() const {
  return kComponentTypes;
}

SW_Simulation* SW_Simulations::CreateSimulation(const TQ_String& id) {
  auto* sim = new SW_Simulation(id, this);
  // The id it has among the others, named in what follows.
  AddComponent(sim);
  TQ_List<TQ_String> meshes;
  sim->GetMeshNamesList().Split("%TQ_SEP%", meshes);
  if (meshes.count > 0) {
    // The newest simulation mesh of the workspace; with several, the user
    // learns which one.
    sim->Mesh(meshes[meshes.count - 1]);
    TQ_String others;
    for (int i = 0; i + 1 < meshes.count; i++) others = others + (i ? ", " : "") + meshes[i];
    if (sim->_mesh)
      TQ_MSG("INFO: simulation " << sim->_id << " takes the mesh " << meshes[meshes.count - 1]
                               << (meshes.count > 1 ? " (the newest simulation mesh; also " +
                                                          others + ")"
                                                    : TQ_String("")));
  }
  return sim;
}

SW_Simulation* SW_Simulations::CloneSimulation(const TQ_String& path) {
  TQ_Object* obj = FindObject(path);
  if (!obj || !obj->IsOfType("ShallowWaterSimulation")) {
    TQ_MSG("ERROR: " << IdAbs() << ": CloneSimulation: '" << path << "' names "
                      << (obj ? "no simulation" : "nothing") << " " << LookedUpFrom());
    SetError(obj ? "not a simulation" : "simulation not found");
    return nullptr;
  }
  const auto* source = static_cast<const SW_Simulation*>(obj);
  // The parameters of a user law are read through its script: one that
  // fails would leave a clone that is not the source's copy.
  TQ_String earlier = _execStatus;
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
  excluded.Append("VariableValues");
  earlier = _execStatus;
  _execStatus = "";
  clone->AssignAttributesOf(source, excluded);
  // The solver's "$" settings belong to the scenario as well; copied name by
  // name, since a value may hold a list with the separator of a joined text.
  for (int i = 0; i < source->_variableNames.count; i++)
    clone->SetVariableValue(source->_variableNames[i], source->_variableValues[i]);
  if (_execStatus.Length() > 0) {
    // Half a copy would be saved with the project as if it were one.
    TQ_MSG("ERROR: simulation " << source->_id << " could not be cloned: " << _execStatus
                                << "; no clone is kept");
    const TQ_String why = _execStatus;
    clone->Detach("");
    delete clone;
    _execStatus = "CloneSimulation of " + source->_id + " failed: " + why;
    return nullptr;
  }
  _execStatus = earlier;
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

namespace {

// Object directories hold no '.' in their names (ids are letters, digits
// and '_'); files and the directories of stored steps do. Links below the
// top are not followed: one may lead back up.
void objectDirectories(const TQ_String& dir, std::vector<TQ_String>& dirs, int depth = 0) {
  std::error_code ec;
  if (depth > 0 && std::filesystem::is_symlink(dir.c_str(), ec)) return;
  if (depth > 32 || !TQ_System::IsDirectory(dir)) return;
  dirs.push_back(dir);
  const TQ_List<TQ_String> names = TQ_System::FilesList(dir, "");
  for (int i = 0; i < names.count; i++)
    if (!std::strchr(names[i].c_str(), '.'))
      objectDirectories(TQ_String::JoinPath(dir, names[i]), dirs, depth + 1);
}

// A path as an object path reads it from the object at base (names from
// the root): "" is base itself; a leading "/", "root" or the root's id
// lead to the root, ".." up.
std::vector<std::string> resolvedPath(const std::vector<std::string>& base, const std::string& path) {
  if (path.empty()) return base;
  size_t start = 0;
  bool first = true;
  std::vector<std::string> out = base;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(start, end - start);
    if (first && (name.empty() || name == "root" || (!base.empty() && name == base[0]))) {
      out.assign(base.begin(), base.begin() + (base.empty() ? 0 : 1));
    } else if (name == "..") {
      if (!out.empty()) out.pop_back();
    } else if (!name.empty()) {
      out.push_back(name);
    }
    first = false;
    start = end + 1;
  }
  return out;
}

bool within(const std::vector<std::string>& path, const std::vector<std::string>& top) {
  if (path.size() < top.size()) return false;
  for (size_t i = 0; i < top.size(); i++)
    if (path[i] != top[i]) return false;
  return true;
}

// Whether an attribute file of the object at path names target (or
// something in it) by a path, in a setting or a member list.
bool fileNames(const TQ_Object& reader, const TQ_String& file, const std::vector<std::string>& path,
               const std::vector<std::string>& target) {
  // A pipe in a file's place would hold the reader waiting for a writer.
  TQ_TextReader in(file, TQ_TextReader::kRegularOnly);
  std::string line;
  while (in.ReadLine(line)) {
    TQ_String verb, obj, attr, value;
    if (reader.ParseCommandString(line.c_str(), verb, obj, attr, value) != 0) continue;
    const std::vector<std::string> self = resolvedPath(path, obj.c_str());
    TQ_List<TQ_String> items;
    value.Split("%TQ_SEP%", items);
    if (items.count == 0) items.Append(value);
    for (int i = 0; i < items.count; i++)
      if (items[i].Length() > 0 && within(resolvedPath(self, items[i].c_str()), target)) return true;
  }
  return false;
}

// The simulations of the containers in the tree that are saved but not
// loaded: their directories and their paths from the root.
// Only a directory the tree loaded or saved is its project: another one it
// was pointed at holds another project's simulations.
void unloadedSimulations(const TQ_Object& o, std::vector<std::pair<TQ_String, TQ_String>>& sims) {
  std::error_code ec;
  if (dynamic_cast<const SW_Simulations*>(&o) && o._projectDir.Length() > 0 &&
      o._filesDir.Length() > 0 &&
      std::filesystem::equivalent(o._filesDir.c_str(), o._projectDir.c_str(), ec)) {
    TQ_List<TQ_String> names;
    o.UnloadedComponentsList().Split("%TQ_SEP%", names);
    for (int i = 0; i < names.count; i++) {
      const TQ_String dir = TQ_String::JoinPath(o._projectDir, names[i]);
      if (TQ_System::IsDirectory(dir)) sims.emplace_back(dir, o.IdAbs() + "/" + names[i]);
    }
  }
  for (int i = 0; i < o._components.count; i++)
    if (!o._isReference[i] && o._components[i]->_parent == &o)
      unloadedSimulations(*o._components[i], sims);
}

int refuse(const TQ_Object& o, const char* action, const TQ_String& why) {
  TQ_Object::_execStatus = TQ_String("cannot ") + action + " " + o.IdAbs() + ": " + why;
  TQ_MSG("ERROR: " << TQ_Object::_execStatus);
  return 1;
}

}  // namespace

int SW_Simulations::RefusedOnDisc(const TQ_Object& o, const char* action) {
  // The directory the object is saved in, and the one the project keeps it
  // in when they differ.
  std::vector<TQ_String> dirs;
  objectDirectories(o._projectDir, dirs);
  if (o._parent && o._parent->_projectDir.Length() > 0)
    objectDirectories(TQ_String::JoinPath(o._parent->_projectDir, o._id), dirs);
  for (const TQ_String& dir : dirs)
    if (SW_Simulation::RunLockHeldElsewhere(dir))
      return refuse(o, action,
                    "another process runs the simulation in " + dir + ", which holds " +
                        TQ_String::JoinPath(dir, ".simulation_lock"));
  // Unloading keeps the files, and the saved paths with them.
  if (std::strcmp(action, "unload") == 0) return 0;
  const std::vector<std::string> target = TQ_PathNames(o.IdAbs());
  std::vector<std::pair<TQ_String, TQ_String>> sims;
  unloadedSimulations(*o.Root(), sims);
  for (const auto& [simDir, simPath] : sims) {
    const std::vector<std::string> simNames = TQ_PathNames(simPath);
    // Inside what goes: it goes with it.
    if (within(simNames, target)) continue;
    std::vector<TQ_String> below;
    objectDirectories(simDir, below);
    for (const TQ_String& dir : below) {
      std::vector<std::string> path = simNames;
      for (const std::string& n : TQ_PathNames(dir.c_str() + simDir.Length())) path.push_back(n);
      const TQ_List<TQ_String> atr = TQ_System::FilesList(dir, "atr");
      bool uses = false;
      for (int i = 0; i < atr.count && !uses; i++)
        uses = fileNames(o, TQ_String::JoinPath(dir, atr[i]), path, target);
      if (!uses) continue;
      if (SW_Simulation::RunLockHeldElsewhere(simDir))
        return refuse(o, action,
                      "another process runs simulation " + simPath + ", which uses it and holds " +
                          TQ_String::JoinPath(simDir, ".simulation_lock"));
      return refuse(o, action,
                    "simulation " + simPath + " (saved in " + simDir +
                        ", not loaded) uses it; load the simulation first");
    }
  }
  return 0;
}

namespace {

// 1 (said by the simulation) when a loaded simulation that another process
// runs holds o or works with it: its mesh, a member of its groups, a part of
// it. The run's saved paths name them, and its files hold those parts.
int liveRunUses(const TQ_Object& tree, const TQ_Object& o, const TQ_String& what) {
  if (tree.IsOfType("ShallowWaterSimulation")) {
    const auto& sim = static_cast<const SW_Simulation&>(tree);
    return sim._projectDir.Length() > 0 && SW_Simulation::RunLockHeldElsewhere(sim._projectDir) &&
           sim.RefusesRenaming(o, what);
  }
  for (int i = 0; i < tree._components.count; i++)
    if (!tree._isReference[i] && tree._components[i]->_parent == &tree &&
        liveRunUses(*tree._components[i], o, what))
      return 1;
  return 0;
}

// How the loaded simulation sim works with o or with something below it
// (its mesh, a raster it reads, a member of one of its groups); "" when it
// does not.
TQ_String useOf(SW_Simulation& sim, const TQ_Object& o) {
  if (TQ_Object::IsWithin(&sim, &o) || TQ_Object::IsWithin(&o, &sim)) return "";
  if (sim._mesh && TQ_Object::IsWithin(sim._mesh, &o)) return "it runs on the mesh";
  const struct {
    const TQ_String* path;
    const char* what;
  } rasters[] = {{&sim.ReleaseDHM, "ReleaseDHM"},
                 {&sim.EntrainmentDHM, "EntrainmentDHM"},
                 {&sim.PsaMesh, "PsaMesh"}};
  for (const auto& r : rasters)
    if (r.path->Length() > 0 && !(*r.path == "none") &&
        TQ_Object::IsWithin(sim.ObjectById(r.path->c_str()), &o))
      return TQ_String("its ") + r.what + " names it";
  for (const TQ_Group* group :
       {sim._releaseAreas, sim._entrainmentAreas, sim._secondaryReleaseAreas, sim._resistanceAreas,
        sim._wallLines, sim._sourceLines}) {
    if (!group) continue;
    for (int i = 0; i < group->_components.count; i++)
      if (group->_isReference[i] && TQ_Object::IsWithin(group->_components[i], &o))
        return "its group " + group->_id + " holds " + group->_components[i]->IdAbs();
  }
  return "";
}

// 1 with a message and the status when a loaded simulation works with o:
// the simulation would lose it without a word (a group emptied, a dam
// gone) and its saved paths would name nothing.
int loadedSimulationUses(TQ_Object& tree, const TQ_Object& o, const char* action) {
  if (tree.IsOfType("ShallowWaterSimulation")) {
    const TQ_String how = useOf(static_cast<SW_Simulation&>(tree), o);
    if (how.Length() == 0) return 0;
    return refuse(o, action, "simulation " + tree.IdAbs() + " uses it (" + how + ")");
  }
  for (int i = 0; i < tree._components.count; i++)
    if (!tree._isReference[i] && tree._components[i]->_parent == &tree &&
        loadedSimulationUses(*tree._components[i], o, action))
      return 1;
  return 0;
}

}  // namespace

int SW_Simulations::RemovalRefused(const TQ_Object& o, const char* action) {
  const bool unload = std::strcmp(action, "unload") == 0;
  const TQ_String what = TQ_String(unload ? "unloading " : "deleting ") + o.IdAbs(o.Root());
  if (RunElsewhereBelow(&o, what.c_str())) return 1;
  // Unloading keeps the files a run works with; deleting takes them away.
  if (!unload && liveRunUses(*o.Root(), o, what)) return 1;
  if (loadedSimulationUses(*const_cast<TQ_Object&>(o).Root(), o, action)) return 1;
  return RefusedOnDisc(o, action);
}

void SW_Simulations::DeleteSimulation(const TQ_String& name) {
  // A name that matches nothing fails: the delete did not happen.
  const TQ_String id = EntryIdNamed(name, kOwnedEntry, "delete");
  if (id.Length() == 0) return;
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
