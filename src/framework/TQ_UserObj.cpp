// User-defined objects: descriptions loaded at run time from a user class
// or from inline attribute text with an optional script. See TQ_UserObj.h.
#include "TQ_UserObj.h"

#include <cstring>

#include "TQ_ScriptBinding.h"

TQ_DEFINE_CLASS_STATICS(TQ_UserObj)

namespace {

// Loaded trees that were replaced: kept for the process, like class trees.
TQ_List<TQ_Attribute*>& retiredTrees() {
  static auto* trees = new TQ_List<TQ_Attribute*>();
  return *trees;
}

using U = TQ_UserObj;

const TQ_IdRow<U> kRows[] = {
    TQ_IdRow<U>::Text<&U::_attributesName, &U::AttributesName>("AttributesName"),
};

}  // namespace

TQ_UserObj::TQ_UserObj(const TQ_String& id, TQ_Object* parent)
    : TQ_Object(id, parent), _objectNamespace(nullptr), _objectAttributes(nullptr) {
  if (!_attributes) _attributes = CreateAttributes("TQ_UserObj", TQ_Object::_attributes);
  TQ_ASSERT(_attributes);
  _objectAttributes = _attributes;
}

TQ_UserObj::~TQ_UserObj() { DeleteLoadedAttributes(); }

int TQ_UserObj::SetDefault(const TQ_String& id, const TQ_String& value) const {
  return SetClassDefault("TQ_UserObj", id, value);
}

void TQ_UserObj::DeleteLoadedAttributes() {
  if (_objectAttributes == _attributes) return;
  retiredTrees().Append(_objectAttributes);
  _objectAttributes = _attributes;
}

void TQ_UserObj::AttributesName(const TQ_String& name) {
  const TQ_String description = name;  // name may be _attributesName itself
  _attributesName = description;
  DeleteLoadedAttributes();
  // No description (as a plain user object is saved): nothing to read.
  if (description.Length() == 0) {
    _objectNamespace = nullptr;
    return;
  }
  if (std::strncmp(description.c_str(), "obj.", 4) == 0) {
    const char* marker = std::strstr(description.c_str(), "//orx_sci");
    TQ_String attributeText = marker ? TQ_String(description.c_str(), marker) : description;
    TQ_String scriptText = marker ? TQ_String(marker) : TQ_String();
    if (TQ_Attribute* tree = CreateAttributes(attributeText, _attributes)) _objectAttributes = tree;
    _objectNamespace = scriptText.Length() > 0 ? Load_ORX_SCI_code(scriptText) : nullptr;
    return;
  }
  // A class name, not a path: a project file names it, and its default
  // lines and script are run from the attributes directories only.
  if (std::strchr(description.c_str(), '/')) {
    _objectNamespace = nullptr;
    _execStatus = "user class '" + description + "' of " + IdAbs() +
                  " is not read: a class name holds no '/'";
    TQ_MSG("ERROR: " << _execStatus);
    return;
  }
  if (TQ_Attribute* tree = CreateAttributes(description, _attributes)) _objectAttributes = tree;
  _objectNamespace = Load_ORX_SCI_code(description);
  _initCommands.count = 0;
  ReadInitializationMacro(description, _initCommands);
  const TQ_List<TQ_String> lines = _initCommands;  // a line may load another description
  // Default lines that load their own description again (directly or through
  // another object) would do so for ever: they do not run again while they run.
  static TQ_List<TQ_String> running;
  static TQ_String refused;  // kept past the lines after it, which clear the status
  for (int i = 0; i < running.count; i++)
    if (running[i] == description) {
      refused = "the default lines of " + description + " load it again: they are not run for " +
                _id;
      _execStatus = refused;
      TQ_MSG("ERROR: " << _execStatus);
      return;
    }
  running.Append(description);
  for (int i = 1; i < lines.count && IsLiveObject(this); i++) ExecCommand(lines[i], 0);
  running.count--;
  if (running.count == 0 && refused.Length() > 0) {
    _execStatus = refused;
    refused = "";
  }
}

TQ_String TQ_UserObj::Get(const TQ_String& id) const {
  TQ_String answer;
  if (orx_sci_Get(_objectNamespace, id, answer)) return answer;
  if (GetByRow(*this, kRows, id, answer)) return answer;
  return TQ_Object::Get(id);
}

int TQ_UserObj::Set(const TQ_String& id, const TQ_String& value) {
  if (orx_sci_Set(_objectNamespace, id, value)) return 1;
  if (SetByRow(*this, kRows, id, value)) return 1;
  return TQ_Object::Set(id, value);
}

void TQ_UserObj::Update() {
  if (!_active) return;
  TQ_Object::Update();
  if (void* fn = TQ_ScriptBinding::FindFunction(_objectNamespace, "Update")) {
    _curObj.Append(this);
    TQ_ScriptBinding::CallWithoutArguments(fn);
    _curObj.count--;
  }
}
