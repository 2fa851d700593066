// The attributes every object answers: the Get/Set ids of the root class with
// their fallbacks ("$" variables, ".macro" files, "Type::id" for every object
// of a type, "path:id" for another object), execution stamps, attribute-name
// lists, the parameter-set getters, and the language switch with labels.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "TQ_Object.h"
#include "TQ_LiveObjects.h"
#include "TQ_System.h"

namespace {

using O = TQ_Object;
using R = TQ_IdRow<O>;


// A directory no file system takes (a part longer than a file name may be,
// or a path longer than a path may be) is refused where it is set, not at
// the first save or run that needs it.
bool refusedAsTooLong(const O& o, const TQ_String& dir) {
  const char* s = dir.c_str();
  TQ_String why;
  // PATH_MAX counts the terminating zero byte, so a text of exactly PATH_MAX bytes is already too
  // long; that is why the message names PATH_MAX - 1 as the limit.
  if (std::strlen(s) >= PATH_MAX) {
    why = TQ_String("it has ") + TQ_String(static_cast<int>(std::strlen(s))) +
          " bytes, a path at most " + TQ_String(PATH_MAX - 1);
  } else {
    // Walks the parts between slashes. Doubled or leading slashes give parts of length 0, which
    // pass; the first part over NAME_MAX ends the walk.
    for (const char* part = s; *part;) {
      const char* end = std::strchr(part, '/');
      const size_t n = end ? static_cast<size_t>(end - part) : std::strlen(part);
      if (n > NAME_MAX) {
        // Quoting 24 bytes cannot run past the text, because this branch is reached only for a
        // part longer than NAME_MAX.
        why = TQ_String("its part '") + TQ_String(std::string(part, 24).c_str()) + "...' has " +
              TQ_String(static_cast<int>(n)) + " bytes, a file name at most " + TQ_String(NAME_MAX);
        break;
      }
      if (!end) break;
      part = end + 1;
    }
  }
  if (why.Length() == 0) return false;
  // The reason goes both to _execStatus, where the running command finds it, and to the message
  // output. The true result tells the setter to leave the directory unchanged.
  O::_execStatus = o.IdAbs() + ": ProjectDir is too long for the file system: " + why + " (" +
                   std::strerror(ENAMETOOLONG) + ")";
  TQ_MSG("ERROR: " << O::_execStatus);
  return true;
}

// The ids that Get and Set look up through GetByRow and SetByRow. A row is tried before the
// variable, macro, type and path forms, so an id listed here wins over those readings.
const R kRows[] = {
    R::Get<&O::Type>("Type"),
    R::GetSet(
        "Id", [](const O& o) { return o._id; }, [](O& o, const TQ_String& v) { o.Id(v); }),
    R::Get<&O::IdVis>("IdVis"),
    R::Get("IdAbs", [](const O& o) { return o.IdAbs(); }),
    R::Int<&O::_active>("Active"),
    R::Get<&O::GetComponentList>("GetComponentList"),
    R::GetSet(
        "ProjectDir", [](const O& o) { return o._projectDir; },
        [](O& o, const TQ_String& v) {
          // The length is tested first, so a directory that cannot be used is refused before
          // RefusesMoveWhileHeld is asked. The project directory changes only when both let it
          // pass.
          if (refusedAsTooLong(o, v)) return;
          if (!o.RefusesMoveWhileHeld(v)) o.ProjectDir(v);
        }),
    R::Text<&O::_macroFileName>("MacroFileName"),
    R::Int<&O::_macroRepetitions>("MacroRepetitions"),
    R::Int<&O::_reportCommands>("ReportCommands"),
    R::Int<&O::_explainCommands>("ExplainCommands"),
    R::Get("AllObjectsOfSameTypeList",
           [](const O& o) { return o.Root()->ObjectsOfTypeList(o.Type(), &o, nullptr); }),
    R::Get<&O::LanguageOptions>("LanguageOptions"),
    R::Get("Language", [](const O&) { return O::_language; }),
    R::GetSet(
        "VariableValues", [](const O& o) { return o.VariableValues(); },
        [](O& o, const TQ_String& v) { o.VariableValues(v); }),
    R::Get<&O::Arglist>("Arglist"),
    R::Get<&O::ArglistSep>("ArglistSep"),
    R::Get("GetCommandsList", [](const O& o) { return o.AttributeNamesList('g', 0, 0); }),
    R::Get("VisibleGetCommandsList", [](const O& o) { return o.AttributeNamesList('g', 1, 0); }),
    R::Get("GetLabelsList", [](const O& o) { return o.AttributeNamesList('g', 0, 1); }),
    R::Get("VisibleGetLabelsList", [](const O& o) { return o.AttributeNamesList('g', 1, 1); }),
    R::Get<&O::SaveVis>("SaveVis"),
    R::Vis("VisWrite", [](const O&) { return "w"; }),
    R::Vis("VisRead", [](const O&) { return "r"; }),
    R::Vis("VisNone", [](const O&) { return "-"; }),
    R::Int<&O::_suppressCreatingComponents>("SuppressCreatingComponents"),
    R::Get("AttributesDirectory", [](const O&) { return O::_attributesDirectory; }),
    R::Get("UserAttributesDirectory", [](const O&) { return O::_userAttributesDirectory; }),
    R::Get("UserApplicationDirectory", [](const O&) { return O::_userApplicationDirectory; }),
    R::Get<&O::ParameterSetOptions>("ParameterSetOptions"),
    R::GetSet(
        "ParameterSet", [](const O& o) { return o.ParameterSet(); },
        [](O& o, const TQ_String& v) { o.ParameterSet(v); }),
    R::Get("Address", [](const O& o) { return TQ_String::PtrString(&o); }),
    R::Command<&O::SaveAsCommand>("SaveAs"),
    R::Command<&O::SaveProject>("SaveProject"),
    R::Command<&O::SaveProjectAs>("SaveProjectAs"),
    R::Command<&O::LoadProject>("LoadProject"),
    R::Command("ExecMacro", [](O& o, const TQ_String& v) { o.ExecMacro(v, 0); }),
    R::Command("SaveAttributes", [](O& o, const TQ_String& v) { o.SaveAttributes(v); }),
    R::Command("SaveAttributesRecursively",
               [](O& o, const TQ_String& v) { o.SaveAttributesRecursively(v); }),
    R::Command("AssignAttributesOf",
               [](O& o, const TQ_String& v) {
                 const O* other = o.FindObject(v);
                 if (!other) {
                   O::_execStatus = "object '" + v + "' not found " + o.LookedUpFrom();
                   return;
                 }
                 o.AssignAttributesOf(other, TQ_List<TQ_String>());
               }),
    R::Command("DeleteComponent",
               [](O& o, const TQ_String& name) {
                 // The name is resolved to an entry id among the owned entries; an empty answer
                 // ends the command with nothing deleted.
                 const TQ_String id = o.EntryIdNamed(name, O::kOwnedEntry, "delete");
                 if (id.Length() == 0) return;
                 const O* child = o.Component(id);
                 // RefusesDeletion is asked only of a child whose parent is this object, and it
                 // must be asked before DeleteComponent, while the child still exists to answer.
                 if (child && child->_parent == &o &&
                     child->RefusesDeletion("deleting " + child->IdAbs(o.Root())))
                   return;
                 o.DeleteComponent(id);
               }),
    R::Command<&O::UnloadAllContainers>("UnloadAllContainers"),
    R::Command<&O::SetLanguage>("SetLanguage"),
    R::Command("SetVariableValue", [](O& o, const TQ_String& v) { o.SetVariableValue(v); }),
    R::Command<&O::StartInBackground>("StartInBackground"),
    R::Command<&O::List_ORX_SCI_predefined>("List_ORX_SCI_predefined"),
    R::Command("WriteHtmlReferenceRecursive",
               [](O& o, const TQ_String& v) { o.WriteHtmlReferenceRecursive(v); }),
    R::Command<&O::WriteEntireHtmlReference>("WriteEntireHtmlReference"),
    R::Command<&O::Update>("Update"),
    R::Command("RemoveComponent",
               [](O& o, const TQ_String& v) {
                 // Looks among the reference entries only, so an owned component is not dropped by
                 // this command; DeleteComponent is the one for those.
                 const TQ_String id = o.EntryIdNamed(v, O::kReferenceEntry, "remove");
                 if (id.Length() > 0) o.RemoveComponent(id);
               }),
    // Detaching drops the object from its container as deleting would.
    R::Command("Detach",
               [](O& o, const TQ_String& v) {
                 // All four refusals apply only to an object that has a parent. One without a
                 // parent has no container to be dropped from and goes straight to Detach.
                 if (o._parent && o.RefusesDeletion("detaching " + o.IdAbs(o.Root()))) return;
                 // Nor from under a run or loop that works with it.
                 if (o._parent && O::RefusedWhileHeld(&o, "detach")) return;
                 // Nor from under what works with it, as a delete would.
                 if (o._parent && O::_removalRefused && O::_removalRefused(o, "detach")) return;
                 if (o._parent && O::RefusedFixedPart(&o, "detach")) return;
                 o.Detach(v);
               }),
    // Nothing in this build gives an object a factory: a command that made
    // nothing and said nothing read as done.
    R::Command("AddNewComponent",
               [](O& o, const TQ_String& v) {
                 // A missing factory and a factory that returns null both end in the error below,
                 // which tells the two cases apart in its text.
                 if (O* c = o._componentCreator ? o._componentCreator(v) : nullptr) {
                   o.AddComponent(c);
                   return;
                 }
                 O::_execStatus = o.IdAbs() + ": AddNewComponent '" + v + "' made nothing: " +
                                  (o._componentCreator
                                       ? "its component factory makes no such component"
                                       : "it has no component factory; a container makes its "
                                         "components with its own commands");
                 TQ_MSG("ERROR: " << O::_execStatus);
               }),
};

}  // namespace

