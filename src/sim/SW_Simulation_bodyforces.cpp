// The body-force phase: for every free particle the flow depth at it, the
// pull towards the surrounding mean flow, the bed normal with the path's
// curvature, gravity along the bed, the basal shear stress of the friction
// law as an implicit drag, the entrainment of snow cover and the drag of a
// resistance area.
#include <algorithm>
#include <cmath>

#include "SW_Footprint.h"
#include "SW_Mesh.h"
#include "SW_PhaseSupport.h"
#include "SW_Simulation.h"
#include "SW_SimulationPhases.h"

using sw_phase::kGrav;
using sw_phase::unit;

namespace {

// The flow a particle of mass m and velocity v is pulled towards, in the
// bed's plane: the field at it, with the particle's own part of each
// corner's mass and momentum counted by its share of that corner. The pull
// mixes a particle with the flow around it; counted whole, as the field
// holds it, a particle that is a fair part of its corners (few particles a
// cell) was pulled towards itself, held back from its neighbours less than
// a fine one, and coarse particles ran faster. A particle that is all of a
// corner's snow still counts whole there: no flow around it to be pulled
// towards, and a heavy particle is not dragged along by a light one.
TQ_Vec flowAround(const SW_Mesh& mesh, const SW_PhaseFields& f, int c, const double w[4],
                  const TQ_Vec& n, const double ownMass[4], const TQ_Vec& v, double rho) {
  const IA4& corners = mesh._lcv.data[c];
  // The fields held here: read through f, they were loaded anew for each
  // corner of every particle's pull.
  const float* const depth = f.flowDepth;
  const TQ_Vec* const velocity = f.velocity->data;
  const double* const areas = f.vertexArea;
  TQ_Vec u(0, 0, 0);
  for (int j = 0; j < 4; j++) {
    const int vj = corners.v[j];
    if (vj < 0 || !(w[j] != 0)) continue;
    const double area = areas ? areas[vj] : mesh._vertexNormals.data[vj].Length();
    const double M = double(depth[vj]) * area * rho;
    if (!(M > 0)) {  // a field not formed from this particle: read as it is
      u += velocity[vj] * w[j];
      continue;
    }
    const double mine = ownMass[j];
    const double share = M > mine ? mine / M : 1.0;
    // What the corner holds less the part of the particle left out: at
    // least three quarters of its mass, never a division by its rounding.
    const double out = mine * (1 - share);
    u += (velocity[vj] * M - v * out) * (w[j] / (M - out));
  }
  u -= n * u.Dot(n);
  return u;
}

// The length of cell c's area vector.
double cellArea(const SW_Mesh& mesh, const SW_PhaseFields& f, int c) {
  return f.cellArea ? f.cellArea[c] : mesh.CellNormal(c).Length();
}

// The side of the column the pull drags on (see the body forces).
double columnSide(const SW_Mesh& mesh, int c) {
  return std::sqrt(0.5 * mesh.CellNormal(c).Length());
}

// The flow that pulls particle i and the side of the column it drags on,
// into its site. A particle heavier than its cell's snow is its footprint:
// its own part of its corners is what the fields hold of it, and the pull
// drags on a column of the footprint's side, so that a few such particles
// mix with each other as the snow they stand for would.
void formPull(const SW_StepParams& p, const SW_PhaseFields& f, const SW_ParticleArrays& a, int i,
              const double w[4], const TQ_Vec& n, TQ_Vec& u, double& L) {
  const SW_Mesh& mesh = *f.mesh;
  const int c = a.cell[i];
  const double m = a.m[i];
  const double rho = p.friction.rho;
  double side = 0;
  const int k =
      sw_footprint::pointsASide(mesh, c, m, rho, p.footprintDepth, p.footprintMass, p.h0, side,
                                f.planShare);
  double own[4];
  if (k == 1) {
    for (int j = 0; j < 4; j++) own[j] = m * w[j];
  } else {
    const TQ_Vec2 x(a.x[i].x, a.x[i].y);
    sw_footprint::ownAtCorners(mesh, c, x, m, side, k, w,
                               sw_footprint::Walls{f.walls, f.nWalls, a.x[i]}, own);
  }
  u = flowAround(mesh, f, c, w, n, own, a.v[i], rho);
  // The column is the snow's own, on the slope, as a cell's is.
  L = k == 1 ? (f.cellSide ? f.cellSide[c] : columnSide(mesh, c))
             : side / std::sqrt(sw_footprint::planShare(mesh, c));
}

// The width of ground a particle of basal area A sweeps: its share A / L
// of the width of the column the pull drags on. Its own width, sqrt(A),
// made a flow's take grow with the root of the number of particles it is
// cut into: four times finer particles took the cover twice as fast, most
// of it at the front, which then ran out shorter, and needed more
// sub-steps than the cap allows. Shared by area, as the erosion-energy
// take is, the cover a flow sweeps is the mesh's, not the particle size's.
double sweptWidth(const SW_PhaseFields& f, const SW_Mesh& mesh, int c, double A) {
  const double L = f.cellSide ? f.cellSide[c] : columnSide(mesh, c);
  return L > 0 ? A / L : std::sqrt(A);
}

// What a particle heavier than its cell's snow wishes to take of the cover
// under its footprint. It sweeps the ground as the snow it stands for
// would: each point of the footprint a strip of its share of the width
// (swept / k) over its own cell's cover, never more than that cell holds;
// an erosion-energy take (erosion >= 0, kg; -1 without) is shared by the
// points over covered ground. Taken
// from the cell under its centre only, a few such particles left most of
// the cover they ran over and at most a cell's snow a step.
struct CoverTake {
  bool covered = false;  // some point lies over cover
  double dm = 0;         // kg
  double enthalpy = 0;   // of the snow taken, weighed by mass
  double bared = 0;      // the largest part of a cell's snow a point takes
};

CoverTake coverUnderFootprint(const SW_Mesh& mesh, const SW_PhaseFields& f, const SW_CellMaps& cells,
                              const SW_ParticleArrays& a, int i, const double w[4], double side,
                              int k, double swept, double erosion) {
  CoverTake take;
  double weighed = 0;
  const TQ_Vec2 x(a.x[i].x, a.x[i].y);
  sw_footprint::spread(mesh, a.cell[i], x, side, k, w,
                       sw_footprint::Walls{f.walls, f.nWalls, a.x[i]},
                       [&](int cq, const double*, double share) {
                         const double E = cells.entrainmentMass[cq];
                         if (!(E > 0)) return;
                         take.covered = true;
                         const double held = E * mesh.CellNormal(cq).Length();
                         const double dm =
                             std::min(erosion >= 0 ? erosion * share : E * swept / k, held);
                         take.dm += dm;
                         take.bared = std::max(take.bared, dm / held);
                         if (cells.entrainmentEnthalpy)
                           weighed += dm * static_cast<double>(cells.entrainmentEnthalpy[cq]);
                       });
  if (take.dm > 0) take.enthalpy = weighed / take.dm;
  return take;
}

}  // namespace

