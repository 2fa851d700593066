// The lateral-force phase: the pressure that drives snow from deep to
// shallow parts of the flow. Mesh mode samples the depth and bottom-pressure
// fields on the four faces of the particle's footprint with active or
// passive earth-pressure coefficients; SPH mode sums the spiky-kernel depth
// gradient over the neighbours in the step's grid, with optional cohesion
// and diffusion of momentum and enthalpy; particles heavier than their
// cells' snow take the depth's slope across their footprints instead.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "SW_Footprint.h"
#include "SW_Mesh.h"
#include "SW_PhaseSupport.h"
#include "SW_Simulation.h"
#include "SW_SimulationPhases.h"
#include "TQ_Message.h"

using sw_phase::unit;

namespace {

// Whether any of the faces' weights lies below -1 or above 2 (a NaN never
// does). Asked of every particle at every pass, so formed without a branch
// a weight, two at a time where the vector unit allows: |w - 1/2| > 3/2
// holds exactly where w < -1 or w > 2, as rounding keeps the order of the
// differences and 3/2 -+ an ulp is a double; the maximum passes over a NaN
// in its first operand.
inline bool weightsFarOut(const double (&W)[4][4]) {
#if defined(__SSE2__)
  const __m128d half = _mm_set1_pd(0.5), sign = _mm_set1_pd(-0.0);
  const auto far = [&](const double* w) {
    return _mm_andnot_pd(sign, _mm_sub_pd(_mm_loadu_pd(w), half));
  };
  __m128d most = _mm_setzero_pd();
  most = _mm_max_pd(far(&W[0][0]), most);
  most = _mm_max_pd(far(&W[0][2]), most);
  most = _mm_max_pd(far(&W[1][0]), most);
  most = _mm_max_pd(far(&W[1][2]), most);
  most = _mm_max_pd(far(&W[2][0]), most);
  most = _mm_max_pd(far(&W[2][2]), most);
  most = _mm_max_pd(far(&W[3][0]), most);
  most = _mm_max_pd(far(&W[3][2]), most);
  return _mm_movemask_pd(_mm_cmpgt_pd(most, _mm_set1_pd(1.5))) != 0;
#else
  int out = 0;
  for (int k = 0; k < 4; k++)
    for (int j = 0; j < 4; j++) out |= (W[k][j] < -1) | (W[k][j] > 2);
  return out != 0;
#endif
}

// The bed's unit normal under particle i, as the body forces kept it when
// they formed it.
TQ_Vec bedNormal(const SW_PhaseFields& f, const SW_ParticleArrays& a, int i) {
  if (a.site && a.weights && a.siteKnown >= 2) return a.normal[i];
  const SW_Mesh& mesh = *f.mesh;
  double w[4];
  mesh.GetWeights(a.cell[i], TQ_Vec2(a.x[i].x, a.x[i].y), w);
  return unit(mesh.InterpolatedVector(a.cell[i], w, mesh._vertexNormals));
}

// need: raised to the particle's k g_n h / (0.3 L)^2 (1/s2), k the larger
// of its two coefficients, and to the swing in its own mass's hump (see
// below): a step carries the push while dt^2 times this stays at most 1.
// slope: the depth's fall across the footprint (m/m), as the push reads it.
// speed: |v| of the particle, which the travel bound reads after the push.
void meshModeForce(const SW_StepParams& p, const SW_PhaseFields& f, const SW_ParticleArrays& a,
                   int i, double& need, TQ_Vec& slope, double& speed) {
  const SW_Mesh& mesh = *f.mesh;
  const int c = a.cell[i];
  const TQ_Vec x = a.x[i];
  const TQ_Vec vi = a.v[i];
  const double mi = a.m[i];
  const double rho = p.friction.rho;
  double formed[4];
  const double* w = formed;
  TQ_Vec n;
  if (a.site && a.weights && a.siteKnown >= 2) {
    w = a.weights + 4 * i;
    n = a.normal[i];
  } else {
    mesh.GetWeights(c, TQ_Vec2(x.x, x.y), formed);
    n = unit(mesh.InterpolatedVector(c, w, mesh._vertexNormals));
  }

  // Downstream direction: the velocity, the velocity after this step's
  // forces, or any direction in the bed's plane. The speed is the root of
  // the square tested here: one root a particle for the direction, the
  // creep threshold and the travel bound.
  const double speed2 = vi.SquaredLength();
  speed = std::sqrt(speed2);
  TQ_Vec ea;
  if (!(speed2 <= 1e-12)) {
    ea = speed > 0 ? vi / speed : vi;  // unit(vi)
  } else {
    TQ_Vec u = vi + p.dt * a.force[i] / mi;
    if (u.SquaredLength() <= 1e-12) {
      const int k0 = std::fabs(n.x) > std::fabs(n.y) ? 1 : 0;
      const int k = std::fabs(n[k0]) <= std::fabs(n.z) ? k0 : 2;
      TQ_Vec e;
      e[k] = 1;
      u = n.Cross(e);
    }
    ea = unit(u);
  }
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
  mesh.GetWeights(c, faces, 4, W);
  // A particle spread over its footprint reads each face in the cell under
  // it: its own cell's weights carried that far would read its corners'
  // fields many cells away.
  double side = 0;
  const bool spread = sw_footprint::pointsASide(mesh, c, mi, rho, p.footprintDepth, p.footprintMass,
                                                p.h0, side, f.planShare) > 1;
  // A face off the mesh reads no snow, as beyond an open border.
  int faceCell[4] = {c, c, c, c};
  // A face far outside the particle's cell reads the cell it lies in too:
  // a sliver's weights carried a footprint away (a break line beside a
  // grid line) multiply its corners' differences, and the push threw snow
  // faster than it could have fallen.
  bool away = spread || weightsFarOut(W);
  if (away)
    for (int k = 0; k < 4; k++) {
      faceCell[k] = mesh.locateClosed(faces[k], c);
      if (faceCell[k] >= 0) mesh.GetWeights(faceCell[k], faces[k], W[k]);
    }
  const auto scalars = [&](const float* field, float out[4]) {
    if (!away) {
      mesh.InterpolatedScalars(c, W, 4, field, out);
      return;
    }
    for (int k = 0; k < 4; k++) {
      out[k] = 0;
      if (faceCell[k] >= 0) mesh.InterpolatedScalars(faceCell[k], W + k, 1, field, out + k);
    }
  };

  // Earth pressure: active where the flow stretches, passive where it is
  // compressed, with the particle's own friction ratio as bed friction.
  float kx = 1, ky = 1;
  if (p.internalFrictionAngle > 0.1) {
    TQ_Vec V[4];
    if (away)
      for (int k = 0; k < 4; k++) {
        V[k] = vi;
        if (faceCell[k] >= 0) mesh.InterpolatedVectors(faceCell[k], W + k, 1, *f.velocity, V + k);
      }
    else
      mesh.InterpolatedVectors(c, W, 4, *f.velocity, V);
    // The stretch is read over the length of the mesh that resolves the
    // field (the side of half a cell, the footprint of the two particles a
    // cell a release makes), not over the particle's own footprint: the
    // difference across a footprint grows with its side, so that small
    // particles stayed hydrostatic where large ones took the active
    // coefficient, and the runout hung on the particle size.
    const double resolved =
        f.cellSide ? f.cellSide[c] : std::sqrt(0.5 * mesh.CellNormal(c).Length());
    const double across = l > 0 ? resolved / l : 1.0;
    const double dVa = (V[1] - V[0]).Dot(ea) * across;
    const double dVb = (V[3] - V[2]).Dot(eb) * across;
    // Below the threshold the flow neither stretches nor compresses and the
    // push stays hydrostatic. Snow at rest in a flow at rest is such a case:
    // a limit coefficient there (~4 / cos^2 phi near 90 degrees) would push
    // apart a pile that its bed friction holds.
    // This threshold, relative to the particle's own speed, gives no scale
    // at rest: there a neighbour's creep of a millimetre a second selected
    // the passive coefficient, whose push on a deposit's depth gradient
    // beats the bed friction, and snow at the foot of a slope was thrown up
    // and fell back for as long as the run went on. So snow that creeps
    // (Froude number below 0.2) needs a difference of up to 5 % of the
    // speed at which the pressure travels, sqrt(g_n h), falling to none at
    // Froude 0.2: a deposit settles, and a flow that still moves keeps the
    // usual threshold (one floor that reached further changed where a
    // shallow avalanche stops).
    const double gn = a.normalForce[i] / mi;
    const double wave = gn > 0 ? std::sqrt(gn * hp) : 0.0;
    const double creep = 0.05 * wave - 0.25 * speed;  // 0.05 wave (1 - speed / (0.2 wave))
    // The floor reads the difference over no more than the particle's own
    // footprint: a deep deposit's particles are narrower than the mesh's
    // length, and its resting noise carried that far took the passive
    // coefficient and set the foot of the deposit moving again long after
    // the flow had stopped.
    const double rest = std::min(across, 1.0);
    const bool stretches = std::fabs(dVa) > 0.01 * speed && std::fabs(dVa) * rest > creep;
    const bool shears = std::fabs(dVb) > 0.01 * speed && std::fabs(dVb) * rest > creep;
    const float ratio = a.frictionRatio[i];
    float mu2 = ratio * ratio;
    double s = 0;
    if ((1 + mu2) * p.cos2phi < 1)
      s = std::sqrt(1 - (1 + mu2) * p.cos2phi);
    else
      mu2 = static_cast<float>(p.tan2phi);
    if (stretches)
      kx = static_cast<float>(dVa > 0 ? 2 * (1 - s) / p.cos2phi - 1 : 2 * (1 + s) / p.cos2phi - 1);
    const double q = std::sqrt((1 - kx) * (1 - kx) + 4 * mu2);
    if (shears)
      ky = static_cast<float>(dVb > 0 ? (kx + 1 - q) / 2 : (kx + 1 + q) / 2);
    // Two bounds keep the explicit push from making energy, both never below
    // the hydrostatic push. Near 90 degrees the passive coefficient grows
    // without bound (~4 / cos^2 phi) and throws compressed snow apart at any
    // step, however small: it stops at a ceiling just above what any angle
    // up to 45 degrees reaches (5.83 at most there); a higher ceiling lets
    // deep snow piling up in a gully or against a counter-slope gain speed.
    // And the flow carries pressure waves at c^2 = k g_n h, which a step
    // carries while they cross less than 0.3 of the shortest wave the
    // particle sees, c dt <= 0.3 L, L the larger of its footprint and the
    // mesh cell that resolves the pressure. The hydrostatic push (k = 1) is
    // as explicit as any other: a deep deposit at rest whose step let its
    // waves cross 0.4 L kept snow moving at the foot of its slope for good,
    // where 0.3 L lets it settle. The step driver divides a step that cannot
    // carry the push into sub-steps that can (from need); only beyond the
    // most sub-steps it takes does a coefficient above 1 give way here.
    constexpr double ceiling = 6;
    if (kx > ceiling) kx = static_cast<float>(ceiling);
    if (ky > ceiling) ky = static_cast<float>(ceiling);
    const double waveStep = p.dt * p.dt * gn * hp;  // (c dt)^2 per unit of k
    const double L = std::max(static_cast<double>(l), p.h0);
    const double carried = 0.09 * L * L;
    if (gn > 0) need = std::max(need, std::max(kx, ky) * gn * hp / carried);
    const auto bound = [&](float& k) {
      if (k > 1 && k * waveStep > carried)
        k = static_cast<float>(std::max(carried / waveStep, 1.0));
    };
    bound(kx);
    bound(ky);
  }

  float pk[4], hk[4];
  scalars(f.bottomPressure, pk);
  scalars(f.flowDepth, hk);
  for (int k = 0; k < 4; k++) pk[k] *= k < 2 ? kx : ky;
  if (l > 0) slope = (ea * (hk[0] - hk[1]) + eb * (hk[2] - hk[3])) / l;
  // Depth-averaged stress p h / 2 on each face of width l.
  a.force[i] += ea * (pk[0] * 0.5 * hk[0] * l) - ea * (pk[1] * 0.5 * hk[1] * l) +
                eb * (pk[2] * 0.5 * hk[2] * l) - eb * (pk[3] * 0.5 * hk[3] * l);

  // The particle's own mass is part of the fields it reads: a hump on its
  // cell's corners whose slope across the footprint holds it towards the
  // cell's middle, a spring of omega^2 up to 4 k g_n m l^2 / (rho A^3), A
  // the cell's area, stiffest near a corner. Among many particles a cell
  // it is weak beside the waves above, and it is what lets a deposit
  // settle; but a particle heavier than its cell's snow (a few particles a
  // cell, one for a whole release) swings in it faster than any wave, and
  // a step that does not resolve the swing pumps it up (by about
  // (omega dt)^4 / 8 of its energy a step) until the particle is thrown
  // down the slope faster than it could have fallen. The step is divided
  // until omega dt <= 0.6 where the spring is stiffest, a swing friction
  // damps; a particle of the usual two a cell needs a quarter of what the
  // waves need. Beyond the most sub-steps the particle's own part of the
  // push gives way instead.
  // A particle spread over its footprint makes no such hump: its own depth
  // under the faces is the flat snow it stands for.
  // The hump's height is the mass over its corners' areas, which gather
  // the cells around them: a sliver (a break line beside a grid line, a
  // triangulated point cloud) is no stiffer than the cells its corners
  // share, where its own area cubed asked for thousands of sub-steps on
  // nearly every step of an ordinary run. Corners gathered with close
  // points hold the group's area, as the hump below reads them: a line of
  // points a decimetre apart is all slivers, and their own areas left most
  // steps at the most sub-steps with the bound unmet.
  if (spread) return;
  const IA4& corners = mesh._lcv.data[c];
  const auto cornerArea = [&](int v) {
    return f.vertexArea ? f.vertexArea[v] : double(mesh._vertexNormals.data[v].Length());
  };
  double cellArea = f.cellArea ? f.cellArea[c] : mesh.CellNormal(c).Length();
  if (corners.v[3] < 0) {
    double gathered = cornerArea(corners.v[0]);
    for (int j = 1; j < 3; j++) gathered = std::min(gathered, cornerArea(corners.v[j]));
    cellArea = std::max(cellArea, gathered);
  }
  const double gn = a.normalForce[i] / mi;
  if (!(gn > 0) || !(cellArea > 0)) return;
  const double k = std::max(kx, ky);
  const double spring = 4 * k * gn * mi * double(l) * l / (rho * cellArea * cellArea * cellArea);
  need = std::max(need, spring / 0.36);
  const double kept = 0.36 / (p.dt * p.dt * spring);
  if (!(kept < 1)) return;
  double ownDepth[4] = {0, 0, 0, 0}, ownPressure[4] = {0, 0, 0, 0};
  for (int j = 0; j < 4; j++) {
    const int v = corners.v[j];
    // Over the area the fields hold it: a corner gathered with close
    // points reads the group's depth, and a hump over its sliver alone
    // threw snow at the foot of a slope at hundreds of metres a second.
    const double area =
        v < 0 ? 0.0 : (f.vertexArea ? f.vertexArea[v] : mesh._vertexNormals.data[v].Length());
    if (!(area > 0)) continue;
    ownDepth[j] = mi * w[j] / (area * rho);
    ownPressure[j] = w[j] * a.normalForce[i] / area;
  }
  double own[4];
  for (int face = 0; face < 4; face++) {
    double ho = 0, po = 0;
    // A face read in another cell sees the hump on the corners it shares.
    const IA4& read = faceCell[face] >= 0 ? mesh._lcv.data[faceCell[face]] : corners;
    for (int j = 0; j < 4; j++) {
      if (faceCell[face] < 0 || read.v[j] < 0) continue;
      for (int q = 0; q < 4; q++)
        if (corners.v[q] == read.v[j]) {
          ho += W[face][j] * ownDepth[q];
          po += W[face][j] * ownPressure[q];
        }
    }
    own[face] = po * ho * (face < 2 ? kx : ky) * 0.5 * l * (1 - kept);
  }
  a.force[i] -= ea * own[0] - ea * own[1] + eb * own[2] - eb * own[3];
}

// The candidates of one particle's neighbour scan that pass the distance
// pre-test, as positions in the grid's order list, in scan order, a block
// at a time: the scan fills the block without branches, and the kernel
// terms are then formed two at a time. Every term is computed by the same
// IEEE operations as one at a time (square root and division are exactly
// rounded in the vector unit too) and added in scan order, so the sums are
// those of a plain loop over the neighbours.
static_assert(sizeof(TQ_Vec2) == 2 * sizeof(double), "a plane point is loaded as x, y");

// A border face near a particle: its start and its run along the border.
struct BorderFace {
  double ux, uy, ex, ey, e2;
};

// The border's mirror's lists for one particle, kept from one to the next.
struct MirrorScratch {
  std::vector<BorderFace> faces;
  std::vector<int> corners;  // convex corners, as pairs of faces
};

struct Candidates {
  static constexpr int kBlock = 128;
  int q[kBlock + 2];
  alignas(16) double qd[kBlock + 2];  // h - r, for the diffusion terms
  unsigned char inside[kBlock + 2];  // a neighbour: r < h and not the particle itself
  int n = 0;
  MirrorScratch mirror;
};

struct SphSums {
  TQ_Vec G, Sv;
  double Sh = 0, Sw1 = 0, Sw2 = 0;
  int neighbours = 0;
};

struct SphParticle {
  int i;
  TQ_Vec2 x;
  TQ_Vec v;
  double speed, e;
  float depth;
};

// Adds the kernel terms of the block's candidates to the sums and empties
// the block.
void sumBlock(const SW_StepParams& p, const SW_NeighbourGrid& grid, const SW_ParticleArrays& a,
              const SphParticle& P, Candidates& c, SphSums& s) {
  const double h = p.sphRadius, k1 = p.sphK1, k2 = p.sphK2;
  const double rMin = 0.001 * h;
  const int i = P.i;
  const int* order = grid.order.data;
  const TQ_Vec2* ordered = grid.ordered.data;
  const double D = p.sphDiffusionCoefficient;
  const bool diffuse = D > 0;
  const int count = c.n;
  int n = count;
  if (n % 2 != 0) c.q[n++] = c.q[0];  // a pad, masked out below
#if defined(__SSE2__)
  const __m128d hv = _mm_set1_pd(h), k1v = _mm_set1_pd(k1), rMinv = _mm_set1_pd(rMin);
  const __m128d xi = _mm_set_pd(P.x.y, P.x.x);
  // The sums in registers: the byte stores below could alias them.
  double gx = s.G.x, gy = s.G.y;
  int neighbours = s.neighbours;
  for (int k = 0; k < n; k += 2) {
    const int q0 = c.q[k], q1 = c.q[k + 1];
    const int j0 = order[q0], j1 = order[q1];
    const __m128d d0 = _mm_sub_pd(_mm_loadu_pd(&ordered[q0].x), xi);
    const __m128d d1 = _mm_sub_pd(_mm_loadu_pd(&ordered[q1].x), xi);
    const __m128d dx = _mm_unpacklo_pd(d0, d1), dy = _mm_unpackhi_pd(d0, d1);
    const __m128d r2 = _mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy));
    // r = max(sqrt(r2), rMin), a NaN staying NaN (and outside) as in std::max.
    const __m128d r = _mm_max_pd(rMinv, _mm_sqrt_pd(r2));
    int bits = _mm_movemask_pd(_mm_cmplt_pd(r, hv));
    bits &= (j0 != i ? 1 : 0) | (j1 != i && k + 1 < count ? 2 : 0);
    const __m128d inside = _mm_castsi128_pd(
        _mm_set_epi64x(bits & 2 ? -1 : 0, bits & 1 ? -1 : 0));
    const __m128d qd = _mm_sub_pd(hv, r);
    const __m128d m = _mm_set_pd(a.m[j1], a.m[j0]);
    const __m128d gj = _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(k1v, qd), qd), m);
    // Outside: +0, which leaves a sum that started at +0 unchanged.
    const __m128d tx = _mm_and_pd(inside, _mm_div_pd(_mm_mul_pd(dx, gj), r));
    const __m128d ty = _mm_and_pd(inside, _mm_div_pd(_mm_mul_pd(dy, gj), r));
    alignas(16) double x[2], y[2];
    _mm_store_pd(x, tx);
    _mm_store_pd(y, ty);
    gx += x[0];
    gy += y[0];
    gx += x[1];
    gy += y[1];
    if (diffuse) {
      _mm_store_pd(c.qd + k, qd);
      c.inside[k] = bits & 1;
      c.inside[k + 1] = bits >> 1;
    }
    neighbours += (bits & 1) + (bits >> 1);
  }
  s.G.x = gx;
  s.G.y = gy;
  s.neighbours = neighbours;