int TQ_Object::ValueToInt(const TQ_String& value) { return value.ToInt(); }

// Reports a value that was not taken, as in "<path>: <id> '<value>' <why>; it stays <kept>". It
// only reports: the caller must have left the old value in place and passes its text as kept.
void TQ_Object::refuseValue(const TQ_Object& self, const TQ_String& id, const TQ_String& value,
                            const char* why, const TQ_String& kept) {
  _execStatus = self.IdAbs() + ": " + id + " '" + value + "' " + why + "; it stays " + kept;
  TQ_MSG("ERROR: " << _execStatus);
}

// Tries the readings of an id in a fixed order: class script, table row, "$" variable, then
// "path:id" on another object. An id that none of them takes, or a path that leads to no object,
// gives "%TQ_NULL%", which differs from an attribute that is merely empty.
TQ_String TQ_Object::Get(const TQ_String& id) const {
  TQ_String answer;
  if (orx_sci_Get(_orx_sci_namespace, id, answer)) return answer;
  if (GetByRow(*this, kRows, id, answer)) return answer;
  if (IsVariableName(id)) return VariableValue(id);
  TQ_String path;
  TQ_String attr;
  if (ParseRemoteCommand(id, path, attr)) {
    if (const TQ_Object* o = ObjectById(path.c_str())) return o->Get(attr);
  }
  return "%TQ_NULL%";
}

