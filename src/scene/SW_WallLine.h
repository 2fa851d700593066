// SW_WallLine: a dam or deflecting wall along a polyline (type "WallLine").
// Each vertex has a crown elevation and a flank slope; the flanks descend on
// both sides of the line to the terrain, at the foot points. Before
// a run the simulation computes tangents and foot points, and in each step
// asks whether a particle's path crosses the line of foot points.
#pragma once

#include <cmath>
#include <functional>

#include "SW_Polyline.h"
#include "TQ_List.h"
#include "TQ_Vec.h"

class SW_Mesh;

class SW_WallLine : public SW_Polyline {
  TQ_CLASS_WITH_ROWS(SW_WallLine, SW_Polyline)

 public:
  TQ_List<double> Heights;      // "Heights": crown elevation, absolute z in m; entry j % count
  TQ_List<double> Slopes;       // "Slopes": tangent of the flank angle, >= 0.01; entry j % count
  TQ_List<TQ_Vec> _tangents;    // unit tangent per vertex
  TQ_List<TQ_Vec> _footPoints;  // where the left flank meets the terrain, per vertex

  SW_WallLine(const TQ_String& id, TQ_Object* parent);
  ~SW_WallLine() override;

  void Update() override;
  void LoadFinalize() override;

  // Recomputes the tangents and foot points on mesh, or without one on the
  // mesh of "BaseMeshName"; nothing without either. A vertex off the mesh
  // keeps its own position as its foot point. The foot line the simulation
  // meets is the part of the wall on the mesh, border included: its
  // vertices there and the points where its segments cross the border, on
  // both sides of the wall and across its free ends, round the dam's body.
  // At a bend, and where the wall joins another or a ring its own other
  // end, the foot is where the foot lines of the two segments meet; inside
  // a narrow bend, where those of its arms do, past the vertices drawn on
  // them and the walls joined to them.
  void UpdateTangentsAndNormals(const SW_Mesh* mesh = nullptr);
  // 1 when the wall stops nothing: its first crown height is 0 or less and
  // not above the ground of mesh at its first vertex, or, that vertex off
  // the mesh, where the wall first meets it; or no part of it is on mesh.
  bool SwitchedOff(const SW_Mesh* mesh) const;
  // The crown point of vertex i: its x, y and the crown elevation.
  TQ_Vec Crown(int i) const;
  // 1 when the plan-view segment a-b crosses the line of foot points into
  // the dam (the first such segment), with the foot point, the crown above
  // it and the foot line's unit direction there (the dam on its right); 0
  // with the outputs unchanged. Only the part of the wall on the mesh is met.
  // 2 when it crosses none of them but the face where the wall joins
  // another: that face lies inside their dam, and a path into it first
  // crossed the other's foot, which answers before it; only snow a hair
  // inside the other's body (held where the feet meet in a notch, where
  // putting it in front of one foot sets it behind the other) is held by
  // it. Past the foot lines, a path that crosses the crown line
  // (CrossesCrown) meets the wall there.
  int GetIntersection(const TQ_Vec& a, const TQ_Vec& b, TQ_Vec& foot, TQ_Vec& crown,
                      TQ_Vec& tangent) const;

  // 1 when the plan path a-b crosses the crown line on the mesh (a path
  // that ends on it crosses it, one that starts on it does not), the
  // nearest crossing: foot is the crossing point a centimetre back on a's
  // side, crown the crown point there, moved alike, and tangent the crown
  // line's unit direction with a on its left (the dam on its right), as
  // GetIntersection answers; t the fraction of the path. Where flanks
  // overlap no foot line lies between the snow and the crown: the crown
  // line itself holds it. 0 with the outputs unchanged.
  int CrossesCrown(const TQ_Vec& a, const TQ_Vec& b, TQ_Vec& foot, TQ_Vec& crown, TQ_Vec& tangent,
                   double* t = nullptr) const;
  // Whether the plan path a-b crosses the crown line, as CrossesCrown.
  bool CrossesCrown(const TQ_Vec& a, const TQ_Vec& b) const;

