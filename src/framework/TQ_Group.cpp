// Groups: selections of objects held as references, chosen by path, type,
// attribute value or filter formula; commands fan out to the members and
// values are collected from them. See TQ_Group.h.
#include "TQ_Group.h"

#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "TQ_LiveObjects.h"
#include "TQ_Message.h"
#include "TQ_ScriptBinding.h"
#include "orx_sci.h"

TQ_DEFINE_CLASS_STATICS(TQ_Group)

namespace {

// The compiled filter function int pass(char id[]) of a body, its namespace
// open and active (the caller closes it with TQ_ScriptBinding::CloseFunction);
// null for an empty body or one that does not compile.
// Said when the filter is set; compiled again for each use, it is quiet, so
// that a warning is not repeated at every selection.
int quietMessage(const char*, ...) { return 0; }

void* filter_create(const TQ_String& body, bool quiet = true) {
  if (body.Length() == 0) return nullptr;
  const orx_sci_msg_fn said = orx_sci_msg;
  if (quiet) orx_sci_msg = quietMessage;
  void* f = TQ_ScriptBinding::OpenFunction("int pass(char id[]){" + body + "}", "pass");
  orx_sci_msg = said;
  return f;
}

// A filter that compiled when it was set may not compile now (a file it
// includes was removed, or grew past what a script may hold): it admits
// nothing, rather than letting every candidate through. 1 then, with a
// message and _execStatus.
int filterLost(const TQ_Object& group, const void* pass, const TQ_String& body) {
  if (pass || body.Length() == 0) return 0;
  TQ_Object::_execStatus = group.IdAbs() + ": cannot compile filter '" + body + "'";
  TQ_MSG("ERROR: " << TQ_Object::_execStatus);
  return 1;
}

// Whether target can be reached from o over owned and referenced entries.
bool reaches(const TQ_Object* o, const TQ_Object* target,
             std::unordered_set<const TQ_Object*>& visited) {
  if (o == target) return true;
  if (!visited.insert(o).second) return false;
  for (int i = 0; i < o->_components.count; i++)
    if (reaches(o->_components[i], target, visited)) return true;
  return false;
}

void appendOnce(TQ_List<TQ_String>& list, const TQ_String& item) {
  for (int i = 0; i < list.count; i++)
    if (list[i] == item) return;
  list.Append(item);
}

using G = TQ_Group;
using R = TQ_IdRow<G>;

const R kRows[] = {
    R::Vis("FullVisibility", [](const G& g) { return g._singleType ? "-" : "w"; }),
    R::GetSet(
        "SingleType", [](const G& g) { return TQ_String(g._singleType); },
        [](G& g, const TQ_String& v) { g._singleType = v == "1" ? 1 : 0; }),
    R::Vis("SingleTypeVisibility", [](const G& g) { return g._singleType ? "w" : "-"; }),
    R::Vis("AttributeVisibility",
           [](const G& g) { return g._selectedAttribute.Length() > 0 ? "w" : "-"; }),
    R::GetSet(
        "ContainedObjectsList", [](const G& g) { return g.ContainedObjectsList(); },
        [](G& g, const TQ_String& v) { g.ContainedObjectsList(v); }),
    R::Get<&G::GetAllObjectsList>("GetAllObjectsList"),
    R::Get<&G::AttributeOptions>("AttributeOptions"),
    R::Get<&G::ValueOptions>("ValueOptions"),
    R::Text<&G::_selectedObjectType>("SelectedObjectType"),
    R::Text<&G::_selectedAttribute>("SelectedAttribute"),
    R::Text<&G::_selectedValue>("SelectedValue"),
    R::Get<&G::GetObjectTypesList>("GetObjectTypesList"),
    R::Get<&G::GetObjectsOfTypeList>("GetObjectsOfTypeList"),
    R::GetSet(
        "Id", [](const G& g) { return g._id; }, [](G& g, const TQ_String& v) { g.Id(v); }),
    R::Get<&G::GetComponentList>("GetComponentList"),
    R::Text<&G::_filter, &G::Filter>("Filter"),
    R::Command<&G::AppendObject>("AppendObject"),
    R::Command<&G::RemoveObject>("RemoveObject"),
    R::Command<&G::AppendAllObjectsOfType>("AppendAllObjectsOfType"),
    R::Command<&G::RemoveAllObjectsOfType>("RemoveAllObjectsOfType"),
    R::Command<&G::RemoveAllObjects>("RemoveAllObjects"),
    R::Command<&G::AppendAllMatchingObjects>("AppendAllMatchingObjects"),
    R::Command<&G::RemoveAllMatchingObjects>("RemoveAllMatchingObjects"),
};

}  // namespace