#else
  for (int k = 0; k < c.n; k++) {
    const int q = c.q[k];
    const double dx = ordered[q].x - P.x.x, dy = ordered[q].y - P.x.y;
    const double r = std::max(std::sqrt(dx * dx + dy * dy), rMin);
    c.inside[k] = r < h && order[q] != i;
    if (!c.inside[k]) continue;
    const double qd = h - r;
    const double gj = k1 * qd * qd * a.m[order[q]];
    s.G.x += dx * gj / r;
    s.G.y += dy * gj / r;
    c.qd[k] = qd;
    s.neighbours++;
  }
#endif
  n = count;
  c.n = 0;
  if (!diffuse) return;
  const bool implicit = p.sphDiffusionImplicit;
  for (int k = 0; k < n; k++) {
    if (!c.inside[k]) continue;
    const int j = order[c.q[k]];
    const double lap = c.qd[k] * k2;
    const TQ_Vec& vj = a.v[j];
    const double ej = sw_phase::specificEnthalpy(a.H[j], a.x[j].z, vj);
    const float depthSum = P.depth + a.flowDepth[j];
    const double weight = ((vj.Length() + P.speed) / 2) * (depthSum / 2.0) * a.m[j] * lap;
    if (implicit) {
      s.Sv += weight * vj;
      s.Sw1 += weight;
      s.Sh += weight * ej;
      s.Sw2 += weight;
    } else {
      s.Sv += weight * (vj - P.v);
      s.Sh += weight * (ej - P.e);
    }
  }
}