int ComputeBodyForces(const SW_StepParams& p, const SW_PhaseFields& f, const SW_CellMaps& cells,
                      const SW_ParticleArrays& a, int begin, int end, double* need,
                      double* pull) {
  double most = 0;  // the entrainment's largest relative change per second, squared
  double pulled = 0;  // the mixing's largest rate, squared
  const SW_Mesh& mesh = *f.mesh;
  const TQ_List<TQ_Vec>& normals = mesh._vertexNormals;
  const TQ_Vec g = SW_Simulation::gravAcc;
  const double rho = p.friction.rho;
  const double dt = p.dt;
  const double depMin = SW_Simulation::depMin;
  const double velMagMin = SW_Simulation::velMagMin;
  const double mixing = 0.5 * p.subgridMixingFactor * rho;
  const bool user = p.frictionCode == sw_friction::kUser;
  const bool grid = mesh.IsGrid();  // asked once, not at every query

  for (int i = begin; i < end; i++) {
    // Locked, or (never after the step's removal) off the mesh.
    if ((a.flag && a.flag[i]) || a.cell[i] < 0) continue;

    // Location.
    const int c = a.cell[i];
    const TQ_Vec P = a.x[i];
    TQ_Vec v = a.v[i];
    double m = a.m[i];
    const double H = a.H[i];
    // What the pull's bound before the pass formed at this position is
    // taken as it is; what it did not is formed here, for the passes after.
    SW_ParticleSite here;
    double formed[4];
    TQ_Vec normalHere;
    SW_ParticleSite& at = a.site ? a.site[i] : here;
    TQ_Vec& normalAt = a.site ? a.normal[i] : normalHere;
    double* const w = a.site && a.weights ? a.weights + 4 * i : formed;
    const int known = a.site && a.weights ? a.siteKnown : 0;
    if (known < 1) mesh.GetWeights(c, TQ_Vec2(P.x, P.y), w, grid);
    if (known < 2) normalAt = unit(mesh.InterpolatedVector(c, w, normals));
    const TQ_Vec n = normalAt;

    // Depth: the cell's mean, which counts the particle's own mass as it
    // counts its neighbours'.
    double h = mesh.InterpolatedScalar(c, sw_phase::cornerMean(mesh._lcv.data[c].v[3] < 0),
                                       f.flowDepth);
    if (!(h >= depMin)) h = depMin;
    a.flowDepth[i] = static_cast<float>(h);
    a.entrainedMass[i] = 0;
    if (a.diffusionEnthalpy) a.diffusionEnthalpy[i] = 0;
    if (a.diffusionWeight) a.diffusionWeight[i] = 0;
    a.normalForce[i] = 0;

    // Subgrid mixing: an implicit pull towards the flow field's velocity in
    // the bed's plane, with the rate of the gap the step starts with. The
    // position update applies it with the drag, after the step's forces: a
    // particle pulled before them took a whole step's force on top of the
    // balance of push and pull, and snow held by the flow around it crept
    // by the step. The field holds nearly still while a step pulls: where
    // the pull's time scale is shorter than the step, one step sets the
    // particle on the field and can do no more, while in shorter steps the
    // field follows its particles and the flow evens out further. So the pull
    // bounds the step (k at most kMixingPerStep), as the push does. A
    // particle's own part of the field is no tighter bound: the flow it is
    // pulled towards counts that part by its share only, and the field is
    // carried by its acceleration over the step. With the field held, the
    // implicit pull leaves 1 / (1 + k) of the gap, as the drag it stands
    // for does over any step; only the field's drift is lost, and that
    // only where k is well above 1. Bound at 2, a sixth of an ordinary
    // run's passes went to it, with the same peaks and runouts as at 4.
    // The pull is a drag on a column of snow of side L and depth h,
    // 0.5 f rho |u - v| (u - v) 2 L h, over its mass rho L^2 h. L belongs
    // to the mesh that resolves the field: the side of half the cell, the
    // footprint of the two particles a cell a release makes at least. The
    // particle's own footprint would pull finer particles harder, and the
    // flow would depend on the particle size the user chose.
    TQ_Vec u;
    double L = 0;
    if (known >= 3) {
      u = a.pullTarget[i];
      L = at.L;
    } else {
      formPull(p, f, a, i, w, n, u, L);
    }
    const double k = L > 0 ? (u - v).Length() * mixing * 2 * dt / (rho * L) : 0.0;
    if (p.compat2017) {
      v = (v + u * k) / (1 + k);
      a.v[i] = v;
      a.pullRate[i] = 0;
    } else {
      // Towards the field carried to the step's end by the acceleration its
      // particles had: a flow that speeds up as a whole is not held back to
      // its speed of the step's start. Where the pull is fast, the move
      // sets the target anew from the speeds the pass itself gives the
      // particles about it (SW_Simulation::FollowPull).
      a.pullRate[i] = static_cast<float>(k);
      a.pullTarget[i] = f.flowAcceleration
                            ? u + mesh.InterpolatedVector(c, w, *f.flowAcceleration) * dt
                            : u;
    }
    const double pullRate = k / (SW_Simulation::kMixingPerStep * dt);
    pulled = std::max(pulled, pullRate * pullRate);

    // Bed normal and curvature of the path one step ahead.
    const TQ_Vec ahead = P + v * dt;
    int cAhead = mesh.CellContainingPointIterative(ahead, c, nullptr, f.cellNormal, grid);
    if (cAhead < 0) cAhead = c;
    double wAhead[4];
    mesh.GetWeights(cAhead, TQ_Vec2(ahead.x, ahead.y), wAhead, grid);
    const TQ_Vec nAhead = unit(mesh.InterpolatedVector(cAhead, wAhead, normals));
    const TQ_Vec nb = unit(n + nAhead);
    const double gn = -nb.Dot(g);
    const double N = p.curvatureReductionFactor * (-(nAhead - n).Dot(v) / dt) + gn;

    // Gravity along the bed.
    const TQ_Vec along = g + nb * gn;
    a.force[i] = along * m;
    if (N > 0) a.normalForce[i] = static_cast<float>(m * N);

    double s = v.Length();
    if (p.compat2017) s = std::max(0.5 * (s + (v + along * dt).Length()), velMagMin);

    // Basal shear stress; none while the particle lifts off the bed. Its
    // dry part is kept apart as a force: as a drag over the speed floor it
    // would hold snow at rest for steps on a slope steeper than its
    // friction angle, and make the start depend on the step length.
    double pressure = 0, tau = 0;
    a.coulombFriction[i] = 0;
    if (N < 0) {
      a.frictionFactor[i] = 0;
      a.frictionRatio[i] = 0;
    } else {
      pressure = N * rho * h;
      double dry = 0;  // N/m2
      if (user) {
        const double e = H - kGrav * P.z - 0.5 * s * s;
        int failed = p.userLaw.Tau(pressure, s, h, rho, p.t, P, nb, e, tau);
        if (failed)
          return p.userLaw.Stopped(p.userLaw.TauName(), failed, pressure, s, h, p.t, P, i);
        if (!(tau >= 0) || !std::isfinite(tau))
          return p.userLaw.Refuse(p.userLaw.TauName(), tau, pressure, s, h, p.t, P, i);
        // The part of the law that remains at rest is its dry friction, a
        // bounded impulse as for the built-in laws; the rest is drag. So a
        // script of a built-in law moves the snow as the built-in law does.
        if (tau > 0) {
          // Asked about the particle at rest, the law gets the enthalpy of
          // that state: the same energy with no kinetic part.
          double atRest = 0;
          const double eAtRest = H - kGrav * P.z;
          failed = p.userLaw.Tau(pressure, 0.0, h, rho, p.t, P, nb, eAtRest, atRest);
          if (failed)
            return p.userLaw.Stopped(p.userLaw.TauName(), failed, pressure, 0.0, h, p.t, P, i);
          if (!(atRest >= 0) || !std::isfinite(atRest))
            return p.userLaw.Refuse(p.userLaw.TauName(), atRest, pressure, 0.0, h, p.t, P, i);
          dry = std::max(0.0, std::min(atRest, tau));
        }
      } else {
        const double e = H - kGrav * P.z - 0.5 * v.SquaredLength();
        tau = sw_friction::tau(p.frictionCode, p.friction, N, h, s, e, dry);
      }
      const double area = m / (h * rho);
      if (p.compat2017 || !(dry > 0)) {
        a.frictionFactor[i] = static_cast<float>(area * tau / std::max(s, velMagMin));
      } else {
        a.coulombFriction[i] = static_cast<float>(area * dry);
        a.frictionFactor[i] =
            static_cast<float>(area * std::max(tau - dry, 0.0) / std::max(s, velMagMin));
      }
      a.frictionRatio[i] = static_cast<float>(sw_friction::ratio(tau, pressure));
    }

    // Entrainment of the cell's snow cover (a wish the step caps to what
    // the cell holds).
    const double E = cells.entrainmentMass ? cells.entrainmentMass[c] : 0.0;
    double fpSide = 0;
    const int fpPoints = cells.entrainmentMass
                             ? sw_footprint::pointsASide(mesh, c, m, rho, p.footprintDepth,
                                                         p.footprintMass, p.h0, fpSide,
                                                         f.planShare)
                             : 1;
    CoverTake under;
    if (fpPoints > 1) {
      const double area = m / (rho * h);
      const double erosion =
          p.erosionEnergy > 0 ? area * tau * s * dt / p.erosionEnergy : -1.0;
      under = coverUnderFootprint(mesh, f, cells, a, i, w, fpSide, fpPoints,
                                  std::sqrt(area) * s * dt, erosion);
    }
    if (fpPoints > 1 ? under.covered : E > 0) {
      const double area = m / (rho * h);
      const double S = sweptWidth(f, mesh, c, area) * s * dt;  // swept area
      // Never more than the cell holds: a wish of many orders above the
      // particle's mass (a tiny erosion energy) would swamp the particle's
      // own mass in float, and taking the excess back would leave it with
      // snow made or lost, or with none.
      const double dm =
          fpPoints > 1 ? under.dm
                       : std::min(p.erosionEnergy > 0 ? area * tau * s * dt / p.erosionEnergy : E * S,
                                  E * cellArea(mesh, f, c));
      double b;  // energy loss, J
      if (p.userLaw.entrainmentEnergyLoss) {
        double loss = 0;
        // A particle at rest sweeps nothing; its mass per swept area is 0.
        const int failed = p.userLaw.EnergyLoss(
            pressure, s, h, rho, p.t, P, nb, tau, S > 0 ? dm / S : 0.0,
            p.entrainmentShearResistance, p.entrainmentDeformationResistance, loss);
        if (failed)
          return p.userLaw.Stopped("entrainment_energy_loss", failed, pressure, s, h, p.t, P, i);
        if (!(loss >= 0) || !std::isfinite(loss))
          return p.userLaw.Refuse("entrainment_energy_loss", loss, pressure, s, h, p.t, P, i);
        b = loss * S;
      } else {
        b = p.entrainmentShearResistance * S + p.entrainmentDeformationResistance * dm;
      }
      const double snowEnthalpy = fpPoints > 1                ? under.enthalpy
                                  : cells.entrainmentEnthalpy ? cells.entrainmentEnthalpy[c]
                                                              : 0.0;
      const double Q = static_cast<double>(a.m[i] * a.H[i]) + (snowEnthalpy + kGrav * P.z) * dm;
      v = v * m / (m + dm);
      a.m[i] = static_cast<float>(m + dm);
      m = a.m[i];
      // The part of the mass that the take changes: the momentum it shares
      // with the snow taken up. Breaking the cover is a resisting force of
      // a size the step does not change (a loss per swept area over the
      // ground swept), so it acts as dry friction does, through the step's
      // forces: snow goes on only where they overcome it, and speeds up by
      // their excess. Taken off the speed at the step's start, it stopped
      // slow snow each step that its own push had just set going, so a
      // slope steeper than the cover holds crept at a speed of the step
      // and stood still in short steps; counted against the speed, that
      // stop also asked for every sub-step the cap allows.
      double change = m > 0 ? dm / m : 0.0;
      double hold = 0;  // N
      if (b > 0 && p.compat2017) {
        const double q = 1 - b / (m * 0.5 * (v.SquaredLength() + 1e-6));
        v = q < 0 ? TQ_Vec() : v * std::sqrt(q);
        change = std::max(change, q < 0 ? 1.0 : 1 - std::sqrt(q));
      } else if (b > 0) {
        hold = s > 0 ? b / (s * dt) : 0.0;
      } else if (!(S > 0) && !p.compat2017 &&
                 (p.entrainmentShearResistance > 0 || p.entrainmentDeformationResistance > 0 ||
                  p.userLaw.entrainmentEnergyLoss)) {
        // At rest: the force it would meet if it moved, asked as of the
        // ground under it (a coarse particle's footprint included).
        const double width = sweptWidth(f, mesh, c, area);
        double perSwept = E;  // kg taken a square metre swept
        if (fpPoints > 1)
          perSwept = coverUnderFootprint(mesh, f, cells, a, i, w, fpSide, fpPoints,
                                         std::sqrt(area), -1.0)
                         .dm /
                     width;
        if (p.erosionEnergy > 0) perSwept = area * tau / (p.erosionEnergy * width);
        if (p.userLaw.entrainmentEnergyLoss) {
          double loss = 0;
          const int failed = p.userLaw.EnergyLoss(
              pressure, 0.0, h, rho, p.t, P, nb, tau, perSwept, p.entrainmentShearResistance,
              p.entrainmentDeformationResistance, loss);
          if (failed)
            return p.userLaw.Stopped("entrainment_energy_loss", failed, pressure, 0.0, h, p.t, P,
                                     i);
          if (!(loss >= 0) || !std::isfinite(loss))
            return p.userLaw.Refuse("entrainment_energy_loss", loss, pressure, 0.0, h, p.t, P, i);
          hold = loss * width;
        } else {
          hold = (p.entrainmentShearResistance + p.entrainmentDeformationResistance * perSwept) *
                 width;
        }
      }
      if (hold > 0)  // never in compat2017: its loss is taken off the speed above
        a.coulombFriction[i] = static_cast<float>(a.coulombFriction[i] + hold);
      // And the part of the cell's snow it takes: where a few particles
      // would sweep a cell bare in one step, the first in the take's order
      // get the snow and the others none, whatever their share of the
      // swept ground.
      const double held = E * cellArea(mesh, f, c);
      const double bared = fpPoints > 1 ? under.bared : held > 0 ? dm / held : 0.0;
      const double rate =
          std::max(change / SW_Simulation::kEntrainedPerStep, bared / SW_Simulation::kSnowTakenPerStep) /
          dt;
      most = std::max(most, rate * rate);
      a.v[i] = v;
      a.entrainedMass[i] = static_cast<float>(dm);
      a.H[i] = static_cast<float>(Q / m);
    }

    // Drag of the obstacles of a resistance area.
    if (f.resistance) {
      const int r = f.resistance[c];
      if (r >= 0) {
        const SW_CellResistance& area = f.resistanceAreas[r];
        const float hr = static_cast<float>(std::min(area.height, h));
        const float Ac = static_cast<float>(m / rho / h);
        const float obstacles = area.K * hr * Ac;
        a.frictionFactor[i] =
            static_cast<float>(a.frictionFactor[i] + v.Length() * 0.5 * rho * obstacles);
      }
    }
  }
  if (need) *need = most;
  if (pull) *pull = pulled;
  return 0;
}