TQ_Group::TQ_Group(const TQ_String& id, TQ_Object* parent)
    : TQ_Object(id, parent), _groupAttributes("group\n", nullptr, 0), _singleType(0) {
  // A group keeps no class variables and no parameter sets.
  TQ_ClassStatics cls = ClassStatics();
  cls.classVariables = nullptr;
  cls.parameterSetsAppended = nullptr;
  ClassStartUp(cls, nullptr);
  TQ_ASSERT(_attributes);
  _selectedObjectType = "Object";
  // The default lines already see the group's own type.
  UpdateAttributes();
  ExecInitializationCommands(_initializationCommands);
  UpdateAttributes();
}

TQ_Group::~TQ_Group() = default;

int TQ_Group::SetDefault(const TQ_String& id, const TQ_String& value) const {
  return SetClassDefault("TQ_Group", id, value);
}

int TQ_Group::IsOfType(const TQ_String& type) const { return Type() == type ? 1 : 0; }

// ---- members ----

void TQ_Group::referenceMembers(TQ_List<TQ_Object*>& out) const {
  for (int i = 0; i < _components.count; i++)
    if (_isReference[i]) out.Append(_components[i]);
}

int TQ_Group::memberIndexOf(const TQ_Object* obj) const {
  for (int i = 0; i < _components.count; i++)
    if (_components[i] == obj) return i;
  return -1;
}

int TQ_Group::MayJoin(const TQ_Object* obj) const {
  if (!obj || memberIndexOf(obj) >= 0) return 0;
  std::unordered_set<const TQ_Object*> visited;
  return reaches(obj, this, visited) ? 0 : 1;
}

int TQ_Group::join(TQ_Object* obj) {
  if (!MayJoin(obj)) return 0;
  if (_memberType.Length() > 0 && !obj->IsOfType(_memberType)) return 0;
  AppendComponent(obj);
  return 1;
}

void TQ_Group::candidates(TQ_List<TQ_Object*>& out) const {
  const_cast<TQ_Object*>(Root())->GetObjectsOfType(_selectedObjectType, out);
}

namespace {

// Why obj, found at path looked up from `from`, cannot join group; "" when
// it can. A group of one type reads only members of that type: another
// object would be skipped without a word by whatever uses the group.
TQ_String joinRefusal(const TQ_Group& group, const TQ_String& path, const TQ_Object* obj,
                      const TQ_Object& from) {
  TQ_String why;
  if (!obj)
    why = "names nothing";
  else if (group._memberType.Length() > 0 && !obj->IsOfType(group._memberType))
    why = "names a " + obj->Type() + ", no " + group._memberType;
  else if (group._singleType && group._selectedObjectType.Length() > 0 &&
           !obj->IsOfType(group._selectedObjectType))
    why = "names a " + obj->Type() + ", no " + group._selectedObjectType;
  if (why.Length() == 0) return "";
  return "'" + path + "' " + why + " " + from.LookedUpFrom();
}

}  // namespace

void TQ_Group::AppendObject(const TQ_String& path) {
  if (ownerHolds()) return;
  TQ_Object* obj = FindObject(path);
  const TQ_String why = joinRefusal(*this, path, obj, *this);
  if (why.Length() > 0) {
    // A member that silently fails to join leaves a run without it.
    _execStatus = IdAbs() + ": AppendObject: " + why;
    TQ_MSG("ERROR: " << _execStatus);
    return;
  }
  join(obj);
  UpdateAttributes();
}

void TQ_Group::RemoveObject(const TQ_String& id) {
  if (ownerHolds()) return;
  // By id first; then as a path, as the member list answers it (from the
  // group) or as it was appended (from the root).
  int at = -1;
  for (int i = 0; i < _components.count && at < 0; i++)
    if (_isReference[i] && _components[i]->_id == id) at = i;
  TQ_Object* const from[] = {this, Root()};
  for (TQ_Object* start : from) {
    if (at >= 0 || id.Length() == 0) break;
    const TQ_Object* obj = start->ObjectById(id.c_str());
    const int i = obj ? memberIndexOf(obj) : -1;
    if (i >= 0 && _isReference[i]) at = i;
  }
  if (at < 0) {
    // A remove that names nothing must not pass for done.
    _execStatus = IdAbs() + ": RemoveObject: '" + id + "' names no member (looked up by id, from " +
                  IdAbs() + " and from " + Root()->IdAbs() + ")";
    TQ_MSG("ERROR: " << _execStatus);
    return;
  }
  removeEntry(at);
  UpdateAttributes();
}