// Positions [q, stop) of the order list whose squared distance from the
// particle is not surely beyond the kernel, appended to the block while it
// has room; answers where the scan stopped.
int scanStretch(const TQ_Vec2* ordered, const TQ_Vec2& x, double beyond, int q, int stop,
                Candidates& c) {
  const int last = std::min(stop, q + (Candidates::kBlock - c.n));
  int k = c.n;
#if defined(__SSE2__)
  const __m128d xi = _mm_set_pd(x.y, x.x), limit = _mm_set1_pd(beyond);
  for (; q + 1 < last; q += 2) {
    const __m128d d0 = _mm_sub_pd(_mm_loadu_pd(&ordered[q].x), xi);
    const __m128d d1 = _mm_sub_pd(_mm_loadu_pd(&ordered[q + 1].x), xi);
    const __m128d s0 = _mm_mul_pd(d0, d0), s1 = _mm_mul_pd(d1, d1);
    const __m128d r2 = _mm_add_pd(_mm_unpacklo_pd(s0, s1), _mm_unpackhi_pd(s0, s1));
    // Not greater: a NaN stays a candidate, as in the plain test.
    const int bits = _mm_movemask_pd(_mm_cmpngt_pd(r2, limit));
    c.q[k] = q;
    k += bits & 1;
    c.q[k] = q + 1;
    k += bits >> 1;
  }
#endif
  for (; q < last; q++) {
    const double dx = ordered[q].x - x.x, dy = ordered[q].y - x.y;
    c.q[k] = q;
    k += !(dx * dx + dy * dy > beyond);
  }
  c.n = k;
  return q;
}

