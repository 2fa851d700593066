// Construction of objects and class start-up, the class-wide state of the
// framework, the registry of live objects, and building and tearing down the
// object tree (owned components and references), with the update pass.
#include "TQ_Object.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "TQ_LiveObjects.h"
#include "TQ_ScriptBinding.h"
#include "TQ_System.h"
#include "TQ_agl.h"

TQ_DEFINE_CLASS_STATICS(TQ_Object)

TQ_String TQ_Object::_attributesDirectory;
TQ_String TQ_Object::_userAttributesDirectory;
TQ_String TQ_Object::_userApplicationDirectory;
TQ_String TQ_Object::_execStatus;
long TQ_Object::_clock_t0 = static_cast<long>(std::clock()) - 1;
int TQ_Object::_object_counter = 0;
int TQ_Object::_lang = 0;
TQ_String TQ_Object::_language("default");
int TQ_Object::_reportCommands = 0;
int TQ_Object::_explainCommands = 0;
TQ_List<TQ_Object*> TQ_Object::_curObj;
TQ_List<TQ_Object*> TQ_Object::_held;
TQ_List<TQ_Object*> TQ_Object::_heldTrees;
int TQ_Object::_refusedInUse = 0;
TQ_List<TQ_String> TQ_Object::_macroFileNameStack;
TQ_String TQ_Object::_macroComment;
int TQ_Object::_macroFigure = 0;
long TQ_Object::_commandsNotParsed = 0;
TQ_List<TQ_ParameterSet> TQ_Object::_parsets;
int (*TQ_Object::_signalFunction)() = nullptr;
int (*TQ_Object::_removalRefused)(const TQ_Object&, const char*) = nullptr;
int (*TQ_Object::py_run_simple_string)(const char*) = nullptr;
int TQ_Object::_argc = 0;
char** TQ_Object::_argv = nullptr;
TQ_String TQ_Object::_about;
int TQ_Object::_viewerWidth = 500;
int TQ_Object::_viewerHeight = 500;
float TQ_Object::_viewerBgCol[3] = {0, 0, 0};

namespace {

// Every constructed, not yet destroyed object, with the number it was
// constructed as (an object made later at a freed one's address is told
// apart by it): pointer texts resolve only to these. Never freed, so objects
// destroyed during program exit still find it.
std::unordered_map<const void*, long long>& liveObjects() {
  static auto* live = new std::unordered_map<const void*, long long>();
  return *live;
}
long long constructedObjects = 0;

// $HOME/.<program base name>/, created when missing; "" without program
// arguments or when it cannot be created.
TQ_String userApplicationDirectory() {
  if (TQ_Object::_argc == 0 || !TQ_Object::_argv || !TQ_Object::_argv[0]) return "";
  TQ_String dir = TQ_System::HomeDirectory();
  const char* arg0 = TQ_Object::_argv[0];
  const char* slash = std::strrchr(arg0, '/');
  TQ_String base(slash ? slash + 1 : arg0);
  if (std::strchr(base.c_str(), '.'))
    base = TQ_String(base.c_str(), std::strrchr(base.c_str(), '.'));
  if (dir.Length() == 0) dir = ".";
  if (dir.c_str()[dir.Length() - 1] != '/') dir.Append("/");
  dir.Append("." + base);
  if (dir.c_str()[dir.Length() - 1] != '/') dir.Append("/");
  if (!TQ_System::FileExists(dir) && TQ_System::CreateDir(dir) != 0) return "";
  return dir;
}

// Objects on the path of the current UnloadAllContainers walk: a reference
// that leads back to an ancestor is not walked twice.
std::unordered_set<const TQ_Object*>& unloadWalk() {
  static auto* walk = new std::unordered_set<const TQ_Object*>();
  return *walk;
}

}  // namespace

void TQ_Object::SetUserApplicationDirectory() {
  _userApplicationDirectory = userApplicationDirectory();
  if (_userAttributesDirectory == "") _userAttributesDirectory = _userApplicationDirectory;
}

