// SW_SourceLine: a straight segment on the terrain along which snow enters
// a simulation at a steady mass flow (type "SourceLine"). Projected onto the
// simulation's mesh it knows the cells it crosses and the share of the line
// in each, from which each step's mass per cell and the places of the new
// particles follow.
#pragma once

#include "SW_Mesh.h"
#include "TQ_List.h"
#include "TQ_Vec.h"
#include "TQ_Vec2.h"
#include "TQ_VisObj3d.h"

class SW_SourceLine : public TQ_VisObj3d {
  TQ_CLASS_WITH_ROWS(SW_SourceLine, TQ_VisObj3d)

 public:
  double StartPoint[2];     // "StartPoint": x y in plan view, m
  double EndPoint[2];       // "EndPoint"
  double MassFlow;          // "MassFlow": kg/s along the whole line
  TQ_Vec _projectedStart;   // StartPoint with the terrain's z (0 off the mesh)
  TQ_Vec _projectedEnd;
  TQ_List<int> _cells;       // crossed cells, from start to end
  TQ_List<float> _fractions;  // cumulative line fractions at the cell borders: 0 .. 1
  TQ_List<TQ_Vec2> _from, _to;  // where the line enters and leaves crossed cell i
  double _massNotAdded = 0;     // kg this run could not place on the mesh

  SW_SourceLine(const TQ_String& id, TQ_Object* parent);
  ~SW_SourceLine() override;

  void Update() override;

  // Places the line on the mesh: projected points, crossed cells, fractions.
  void ProjectOnto(const SW_Mesh* mesh);
  // Mass (kg) entering the i-th crossed cell during dt (s).
  float MassGainInCell(int i, float dt) const;
  // Plan point at relative position r (0 entry, 1 exit) of the line's piece
  // in the i-th crossed cell.
  TQ_Vec2 PositionInCell(int i, float r) const;

  // The fractions of the crossed cells from the points where the line leaves
  // them (one fewer than the cells when the line ends inside the mesh).
  void SetFractions(const TQ_List<TQ_Vec2>& exits);
  // The fractions from the pieces of the line in the crossed cells, by
  // their lengths: they share the line's whole flow.
  void SetPieces(const TQ_List<TQ_Vec2>& from, const TQ_List<TQ_Vec2>& to);
};
