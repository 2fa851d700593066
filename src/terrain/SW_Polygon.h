// SW_Polygon: a closed line with a plan area, the mean inclination of the
// terrain it covers on its base mesh, and a point-in-polygon test. The
// release, entrainment and resistance areas derive from it.
#pragma once

#include <vector>

#include "SW_Polyline.h"

class SW_Polygon : public SW_Polyline {
  TQ_CLASS_WITH_ROWS(SW_Polygon, SW_Polyline)

 public:
  double _trueArea;            // m², signed like ProjectedAreaValue; set by "UpdateTrueArea"
  double _cosMeanInclination;  // area-weighted mean cosine of the covered cells

  SW_Polygon(const TQ_String& id, TQ_Object* parent);
  ~SW_Polygon() override;

  // 1 when the plan position of p lies inside (z ignored): the outline
  // winds around it (a non-zero winding number). A point on the outline is
  // inside on a top or west side and outside on a bottom or east one:
  // half-open, so that two areas sharing an edge never both, nor neither,
  // hold a point on it, and the same whichever way the outline is drawn.
  // Needs a current box.
  int Contains(const TQ_Vec& p) const;
  // Signed plan area: positive for clockwise vertices (x east, y north),
  // negative counter-clockwise; callers take the absolute value.
  double ProjectedAreaValue() const;
  // Plan area of the ground Contains counts as inside: |ProjectedAreaValue|
  // for an outline that does not cross itself; for one that does, every
  // place a loop winds around, once (a pentagram with its centre, a loop
  // traced twice). pieces, when given and the outline crosses itself, gets
  // that ground as convex quadrilaterals (four corners each, plan
  // coordinates from the first vertex); else it is left empty. An outline
  // that crosses itself too often to measure gives NaN, with a message.
  double CoveredPlanArea(std::vector<TQ_Vec>* pieces = nullptr) const;
  // The covered ground's part on the mesh's cells, each cell clipped
  // exactly: its plan area and its true (sloped) area, m2. A ground that
  // cannot be measured (see CoveredPlanArea) gives NaN for both.
  void AreaOnMesh(const SW_Mesh& mesh, double& plan, double& trueArea) const;
  // Plan over true area of the base-mesh cells whose centre lies inside; 1
  // without such cells or without a base mesh.
  double CosMeanInclination();
  // The same on the given mesh, whatever the polygon was projected onto.
  double CosMeanInclination(const SW_Mesh* mesh) const;
  // Cosine of the turning angle at vertex i (1 on a straight run); 1 where
  // it is undefined.
  double CosAngleAtVertex(int i) const;
  void UpdateTrueArea();
  // Cosine of the mean inclination as a getter answers it: measured where it
  // is read by the classes that know the mesh they are measured on.
  virtual double CosMeanInclinationNow() const { return _cosMeanInclination; }
  // A measure as a getter answers it: a number, or no value and a failed
  // status naming the attribute when the outline cannot be measured.
  TQ_String MeasureText(const char* attribute, double value) const;

 private:
  mutable size_t _refusedOutline = 0;  // outline whose refusal was last told, 0 none
};

// The test of SW_Polygon::Contains for many points (the cell centres of a
// mesh): the edges listed by bands of height, so that a point meets only the
// edges across its height. Answers as Contains does, point for point; the
// polygon must not change while the index lives.
class SW_ContainsIndex {
 public:
  explicit SW_ContainsIndex(const SW_Polygon& polygon);
  int Contains(const TQ_Vec& p) const;

 private:
  const SW_Polygon& _polygon;
  double _y0 = 0, _scale = 0;
  int _bands = 1;
  std::vector<size_t> _first;  // per band its first entry in _edges, and the end
  std::vector<int> _edges;     // edge i runs from vertex i to the next
  int band(double y) const;
};

// The ground a polygon covers on a mesh's cells, each cell clipped exactly,
// and the part of it the polygon holds: plan and true (sloped) areas, m2.
// A cell in which a polygon holds ground: that held ground's true area, and
// the centre, plan box and outline (convex loops that tile it) of the
// polygon's ground in the cell.
struct SW_GroundPiece {
  int cell = -1;
  double heldTrue = 0;
  TQ_Vec2 centre;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::vector<TQ_Vec2> outline;
  std::vector<int> loops;  // where each loop of outline begins
  // p where it lies on the ground, else the nearest point of the ground.
  TQ_Vec2 OnGround(TQ_Vec2 p) const;
};
struct SW_GroundOnMesh {
  double plan = 0, trueArea = 0;
  double heldPlan = 0, heldTrue = 0;
  std::vector<SW_GroundPiece> pieces;  // only where asked for, by cell
};

// For each polygon of the list its ground on the mesh; where several
// polygons cover a place, the last of them in the list holds it, so the held
// areas add up to the ground of their union, counted once. A polygon whose
// ground cannot be measured (see CoveredPlanArea) gets NaN and holds
// nothing. With piecesOf, the polygons k with (*piecesOf)[k] != 0 list the
// cells they hold ground in. Costs about the vertices times the log of the cells a long
// outline spans, plus the cells (on a Cartesian grid, those about the
// polygons).
std::vector<SW_GroundOnMesh> SW_GroundsOnMesh(const std::vector<const SW_Polygon*>& polygons,
                                              const SW_Mesh& mesh,
                                              const std::vector<char>* piecesOf = nullptr);
