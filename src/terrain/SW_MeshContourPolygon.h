// SW_MeshContourPolygon: the outline of a mesh with four corner vertices
// (north-west, south-west, south-east, north-east) that split it into sides.
#pragma once

#include "SW_Polygon.h"

class SW_MeshContourPolygon : public SW_Polygon {
  TQ_CLASS_WITH_ROWS(SW_MeshContourPolygon, SW_Polygon)

 public:
  int _cornerVertices[4];  // 0-based vertex indices of NW, SW, SE, NE

  SW_MeshContourPolygon(const TQ_String& id, TQ_Object* parent);
  ~SW_MeshContourPolygon() override;

  void Update() override;
  // More than 3 vertices and every corner a vertex.
  int IsValid() const;
  // Plan length of side k (0..3) from corner k to corner k+1 along the
  // vertex order; 0 when not valid or both corners are one vertex.
  double ProjectedSideLength(int k) const;
  // Selects a vertex like "SelectedVertex" and makes it corner k.
  void SetCorner(int k, const TQ_String& value);
};
