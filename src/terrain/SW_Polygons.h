// SW_Polygons: the workspace's container "Polygons" of SW_Polygon objects;
// its imports colour each polygon by the start of its id.
#pragma once

#include "SW_Polylines.h"

class SW_Polygons : public SW_LineContainer {
  TQ_CLASS_WITH_ROWS(SW_Polygons, TQ_Container)

 public:
  SW_Polygons(const TQ_String& id, TQ_Object* parent);
  ~SW_Polygons() override;

  std::span<const TQ_ComponentType> ComponentTypes() const override;

 protected:
  SW_Polyline* NewLine(const TQ_String& id) override;
  int IsPolygons() const override { return 1; }
};