namespace {

// PullRate of particle i (free, on the mesh) into its site at, the flow it
// is pulled towards u, its bed normal n and its weights w (formed there
// already where weighed); mixing is the drag's 0.5 f rho; grid: the mesh's
// IsGrid.
inline double pullRateOf(const SW_StepParams& p, const SW_PhaseFields& f,
                         const SW_ParticleArrays& a, int i, double mixing, SW_ParticleSite& at,
                         TQ_Vec& u, TQ_Vec& n, double* w, bool weighed, bool grid) {
  // The pull of the body forces below, at the particle's start. What it
  // forms there is kept in the particle's site for them.
  const SW_Mesh& mesh = *f.mesh;
  const int c = a.cell[i];
  const double rho = p.friction.rho;
  if (!weighed) mesh.GetWeights(c, TQ_Vec2(a.x[i].x, a.x[i].y), w, grid);
  n = unit(mesh.InterpolatedVector(c, w, mesh._vertexNormals));
  formPull(p, f, a, i, w, n, u, at.L);
  const double L = at.L;
  if (!(mixing > 0) || !(L > 0)) return 0;
  const double rate = (u - a.v[i]).Length() * mixing * 2 / (rho * L);  // k per second
  return rate / SW_Simulation::kMixingPerStep;
}

}  // namespace