// The result says whether the id was recognized, not whether the action succeeded: a failed save
// still returns 1 and leaves its reason in _execStatus. With 0, ExecCommand reports that the
// command could not be executed.
int TQ_Object::Set(const TQ_String& id, const TQ_String& value) {
  if (orx_sci_Set(_orx_sci_namespace, id, value)) return 1;
  // The stamps of "Save" and "Load" tell whether the object changed since it
  // was last saved or loaded: these two commands stamp themselves, and only
  // when they succeed, so that a failed one is tried again.
  if (id == "Save" || id == "Load") {
    // A status left by an earlier command is cleared first, so what stands in _execStatus
    // afterwards comes from this save or load.
    _execStatus = "";
    if (id == "Save")
      Save(value);
    else
      Load(value);
    return 1;
  }
  if (SetByRow(*this, kRows, id, value)) return 1;
  if (IsVariableName(id)) {
    SetVariableValue(id, value);
    return 1;
  }
  // The length test keeps the pointer from starting before the text when the id is shorter than
  // ".macro". The macro is run under the id as its file name, and value is not used.
  int n = id.Length();
  if (n >= 6 && std::strcmp(id.c_str() + n - 6, ".macro") == 0) {
    ExecMacro(id, 0);
    return 1;
  }
  // Must come before the "path:id" form. "Ball::Color" sets Color on each owned object of type
  // Ball from here down, and 1 is returned even when no object matched.
  if (const char* sep = std::strstr(id.c_str(), "::")) {
    SetForAllObjectsOfType(TQ_String(id.c_str(), sep), TQ_String(sep + 2), value);
    return 1;
  }
  TQ_String path;
  TQ_String attr;
  // The rest after the first colon is resolved again by the object found: "a:b:Color" asks object
  // "a" to set "b:Color". A path that leads nowhere returns 0.
  if (ParseRemoteCommand(id, path, attr)) {
    TQ_Object* o = ObjectById(path.c_str());
    return o ? o->Set(attr, value) : 0;
  }
  return 0;
}