TQ_Object::TQ_Object(const TQ_String& id, TQ_Object* parent)
    : _active(1),
      _componentCreator(nullptr),
      _suppressCreatingComponents(0),
      _updateTime(0),
      _parent(parent),
      _macroRepetitions(1),
      _parameterSetIndex(-1) {
  liveObjects()[this] = ++constructedObjects;
  if (!_attributes) {
    SetUserApplicationDirectory();
    _attributes = CreateAttributes("TQ_Object", nullptr);
    _orx_sci_namespace = Load_ORX_SCI_code("TQ_Object");
    ReadInitializationMacro("TQ_Object", _initializationCommands);
    ReadClassVariables("TQ_Object", _classVariables);
  }
  // Without its tree no object can answer its type: stop here, as every
  // derived class does for its own tree.
  TQ_ASSERT(_attributes);
  _object_counter++;
  Id(id);
  _updateTime = 0;
  _macroFileName = _id + ".macro";
  if (parent && parent->_projectDir.Length() > 0) {
    _projectDir = parent->_projectDir;
    if (_projectDir.c_str()[_projectDir.Length() - 1] != '/') _projectDir.Append("/");
    _projectDir.Append(_id);
  }
  if (!_parameterSetsAppended) {
    ParameterSetsAppend("TQ_Object");
    _parameterSetsAppended = 1;
  }
  _parameterSetIndex = -1;
  ExecInitializationCommands(_initializationCommands);
}

TQ_Object::~TQ_Object() {
  for (int i = 0; i < _components.count; i++)
    if (!_isReference[i] && _components[i]->_parent == this) delete _components[i];
  liveObjects().erase(this);
}

int TQ_Object::IsLiveObject(const void* p) { return p && liveObjects().count(p) ? 1 : 0; }

long long TQ_LiveSerial(const void* p) {
  if (!p) return 0;
  const auto it = liveObjects().find(p);
  return it == liveObjects().end() ? 0 : it->second;
}

void TQ_Object::ClassStartUp(const TQ_ClassStatics& cls, const TQ_Attribute* baseAttributes) {
  if (!*cls.attributes) {
    *cls.attributes = CreateAttributes(cls.className, baseAttributes);
    *cls.orxSciNamespace = Load_ORX_SCI_code(cls.className);
    if (cls.classVariables) ReadClassVariables(cls.className, *cls.classVariables);
    if (cls.initializationCommands)
      ReadInitializationMacro(cls.className, *cls.initializationCommands);
  }
  if (cls.parameterSetsAppended && !*cls.parameterSetsAppended) {
    ParameterSetsAppend(cls.className);
    *cls.parameterSetsAppended = 1;
  }
}

void TQ_Object::ExecInitializationCommands(const TQ_List<TQ_String>& lines) {
  // A class's default lines that make an object of that class (directly or
  // through other classes and macros) would make one for ever: the lines
  // do not run again while they run.
  static TQ_List<const TQ_List<TQ_String>*> running;
  static TQ_String refused;  // kept past the lines after it, which clear the status
  for (int i = 0; i < running.count; i++)
    if (running[i] == &lines) {
      if (lines.count <= 1) return;
      refused = "the default lines of " + Type() + " make another " + Type() +
                ": they are not run for " + _id;
      _execStatus = refused;
      TQ_MSG("ERROR: " << _execStatus);
      return;
    }
  running.Append(&lines);
  TQ_List<TQ_Object*> before;
  if (lines.count > 1) GetComponentsRec(before);
  for (int i = 1; i < lines.count; i++) ExecCommand(lines[i], 1);
  running.count--;
  // What the lines made belongs to every tree of the class, not to a
  // project: a load of a project that lacks it does not count it as
  // another project's content.
  if (lines.count > 1 && IsLiveObject(this)) {
    std::unordered_set<TQ_Object*> old;
    for (int i = 0; i < before.count; i++) old.insert(before[i]);
    TQ_List<TQ_Object*> after;
    GetComponentsRec(after);
    for (int i = 0; i < after.count; i++)
      if (!old.count(after[i])) after[i]->SetExecTime("ClassDefaults");
  }
  if (running.count == 0 && refused.Length() > 0) {
    _execStatus = refused;
    refused = "";
  }
}