// The kernel sum's terms of the snow beyond an open border, taken as the
// mirror image of the snow on the mesh: the depth then neither falls nor
// rises across the border, which holds no snow back and pushes none out,
// whatever depth the fields give the particle. (Filled with the particle's
// own field depth instead, a deposit at a dam's foot, where the fields read
// half the kernel's depth, drained along the foot and out over the side.)
// Each particle about particle i is reflected across the border faces
// listed for i's cell and, at a convex corner of the border, through the
// corner (across both faces, for a square one). An image counts only where
// its face or corner is the nearest part of the border, so the images
// cover the ground beyond the border once: not twice in a concave corner's
// quarter, nor across a hole narrower than the kernel. Where an image lies
// beyond the border and so does the ground it faces in turn (a strip or a
// mesh narrower than the kernel, a corner sharper than a square), the
// image's own image counts there by the same rule; with images alone, a
// deposit on a strip half the kernel wide was pushed out over its sides.
// A kernel wider than twice the strip, or a corner sharper than 45 degrees,
// would need images of a third order.
TQ_Vec2 mirrorSum(const SW_StepParams& p, const SW_PhaseFields& f, const SW_NeighbourGrid& grid,
                  const SW_ParticleArrays& a, int i, MirrorScratch& m) {
  const int first = f.borderFirst[a.cell[i]], nf = f.borderFirst[a.cell[i] + 1] - first;
  const TQ_Vec* X = f.mesh->_x.data;
  const int* E = f.borderEdges + 2 * first;
  const double h = p.sphRadius, k1 = p.sphK1, rMin = 0.001 * h;
  // Far above the rounding of the distances, far below any spacing of
  // particles: ties closer than this (the bisector of a concave corner)
  // count on both sides.
  const double tie = 1e-9 * h;
  const double xi = a.x[i].x, yi = a.x[i].y;
  // Faces run counter-clockwise round the cells: the mesh lies on their
  // left. A convex corner is a face's end where a listed face starts with a
  // turn to the left.
  m.faces.resize(nf);
  m.corners.clear();
  for (int k = 0; k < nf; k++) {
    const TQ_Vec &u = X[E[2 * k]], &v = X[E[2 * k + 1]];
    BorderFace& b = m.faces[k];
    b = {u.x, u.y, v.x - u.x, v.y - u.y, 0};
    b.e2 = b.ex * b.ex + b.ey * b.ey;
    for (int l = 0; l < nf; l++) {
      if (E[2 * k + 1] != E[2 * l]) continue;
      const TQ_Vec& w = X[E[2 * l + 1]];
      if (b.ex * (w.y - v.y) - b.ey * (w.x - v.x) > 0) {
        m.corners.push_back(k);
        m.corners.push_back(l);
      }
    }
  }
  const BorderFace* face = m.faces.data();
  // Whether a listed face but skip lies nearer to (qx, qy) than dist.
  const auto nearer = [&](double qx, double qy, double dist, int skip) {
    const double below = dist - tie;
    if (!(below > 0)) return false;
    for (int k = 0; k < nf; k++) {
      if (k == skip) continue;
      const BorderFace& b = face[k];
      const double wx = qx - b.ux, wy = qy - b.uy;
      const double t = b.e2 > 0 ? std::clamp((wx * b.ex + wy * b.ey) / b.e2, 0.0, 1.0) : 0;
      const double ox = wx - t * b.ex, oy = wy - t * b.ey;
      if (ox * ox + oy * oy < below * below) return true;
    }
    return false;
  };
  double gx = 0, gy = 0;
  // An image's term, as a neighbour's.
  const auto add = [&](double dx, double dy, double r2, double mass) {
    const double r = std::max(std::sqrt(r2), rMin), qd = h - r;
    const double gj = k1 * qd * qd * mass;
    gx += dx * gj / r;
    gy += dy * gj / r;
  };
  // An image's term where it reaches the kernel.
  const auto term = [&](double qx, double qy, double mass) {
    const double dx = qx - xi, dy = qy - yi, r2 = dx * dx + dy * dy;
    if (r2 < h * h) add(dx, dy, r2, mass);
  };
  // Calls found with each image of the point (px, py) that may count, its
  // distance from the border part it is made across and that part (a
  // face, or -1 for a corner): it counts unless nearer() finds a nearer
  // face. Across a face: the point on the face's mesh side and its foot on
  // the face in [u, v), so that each image of a straight border is made
  // once. Through a convex corner: the image beyond the first face's end
  // and before the second's start (for a point on the mesh, one inside both
  // faces' lines).
  const auto images = [&](double px, double py, bool onMesh, auto&& found) {
    for (int k = 0; k < nf; k++) {
      const BorderFace& b = face[k];
      const double wx = px - b.ux, wy = py - b.uy;
      const double left = b.ex * wy - b.ey * wx;  // |e| times the distance in from the line
      if (!(left > 0)) continue;
      const double along = wx * b.ex + wy * b.ey;  // |e|^2 times the foot's place
      if (!(along >= 0 && along < b.e2)) continue;
      const double s = 2 * left / b.e2;
      found(px + s * b.ey, py - s * b.ex, left / std::sqrt(b.e2), k);
    }
    for (size_t n = 0; n < m.corners.size(); n += 2) {
      const BorderFace &fa = face[m.corners[n]], &fb = face[m.corners[n + 1]];
      const double vx = px - fb.ux, vy = py - fb.uy;  // from the corner
      if (onMesh && !(fa.ex * vy - fa.ey * vx > 0 && fb.ex * vy - fb.ey * vx > 0)) continue;
      // The image relative to the corner is -(vx, vy).
      if (!(-(vx * fa.ex + vy * fa.ey) >= 0 && -(vx * fb.ex + vy * fb.ey) < 0)) continue;
      found(fb.ux - vx, fb.uy - vy, std::sqrt(vx * vx + vy * vy), -1);
    }
  };
  const auto within = [&](double qx, double qy) {
    const double dx = qx - xi, dy = qy - yi;
    return dx * dx + dy * dy < h * h;
  };
  const int cx = grid.Column(xi), cy = grid.Row(yi);
  const int lo = std::max(cx - 1, grid.col0) - grid.col0;
  const int hi = std::min(cx + 1, grid.col0 + grid.cols - 1) - grid.col0;
  const int rowLo = std::max(cy - 1, grid.row0), rowHi = std::min(cy + 1, grid.row0 + grid.rows - 1);
  const int* order = grid.order.data;
  const TQ_Vec2* ordered = grid.ordered.data;
  for (int row = rowLo; lo <= hi && row <= rowHi; row++) {
    const int base = (row - grid.row0) * grid.cols;
    const int stop = grid.start.data[base + hi + 1];
    for (int q = grid.start.data[base + lo]; q < stop; q++) {
      const int j = order[q];
      if (a.cell[j] < 0) continue;
      const double xj = ordered[q].x, yj = ordered[q].y, mj = a.m[j];
      // An image of j beyond the border is the mirror's of the ground it
      // faces; where that ground lies beyond the border too (across a strip
      // narrower than the kernel, or about a corner sharper than a square),
      // the image's own image carries j's snow there.
      // Whether an image counts is asked only of one that reaches the
      // kernel or has an image that does.
      images(xj, yj, true, [&](double qx, double qy, double qd, int qk) {
        int counts = -1;
        const auto counted = [&] {
          if (counts < 0) counts = nearer(qx, qy, qd, qk) ? 0 : 1;
          return counts == 1;
        };
        if (within(qx, qy) && counted()) term(qx, qy, mj);
        images(qx, qy, false, [&](double zx, double zy, double zd, int zk) {
          if (within(zx, zy) && counted() && !nearer(zx, zy, zd, zk)) term(zx, zy, mj);
        });
      });
    }
  }
  return TQ_Vec2(gx, gy);
}

