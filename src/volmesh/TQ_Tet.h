// TQ_Tet: the cell record of the 3D Delaunay triangulation: four corner
// indices into a caller-owned point list and the four neighbouring cells,
// with the topology tables of a tetrahedron and its small geometric queries.
//
// neighbour[k] is the cell across face k (the face opposite corner k):
// >= 0 a cell index, -1 the hull, -2 a face consumed by an insertion cavity,
// below -2 a hidden link to cell j stored as -(j+2).
// A positively oriented cell has Vol6 > 0; the normal of each of its faces
// (Face(k).Normal) then points outward.
#pragma once

#include <iosfwd>

#include "TQ_List.h"
#include "TQ_Tri.h"
#include "TQ_Vec.h"

class TQ_Tet {
 public:
  int vertex[4];
  int neighbour[4];

  static const int vertexOfFace[4][3];
  static const int vertexOfEdge[6][2];
  static const int edge[4][4];
  static const int edgeBetweenVertices[4][4];
  static const int edgeOfFace[4][3];
  static const int faceAtEdge[6][2];
  static const int edgeBetweenFaces[4][4];
  static const int oppositeEdge[6];
  // Face through which one leaves when turning about the directed edge i->j.
  static const int nextFaceRoundVertices[4][4];

  TQ_Tet() = default;  // unset: lists fill records by assignment
  TQ_Tet(int a, int b, int c, int d) : vertex{a, b, c, d}, neighbour{-1, -1, -1, -1} {}

  // Face k, corners in outward order, no neighbours, patch 0.
  TQ_Tri Face(int k) const;
  TQ_Vec Center(const TQ_List<TQ_Vec>& p) const;
  // The sphere centre through the corners; the centroid for a flat cell.
  TQ_Vec Circumcenter(const TQ_List<TQ_Vec>& p) const;
  // Six times the signed volume.
  double Vol6(const TQ_List<TQ_Vec>& p) const;
  // Vol6 / A^1.5 with A twice the surface area: about 0.1097 for a regular
  // cell, near 0 for slivers, negative for inverted cells.
  double RelativeVolume(const TQ_List<TQ_Vec>& p) const;
  // Lowest local index holding v (resp. neighbour t), or -1.
  int IndexOf(int v) const;
  int NeighIndex(int t) const;
  // Local face (resp. its neighbour) left when turning about the directed
  // edge a->b; a and b must be distinct corners (otherwise -1).
  int IndexAround(int a, int b) const;
  int NeighAround(int a, int b) const;
  // First face with p strictly outside it on the grid of step 1/s; -1 when p
  // is inside or on every face.
  int IndexOfFaceSeenBy(const TQ_List<TQ_Vec>& p, const TQ_Vec& q, double s) const;
  // Non-zero when q lies strictly inside the circumsphere (exact on the grid).
  int HasInSphere(const TQ_List<TQ_Vec>& p, const TQ_Vec& q, double s) const;
  // Local index of the face shared with other (three common corners), else -1.
  int SharedFace(const TQ_Tet& other) const;
};

// "v:" and the four corners, ", n:" and the four neighbours, each after a tab.
std::ostream& operator<<(std::ostream& os, const TQ_Tet& t);
