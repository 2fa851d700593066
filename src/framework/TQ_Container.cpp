// The container class: class start-up, its own ids, and the update pass that
// keeps its components sorted by id. Its unloading is with the project code
// (TQ_Object_project.cpp).
#include "TQ_Container.h"

namespace {

using O = TQ_Container;
using R = TQ_IdRow<O>;

const R kRows[] = {
    R::Vis("DeleteVisibility", [](const O& o) { return o._components.count > 0 ? "w" : "r"; }),
    R::Get<&O::UnloadedComponentsList>("UnloadedComponentsList"),
    // A name that matches nothing fails: the delete did not happen.
    R::Command("DeleteObject",
               [](O& o, const TQ_String& v) {
                 const TQ_String id = o.EntryIdNamed(v, O::kOwnedEntry, "delete");
                 if (id.Length() > 0) o.DeleteComponent(id);
               }),
    R::Command<&O::DeleteAll>("DeleteAll"),
    R::Command<&O::LoadComponent>("LoadComponent"),
    R::Command<&O::UnloadComponent>("UnloadComponent"),
};

}  // namespace

TQ_DEFINE_CLASS_WITH_ROWS(TQ_Container, kRows)

TQ_Object* TQ_CreateComponent(std::span<const TQ_ComponentType> types, const TQ_String& id,
                              const TQ_String& type, TQ_Object* parent) {
  for (const TQ_ComponentType& t : types)
    if (type == t.type) return t.create(id, parent);
  return nullptr;
}

TQ_Container::TQ_Container(const TQ_String& id, TQ_Object* parent) : TQ_Object(id, parent) {
  TQ_CLASS_START_UP();
  ExecInitializationCommands(_initializationCommands);
}

TQ_Container::~TQ_Container() = default;

TQ_Object* TQ_Container::CreateComponent(const TQ_String& id, const TQ_String& type) {
  return TQ_CreateComponent(ComponentTypes(), id, type, this);
}

void TQ_Container::Update() {
  SortComponentsByIds();
  TQ_Object::Update();
}

void TQ_Container::DeleteAll() {
  for (int i = _components.count - 1; i >= 0; i--) {
    // Deleting one may drop later entries (references to it).
    if (i >= _components.count) continue;
    TQ_Object* c = _components[i];
    // An entry DeleteComponent cannot take (a reference, or an object owned
    // elsewhere) is dropped from the list; one it refuses stays.
    if (_isReference[i] || c->_parent != this)
      removeEntry(i);
    else
      DeleteComponent(c->_id);
  }
}