// Answers the number of neighbours inside the kernel radius. lean: the z
// part of the bed's unit normal (1 off the mesh).
int sphForce(const SW_StepParams& p, const SW_PhaseFields& f, const SW_NeighbourGrid& grid,
             const SW_ParticleArrays& a, int i, double lean, TQ_Vec* samples, Candidates& c,
             TQ_Vec& slope) {
  const double h = p.sphRadius;
  // Squared distances above this are surely outside the kernel: the square
  // root is taken only where the test against h could go either way.
  const double beyond = h * h * (1 + 1e-9);
  const double D = p.sphDiffusionCoefficient;
  const bool diffuse = D > 0;
  const TQ_Vec xi = a.x[i];
  const TQ_Vec vi = a.v[i];
  const float di = a.flowDepth[i];
  const SphParticle P{i, TQ_Vec2(xi.x, xi.y), vi, vi.Length(),
                      sw_phase::specificEnthalpy(a.H[i], xi.z, vi), di};

  SphSums sums;
  c.n = 0;
  const int cx = grid.Column(xi.x), cy = grid.Row(xi.y);
  const int lo = std::max(cx - 1, grid.col0) - grid.col0;
  const int hi = std::min(cx + 1, grid.col0 + grid.cols - 1) - grid.col0;
  const int rowLo = std::max(cy - 1, grid.row0), rowHi = std::min(cy + 1, grid.row0 + grid.rows - 1);
  for (int row = rowLo; lo <= hi && row <= rowHi; row++) {
    // The three cells of a row are one stretch of the order list.
    const int base = (row - grid.row0) * grid.cols;
    const int stop = grid.start.data[base + hi + 1];
    for (int q = grid.start.data[base + lo]; q < stop;) {
      q = scanStretch(grid.ordered.data, P.x, beyond, q, stop, c);
      if (c.n == Candidates::kBlock) sumBlock(p, grid, a, P, c, sums);
    }
  }
  if (c.n > 0) sumBlock(p, grid, a, P, c, sums);
  if (f.borderFirst && a.cell[i] >= 0 &&
      f.borderFirst[a.cell[i] + 1] > f.borderFirst[a.cell[i]]) {
    const TQ_Vec2 off = mirrorSum(p, f, grid, a, i, c.mirror);
    sums.G.x += off.x;
    sums.G.y += off.y;
  }
  TQ_Vec G = sums.G;
  const TQ_Vec Sv = sums.Sv;
  const double Sh = sums.Sh, Sw1 = sums.Sw1, Sw2 = sums.Sw2;
  G = G / p.friction.rho;
  if (samples && i % 1000 == 0) samples[i / 1000] = G;
  slope = G;

  // On a slope the hydrostatic push along the bed is g lean times the fall
  // of the depth across the bed along the bed, and that depth is lean times
  // the kernel's: lean^2 times the plan's push (which the caller then lays
  // into the bed's plane, taking lean off it along the fall line), in
  // every direction. With the plan's push a deposit against a dam on a
  // 35 degree slope slid along the dam's foot and drained round its ends.
  // The cohesion is per area of the bed, which A is: lean alone.
  const double mi = a.m[i];
  TQ_Vec& F = a.force[i];
  F = F - G * mi * SW_Simulation::gravAcc.z * (lean * lean);
  const double A = mi / (di * p.friction.rho);  // footprint area
  if (p.cohesiveSurfaceTension > 0) F += G * p.cohesiveSurfaceTension * A * lean;
  if (diffuse) {
    F += Sv * A * D;
    a.frictionFactor[i] = static_cast<float>(a.frictionFactor[i] + Sw1 * A * D);
    a.diffusionEnthalpy[i] = static_cast<float>(Sh * A * D);
    a.diffusionWeight[i] = static_cast<float>(Sw2 * A * D);
  }
  return sums.neighbours;
}