void TQ_Group::ContainedObjectsList(const TQ_String& list) {
  if (ownerHolds()) return;
  TQ_List<TQ_String> paths;
  list.Split("%TQ_SEP%", paths);
  TQ_String refused;
  for (int i = 0; i < paths.count; i++) {
    if (paths[i].Length() == 0) continue;
    TQ_Object* obj = FindObject(paths[i]);
    // A saved member that is gone is told, and the others still join.
    const TQ_String why = joinRefusal(*this, paths[i], obj, *this);
    if (why.Length() > 0) {
      TQ_MSG("ERROR: " << IdAbs() << ": ContainedObjectsList: " << why << "; left out");
      if (refused.Length() == 0) refused = IdAbs() + ": ContainedObjectsList: " + why;
      continue;
    }
    join(obj);
  }
  UpdateAttributes();
  if (refused.Length() > 0) _execStatus = refused;
}

namespace {

// A bulk append into a group of a fixed member type leaves out the others,
// and says how many: a run reads only members of its type.
void tellLeftOut(const TQ_Group& g, const char* command, int count) {
  if (count == 0) return;
  TQ_Object::_execStatus = g.IdAbs() + ": " + command + ": " + TQ_String(count) +
                           " objects that are no " + g._memberType + " left out";
  TQ_MSG("ERROR: " << TQ_Object::_execStatus);
}

}  // namespace

int TQ_Group::ownerHolds() const {
  // A run reads its own groups' members while it runs: they stay as they
  // are. (A group of the user's may change under its own walks.)
  return _memberType.Length() > 0 && RefusedWhileHeld(this, "change the members of");
}

int TQ_Group::wrongType(const TQ_Object* obj) const {
  return _memberType.Length() > 0 && obj && MayJoin(obj) && !obj->IsOfType(_memberType);
}

void TQ_Group::Append(const TQ_Group* other) {
  int leftOut = 0;
  if (other)
    for (int i = 0; i < other->_components.count; i++)
      if (other->_isReference[i]) {
        leftOut += wrongType(other->_components[i]);
        join(other->_components[i]);
      }
  UpdateAttributes();
  tellLeftOut(*this, "Append", leftOut);
}

void TQ_Group::AppendAllObjectsOfType(const TQ_String& /*unused*/) {
  if (ownerHolds()) return;
  TQ_List<TQ_Object*> found;
  candidates(found);
  // The filter may reach the project: the group and what it looks at stay.
  Hold holdGroup(this);
  Hold holdFound(found);
  void* pass = filter_create(_filter);
  if (filterLost(*this, pass, _filter)) return;
  int leftOut = 0;
  for (int i = 0; i < found.count; i++) {
    if (wrongType(found[i])) {
      leftOut++;
      continue;
    }
    if (!MayJoin(found[i])) continue;
    if (pass) {
      int admitted = 0;
      // A filter that fails at run time admits nothing more.
      if (TQ_ScriptBinding::CallIntWithText(pass, found[i]->IdAbs(), &admitted) != 0) break;
      if (!admitted) continue;
    }
    AppendComponent(found[i]);
  }
  if (pass) TQ_ScriptBinding::CloseFunction();
  UpdateAttributes();
  tellLeftOut(*this, "AppendAllObjectsOfType", leftOut);
}

void TQ_Group::AppendAllMatchingObjects(const TQ_String& /*unused*/) {
  if (ownerHolds()) return;
  TQ_List<TQ_Object*> found;
  candidates(found);
  // An attribute may be a class script's: the group and what it looks at stay.
  Hold holdGroup(this);
  Hold holdFound(found);
  int leftOut = 0;
  for (int i = 0; i < found.count; i++) {
    if (_selectedAttribute.Length() > 0 && !(found[i]->Get(_selectedAttribute) == _selectedValue))
      continue;
    leftOut += wrongType(found[i]);
    join(found[i]);
  }
  UpdateAttributes();
  tellLeftOut(*this, "AppendAllMatchingObjects", leftOut);
}

// Members are removed by their entry, so that of two members with the same
// id the one examined leaves.
void TQ_Group::RemoveAllObjectsOfType(const TQ_String& /*unused*/) {
  if (ownerHolds()) return;
  for (int i = 0; i < _components.count;) {
    if (_isReference[i] && _components[i]->IsOfType(_selectedObjectType))
      removeEntry(i);
    else
      i++;
  }
  UpdateAttributes();
}

