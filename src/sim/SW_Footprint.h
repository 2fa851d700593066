// The footprint of a particle heavier than its cell's snow. Such a particle
// (a few a cell's worth of snow, one for a whole release) on its own cell's
// corners is a hump many times the snow it stands for: the depth it reads
// there sets its friction and push, and the flow around it that pulls it
// is mostly itself. So the fields take its mass over a square of the area
// of the snow it stands for, laid out as k x k points a cell or less apart,
// each on its own cell's corners; the pull drags on a column of that side.
// The snow keeps the area it was made over as it takes up cover (it grows
// deeper, not wider), and the copies a split makes of it share that area;
// the square's plan area is that of the snow on the slope under the
// particle. A particle no heavier than a cell of that snow keeps its
// cell's corners, exactly as before.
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

// The share of cell c's area that its plan holds: the cosine of its slope.
inline double planShare(const SW_Mesh& mesh, int c) {
  const TQ_Vec n = mesh.CellNormal(c);
  const double a = n.Length();
  return a > 0 && n.z > 0 ? n.z / a : 0;
}

// Points a side of the footprint of a particle of mass m (kg) in cell c,
// made as particles of mass m0 (kg; 0: its area follows its mass) from
// snow of depth d (m, 0: no footprint) and density rho, on a mesh of
// resolution h0 (m); side is its side in plan (m), 0 where the particle
// takes its own cell's corners (answer 1); shares (may be null) holds
// planShare of every cell, kept for the run. Grown by entrainment, a particle
// covers the area it was made over: spread wider at the release's depth, a
// few such particles ran far out over the side borders. A copy of a split
// (at least half of one made) shares its particle's area; a particle made
// lighter than that stood for shallower snow, as finer particles do.
inline int pointsASide(const SW_Mesh& mesh, int c, double m, double rho, double d, double m0,
                       double h0, double& side, const double* shares = nullptr) {
  side = 0;
  if (!(d > 0) || !(h0 > 0) || !(m > 0) || !(rho > 0) || c < 0) return 1;
  const double made = m0 > 0 ? std::min(m0, 2 * m) : m;
  const double l = std::sqrt(made / (rho * d) * (shares ? shares[c] : planShare(mesh, c)));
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
