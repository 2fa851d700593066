// TQ_Container: an object that collects owned components (the workspace's
// collections, the graph viewer). It adds the commands that delete, load and
// unload its components and lists them sorted by id after each update.
#pragma once

#include <span>

#include "TQ_Object.h"

// One type of component a container makes: its type name (as commands and
// project directories give it, the root id of the class's .atr) and its
// constructor. A container's table of these is all it needs to make its
// components, and the class's attribute-file test makes its objects from it.
struct TQ_ComponentType {
  const char* type;  // "Graph2d"
  TQ_Object* (*create)(const TQ_String& id, TQ_Object* parent);

  template <class T>
  static constexpr TQ_ComponentType Of(const char* type) {
    return {type,
            [](const TQ_String& id, TQ_Object* parent) -> TQ_Object* { return new T(id, parent); }};
  }
};

// A new component of the first row naming type, with parent as its parent
// (not added); null when no row names it.
TQ_Object* TQ_CreateComponent(std::span<const TQ_ComponentType> types, const TQ_String& id,
                              const TQ_String& type, TQ_Object* parent);

class TQ_Container : public TQ_Object {
  TQ_CLASS_WITH_ROWS(TQ_Container, TQ_Object)

 public:
  TQ_Container(const TQ_String& id, TQ_Object* parent);
  ~TQ_Container() override;

  void Update() override;
  // A component of one of ComponentTypes().
  TQ_Object* CreateComponent(const TQ_String& id, const TQ_String& type) override;
  // The types of component this container makes; none here.
  virtual std::span<const TQ_ComponentType> ComponentTypes() const { return {}; }
  // Unloads every component, last first; they stay on disc.
  void UnloadAllContainers(const TQ_String& unused) override;

  void DeleteAll();
};