double PullRate(const SW_StepParams& p, const SW_PhaseFields& f, const SW_ParticleArrays& a,
                int i) {
  if (a.cell[i] < 0) return 0;
  SW_ParticleSite here;
  TQ_Vec flowHere, normalHere;
  double formed[4];
  const bool kept = a.site && a.weights;
  return pullRateOf(p, f, a, i, 0.5 * p.subgridMixingFactor * p.friction.rho,
                    a.site ? a.site[i] : here, a.site ? a.pullTarget[i] : flowHere,
                    a.site ? a.normal[i] : normalHere, kept ? a.weights + 4 * i : formed,
                    kept && a.siteKnown >= 1, f.mesh->IsGrid());
}

double MostPullRate(const SW_StepParams& p, const SW_PhaseFields& f, const SW_ParticleArrays& a,
                    int begin, int end, double& fastest) {
  const double mixing = 0.5 * p.subgridMixingFactor * p.friction.rho;
  double most = 0;
  // Where the sites are kept, and whether they hold the weights, holds for
  // every particle: asked once, not for each.
  const bool kept = a.site && a.weights;
  const bool weighed = kept && a.siteKnown >= 1;
  const bool grid = f.mesh->IsGrid();
  SW_ParticleSite here;
  TQ_Vec flowHere, normalHere;
  double formed[4];
  for (int i = begin; i < end; i++) {
    if ((a.flag && a.flag[i]) || a.cell[i] < 0) continue;
    fastest = std::max(fastest, a.v[i].SquaredLength());
    most = std::max(most, pullRateOf(p, f, a, i, mixing, a.site ? a.site[i] : here,
                                     a.site ? a.pullTarget[i] : flowHere,
                                     a.site ? a.normal[i] : normalHere,
                                     kept ? a.weights + 4 * i : formed, weighed, grid));
  }
  return most;
}