  // 1 when plan point p lies inside the dam's body, between the crown line
  // and the foot line of the flank on p's side of the crown line, with out
  // a centimetre past the nearest point of that foot line (z of p) and,
  // given away, the unit plan direction there: snow there is put where it
  // would have met the wall. The way there never crosses the crown line,
  // nor does one accept refuses (given out), nor does it end inside the
  // body again (past one foot where two meet in a sharp notch): a farther
  // point of the foot line is taken then, or one at most a metre or so
  // along it from the nearest. 2 when p lies inside but no point of the foot
  // line is reached so (flanks that overlap inside a narrow V or ring
  // leave no open ground there): the snow stays. 0 outside. Snow on a face
  // where the wall joins another lies inside, as in the other's body.
  int OutOfBody(const TQ_Vec& p, TQ_Vec& out, TQ_Vec* away = nullptr,
                const std::function<bool(const TQ_Vec&, const TQ_Vec&)>& accept = nullptr) const;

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

  // 1 when the wall's last vertex lies on its first (closer than a tenth
  // of a cell of mesh) and it holds three other vertices: a ring, whose
  // two ends meet as any other bend does.
  bool IsRing(const SW_Mesh& mesh) const;

  // The unit direction of another wall's segment that ends where this
  // wall starts, and of one that starts where it ends; zero at a free end.
  // Set by the simulation: two walls drawn to meet then meet as one.
  TQ_Vec _joinStart = TQ_Vec(0, 0, 0), _joinEnd = TQ_Vec(0, 0, 0);
  // That segment's crown elevation and flank slope at the joint.
  double _joinStartCrown = 0, _joinStartSlope = 0, _joinEndCrown = 0, _joinEndSlope = 0;
  // That segment's length in plan, m.
  double _joinStartLength = HUGE_VAL, _joinEndLength = HUGE_VAL;
  // That segment's far vertex: x, y and its crown elevation, and the flank
  // slope there (none without a length).
  TQ_Vec _joinStartFar = TQ_Vec(0, 0, 0), _joinEndFar = TQ_Vec(0, 0, 0);
  double _joinStartFarSlope = 0, _joinEndFarSlope = 0;
  // The line joined past the start and past the end, vertex by vertex
  // away from the joint (the joint itself not included), through the walls
  // joined in turn, up to a free end or back to this wall: x, y and the
  // crown elevation, and the flank slope. The feet take the corners one
  // line drawn through all of them would. Set by the simulation.
  TQ_List<TQ_Vec> _chainBefore, _chainAfter;
  TQ_List<double> _chainBeforeSlopes, _chainAfterSlopes;
  // Where a joined end stands: the point the two ends meet at.
  TQ_Vec _startAt = TQ_Vec(0, 0, 0), _endAt = TQ_Vec(0, 0, 0);
  char _snapStart = 0, _snapEnd = 0;
  // SwitchedOff on the mesh of the last update of the foot line; IsRing.
  char _off = 0, _ring = 0;
  // The foot line of the last update, node by node: foot, crown and unit
  // tangent; a node not joined to the one before starts a new part (the
  // wall left the mesh in between).
  TQ_List<TQ_Vec> _nodeFoot, _nodeCrown, _nodeTangent;
  TQ_List<char> _nodeJoined;
  // What the segment ending at a node is: the foot of the flank on the
  // left (0) or the right (1) as drawn, the face at a free end (2), or the
  // face where the wall joins another (3), which lies inside their dam.
  TQ_List<char> _nodeKind;

 private:
  // The foot point, crown point and unit direction at fraction f of the
  // foot line segment ending at node i, as GetIntersection answers them.
  void meetSegment(int i, double f, TQ_Vec& foot, TQ_Vec& crown, TQ_Vec& tangent) const;
  // The side of the crown line (as _nodeKind) whose flank holds plan point
  // p inside the body, or -1 outside; d the unit plan direction from the
  // nearest point of the crown line to p.
  int bodySide(const TQ_Vec2& p, TQ_Vec2& d) const;
};