// ---- variables ----

int TQ_Object::IsVariableName(const TQ_String& name) {
  // "$a1" is a name; "$" alone, "a1" and "$a-1" are not. Command parsing also relies on this test
  // to tell a variable from ordinary text with a "$" in it.
  const char* s = name.c_str();
  if (s[0] != '$' || !s[1]) return 0;
  for (const char* p = s + 1; *p; p++)
    if (!TQ_String::IsAlnum(*p)) return 0;
  return 1;
}

TQ_String TQ_Object::VariableValue(const TQ_String& name) const {
  if (name.Length() == 0) return "";
  for (int i = 0; i < _variableNames.count; i++)
    if (_variableNames[i] == name) return _variableValues[i];
  // Asking for an unknown variable creates it with an empty value, even though the method is
  // const, so from then on it appears in VariableValues. The two lists run in parallel and must
  // grow together.
  _variableNames.Append(name);
  _variableValues.Append("");
  return "";
}

void TQ_Object::SetVariableValue(const TQ_String& name, const TQ_String& value) {
  if (name.Length() == 0) return;
  // RefusesVariable is asked before either list is touched, so a refused name is neither changed
  // nor added. The form of the name is not tested here; the one-argument overload does that.
  if (RefusesVariable(name)) return;
  for (int i = 0; i < _variableNames.count; i++)
    if (_variableNames[i] == name) {
      _variableValues[i] = value;
      return;
    }
  _variableNames.Append(name);
  _variableValues.Append(value);
}

void TQ_Object::SetVariableValue(const TQ_String& assignment) {
  if (assignment.Length() == 0) return;
  // Splits at the first "=", so "$a=b=c" gives "$a" the value "b=c". "$a=" sets an empty value,
  // and "=b" is passed over without an error.
  const char* eq = std::strchr(assignment.c_str(), '=');
  if (!eq) {
    _execStatus = "missing '=' in variable assignment '" + assignment + "'";
    return;
  }
  TQ_String name(assignment.c_str(), eq);
  if (name.Length() == 0) return;
  if (!IsVariableName(name)) {
    _execStatus = "invalid variable name '" + name + "'";
    return;
  }
  SetVariableValue(name, TQ_String(eq + 1));
}

TQ_String TQ_Object::VariableValues() const {
  TQ_String list;
  for (int i = 0; i < _variableNames.count; i++)
    list.Append(_variableNames[i] + "=" + _variableValues[i] + "%TQ_SEP%");
  return list;
}

