// TQ_Container: an object that collects owned components (the workspace's
// collections, the graph viewer). It adds the commands that delete, load and
// unload its components and lists them sorted by id after each update.
#pragma once

#include "TQ_Object.h"

class TQ_Container : public TQ_Object {
  TQ_CLASS(TQ_Container, TQ_Object)

 public:
  TQ_Container(const TQ_String& id, TQ_Object* parent);
  ~TQ_Container() override;

  TQ_String Get(const TQ_String& id) const override;
  int Set(const TQ_String& id, const TQ_String& value) override;
  void Update() override;
  // Unloads every component, last first; they stay on disc.
  void UnloadAllContainers(const TQ_String& unused) override;

  void DeleteAll();
};
