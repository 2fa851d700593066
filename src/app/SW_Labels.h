// SW_Labels: the workspace's container of text labels ("Labels"). "Create"
// makes a new label; loading a project brings back the labels saved under
// the container's directory, and nothing else.
#pragma once

#include "TQ_Container.h"

class TQ_Text2d;

class SW_Labels : public TQ_Container {
  TQ_CLASS_WITH_ROWS(SW_Labels, TQ_Container)

 public:
  SW_Labels(const TQ_String& id, TQ_Object* parent);
  ~SW_Labels() override;

  // It makes labels, type "Text2d".
  std::span<const TQ_ComponentType> ComponentTypes() const override;

  // A new owned label; an id in use is made unique by the id rule.
  TQ_Text2d* Create(const TQ_String& id);
};