void TQ_Object::VariableValues(const TQ_String& list) {
  // Only the variables named in the list are set; others keep their values. Items are assigned in
  // order, so the last one wins for a repeated name, and an empty item does nothing.
  TQ_List<TQ_String> items;
  list.Split("%TQ_SEP%", items);
  for (int i = 0; i < items.count; i++) SetVariableValue(items[i]);
}

// ---- remote and type-wide commands ----

int TQ_Object::ParseRemoteCommand(const TQ_String& text, TQ_String& path, TQ_String& id) {
  // Splits at the first colon: "a:Color" gives "a" and "Color". A text whose first colon is
  // doubled is the type-wide form and is refused. On 0 the two output arguments are left as they
  // were.
  const char* colon = std::strchr(text.c_str(), ':');
  if (!colon || colon[1] == ':') return 0;
  path = TQ_String(text.c_str(), colon);
  id = TQ_String(colon + 1);
  return 1;
}

int TQ_Object::SetForAllObjectsOfType(const TQ_String& type, const TQ_String& id,
                                      const TQ_String& value) {
  // This object is set before its components are gathered, so those its own command creates are
  // still reached, and those it removes are not.
  if (IsOfType(type)) Set(id, value);
  // Snapshot: a command may add or remove components while the walk runs.
  TQ_List<TQ_Object*> owned;
  // A component deleted during the walk may have its address taken by a new object. The serial
  // noted here has to match again before the pointer is used, so neither a deleted object nor a
  // newcomer is called.
  std::vector<long long> serials;
  // References are skipped: the object behind one is reached through its owner, so it is not set
  // twice and a reference to an ancestor cannot start a loop.
  for (int i = 0; i < _components.count; i++)
    if (!_isReference[i]) {
      owned.Append(_components[i]);
      serials.push_back(TQ_LiveSerial(_components[i]));
    }
  for (int i = 0; i < owned.count; i++)
    if (TQ_LiveSerial(owned[i]) == serials[i]) owned[i]->SetForAllObjectsOfType(type, id, value);
  return 0;
}

// ---- stamps ----

long TQ_Object::CurrentStamp() {
  // clock() may answer the same tick twice; stamps must still grow.
  static long last = 0;
  // clock() counts processor time, so stamps give an order of events and not a time of day. If
  // last is 500 and the tick is still 500, the answers are 501, then 502. The first stamp is at
  // least 1, which leaves 0 free to mean "not stamped".
  long t = static_cast<long>(std::clock()) - _clock_t0;
  if (t <= last) t = last + 1;
  last = t;
  return t;
}

void TQ_Object::SetExecTime(const TQ_String& id) {
  long t = CurrentStamp();
  // Each id keeps one entry, overwritten in place. The lists are therefore in order of first use,
  // not of time, and ModificationTime has to search for the largest stamp.
  for (int i = 0; i < _execTimeIds.count; i++)
    if (_execTimeIds[i] == id) {
      _execTimes[i] = t;
      return;
    }
  _execTimeIds.Append(id);
  _execTimes.Append(t);
}

long TQ_Object::ExecTime(const TQ_String& id) const {
  TQ_String path;
  TQ_String attr;
  // For "path:id" the other object's stamp is asked. An object that is not found and an id that
  // was not stamped both give 0, older than any stamp.
  if (ParseRemoteCommand(id, path, attr)) {
    const TQ_Object* o = ObjectById(path.c_str());
    return o ? o->ExecTime(attr) : 0;
  }
  for (int i = 0; i < _execTimeIds.count; i++)
    if (_execTimeIds[i] == id) return _execTimes[i];
  return 0;
}

long TQ_Object::ModificationTime() const {
  long t = 0;
  for (int i = 0; i < _execTimes.count; i++)
    if (_execTimes[i] > t) t = _execTimes[i];
  return t;
}

