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

// The mesh's resolution as the step's phases take it (SW_StepParams::h0):
// as the mesh's getters print it ("%.15g"), read back.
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
// the given side around (x, y) in the plane that lie on the mesh and on the
// particle's side of every wall (blocked(point) false): the cell that holds
// it, its weights there and its share of the particle's mass. The mass is
// shared among those points only: snow does not lie beyond the border or a
// dam, and drawn back to the edge it made a line of snow many times the
// release's depth there, the deeper the more of the footprint lay beyond
// (a footprint wider than the mesh heaped most of it on the border). With
// no such point the particle keeps its own cell's corners (own).
template <class Blocked, class Visit>
void spread(const SW_Mesh& mesh, int c, const TQ_Vec2& x, double side, int k, const double own[4],
            Blocked blocked, Visit visit) {
  const auto point = [&](int a, int b) {
    return TQ_Vec2(x.x + ((a + 0.5) / k - 0.5) * side, x.y + ((b + 0.5) / k - 0.5) * side);
  };
  const auto cellOf = [&](const TQ_Vec2& q) {
    const int cq = mesh.locateClosed(q, c);
    return cq >= 0 && !blocked(q) ? cq : -1;
  };
  int on = 0;
  for (int a = 0; a < k; a++)
    for (int b = 0; b < k; b++) on += cellOf(point(a, b)) >= 0;
  if (on == 0) {
    visit(c, own, 1.0);
    return;
  }
  const double share = 1.0 / on;
  for (int a = 0; a < k; a++)
    for (int b = 0; b < k; b++) {
      const TQ_Vec2 q = point(a, b);
      const int cq = cellOf(q);
      if (cq < 0) continue;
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