int TQ_Object::SetDefault(const TQ_String& id, const TQ_String& value) const {
  return SetClassDefault("TQ_Object", id, value);
}

int TQ_Object::SaveClassVariables() const {
  return WriteClassVariables("TQ_Object", _classVariables);
}

int TQ_Object::SaveClassVariablesRec() const {
  int failures = SaveClassVariables();
  for (int i = 0; i < _components.count; i++)
    if (_components[i]->_parent == this) failures += _components[i]->SaveClassVariablesRec();
  return failures;
}

// ---- tree ----

void TQ_Object::removeEntry(int index) {
  for (int i = index + 1; i < _components.count; i++) {
    _components[i - 1] = _components[i];
    _isReference[i - 1] = _isReference[i];
  }
  _components.count--;
  _isReference.count--;
  IdIndexStale();
}

void TQ_Object::AddComponent(TQ_Object* child) {
  _components.Append(child);
  _isReference.Append(0);
  child->_parent = this;
  child->takeUniqueId();
  if (_idIndex) indexAdded(child);
  SetVariableValue("$latest_comp", child->_id);
}

void TQ_Object::AppendComponent(TQ_Object* other) {
  for (int i = 0; i < _components.count; i++)
    if (_components[i] == other) return;
  _components.Append(other);
  _isReference.Append(1);
  if (_idIndex) indexAdded(other);
  SetVariableValue("$latest_comp", other->_id);
}

int TQ_Object::RemoveComponent(const TQ_String& id) {
  for (int i = 0; i < _components.count; i++) {
    TQ_Object* c = _components[i];
    if (_isReference[i] && c->_id == id && c->_parent != this) {
      removeEntry(i);
      return 1;
    }
  }
  return 0;
}

namespace {

bool entryOfKind(const TQ_Object& o, int i, TQ_Object::EntryKind kind) {
  const bool owned = !o._isReference[i] && o._components[i]->_parent == &o;
  if (kind == TQ_Object::kOwnedEntry) return owned;
  if (kind == TQ_Object::kReferenceEntry)
    return o._isReference[i] && o._components[i]->_parent != &o;
  return true;
}

}  // namespace

TQ_String TQ_Object::EntryIdNamed(const TQ_String& name, EntryKind kind,
                                  const char* action) const {
  for (int i = 0; i < _components.count; i++)
    if (_components[i]->_id == name && entryOfKind(*this, i, kind)) return name;
  // A path: its last step is looked up in the object the rest leads to, so
  // that naming an unloaded object does not load it only to take it away.
  const char* text = name.c_str();
  const char* slash = std::strrchr(text, '/');
  if (slash && slash[1]) {
    const TQ_String dir(text, slash);
    const TQ_String last(slash + 1);
    const TQ_Object* const from[] = {this, Root()};
    for (const TQ_Object* start : from) {
      const TQ_Object* holder = dir.Length() > 0 ? start->ObjectById(dir.c_str()) : Root();
      const TQ_Object* obj = holder ? holder->Component(last) : nullptr;
      for (int i = 0; obj && i < _components.count; i++)
        if (_components[i] == obj && entryOfKind(*this, i, kind)) return obj->_id;
    }
  }
  const char* what = kind == kOwnedEntry       ? "no component of "
                     : kind == kReferenceEntry ? "no member of "
                                               : "nothing in ";
  const TQ_String places = Root() == this ? "from " + IdAbs()
                                           : "from " + IdAbs() + " and from " + Root()->IdAbs();
  _execStatus = "cannot " + TQ_String(action) + " '" + name + "': it names " + what + IdAbs() +
                " (looked up by id, and as a path " + places + ")";
  // An entry of the other kind by that id: say what it is rather than that
  // nothing is there.
  for (int i = 0; i < _components.count; i++) {
    if (!(_components[i]->_id == name) || entryOfKind(*this, i, kind)) continue;
    if (kind == kReferenceEntry)
      _execStatus = "cannot " + TQ_String(action) + " '" + name + "': it is an owned component of " +
                    IdAbs() + ", not a member it refers to (DeleteComponent deletes it)";
    else if (kind == kOwnedEntry)
      _execStatus = "cannot " + TQ_String(action) + " '" + name + "': it is a member " + IdAbs() +
                    " refers to, not a component it owns (RemoveComponent removes it)";
    break;
  }
  // Saved but not loaded: the user may have meant it.
  if (!slash && name.Length() > 0 && !std::strchr(text, '.') && _projectDir.Length() > 0 &&
      TQ_System::IsDirectory(TQ_String::JoinPath(_projectDir, name)))
    _execStatus = _execStatus + "; it is saved there but not loaded (LoadComponent loads it)";
  TQ_MSG("ERROR: " << _execStatus);
  return "";
}