namespace {

// Maximum of f over o and everything reachable through its entries, each
// object once (a reference back to an ancestor must not loop).
template <class F>
long maxOverTree(const TQ_Object* o, F f, std::unordered_set<const TQ_Object*>& visited) {
  // The object is marked before its entries are visited, which is what stops a cycle. The 0 for
  // one already seen cannot raise a maximum of stamps.
  if (!visited.insert(o).second) return 0;
  long t = f(o);
  for (int i = 0; i < o->_components.count; i++) {
    long c = maxOverTree(o->_components[i], f, visited);
    if (c > t) t = c;
  }
  return t;
}

}  // namespace

// A "path:id" is looked up anew from each object visited, not just from this one. The visited set
// is local, so one query does not affect the next.
long TQ_Object::ExecTimeRec(const TQ_String& id) const {
  std::unordered_set<const TQ_Object*> visited;
  return maxOverTree(
      this, [&id](const TQ_Object* o) { return o->ExecTime(id); }, visited);
}

// References are followed as well as owned components, so a change in a merely referenced object
// also raises the result.
long TQ_Object::ModificationTimeRec() const {
  std::unordered_set<const TQ_Object*> visited;
  return maxOverTree(
      this, [](const TQ_Object* o) { return o->ModificationTime(); }, visited);
}

// ---- attribute names ----

void TQ_Object::GetAttributeNames(TQ_List<TQ_String>& out, const TQ_Attribute* node, char kind,
                                  char visibleOnly, char labels) const {
  if (!node) return;
  if (visibleOnly) {
    const TQ_Attribute* vis = node->Component("vis");
    // The value of "vis" is itself a get id, asked of this object now, so visibility can change
    // with its state; VisNone, for example, answers "-". A hidden or volatile node is left out
    // together with everything below it.
    if (vis && Get(vis->value) == "-") return;
    if (node->Component("volatile")) return;
  }
  // A node without a second id word ends the descent too: neither it nor its children are listed.
  if (node->Id(1).Length() == 0) return;
  const TQ_Attribute* set = node->Component("set");
  // For 's' a node with a set id contributes that id, or its label. For 'g' the get id is used, so
  // an attribute with both is named by the one that was asked for.
  if (kind == 's' && set) {
    out.Append(labels ? Label(node) : set->value);
    return;
  }
  if (kind == 'g' && node->value.Length() > 0) out.Append(labels ? Label(node) : node->value);
  // Only a pure group node, with neither set nor get id, is descended into. Children of an actual
  // attribute are not listed.
  if (!set && node->value.Length() == 0)
    for (int i = 0; i < node->children.count; i++)
      GetAttributeNames(out, node->children[i], kind, visibleOnly, labels);
}

TQ_String TQ_Object::AttributeNamesList(char kind, char visibleOnly, char labels) const {
  TQ_List<TQ_String> names;
  GetAttributeNames(names, Attributes(), kind, visibleOnly, labels);
  return TQ_String(names, "%TQ_SEP%");
}

// ---- parameter-set getters ----

int TQ_Object::IsParameterSet(int index) const {
  // A negative _parameterSetIndex means that no set is in force, and then no set holds, whatever
  // index is asked about.
  if (_parameterSetIndex < 0 || index < 0 || index >= _parsets.count) return 0;
  // Sets that name each other: a set already being tested counts as holding.
  static TQ_List<int> testing;
  for (int i = 0; i < testing.count; i++)
    if (testing[i] == index) return 1;
  // The list works as a stack around the recursion. If set A names B and B names A, testing A
  // tests B, which meets A again and gets 1, so the answer rests on their other keys. The entry
  // must be removed after the test, or the set would count as holding forever.
  testing.Append(index);
  int holds = parameterSetHolds(index);
  testing.count--;
  return holds;
}

