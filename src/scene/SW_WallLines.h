// SW_WallLines: the workspace's container "WallLines" of wall lines.
#pragma once

#include "TQ_Container.h"

class SW_WallLines : public TQ_Container {
  TQ_CLASS_WITH_ROWS(SW_WallLines, TQ_Container)

 public:
  SW_WallLines(const TQ_String& id, TQ_Object* parent);
  ~SW_WallLines() override;

  std::span<const TQ_ComponentType> ComponentTypes() const override;
  // A new empty wall line with that id, added.
  void AddWallLine(const TQ_String& id);
};