// SPH mode in a run of particles heavier than their cells' snow: the mesh
// fields hold each particle over its footprint, and a kernel of a cell's
// width would see a neighbour as a point of many cells' snow (or not at
// all, a footprint away). So the push takes the depth's slope across the
// particle's footprint (at least the kernel's width) from the fields, the
// hydrostatic push of the snow around it; its own footprint, level about
// its middle, adds nothing. lean: the z part of the bed's unit normal.
void footprintSphForce(const SW_StepParams& p, const SW_PhaseFields& f, const SW_ParticleArrays& a,
                       int i, double lean, TQ_Vec& slope) {
  const SW_Mesh& mesh = *f.mesh;
  const int c = a.cell[i];
  if (c < 0) return;
  const double mi = a.m[i];
  double side = 0;
  sw_footprint::pointsASide(mesh, c, mi, p.friction.rho, p.footprintDepth, p.footprintMass, p.h0,
                            side, f.planShare);
  const double half = 0.5 * std::max(side, p.sphRadius);
  const TQ_Vec xi = a.x[i];
  const TQ_Vec2 faces[4] = {TQ_Vec2(xi.x - half, xi.y), TQ_Vec2(xi.x + half, xi.y),
                            TQ_Vec2(xi.x, xi.y - half), TQ_Vec2(xi.x, xi.y + half)};
  double h[4];
  for (int k = 0; k < 4; k++) {
    // Off the mesh: the particle's own depth, as an open border passes
    // snow on and holds none back.
    h[k] = a.flowDepth[i];
    const int cf = mesh.locateClosed(faces[k], c);
    if (cf < 0) continue;
    double w[4];
    mesh.GetWeights(cf, faces[k], w);
    h[k] = mesh.InterpolatedScalar(cf, w, f.flowDepth);
  }
  // Minus the depth's slope, as the kernel sums form it.
  const TQ_Vec G((h[0] - h[1]) / (2 * half), (h[2] - h[3]) / (2 * half), 0);
  slope = G;
  // The fields' depth lies across the bed: the push along the bed is g lean
  // times its fall along the bed, lean times the plan's push after the
  // caller lays it into the bed's plane; the cohesion, per area of the bed
  // (A), as it is.
  TQ_Vec& F = a.force[i];
  F = F - G * mi * SW_Simulation::gravAcc.z * lean;
  const double A = mi / (a.flowDepth[i] * p.friction.rho);  // footprint area
  if (p.cohesiveSurfaceTension > 0) F += G * p.cohesiveSurfaceTension * A;
}

}  // namespace

