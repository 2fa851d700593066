// The parts of a straight plan segment that lie on a terrain mesh, its
// border included: source and wall lines drawn across the border, or along
// it, act on what lies on the mesh.
#pragma once

#include <array>
#include <vector>

#include "SW_Mesh.h"
#include "TQ_List.h"
#include "TQ_Vec2.h"

// The faces of a mesh's cells without a neighbour; known is false for a
// mesh without its neighbour table. Found once for the many segments of a
// line: finding them walks every cell.
struct SW_MeshBorder {
  bool known = false;
  std::vector<std::array<TQ_Vec2, 2>> faces;
};
SW_MeshBorder SW_BorderOf(const SW_Mesh& mesh);

// Appends to pieces, as pairs (t0, t1) with 0 <= t0 < t1 <= 1 along a-b in
// order, the parts of the segment a-b on the mesh, whose border is given.
// A mesh without its neighbour table gives the whole segment when a lies
// on it, else nothing.
void SW_PiecesOnMesh(const SW_Mesh& mesh, const SW_MeshBorder& border, const TQ_Vec2& a,
                     const TQ_Vec2& b, TQ_List<double>& pieces);
// The same, finding the border first.
void SW_PiecesOnMesh(const SW_Mesh& mesh, const TQ_Vec2& a, const TQ_Vec2& b,
                     TQ_List<double>& pieces);

// The point at t along a-b.
inline TQ_Vec2 SW_PointAlong(const TQ_Vec2& a, const TQ_Vec2& b, double t) {
  return TQ_Vec2(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y));
}

// The cell holding p, border included; a point on the border of a mesh
// that does not count it is looked for a hair inside, towards inside.
int SW_CellOnMesh(const SW_Mesh& mesh, const TQ_Vec2& p, const TQ_Vec2& inside);

// The side of a square of the mean plan area of the mesh's cells: the
// scale below which two points of a line drawing are one.
double SW_TypicalCellSize(const SW_Mesh& mesh);
