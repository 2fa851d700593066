// The container class: class start-up, its own ids, and the update pass that
// keeps its components sorted by id. Its unloading is with the project code
// (TQ_Object_project.cpp).
#include "TQ_Container.h"

TQ_DEFINE_CLASS_STATICS(TQ_Container)

namespace {

const TQ_GetId<TQ_Container> kGetIds[] = {
    {"DeleteVisibility",
     [](const TQ_Container& o) { return TQ_String(o._components.count > 0 ? "w" : "r"); }},
    {"UnloadedComponentsList", [](const TQ_Container& o) { return o.UnloadedComponentsList(); }},
};

const TQ_SetId<TQ_Container> kSetIds[] = {
    {"DeleteObject", [](TQ_Container& o, const TQ_String& v) { o.DeleteComponent(v); }},
    {"DeleteAll", [](TQ_Container& o, const TQ_String&) { o.DeleteAll(); }},
    {"LoadComponent", [](TQ_Container& o, const TQ_String& v) { o.LoadComponent(v); }},
    {"UnloadComponent", [](TQ_Container& o, const TQ_String& v) { o.UnloadComponent(v); }},
};

}  // namespace

TQ_Container::TQ_Container(const TQ_String& id, TQ_Object* parent) : TQ_Object(id, parent) {
  ClassStartUp(ClassStatics(), TQ_Object::_attributes);
  TQ_ASSERT(_attributes);
  ExecInitializationCommands(_initializationCommands);
}

TQ_Container::~TQ_Container() = default;

TQ_String TQ_Container::Get(const TQ_String& id) const {
  TQ_String answer;
  if (orx_sci_Get(_orx_sci_namespace, id, answer)) return answer;
  if (GetOwnId(*this, kGetIds, id, answer)) return answer;
  return TQ_Object::Get(id);
}

int TQ_Container::Set(const TQ_String& id, const TQ_String& value) {
  if (orx_sci_Set(_orx_sci_namespace, id, value)) return 1;
  if (SetOwnId(*this, kSetIds, id, value)) return 1;
  return TQ_Object::Set(id, value);
}

void TQ_Container::Update() {
  SortComponentsByIds();
  TQ_Object::Update();
}

void TQ_Container::DeleteAll() {
  while (_components.count > 0) {
    const int last = _components.count - 1;
    // An entry DeleteComponent cannot take (a reference, or an object owned
    // elsewhere) is dropped from the list so that the loop ends.
    if (!DeleteComponent(_components[last]->_id) && _components.count == last + 1)
      removeEntry(last);
  }
}