void CapEntrainedMass(const SW_StepParams& /*p*/, const SW_CellMaps& cells,
                      const SW_ParticleArrays& a, int i, double allowed) {
  const double dm = a.entrainedMass[i];
  if (!(allowed < dm)) return;
  if (allowed < 0) allowed = 0;
  const double back = dm - allowed;
  const double mNow = a.m[i];
  const double mCapped = mNow - back;
  const int c = a.cell[i];
  const double snowEnthalpy = cells.entrainmentEnthalpy ? cells.entrainmentEnthalpy[c] : 0.0;
  const double Q = mNow * a.H[i] - (snowEnthalpy + kGrav * a.x[i].z) * back;
  a.v[i] = a.v[i] * (mNow / mCapped);
  a.m[i] = static_cast<float>(mCapped);
  // The forces and drags keep what they do to each kilogram.
  const double scale = mCapped / mNow;
  if (a.force) a.force[i] = a.force[i] * scale;
  if (a.frictionFactor) a.frictionFactor[i] = static_cast<float>(a.frictionFactor[i] * scale);
  if (a.coulombFriction)
    a.coulombFriction[i] = static_cast<float>(a.coulombFriction[i] * scale);
  a.H[i] = static_cast<float>(Q / mCapped);
  a.entrainedMass[i] = static_cast<float>(allowed);
}