void TQ_Object::Detach(const TQ_String& /*unused*/) {
  if (!_parent) return;
  for (int i = 0; i < _parent->_components.count;) {
    if (_parent->_components[i] == this)
      _parent->removeEntry(i);
    else
      i++;
  }
}

namespace {

void removeReferences(TQ_Object* o, const TQ_Object* obj,
                      std::unordered_set<const TQ_Object*>& visited) {
  if (o == obj || !visited.insert(o).second) return;
  for (int i = 0; i < o->_components.count;) {
    TQ_Object* c = o->_components[i];
    if (o->_isReference[i] && c == obj && obj->_parent != o) {
      o->removeEntry(i);
      continue;
    }
    removeReferences(c, obj, visited);
    i++;
  }
}

}  // namespace

void TQ_Object::RemoveAllReferencesTo(const TQ_Object* obj) {
  std::unordered_set<const TQ_Object*> visited;
  removeReferences(this, obj, visited);
}

namespace {

void referencesInto(TQ_Object* o, const std::unordered_set<const TQ_Object*>& subtree, bool remove,
                    bool markChanged, std::unordered_set<const TQ_Object*>& visited) {
  if (!visited.insert(o).second) return;
  bool held = false;
  for (int i = 0; i < o->_components.count;) {
    TQ_Object* c = o->_components[i];
    if (o->_isReference[i] && c->_parent != o && subtree.count(c)) {
      held = true;
      if (remove) {
        o->removeEntry(i);
        continue;
      }
    }
    referencesInto(c, subtree, remove, markChanged, visited);
    i++;
  }
  // Its saved member list no longer holds: the object must be saved again.
  if (held && markChanged) o->SetExecTime("ContainedObjectsList");
}

}  // namespace

void TQ_Object::ReferencesInto(TQ_Object* top, int remove, int markChanged) {
  std::unordered_set<const TQ_Object*> subtree{top};
  TQ_List<TQ_Object*> below;
  top->GetComponentsRec(below);
  for (int i = 0; i < below.count; i++) subtree.insert(below[i]);
  std::unordered_set<const TQ_Object*> visited;
  referencesInto(Root(), subtree, remove != 0, markChanged != 0, visited);
}

namespace {

// The object on list that obj is, or is above; null when none.
const TQ_Object* usedBelow(const TQ_List<TQ_Object*>& list, const TQ_Object* obj) {
  for (int i = list.count - 1; i >= 0; i--)
    for (const TQ_Object* o = list[i]; o; o = o->_parent)
      if (o == obj) return list[i];
  return nullptr;
}

// The object on list that obj is, or is below; null when none.
const TQ_Object* usedAbove(const TQ_List<TQ_Object*>& list, const TQ_Object* obj) {
  for (const TQ_Object* o = obj; o; o = o->_parent)
    for (int i = list.count - 1; i >= 0; i--)
      if (list[i] == o) return list[i];
  return nullptr;
}

// The held object that obj is, is above, or (in a held tree) is below.
const TQ_Object* heldUser(const TQ_Object* obj) {
  const TQ_Object* user = usedBelow(TQ_Object::_held, obj);
  return user ? user : usedAbove(TQ_Object::_heldTrees, obj);
}

}  // namespace