void SW_BorderNear(const SW_Mesh& mesh, double reach, std::vector<int>& first,
                   std::vector<int>& edges) {
  const int nc = mesh.NumCells();
  first.assign(nc + 1, 0);
  edges.clear();
  if (nc <= 0 || mesh._lcc.count != nc) return;
  // Each cell's box in the plan, and the border faces' boxes, put into
  // square buckets at least reach wide: a cell meets only the faces of the
  // buckets its box grown by reach covers.
  struct Box {
    double x0, y0, x1, y1;
  };
  constexpr double inf = std::numeric_limits<double>::infinity();
  const auto around = [](const TQ_Vec& u, const TQ_Vec& v) {
    return Box{std::min(u.x, v.x), std::min(u.y, v.y), std::max(u.x, v.x), std::max(u.y, v.y)};
  };
  std::vector<Box> box(nc);
  std::vector<int> faces;  // vertex pairs
  Box all{inf, inf, -inf, -inf};
  for (int c = 0; c < nc; c++) {
    const IA4& v = mesh._lcv.data[c];
    const int k = v[3] < 0 ? 3 : 4;
    Box b{inf, inf, -inf, -inf};
    for (int j = 0; j < k; j++) {
      const TQ_Vec& q = mesh._x.data[v[j]];
      b = {std::min(b.x0, q.x), std::min(b.y0, q.y), std::max(b.x1, q.x), std::max(b.y1, q.y)};
      if (mesh._lcc.data[c][j] < 0) {
        faces.push_back(v[j]);
        faces.push_back(v[(j + 1) % k]);
      }
    }
    box[c] = b;
    all = {std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1),
           std::max(all.y1, b.y1)};
  }
  const int nf = static_cast<int>(faces.size() / 2);
  if (nf == 0) return;
  const double r = std::max(reach, 0.0);
  // As many buckets as some four times the faces at most: a wide mesh of
  // fine cells has far fewer border faces than squares of the kernel's
  // width.
  const double side =
      std::max({r, std::sqrt((all.x1 - all.x0) * (all.y1 - all.y0) / (4.0 * nf)), 1e-9});
  const int nx = static_cast<int>((all.x1 - all.x0) / side) + 1;
  const int ny = static_cast<int>((all.y1 - all.y0) / side) + 1;
  const auto column = [&](double x) {
    return std::clamp(static_cast<int>((x - all.x0) / side), 0, nx - 1);
  };
  const auto row = [&](double y) {
    return std::clamp(static_cast<int>((y - all.y0) / side), 0, ny - 1);
  };
  std::vector<Box> faceBox(nf);
  std::vector<std::vector<int>> bucket(static_cast<size_t>(nx) * ny);
  for (int e = 0; e < nf; e++) {
    const Box& b = faceBox[e] = around(mesh._x.data[faces[2 * e]], mesh._x.data[faces[2 * e + 1]]);
    for (int y = row(b.y0); y <= row(b.y1); y++)
      for (int x = column(b.x0); x <= column(b.x1); x++)
        bucket[static_cast<size_t>(y) * nx + x].push_back(e);
  }
  std::vector<int> seen(nf, -1);
  for (int c = 0; c < nc; c++) {
    const Box& b = box[c];
    for (int y = row(b.y0 - r); y <= row(b.y1 + r); y++)
      for (int x = column(b.x0 - r); x <= column(b.x1 + r); x++)
        for (const int e : bucket[static_cast<size_t>(y) * nx + x]) {
          if (seen[e] == c) continue;
          seen[e] = c;
          const Box& o = faceBox[e];
          const double gx = std::max({0.0, o.x0 - b.x1, b.x0 - o.x1});
          const double gy = std::max({0.0, o.y0 - b.y1, b.y0 - o.y1});
          if (gx * gx + gy * gy > r * r) continue;
          edges.push_back(faces[2 * e]);
          edges.push_back(faces[2 * e + 1]);
        }
    first[c + 1] = static_cast<int>(edges.size() / 2);
  }
}

