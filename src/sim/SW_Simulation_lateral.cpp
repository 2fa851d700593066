// The lateral-force phase: the pressure that drives snow from deep to
// shallow parts of the flow. Mesh mode samples the depth and bottom-pressure
// fields on the four faces of the particle's footprint with active or
// passive earth-pressure coefficients; SPH mode sums the spiky-kernel depth
// gradient over the neighbours in the step's grid, with optional cohesion
// and diffusion of momentum and enthalpy.
#include <algorithm>
#include <cmath>

#include "SW_Mesh.h"
#include "SW_PhaseSupport.h"
#include "SW_Simulation.h"
#include "SW_SimulationPhases.h"
#include "TQ_Message.h"

using sw_phase::unit;

namespace {

void meshModeForce(const SW_StepParams& p, const SW_PhaseFields& f, const SW_ParticleArrays& a,
                   int i) {
  const SW_Mesh& mesh = *f.mesh;
  const int c = a.cell[i];
  const TQ_Vec x = a.x[i];
  const TQ_Vec vi = a.v[i];
  const double mi = a.m[i];
  const double rho = p.friction.rho;
  double w[4];
  mesh.GetWeights(c, TQ_Vec2(x.x, x.y), w);
  const TQ_Vec n = unit(mesh.InterpolatedVector(c, w, mesh._vertexNormals));

  // Downstream direction: the velocity, the velocity after this step's
  // forces, or any direction in the bed's plane.
  TQ_Vec u = vi;
  if (u.SquaredLength() <= 1e-12) u = vi + p.dt * a.force[i] / mi;
  if (u.SquaredLength() <= 1e-12) {
    const int k0 = std::fabs(n.x) > std::fabs(n.y) ? 1 : 0;
    const int k = std::fabs(n[k0]) <= std::fabs(n.z) ? k0 : 2;
    TQ_Vec e;
    e[k] = 1;
    u = n.Cross(e);
  }
  const TQ_Vec ea = unit(u);
  const TQ_Vec eb = unit(n.Cross(ea));

  // Side of the particle's square footprint.
  double hp = mesh.InterpolatedScalar(c, w, f.flowDepth);
  if (hp < SW_Simulation::depMin) hp = SW_Simulation::depMin;
  const float l = static_cast<float>(std::sqrt((mi / rho) / hp));
  const double half = l / 2.0;
  const TQ_Vec2 faces[4] = {
      TQ_Vec2(x.x - half * ea.x, x.y - half * ea.y), TQ_Vec2(x.x + half * ea.x, x.y + half * ea.y),
      TQ_Vec2(x.x - half * eb.x, x.y - half * eb.y), TQ_Vec2(x.x + half * eb.x, x.y + half * eb.y)};
  double W[4][4];
  for (int k = 0; k < 4; k++) mesh.GetWeights(c, faces[k], W[k]);

  // Earth pressure: active where the flow stretches, passive where it is
  // compressed, with the particle's own friction ratio as bed friction.
  float kx = 1, ky = 1;
  if (p.internalFrictionAngle > 0.1) {
    TQ_Vec V[4];
    for (int k = 0; k < 4; k++) V[k] = mesh.InterpolatedVector(c, W[k], *f.velocity);
    const double dVa = (V[1] - V[0]).Dot(ea);
    const double dVb = (V[3] - V[2]).Dot(eb);
    const double threshold = 0.01 * vi.Length();
    const float ratio = a.frictionRatio[i];
    float mu2 = ratio * ratio;
    double s = 0;
    if ((1 + mu2) * p.cos2phi < 1)
      s = std::sqrt(1 - (1 + mu2) * p.cos2phi);
    else
      mu2 = static_cast<float>(p.tan2phi);
    if (std::fabs(dVa) >= threshold)
      kx = static_cast<float>(dVa > 0 ? 2 * (1 - s) / p.cos2phi - 1 : 2 * (1 + s) / p.cos2phi - 1);
    const double q = std::sqrt((1 - kx) * (1 - kx) + 4 * mu2);
    if (std::fabs(dVb) >= threshold)
      ky = static_cast<float>(dVb > 0 ? (kx + 1 - q) / 2 : (kx + 1 + q) / 2);
  }

  float pk[4], hk[4];
  for (int k = 0; k < 4; k++) {
    pk[k] = mesh.InterpolatedScalar(c, W[k], f.bottomPressure) * (k < 2 ? kx : ky);
    hk[k] = mesh.InterpolatedScalar(c, W[k], f.flowDepth);
  }
  // Depth-averaged stress p h / 2 on each face of width l.
  a.force[i] += ea * (pk[0] * 0.5 * hk[0] * l) - ea * (pk[1] * 0.5 * hk[1] * l) +
                eb * (pk[2] * 0.5 * hk[2] * l) - eb * (pk[3] * 0.5 * hk[3] * l);
}

// Answers the number of neighbours inside the kernel radius.
int sphForce(const SW_StepParams& p, const SW_NeighbourGrid& grid, const SW_ParticleArrays& a,
             int i, TQ_Vec* samples) {
  const double h = p.sphRadius, k1 = p.sphK1, k2 = p.sphK2;
  const double rMin = 0.001 * h;
  // Squared distances above this are surely outside the kernel: the square
  // root is taken only where the test against h could go either way.
  const double beyond = h * h * (1 + 1e-9);
  const double D = p.sphDiffusionCoefficient;
  const bool diffuse = D > 0;
  const bool implicit = p.sphDiffusionImplicit;
  const TQ_Vec xi = a.x[i];
  const TQ_Vec vi = a.v[i];
  const double speedI = vi.Length();
  const float di = a.flowDepth[i];
  const double ei = sw_phase::specificEnthalpy(a.H[i], xi.z, vi);

  TQ_Vec G, Sv;
  double Sh = 0, Sw1 = 0, Sw2 = 0;
  int neighbours = 0;
  const int cx = grid.Column(xi.x), cy = grid.Row(xi.y);
  const int lo = std::max(cx - 1, grid.col0) - grid.col0;
  const int hi = std::min(cx + 1, grid.col0 + grid.cols - 1) - grid.col0;
  const int rowLo = std::max(cy - 1, grid.row0), rowHi = std::min(cy + 1, grid.row0 + grid.rows - 1);
  const int* order = grid.order.data;
  for (int row = rowLo; lo <= hi && row <= rowHi; row++) {
    // The three cells of a row are one stretch of the order list.
    const int base = (row - grid.row0) * grid.cols;
    const int stop = grid.start.data[base + hi + 1];
    for (int q = grid.start.data[base + lo]; q < stop; q++) {
      // Most candidates fail the distance test: it comes first.
      const TQ_Vec2& xj = grid.ordered.data[q];
      const double dx = xj.x - xi.x, dy = xj.y - xi.y;
      const double r2 = dx * dx + dy * dy;
      if (r2 > beyond) continue;
      const int j = order[q];
      if (j == i) continue;
      const double r = std::max(std::sqrt(r2), rMin);
      if (!(r < h)) continue;
      neighbours++;
      const double qd = h - r;
      const double gj = k1 * qd * qd * a.m[j];
      G.x += dx * gj / r;
      G.y += dy * gj / r;
      if (!diffuse) continue;
      const double lap = qd * k2;
      const TQ_Vec& vj = a.v[j];
      const double ej = sw_phase::specificEnthalpy(a.H[j], a.x[j].z, vj);
      const float depthSum = di + a.flowDepth[j];
      const double weight = ((vj.Length() + speedI) / 2) * (depthSum / 2.0) * a.m[j] * lap;
      if (implicit) {
        Sv += weight * vj;
        Sw1 += weight;
        Sh += weight * ej;
        Sw2 += weight;
      } else {
        Sv += weight * (vj - vi);
        Sh += weight * (ej - ei);
      }
    }
  }
  G = G / p.friction.rho;
  if (samples && i % 1000 == 0) samples[i / 1000] = G;

  const double mi = a.m[i];
  TQ_Vec& F = a.force[i];
  F = F - G * mi * SW_Simulation::gravAcc.z;
  const double A = mi / (di * p.friction.rho);  // footprint area
  if (p.cohesiveSurfaceTension > 0) F += G * p.cohesiveSurfaceTension * A;
  if (diffuse) {
    F += Sv * A * D;
    a.frictionFactor[i] = static_cast<float>(a.frictionFactor[i] + Sw1 * A * D);
    a.diffusionEnthalpy[i] = static_cast<float>(Sh * A * D);
    a.diffusionWeight[i] = static_cast<float>(Sw2 * A * D);
  }
  return neighbours;
}

}  // namespace

long long ComputeLateralForces(const SW_StepParams& p, const SW_PhaseFields& f,
                               const SW_NeighbourGrid& grid, const SW_ParticleArrays& a,
                               int begin, int end, TQ_Vec* samples) {
  long long neighbours = 0;
  for (int i = begin; i < end; i++) {
    if (a.flag && a.flag[i]) continue;  // locked particles still count as neighbours
    if (p.sphMode == 0) {
      if (a.cell[i] >= 0) meshModeForce(p, f, a, i);
    } else {
      neighbours += sphForce(p, grid, a, i, samples);
    }
  }
  return neighbours;
}

void PrintSphSamples(const SW_NeighbourGrid& grid, const SW_ParticleArrays& a,
                     const TQ_Vec* samples) {
  for (int i = 0; i < a.n; i += 1000) {
    if (a.flag && a.flag[i]) continue;
    const TQ_Vec& x = a.x[i];
    const TQ_Vec& G = samples[i / 1000];
    TQ_MSG("SPH particle " << i + 1 << " at " << x.x << " " << x.y << " " << x.z << " i "
                           << grid.Column(x.x) << " j " << grid.Row(x.y) << " grad_h " << G.x
                           << " " << G.y << " " << G.z);
  }
}
