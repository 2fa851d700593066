// SW_SourceLines: the workspace's container "SourceLines" of source lines.
#pragma once

#include "TQ_Container.h"

class SW_Mesh;

class SW_SourceLines : public TQ_Container {
  TQ_CLASS_WITH_ROWS(SW_SourceLines, TQ_Container)

 public:
  SW_SourceLines(const TQ_String& id, TQ_Object* parent);
  ~SW_SourceLines() override;

  std::span<const TQ_ComponentType> ComponentTypes() const override;
  // A new source line with that id, added.
  void AddSourceLine(const TQ_String& id);
  // Places every source line of the container on the mesh.
  void ProjectOnto(const SW_Mesh* mesh);
};