void TQ_Group::RemoveAllMatchingObjects(const TQ_String& /*unused*/) {
  if (ownerHolds()) return;
  // An attribute may be a class script's, which may change the group: the
  // members are asked from a held copy, and those that match leave by
  // their entry if they still have one.
  Hold holdGroup(this);
  TQ_List<TQ_Object*> members;
  referenceMembers(members);
  Hold holdMembers(members);
  TQ_List<TQ_Object*> matching;
  for (int i = 0; i < members.count; i++) {
    const TQ_Object* m = members[i];
    if ((_selectedObjectType.Length() == 0 || m->IsOfType(_selectedObjectType)) &&
        (_selectedAttribute.Length() == 0 || m->Get(_selectedAttribute) == _selectedValue))
      matching.Append(members[i]);
  }
  for (int i = 0; i < _components.count;) {
    bool match = false;
    for (int k = 0; _isReference[i] && k < matching.count && !match; k++)
      match = _components[i] == matching[k];
    if (match)
      removeEntry(i);
    else
      i++;
  }
  UpdateAttributes();
}

void TQ_Group::RemoveAllObjects(const TQ_String& /*unused*/) {
  if (ownerHolds()) return;
  for (int i = 0; i < _components.count;) {
    if (_isReference[i])
      removeEntry(i);
    else
      i++;
  }
  UpdateAttributes();
}

void TQ_Group::UnloadAllContainers(const TQ_String& /*unused*/) {
  for (int i = _components.count - 1; i >= 0; i--)
    if (_isReference[i]) removeEntry(i);
}

void TQ_Group::Filter(const TQ_String& body) {
  if (body.Length() == 0) {
    _filter = "";
    return;
  }
  if (!filter_create(body, false)) {
    _execStatus = "cannot compile filter '" + body + "'";
    return;
  }
  TQ_ScriptBinding::CloseFunction();
  _filter = body;
}

// ---- the members' common type ----

void TQ_Group::UpdateAttributes() {
  _groupAttributes.id = _attributes->id;
  _groupAttributes.value = _attributes->value;
  _groupAttributes.children = _attributes->children;
  TQ_List<const TQ_Attribute*> common;
  bool first = true;
  for (int i = 0; i < _components.count; i++) {
    if (!_isReference[i]) continue;
    TQ_List<const TQ_Attribute*> chain;
    _components[i]->Attributes()->GetObjHierarchy(chain);
    // From "Object" down to the member's own type.
    for (int a = 0, b = chain.count - 1; a < b; a++, b--) {
      const TQ_Attribute* t = chain[a];
      chain[a] = chain[b];
      chain[b] = t;
    }
    if (first) {
      common = chain;
      first = false;
      continue;
    }
    int n = 0;
    while (n < common.count && n < chain.count && common[n]->id == chain[n]->id) n++;
    common.count = n;
  }
  if (common.count > 0) _groupAttributes.children.Append(common[common.count - 1]);
}

// ---- Get and Set ----

TQ_String TQ_Group::Get(const TQ_String& id) const {
  TQ_String answer;
  if (orx_sci_Get(_orx_sci_namespace, id, answer)) return answer;
  if (GetByRow(*this, kRows, id, answer)) return answer;
  // A member's answer may come from a class script that changes the group:
  // the answers are asked from a held copy of the members.
  TQ_List<TQ_Object*> members;
  referenceMembers(members);
  TQ_String joined;
  {
    Hold holdGroup(const_cast<TQ_Group*>(this));
    Hold holdMembers(members);
    for (int i = 0; i < members.count; i++) joined.Append(members[i]->Get(id) + "%TQ_SEP%");
  }
  if (std::strstr(joined.c_str(), "%TQ_NULL%")) return TQ_Object::Get(id);
  return joined;
}

int TQ_Group::Set(const TQ_String& id, const TQ_String& value) {
  if (orx_sci_Set(_orx_sci_namespace, id, value)) return 1;
  // A member's command may delete members, or the group itself: the walks go
  // over a copy of the member list and skip what no longer lives, or what
  // lives now at a freed member's address. (Members are not held: a group
  // passes on commands such as "Run" that a held object refuses.)
  TQ_List<TQ_Object*> members;
  referenceMembers(members);
  std::vector<long long> serials(static_cast<size_t>(members.count));
  for (int i = 0; i < members.count; i++) serials[i] = TQ_LiveSerial(members[i]);
  auto alive = [&](int i) { return TQ_LiveSerial(members[i]) == serials[i]; };
  if (std::strstr(value.c_str(), "%TQ_SEP%")) {
    TQ_List<TQ_String> items;
    value.Split("%TQ_SEP%", items);
    if (items.count == 0) items.Append("");
    int sum = 0;
    for (int i = 0; i < members.count; i++)
      if (alive(i)) sum += members[i]->Set(id, items[i % items.count]);
    if (sum != 0) return sum;
  }
  if (SetByRow(*this, kRows, id, value)) return 1;
  int sum = 0;
  for (int i = 0; i < members.count; i++)
    if (alive(i)) sum += members[i]->Set(id, value);
  if (sum != 0) return sum;
  return TQ_Object::Set(id, value);
}

