// TQ_Box: an axis-aligned box kept as its eight corners, with the corner
// topology of its edges and faces and the crossing tests the volume meshing
// uses to sort triangles into octree cells.
#pragma once

#include "TQ_Vec.h"

class TQ_Box {
 public:
  // Corner i takes x from the maximum when bit 0 of i is set, y when bit 1 is
  // set, z when bit 2 is set: corner 0 is the minimum, corner 7 the maximum.
  TQ_Vec corners[8];

  // The 12 edges as corner pairs.
  static const int VoE[12][2];
  // The 6 faces as corner quadruples, counter-clockwise seen from outside, in
  // the order x min, x max, y min, y max, z min, z max.
  static const int VoF[6][4];

  TQ_Box(const TQ_Vec& min, const TQ_Vec& max);

  // Closed on every face.
  bool Contains(const TQ_Vec& v) const;
  // Whether segment pq crosses one of the faces.
  bool IntersectsLine(const TQ_Vec& p, const TQ_Vec& q) const;
  // Whether one of the box edges crosses the triangle abc. A triangle inside
  // the box, or piercing a face with its own edge, is not detected here.
  bool IntersectsTriangle(const TQ_Vec& a, const TQ_Vec& b, const TQ_Vec& c) const;
};
