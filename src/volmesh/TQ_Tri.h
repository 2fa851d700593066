// TQ_Tri: the triangle record of the meshing library (surface triangles and
// tetrahedron faces): three corner indices into a caller-owned point list,
// the neighbours across the three edges and a patch number, with the
// geometric queries the surfaces and tetrahedra are built from.
//
// Edge k is the edge opposite corner k, from corner (k+1)%3 to (k+2)%3;
// neighbour[k] is the triangle across edge k (-1: none). The normal
// (P1 - P0) x (P2 - P0) points to the side that sees the corners counter-
// clockwise; "above" means strictly on that side.
#pragma once

#include <fstream>

#include "TQ_List.h"
#include "TQ_Vec.h"

class TQ_Tri {
 public:
  int vertex[3];
  int neighbour[3];
  int patch;  // -1: none

  TQ_Tri() : vertex{-1, -1, -1}, neighbour{-1, -1, -1}, patch(-1) {}
  TQ_Tri(int a, int b, int c, int p = -1) : vertex{a, b, c}, neighbour{-1, -1, -1}, patch(p) {}

  // Local index of the one corner missing from other when the two share
  // exactly two corners (= the shared edge's number here), else -1.
  int SharedEdge(const TQ_Tri& other) const;
  // Swaps corners 0 and 2 and neighbours 0 and 2: edge k keeps neighbour k.
  void Reverse();

  TQ_Vec Center(const TQ_List<TQ_Vec>& v) const;
  // Not normalised: its length is twice the area.
  TQ_Vec Normal(const TQ_List<TQ_Vec>& v) const;
  TQ_Vec EdgeCenter(const TQ_List<TQ_Vec>& v, int k) const;
  double EdgeLength(const TQ_List<TQ_Vec>& v, int k) const;
  // The longest edge; the lowest number among equally long ones.
  int LongestEdge(const TQ_List<TQ_Vec>& v) const;
  TQ_Vec Circumcenter(const TQ_List<TQ_Vec>& v) const;
  // (a, b, d): the foot of the perpendicular from p is P0 + a e1 + b e2 with
  // e1 = P1 - P0, e2 = P2 - P0; d is the signed distance (positive above).
  TQ_Vec LocalCoordsOf(const TQ_List<TQ_Vec>& v, const TQ_Vec& p) const;

  // Distance from p to the closed triangle, signed (negative below) when the
  // foot of the perpendicular lies in the triangle. vertexHit / edgeHit name
  // the nearest corner or edge when that is the nearest feature, else -1.
  double MinDist(const TQ_List<TQ_Vec>& v, const TQ_Vec& p, int& vertexHit, int& edgeHit) const;
  // Nearest point of the closed triangle, with the same hits.
  TQ_Vec Projection(const TQ_List<TQ_Vec>& v, const TQ_Vec& p, int& vertexHit,
                    int& edgeHit) const;

  // 1 when the segment p-q crosses the triangle (barycentric test with
  // tolerance tol).
  int Intersects(const TQ_List<TQ_Vec>& v, const TQ_Vec& p, const TQ_Vec& q, double tol) const;
  // Parameter t where p + t (q - p) meets the plane; not finite when the
  // segment is parallel to it.
  double IntersectionDistance(const TQ_List<TQ_Vec>& v, const TQ_Vec& p, const TQ_Vec& q) const;
  int HasAbove(const TQ_List<TQ_Vec>& v, const TQ_Vec& p) const;
  // The same decided exactly on the grid of step 1/s.
  int HasAbove(const TQ_List<TQ_Vec>& v, const TQ_Vec& p, double s) const;
  // 1 when the triangle meets the closed box [min, max].
  int IntersectsBox(const TQ_List<TQ_Vec>& v, const TQ_Vec& min, const TQ_Vec& max) const;

  // One "t" line of the debug drawing format.
  void DrawGrf(const TQ_List<TQ_Vec>& v, std::ofstream& out, const char* label) const;
};