long TQ_Group::ExecTime(const TQ_String& id) const {
  long own = TQ_Object::ExecTime(id);
  if (own != 0) return own;
  long latest = 0;
  for (int i = 0; i < _components.count; i++) {
    if (!_isReference[i]) continue;
    long t = _components[i]->ExecTime(id);
    if (t > latest) latest = t;
  }
  return latest;
}

// ---- saving ----

void TQ_Group::SaveAttributes(const TQ_String& file) const {
  const TQ_String name = file.Length() > 0 ? file : _macroFileName;
  FILE* out = std::fopen(name.c_str(), "w");
  if (!out) {
    _execStatus = "cannot open file " + name + " for saving attributes!";
    return;
  }
  // The group's own attributes only, not those of its members' type.
  TQ_Object::SaveAttributes(this, _attributes, out);
  const bool failed = std::ferror(out) != 0;
  if (std::fclose(out) != 0 || failed)
    _execStatus = "cannot write file " + name + " for saving attributes!";
}

// ---- queries ----

TQ_String TQ_Group::ContainedObjectsList() const {
  TQ_String list;
  for (int i = 0; i < _components.count; i++)
    if (_isReference[i]) list.Append(_components[i]->IdAbs(this) + "%TQ_SEP%");
  return list;
}

TQ_String TQ_Group::GetObjectTypesList() const {
  TQ_List<TQ_String> types;
  Root()->GetTypesListRecursive(types);
  return TQ_String(types, "%TQ_SEP%");
}

TQ_String TQ_Group::GetAllObjectsList() const {
  TQ_List<TQ_Object*> all;
  const_cast<TQ_Object*>(Root())->GetComponentsRec(all);
  TQ_String list;
  // Only what AppendObject would take: no member, not the group or what
  // holds it, and of the group's one type when it has one.
  for (int i = 0; i < all.count; i++) {
    if (all[i] == this || memberIndexOf(all[i]) >= 0) continue;
    bool holdsGroup = false;
    for (const TQ_Object* up = _parent; up && !holdsGroup; up = up->_parent)
      holdsGroup = up == all[i];
    if (holdsGroup || joinRefusal(*this, "", all[i], *this).Length() > 0) continue;
    list.Append(all[i]->IdAbs() + "%TQ_SEP%");
  }
  return list;
}

TQ_String TQ_Group::GetObjectsOfTypeList() const {
  TQ_List<TQ_Object*> found;
  candidates(found);
  Hold holdGroup(const_cast<TQ_Group*>(this));
  Hold holdFound(found);
  void* pass = filter_create(_filter);
  if (filterLost(*this, pass, _filter)) return "";
  TQ_String list;
  for (int i = 0; i < found.count; i++) {
    if (found[i] == this || memberIndexOf(found[i]) >= 0) continue;
    const TQ_String path = found[i]->IdAbs();
    if (pass) {
      int admitted = 0;
      if (TQ_ScriptBinding::CallIntWithText(pass, path, &admitted) != 0) break;
      if (!admitted) continue;
    }
    list.Append(path + "%TQ_SEP%");
  }
  if (pass) TQ_ScriptBinding::CloseFunction();
  return list;
}

TQ_String TQ_Group::AttributeOptions() const {
  TQ_List<TQ_Object*> found;
  candidates(found);
  TQ_List<TQ_String> ids;
  for (int i = 0; i < found.count; i++) {
    TQ_List<TQ_String> names;
    found[i]->GetAttributeNames(names, found[i]->Attributes(), 'g', 1, 0);
    for (int k = 0; k < names.count; k++) appendOnce(ids, names[k]);
  }
  return "%TQ_SEP%" + TQ_String(ids, "%TQ_SEP%");
}

TQ_String TQ_Group::ValueOptions() const {
  if (_selectedAttribute.Length() == 0) return "";
  TQ_List<TQ_Object*> found;
  candidates(found);
  Hold holdGroup(const_cast<TQ_Group*>(this));
  Hold holdFound(found);
  TQ_List<TQ_String> values;
  for (int i = 0; i < found.count; i++) appendOnce(values, found[i]->Get(_selectedAttribute));
  return TQ_String(values, "%TQ_SEP%");
}