int TQ_Object::InUse(const TQ_Object* obj) {
  return usedBelow(_curObj, obj) || heldUser(obj) ? 1 : 0;
}

namespace {

void referencedFrom(TQ_Object* o, std::unordered_set<const TQ_Object*>& visited,
                    TQ_List<TQ_Object*>& found) {
  if (!visited.insert(o).second) return;
  for (int i = 0; i < o->_components.count; i++) {
    TQ_Object* c = o->_components[i];
    if (c->_parent != o) {
      if (visited.insert(c).second) found.Append(c);
    } else {
      referencedFrom(c, visited, found);
    }
  }
}

}  // namespace

TQ_Object::Hold::Hold(TQ_Object* obj, int withReferences) {
  if (!obj) return;
  const int before = _held.count;
  _held.Append(obj);
  if (withReferences) {
    _heldTrees.Append(obj);
    _trees = 1;
    std::unordered_set<const TQ_Object*> visited;
    TQ_List<TQ_Object*> found;
    referencedFrom(obj, visited, found);
    for (int i = 0; i < found.count; i++) _held.Append(found[i]);
  }
  _count = _held.count - before;
}

TQ_Object::Hold::Hold(const TQ_List<TQ_Object*>& list) {
  for (int i = 0; i < list.count; i++) _held.Append(list[i]);
  _count = list.count;
}

int TQ_Object::IsHeld(const TQ_Object* obj) { return heldUser(obj) ? 1 : 0; }

namespace {

int refuseInUse(const TQ_Object* obj, const char* action, const char* why,
                const TQ_Object* user) {
  TQ_Object::_execStatus =
      TQ_String("cannot ") + action + " " + obj->IdAbs() + ": " + why + user->IdAbs();
  TQ_MSG("ERROR: " << TQ_Object::_execStatus);
  TQ_Object::_refusedInUse = 1;
  return 1;
}

}  // namespace

int TQ_Object::RefusedWhileScriptRuns(const TQ_Object* obj, const char* action) {
  if (const TQ_Object* user = usedBelow(_curObj, obj))
    return refuseInUse(obj, action, "a script runs on ", user);
  return RefusedWhileHeld(obj, action);
}

int TQ_Object::RefusedWhileHeld(const TQ_Object* obj, const char* action) {
  const TQ_Object* user = heldUser(obj);
  return user ? refuseInUse(obj, action, "a running command uses ", user) : 0;
}

int TQ_Object::RefusedFixedPart(const TQ_Object* obj, const char* action) {
  if (!obj || !obj->_fixedPart || !obj->_parent) return 0;
  _execStatus = TQ_String("cannot ") + action + " " + obj->IdAbs() + ": it is a part of " +
                obj->_parent->IdAbs() + ", made and kept with it";
  TQ_MSG("ERROR: " << _execStatus);
  return 1;
}

int TQ_Object::DeleteComponent(const TQ_String& id) {
  TQ_Object* child = nullptr;
  for (int i = 0; i < _components.count && !child; i++)
    if (!_isReference[i] && _components[i]->_id == id && _components[i]->_parent == this)
      child = _components[i];
  if (!child) return 0;
  if (RefusedWhileScriptRuns(child, "delete")) return 0;
  if (_removalRefused && _removalRefused(*child, "delete")) return 0;
  if (RefusedFixedPart(child, "delete")) return 0;
  // References to objects below it would be left pointing at freed memory.
  const long since = CurrentStamp();
  const TQ_String dir = _projectDir.Length() > 0 ? TQ_String::JoinPath(_projectDir, child->_id) : "";
  const bool onDisc = dir.Length() > 0 && TQ_System::IsDirectory(dir);
  // A member list saved while it held it names it on disc, also when it was
  // taken out since.
  TQ_List<TQ_Object*> savedLists;
  if (onDisc) SavedListsNaming(child, savedLists);
  ReferencesInto(child, 1, 1);
  child->RemoveFromDisc();
  delete child;
  for (int i = 0; i < _components.count; i++)
    if (_components[i] == child) {
      removeEntry(i);
      break;
    }
  // A member list saved with it would name what is no longer on disc.
  if (onDisc && !TQ_System::IsDirectory(dir)) {
    for (int i = 0; i < savedLists.count; i++) savedLists[i]->SetExecTime("ContainedObjectsList");
    SaveFollowersOnDisc(since);
  }
  return 1;
}