int TQ_Object::parameterSetHolds(int index) const {
  // A set holds as long as none of its attributes was stamped after "ParameterSet" was. With that
  // stamp at 40, a key stamped 38 keeps the set and one stamped 55 breaks it. Times are compared,
  // not values, so the stamp has to be put on after the keys are applied.
  long t0 = ExecTime("ParameterSet");
  const TQ_ParameterSet& set = _parsets[index];
  for (int k = set.keys.count - 1; k >= 0; k--) {
    const TQ_String& key = set.keys[k];
    if (key == "ParameterSet") {
      // Searched from the end, as when a set is applied, so the last of several sets with one name
      // counts. A name that no set has is ignored.
      for (int j = _parsets.count - 1; j >= 0; j--)
        if (_parsets[j].name == set.values[k]) {
          if (!IsParameterSet(j)) return 0;
          break;
        }
      continue;
    }
    int n = key.Length();
    // The suffix is 13 characters long, so "a:ParameterSet" leaves the path "a". That object is
    // asked for its current set by name instead of by stamp; one that is not found does not break
    // the set.
    if (n >= 13 && std::strcmp(key.c_str() + n - 13, ":ParameterSet") == 0) {
      TQ_String path(key.c_str(), key.c_str() + n - 13);
      const TQ_Object* o = ObjectById(path.c_str());
      if (o && !(o->ParameterSet() == set.values[k])) return 0;
      continue;
    }
    // The key may itself be a "path:id", which ExecTime resolves. A key without a stamp gives 0
    // and so cannot break the set.
    if (ExecTime(key) > t0) return 0;
  }
  return 1;
}

TQ_String TQ_Object::ParameterSet() const {
  if (IsParameterSet(_parameterSetIndex)) return _parsets[_parameterSetIndex].name;
  // This getter changes state: once the set no longer holds it is forgotten, and "none" is the
  // answer until a set is applied again.
  _parameterSetIndex = -1;
  return "none";
}

// ---- services ----

TQ_String TQ_Object::Arglist() {
  // Joined by blanks for reading; an argument that itself holds a blank can be told apart only in
  // ArglistSep.
  TQ_String list;
  for (int i = 0; i < _argc; i++) list.Append(TQ_String(_argv[i]) + " ");
  return list;
}

TQ_String TQ_Object::ArglistSep() {
  TQ_String list;
  for (int i = 0; i < _argc; i++) list.Append(TQ_String(_argv[i]) + "%TQ_SEP%");
  return list;
}

int TQ_Object::Signal() {
  if (!_signalFunction) return 0;
  // With no function installed nothing is interrupted and 0 is returned. A nonzero answer replaces
  // whatever _execStatus held with "interrupted", so a loop that polls this ends as a failed
  // command.
  int answer = _signalFunction();
  if (answer) _execStatus = "interrupted";
  return answer;
}

// A null text clears the error, just as an empty one does.
void TQ_Object::SetError(const char* text) { _execStatus = text ? text : ""; }

void TQ_Object__Message(const char* text, const char* location) { tq_msg_func(text, location); }

TQ_String TQ_Object::SaveVis() const {
  // Gives "w" only for a project directory that is set and exists on disc; the length test comes
  // first, so an empty path is not looked up.
  return _projectDir.Length() > 0 && TQ_System::FileExists(_projectDir) ? "w" : "r";
}

// ---- language ----

TQ_String TQ_Object::LanguageOptions() { return "default%TQ_SEP%german"; }

void TQ_Object::SetLanguage(const TQ_String& language) {
  // Any text is accepted. One other than "german" selects the English fixed messages, while labels
  // and documentation still look for a translation under that name.
  _language = language;
  _lang = language == "german" ? 1 : 0;
}

TQ_String TQ_Object::Label(const TQ_Attribute* node) {
  if (!node) return "";
  // The label is the second id word, or the first when that is empty. A translation for the
  // current language replaces it, and a node without one keeps the untranslated label.
  TQ_String label = node->Id(1);
  if (label.Length() == 0) label = node->Id(0);
  if (!(_language == "default"))
    if (const TQ_Attribute* t = node->Component(_language)) label = t->value;
  return label;
}

TQ_String TQ_Object::Label(const TQ_Object* obj) { return obj ? Label(obj->Attributes()) : ""; }
