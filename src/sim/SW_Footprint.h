// The footprint of a particle heavier than its cell's snow. Such a particle
// (a few a cell's worth of snow, one for a whole release) on its own cell's
// corners is a hump many times the snow it stands for: the depth it reads
// there sets its friction and push, and the flow around it that pulls it
// is mostly itself. So the fields take its mass over a square of the side
// it would cover at the depth of the snow it was made from, sqrt(m / (rho
// d)), laid out as k x k points a cell or less apart, each on its own
// cell's corners; the pull drags on a column of that side. A particle no
// heavier than a cell of that snow keeps its cell's corners, exactly as
// before.
#pragma once

#include <algorithm>
#include <cmath>

#include "SW_Mesh.h"
#include "SW_SimulationPhases.h"
#include "TQ_String.h"

namespace sw_footprint {

// More points a side than this the footprint does not take: beyond it the
// points lie further apart than a cell and the depth under it ripples.
constexpr int kMostPointsASide = 48;
// Halvings of the way to a point beyond the border or a wall: the point is
// put back to within 1/256 of that way of the edge.
constexpr int kHalvings = 8;

// The mesh's resolution as the step's phases take it (SW_StepParams::h0).
inline double resolution(const SW_Mesh& mesh) {
  return TQ_String(std::sqrt(mesh._normal.z / (mesh.NumCells() + 1e-30))).ToDouble();
}

// Points a side of the footprint of a particle of mass m (kg) made from
// snow of depth d (m, 0: no footprint) and density rho on a mesh of
// resolution h0 (m); side is its side (m), 0 where the particle takes its
// own cell's corners (answer 1).
inline int pointsASide(double m, double rho, double d, double h0, double& side) {
  side = 0;
  if (!(d > 0) || !(h0 > 0) || !(m > 0) || !(rho > 0)) return 1;
  const double l = std::sqrt(m / (rho * d));
  if (!(l > h0)) return 1;
  side = l;
  return static_cast<int>(std::min(std::ceil(l / h0), static_cast<double>(kMostPointsASide)));
}

// Whether the way from the particle (at x) to a point of its footprint
// crosses an active wall: snow held by a dam is not spread over it.
struct Walls {
  const SW_WallView* walls = nullptr;
  int n = 0;
  TQ_Vec x;
  bool operator()(const TQ_Vec2& q) const {
    for (int k = 0; k < n; k++) {
      const SW_WallView& wall = walls[k];
      if (!wall.active || !wall.intersection) continue;
      TQ_Vec foot, crown, tangent;
      if (wall.intersection(wall.wall, x, TQ_Vec(q.x, q.y, x.z), foot, crown, tangent)) return true;
    }
    return false;
  }
};

// Calls visit(cell, w, share) for each of the k x k points of the square of
// the given side around (x, y) in the plane: the cell that holds it, its
// weights there and its share of the particle's mass. A point off the mesh
// or beyond a wall (blocked(point) true) is drawn back along its way from
// the particle to the last place short of the border or the wall: the
// mass stays on the mesh, on the particle's side of the wall, lying along
// the edge as snow held there would, not heaped on the particle's cell.
template <class Blocked, class Visit>
void spread(const SW_Mesh& mesh, int c, const TQ_Vec2& x, double side, int k, const double own[4],
            Blocked blocked, Visit visit) {
  const double share = 1.0 / (static_cast<double>(k) * k);
  for (int a = 0; a < k; a++)
    for (int b = 0; b < k; b++) {
      TQ_Vec2 q(x.x + ((a + 0.5) / k - 0.5) * side, x.y + ((b + 0.5) / k - 0.5) * side);
      int cq = mesh.CellContainingPoint(q, c);
      if (cq < 0 || blocked(q)) {
        const TQ_Vec2 far = q;
        double reached = 0, beyond = 1;
        cq = -1;
        for (int halving = 0; halving < kHalvings; halving++) {
          const double t = 0.5 * (reached + beyond);
          const TQ_Vec2 at(x.x + t * (far.x - x.x), x.y + t * (far.y - x.y));
          const int cell = mesh.CellContainingPoint(at, c);
          if (cell >= 0 && !blocked(at)) {
            reached = t;
            cq = cell;
            q = at;
          } else {
            beyond = t;
          }
        }
        if (cq < 0) {
          visit(c, own, share);
          continue;
        }
      }
      double w[4];
      mesh.GetWeights(cq, q, w);
      visit(cq, static_cast<const double*>(w), share);
    }
}

// The particle's own mass (kg) at the corners of its cell c: what the
// fields hold of it there.
template <class Blocked>
void ownAtCorners(const SW_Mesh& mesh, int c, const TQ_Vec2& x, double m, double side, int k,
                  const double w[4], Blocked blocked, double out[4]) {
  const IA4& corners = mesh._lcv.data[c];
  for (int j = 0; j < 4; j++) out[j] = 0;
  spread(mesh, c, x, side, k, w, blocked, [&](int cq, const double* wq, double share) {
    const IA4& at = mesh._lcv.data[cq];
    for (int i = 0; i < 4; i++) {
      if (at.v[i] < 0) continue;
      for (int j = 0; j < 4; j++)
        if (corners.v[j] == at.v[i]) out[j] += m * share * wq[i];
    }
  });
}

}  // namespace sw_footprint