TQ_Object* TQ_Object::Component(const TQ_String& id) const {
  if (_idIndex) return indexedComponent(id);
  for (int i = 0; i < _components.count; i++)
    if (_components[i]->_id == id) return _components[i];
  return nullptr;
}

TQ_Object* TQ_Object::Root() {
  TQ_Object* o = this;
  while (o->_parent) o = o->_parent;
  return o;
}

const TQ_Object* TQ_Object::Root() const {
  const TQ_Object* o = this;
  while (o->_parent) o = o->_parent;
  return o;
}

void TQ_Object::UnloadAllContainers(const TQ_String& /*unused*/) {
  if (!unloadWalk().insert(this).second) return;
  // An unloading container may drop entries of this list (references to what
  // it deletes), so the index is checked against the current count each time.
  for (int i = _components.count - 1; i >= 0; i--)
    if (i < _components.count) _components[i]->UnloadAllContainers("");
  unloadWalk().erase(this);
}

void TQ_Object::Update() {
  if (!_active) return;
  if (void* fn = TQ_ScriptBinding::FindFunction(TQ_Object::_orx_sci_namespace, "Update")) {
    _curObj.Append(this);
    TQ_ScriptBinding::CallWithoutArguments(fn);
    _curObj.count--;
  }
  for (int i = 0; i < _components.count; i++) {
    if (_isReference[i] || !_components[i]->_active) continue;
    aglPushName(static_cast<unsigned>(i));
    _components[i]->Update();
    aglPopName();
  }
  _updateTime = CurrentStamp();
  _clock_t0 -= 1;
}

// ---- script binding ----

void* TQ_Object::Load_ORX_SCI_code(const TQ_String& nameOrText) {
  TQ_ScriptBinding::Initialise();
  if (std::strncmp(nameOrText.c_str(), "//orx_sci", 9) == 0)
    return TQ_ScriptBinding::LoadClassScript(nameOrText, 1, this);
  TQ_String path = AttributeFile(nameOrText.c_str(), "cint", nullptr);
  if (!TQ_System::FileExists(path)) return nullptr;
  return TQ_ScriptBinding::LoadClassScript(path, 0, this);
}

int TQ_Object::orx_sci_Get(void* ns, const TQ_String& id, TQ_String& out) const {
  if (!ns) return 0;
  void* fn = TQ_ScriptBinding::FindFunction(ns, id.c_str());
  if (!fn) return 0;
  _execStatus = "";
  const int capacity = 131072;
  char* buf = static_cast<char*>(std::calloc(capacity, 1));
  TQ_ASSERT(buf);
  _curObj.Append(const_cast<TQ_Object*>(this));
  TQ_ScriptBinding::CallWithText(fn, buf, capacity);
  _curObj.count--;
  buf[capacity - 1] = 0;
  out = buf;
  std::free(buf);
  return 1;
}

int TQ_Object::orx_sci_Set(void* ns, const TQ_String& id, const TQ_String& value) {
  if (!ns) return 0;
  void* fn = TQ_ScriptBinding::FindFunction(ns, id.c_str());
  if (!fn) return 0;
  _execStatus = "";
  // The script gets its own copy: it may write into its argument.
  TQ_String arg = value;
  _curObj.Append(this);
  TQ_ScriptBinding::CallWithText(fn, arg._s, arg.capacity);
  _curObj.count--;
  if (IsLiveObject(this)) SetExecTime(id);
  return 1;
}

void TQ_Object::Execute_ORX_SCI_code(const TQ_String& path) {
  if (!TQ_System::FileExists(path)) return;
  if (TQ_ScriptBinding::RunScriptMacro(path, this) != 0)
    _execStatus = "cannot run ORX_SCI file " + path;
}