long long ComputeLateralForces(const SW_StepParams& p, const SW_PhaseFields& f,
                               const SW_NeighbourGrid& grid, const SW_ParticleArrays& a,
                               int begin, int end, TQ_Vec* samples, double* need,
                               double* travel) {
  long long neighbours = 0;
  double most = 0, farthest = 0;
  Candidates candidates;
  // A step resolves the flow while no particle travels more than a fraction
  // of a cell in it: the depth and velocity fields it reads are those of
  // the step's start.
  const double reach = SW_Simulation::kTravelPerStep * p.h0;
  for (int i = begin; i < end; i++) {
    if (a.flag && a.flag[i]) continue;  // locked particles still count as neighbours
    TQ_Vec slope;  // the fall of the depth around the particle, m/m
    double now = -1;  // m/s, where the push formed it
    if (p.sphMode == 0) {
      if (a.cell[i] >= 0) meshModeForce(p, f, a, i, most, slope, now);
    } else {
      const TQ_Vec before = a.force[i];
      const bool on = a.cell[i] >= 0;
      const TQ_Vec n = on ? bedNormal(f, a, i) : TQ_Vec(0, 0, 1);
      const double lean = std::fabs(n.z);
      if (p.footprintDepth > 0)
        footprintSphForce(p, f, a, i, lean, slope);
      else
        neighbours += sphForce(p, f, grid, a, i, lean, samples, candidates, slope);
      // The kernel's push lies in the plan; the snow moves in the bed's
      // plane. Its part across the bed, on a slope, went into the speed the
      // move takes the dry friction off and then turns along the bed: a
      // deposit held against a dam on a steep slope slid sideways at a speed
      // that grew with the step, and drained round the dam's ends.
      if (on) a.force[i] -= n * (a.force[i] - before).Dot(n);
    }
    if (!need || !(reach > 0) || a.cell[i] < 0) continue;
    // The move's mean speed, as the position update takes it: the speed at
    // the start and after the forces, less the dry friction's impulse, over
    // the implicit drags (the pull towards the flow among them).
    const double m = a.m[i];
    if (now < 0) now = a.v[i].Length();
    const double after = ((a.v[i] + (p.dt / m) * a.force[i]).Length() -
                          p.dt * a.coulombFriction[i] / m) /
                         (a.frictionFactor[i] * p.dt / m + 1);
    const double rate = 0.5 * (now + std::max(after, 0.0)) / reach;
    farthest = std::max(farthest, rate * rate);
    // Snow that a drag alone holds (no dry friction: "Chezy") runs at the
    // speed the depth it reads allows, and it reads the depth once a step:
    // a step that carries it far through a changing depth ran it on the
    // depth of the step's start, its peaks 5-6 % high at DeltaT 0.1 on
    // 2.5 m cells. But its speed follows a change of its drag only at the
    // rate the drag relaxes it, twice the drag's own rate for a drag that
    // grows with the square of the speed: where the drag takes a small part
    // of the speed in a step (deep fast snow), the depth misread over the
    // step moves the speed by that part of the error only, and a shorter
    // step reads the same. So a step carries such snow through at most
    // kDepthChangePerStep of its depth, or relaxes its speed by at most
    // two thirds of that part of the way towards what its depth allows (at
    // the full part, a thin front's 1 kPa reach at a bend lay 3 % beyond
    // that of finer particles, 1.2 % at two thirds). Where dry friction
    // bears part of the load, the travel bound above keeps the step's answer
    // and sub-steps there would be paid for nothing. The 2017 compatibility
    // mode keeps every law's friction in the drag and its steps as they
    // were.
    if (!p.compat2017 && a.coulombFriction[i] == 0 && a.frictionFactor[i] > 0 && now > 0) {
      const double h = std::max(static_cast<double>(a.flowDepth[i]), SW_Simulation::depMin);
      const double depthRate = std::fabs(slope.Dot(a.v[i])) / now * rate * reach / h;
      const double relaxRate = 3 * a.frictionFactor[i] / m;  // 1.5 times the relaxation
      const double change =
          std::min(depthRate, relaxRate) / SW_Simulation::kDepthChangePerStep;
      farthest = std::max(farthest, change * change);
    }
  }
  if (need) *need = most;
  if (travel) *travel = farthest;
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
