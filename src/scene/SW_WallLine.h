// SW_WallLine: a dam or deflecting wall along a polyline (type "WallLine").
// Each vertex has a crown elevation and a flank slope; the flank descends to
// the left of the line's direction to the terrain, at the foot point. Before
// a run the simulation computes tangents and foot points, and in each step
// asks whether a particle's path crosses the line of foot points.
#pragma once

#include "SW_Polyline.h"
#include "TQ_List.h"
#include "TQ_Vec.h"

class SW_WallLine : public SW_Polyline {
  TQ_CLASS_WITH_ROWS(SW_WallLine, SW_Polyline)

 public:
  TQ_List<double> Heights;      // "Heights": crown elevation, absolute z in m; entry j % count
  TQ_List<double> Slopes;       // "Slopes": tangent of the flank angle, >= 0.01; entry j % count
  TQ_List<TQ_Vec> _tangents;    // unit tangent per vertex
  TQ_List<TQ_Vec> _footPoints;  // where the flank meets the terrain, per vertex

  SW_WallLine(const TQ_String& id, TQ_Object* parent);
  ~SW_WallLine() override;

  void Update() override;
  void LoadFinalize() override;

  // Recomputes the tangents and foot points on the mesh of "BaseMeshName";
  // nothing without one. A vertex off the mesh keeps its own position as its
  // foot point, and the wall has no flank there.
  void UpdateTangentsAndNormals();
  // The crown point of vertex i: its x, y and the crown elevation.
  TQ_Vec Crown(int i) const;
  // 1 when the plan-view segment a-b crosses the line of foot points (the
  // first crossed segment), with the foot point, the crown above it and the
  // wall's unit direction there; 0 with the outputs unchanged. Segments that
  // end at a vertex off the mesh are not part of the wall.
  int GetIntersection(const TQ_Vec& a, const TQ_Vec& b, TQ_Vec& foot, TQ_Vec& crown,
                      TQ_Vec& tangent) const;

  // The ids' actions.
  void Polyline(const TQ_String& path);
  void SetHeights(const TQ_String& list);
  void SetSlopes(const TQ_String& list);
  TQ_String GetHeights() const;
  TQ_String GetSlopes() const;
  void AbsHeightAtCurrentVertex(const TQ_String& value);
  void SlopeAngleAtCurrentVertex(const TQ_String& value);
  TQ_String AbsHeightAtCurrentVertex() const;
  TQ_String SlopeAngleAtCurrentVertex() const;

 private:
  TQ_List<char> _footOnMesh;  // per vertex: 1 when its foot point lies on the mesh
};
