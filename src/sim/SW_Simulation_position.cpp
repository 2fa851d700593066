// The position update: an explicit force step and an implicit friction and
// drag step, the trapezoidal move, relocation and projection onto the
// terrain (keeping the speed except across sharp break lines), the
// enthalpy relaxation of the diffusion, and the reflection at wall lines.
#include <algorithm>
#include <cmath>

#include "SW_Mesh.h"
#include "SW_PhaseSupport.h"
#include "SW_Simulation.h"
#include "SW_SimulationPhases.h"

using sw_phase::unit;

namespace {

// The reflections at walls a particle takes in a step before it counts as
// caught where walls meet at a sharp angle.
constexpr int kWallTurns = 4;
// A reflection at a face turned from the last one met by less than this
// (cosine; 15 degrees) is the next piece of a gentle bend, not a notch: a
// concave curve drawn finely turns the snow pressed along it once at every
// piece its step reaches, and counted as a notch's, those turns caught it
// where it should slide on: snow pressed along an arc of 20 m radius at
// 20 m/s was stopped dead where it was drawn in 0.1 degree chords, at
// 30 m/s even where drawn in chords of 2 degrees.
constexpr double kGentleTurnCos = 0.9659;
// The reflections, gentle or not, after which a particle counts as caught
// all the same: every pass puts it in front of one more piece, and a bend
// drawn with more pieces than this within a step's way holds it as a
// notch would.
constexpr int kMaxWallReflections = 64;
// The walls a particle can meet in a step: every wall of a simulation.
constexpr int kMaxWallsMet = 255;
// The wall faces a particle's speed is kept out of in one step.
constexpr int kMaxFaces = 16;
// m: how far in front of a wall's foot line snow held against it is put,
// so that no rounding sets it on the line or beyond (where the next path
// would not cross it, or would leave the dam freely).
constexpr double kFootGap = 1e-6;
// m: how far off a face the snow is held on the way ahead starts when
// the next face is looked for.
constexpr double kAheadGap = 0.01;
// m: the least way ahead on which snow set going from rest meets a wall:
// a crown line puts the snow it holds a centimetre in front of it.
constexpr double kLeastWayAhead = 0.015;
// m: the least way ahead, along the face it was turned onto, on which such
// snow meets another face: in the tip of a 10 degree V, snow on one crown
// line, turned along it, met the other some 8 cm on, past a step's push,
// and showed up to 0.23 m/s at a step in a deposit that never moved.
constexpr double kLeastWayAlong = 0.1;

// Puts a particle that crossed an active wall back in front of it and
// reflects its velocity with restitution e; the rebound is limited to what
// would lift the snow to the crown. Answers the particle's new cell; held
// takes the wall's face on the ground, pointing to the snow. Given
// faceLeft, a face where the wall joins another is not met, only noted.
int reflectAtWall(const SW_WallView& wall, const SW_PhaseFields& f, double e, double dt,
                  const TQ_Vec& p0, const TQ_Vec& vIn, int cell, TQ_Vec& pos, TQ_Vec& v,
                  bool& reflected, TQ_Vec& held, bool& gaveBack, bool* faceLeft) {
  const SW_Mesh& mesh = *f.mesh;
  TQ_Vec X, A, T;
  const int met = wall.intersection ? wall.intersection(wall.wall, p0, pos, X, A, T) : 0;
  if (met == 2 && faceLeft) *faceLeft = true;
  if (!met || (met == 2 && faceLeft)) return cell;
  const int cX = mesh.CellContainingPoint(TQ_Vec2(X.x, X.y), cell);
  if (cX < 0) return cell;
  reflected = true;
  double w[4];
  mesh.GetWeights(cX, TQ_Vec2(X.x, X.y), w);
  X = mesh.InterpolatedVector(cX, w, mesh._x);
  const double dX = mesh.InterpolatedScalar(cX, w, f.flowDepth);
  const TQ_Vec nX = unit(mesh.InterpolatedVector(cX, w, mesh._vertexNormals));

  // The wall plane holds the wall's direction and the line from the middle
  // of the flow at the wall to the crown.
  const double zc = A.z - (dX / (nX.z + 0.01) * 0.5 + X.z);
  const TQ_Vec D(A.x - X.x, A.y - X.y, zc);
  TQ_Vec P = unit(D.Cross(T));
  // The dam lies right of T: the plane's normal faces the snow, also where
  // the flow stands higher than the crown and would turn it round.
  const TQ_Vec out = unit(TQ_Vec(-T.y, T.x, 0));
  if (!(P.x * out.x + P.y * out.y > 1e-3)) P = out;
  const double into = -v.Dot(P), brought = std::max(-vIn.Dot(P), 0.0);
  double rebound = e * std::min(std::max(into, 0.0), brought);
  // Snow the forces press against the wall keeps a rebound only if it
  // carries the snow off the wall by more than the depth of the snow lying
  // there. A shorter one is the deposit's own settling: given back, the
  // forces threw the snow at the wall again, and with little friction it
  // bounced there for as long as the run went on, at every step.
  const double press = dt > 0 ? (into - brought) / dt : 0.0;
  if (press > 0 && rebound * rebound < 2 * press * dX) rebound = 0;
  if (rebound > 0) gaveBack = true;
  // Snow the wall gives nothing back is put back as without restitution.
  const double eps = 1 + (rebound > 0 ? e : 0.0);
  // Only back out of the dam, never further in: an end position in front
  // of the plane keeps the start one. The way along the foot line is kept,
  // as the speed along it is: snow sliding along the foot, a hair into
  // the dam each step (a foot line at a slant to the fall line), was put
  // back where it started while gravity sped it up, step after step.
  const double s = std::min((pos - X).Dot(P) * eps, 0.0);
  const double tl = std::hypot(T.x, T.y);
  const double along = tl > 0 ? ((pos.x - p0.x) * T.x + (pos.y - p0.y) * T.y) / (tl * tl) : 0;
  // Back across the foot line only: where the foot runs down a slope, the
  // wall plane's normal, square to it in space, leans along it in plan,
  // and put back along that normal the snow was moved up or down the foot
  // by a share of its depth in the dam, a way its speed never took it:
  // snow pressed hard into a dam down a slope, or into a V's flank, crept
  // along the foot or was held back on it.
  const double lean = tl > 0 ? (P.x * T.x + P.y * T.y) / (tl * tl) : 0;
  const TQ_Vec2 across(P.x - T.x * lean, P.y - T.y * lean);
  TQ_Vec2 back(p0.x + T.x * along - across.x * s, p0.y + T.y * along - across.y * s);
  // Snow the forces press into the wall and that it gives nothing back is
  // held there: it is put at the wall, across the foot line only, where
  // its move ended along it. Put back in front of its start by its way
  // into the dam, it was lifted up the slope it had just come down, fell
  // to the wall again within a step or two, and ran at a step's fall for
  // as long as the run went on (1.1 m/s at DeltaT 0.1 with no bed
  // friction, whatever the restitution).
  // Along the wall it goes no further than its speed along it at the
  // step's start carries it: the step's push along the foot, which the
  // bed's friction takes from its speed after the wall (below), moved it
  // every step a deposit lay held there, at a speed it never showed, and
  // the foot of the deposit drained over the mesh's side borders.
  if (press > 0 && rebound == 0) {
    const double behind = std::min((pos.x - X.x) * out.x + (pos.y - X.y) * out.y, 0.0);
    const double went = tl > 0 ? ((pos.x - p0.x) * T.x + (pos.y - p0.y) * T.y) / tl : 0;
    const double carried = tl > 0 ? dt * (vIn.x * T.x + vIn.y * T.y) / tl : 0;
    const double kept = std::clamp(went, std::min(carried, 0.0), std::max(carried, 0.0));
    const double ux = tl > 0 ? T.x / tl : 0, uy = tl > 0 ? T.y / tl : 0;
    back = TQ_Vec2(pos.x + out.x * (kFootGap - behind) + ux * (kept - went),
                   pos.y + out.y * (kFootGap - behind) + uy * (kept - went));
    // Where this holds the snow in place along the foot, the bed's way
    // decides: on a slope the plan's square to a foot at a slant to the
    // fall line leans along the foot on the ground. Put back in plan, snow
    // pressed into a V's flank near its notch was carried up the foot by
    // its way into the dam as far as its speed took it down, and stayed
    // there at a speed along the foot it never travelled, step after step.
    // Measured along the foot on the bed and put back square to it there,
    // it goes the way its speed takes it.
    if (kept == 0 && went != 0 && tl > 0 && nX.z > 0.1) {
      const TQ_Vec Tb = unit(TQ_Vec(ux, uy, -(nX.x * ux + nX.y * uy) / nX.z));
      TQ_Vec Qb = unit(nX.Cross(Tb));
      if (Qb.x * out.x + Qb.y * out.y < 0) Qb = Qb * -1.0;
      const double acrossPlan = Qb.x * out.x + Qb.y * out.y;
      const double wentBed = (pos - p0).Dot(Tb);
      const double carriedBed = dt * vIn.Dot(Tb);
      const double slip =
          std::clamp(wentBed, std::min(carriedBed, 0.0), std::max(carriedBed, 0.0)) - wentBed;
      if (acrossPlan > 0.1) {
        const double a = (kFootGap - behind - slip * (Tb.x * out.x + Tb.y * out.y)) / acrossPlan;
        back = TQ_Vec2(pos.x + Qb.x * a + Tb.x * slip, pos.y + Qb.y * a + Tb.y * slip);
        // Along the foot in plan still no further than its speed carries
        // it: the square on the bed leans down the foot by a share of the
        // snow's depth in the dam, and snow held in a notch, where two
        // flanks' feet meet, crept a hair a step into its tip, where the
        // deposit's push threw it back up the slope at every step.
        const double alongBack = (back.x - p0.x) * ux + (back.y - p0.y) * uy;
        const double to = std::clamp(alongBack, std::min(carried, 0.0), std::max(carried, 0.0));
        back = TQ_Vec2(back.x + ux * (to - alongBack), back.y + uy * (to - alongBack));
      }
    }
  }
  const int c = mesh.CellContainingPoint(back, cell);
  if (c < 0) return c;
  mesh.GetWeights(c, back, w);
  pos = mesh.InterpolatedVector(c, w, mesh._x);
  const TQ_Vec n = unit(mesh.InterpolatedVector(c, w, mesh._vertexNormals));

  // Along its face a wall takes speed and never gives it: the speed kept
  // on the surface after the reflection turned snow pressed into a dam on
  // a slope (its face steeper than the ground) into snow sliding along the
  // foot, faster every step, and a deposit at rest there never settled.
  const TQ_Vec Tn = unit(T - n * T.Dot(n));
  const double alongBefore = std::fabs(v.Dot(Tn));
  // Snow moving away from the dam already keeps its way. The wall gives
  // back the speed the snow brought to it, not what the step's forces
  // pressed it in with while it lay against it: mirrored too, that push
  // threw a deposit resting against a dam on a slope off the wall every
  // step, and with restitution the deposit never came to rest.
  if (into > 0) v = sw_phase::tangentialKeepingSpeed(v + P * (into + rebound), n);
  const double g = (A - X).Dot(SW_Simulation::gravAcc);
  // The crown stands above the surface, except where it is a far
  // vertex's: where the inner flanks of a V on a slope overlap, their foot
  // lines meet uphill of the apex, higher than its crown. The wall holds
  // the snow there (it is put back), and so it takes all its speed into
  // the wall: kept, snow pressed into that notch ran at it every step.
  {
    const TQ_Vec Q = unit(n.Cross(T));
    held = Q;
    const double a = g < 0 ? std::min(-v.Dot(Q), std::sqrt(-2 * g)) : -v.Dot(Q);
    if (a > 0) v = sw_phase::tangentialKeepingSpeed(v + a * Q, n);
  }
  const double alongAfter = v.Dot(Tn);
  if (std::fabs(alongAfter) > alongBefore)
    v -= Tn * (alongAfter - std::copysign(alongBefore, alongAfter));
  return c;
}

// The face (on the ground at pos, pointing to the snow) of a wall that
// the speed v would carry the particle at pos into within dt, whatever
// the crown's height there; else a zero vector. A face the snow is held
// on (one of held) is looked past: held a hair in front of it and turned
// along it, the snow's way ahead crossed that face by rounding, and the
// wall answered it, the first of its foot segments crossed, in place of
// the next. Where a V's inner feet meet in a notch (ground flatter than
// its flanks), snow held on one flank kept a speed into the other that it
// never travelled, up to 1.9 m/s in a deposit at rest, which the same V
// drawn as two lines held still.
TQ_Vec faceAhead(const SW_WallView& wall, const SW_PhaseFields& f, const TQ_Vec& pos, int cell,
                 const TQ_Vec& v, double dt, const TQ_Vec* held, int nHeld) {
  if (!wall.intersection) return TQ_Vec();
  const SW_Mesh& mesh = *f.mesh;
  double w[4];
  mesh.GetWeights(cell, TQ_Vec2(pos.x, pos.y), w);
  const TQ_Vec n = unit(mesh.InterpolatedVector(cell, w, mesh._vertexNormals));
  // The way ahead; past a face held on, the step off it (a notch's other
  // flank within it is the face ahead) and the way ahead from there.
  TQ_Vec from[3] = {pos, pos, pos}, to[3] = {pos + v * dt, pos, pos};
  int ways = 1;
  for (int k = 0; k < ways; k++) {
    TQ_Vec X, A, T;
    if (!wall.intersection(wall.wall, from[k], to[k], X, A, T)) continue;
    const TQ_Vec Q = unit(n.Cross(T));
    if (k == 0) {
      int on = -1;
      for (int j = 0; j < nHeld && on < 0; j++)
        if (Q.Dot(held[j]) > 0.999) on = j;
      const double l = on >= 0 ? std::hypot(held[on].x, held[on].y) : 0.0;
      if (l > 0) {
        const TQ_Vec off = pos + TQ_Vec(held[on].x, held[on].y, 0) * (kAheadGap / l);
        to[1] = off;
        from[2] = off;
        to[2] = off + v * dt;
        ways = 3;
        continue;
      }
    }
    // The crown's height is not asked: a step's push from rest lifts no
    // snow over a flank, and where a V's inner feet meet uphill of its apex
    // the crown stands centimetres above the foot, so a slow push read as
    // overtopping it kept its speed into a flank the wall put it back from.
    return -v.Dot(Q) > 0 ? Q : TQ_Vec();
  }
  return TQ_Vec();
}

// The speed nearest v that enters none of the faces met (unit vectors on
// the ground pointing to the snow): where two walls meet, the speed turned
// along one face ran into the other, and snow pressed into the corner of a
// V dam on a slope kept a speed into the dam that it never travelled; its
// compression set the passive push on the deposit at rest and divided
// nearly every step. Snow that slides along one face keeps its speed.
TQ_Vec awayFromFaces(const TQ_Vec& v, const TQ_Vec* faces, int n) {
  const auto enters = [&](const TQ_Vec& u) {
    for (int k = 0; k < n; k++)
      if (u.Dot(faces[k]) < -1e-9 * v.Length()) return true;
    return false;
  };
  if (!enters(v)) return v;
  TQ_Vec best;
  double bestLoss = -1;
  for (int j = 0; j < n; j++) {
    const double into = v.Dot(faces[j]);
    if (into >= 0) continue;
    const TQ_Vec u = v - faces[j] * into;
    if (!enters(u) && (bestLoss < 0 || -into < bestLoss)) {
      best = u;
      bestLoss = -into;
    }
  }
  return best;  // held in the corner: no speed that enters neither
}

}  // namespace

namespace {

// EndVelocity of a particle whose mass, drag, pull and dry friction's
// impulse J the caller has read: the move reads them again for the walls,
// and its every particle paid a call for them.
inline TQ_Vec endVelocity(double dt, double m, double drag, double pull, double J,
                          const TQ_Vec& v, const TQ_Vec& force, const TQ_Vec& target,
                          TQ_Vec* free) {
  TQ_Vec vSlip = v + (dt * force) * (1 / m);
  if (pull > 0) vSlip += target * pull;
  if (free) *free = vSlip;
  if (J > 0) {
    const double speed = vSlip.Length();
    vSlip = speed > J ? vSlip * ((speed - J) / speed) : TQ_Vec();
  }
  return vSlip * (1 / (1 + pull + drag));
}

}  // namespace

TQ_Vec EndVelocity(const SW_StepParams& p, const SW_ParticleArrays& a, int i, const TQ_Vec& target,
                   TQ_Vec* free) {
  const double dt = p.dt;
  const double m = a.m[i];
  const double drag = a.frictionFactor[i] * dt / m;
  const double pull = a.pullRate ? a.pullRate[i] : 0.0;
  const double J = dt * a.coulombFriction[i] / m;  // m/s
  return endVelocity(dt, m, drag, pull, J, a.v[i], a.force[i], target, free);
}

void UpdatePositions(const SW_StepParams& p, const SW_PhaseFields& f, const SW_ParticleArrays& a,
                     int begin, int end) {
  const SW_Mesh& mesh = *f.mesh;
  const double dt = p.dt;
  const bool grid = mesh.IsGrid();  // asked once, not for every particle
  for (int i = begin; i < end; i++) {
    if (a.flag && a.flag[i]) {
      a.v[i] = TQ_Vec();
      continue;
    }
    const int c0 = a.cell[i];
    if (c0 < 0) continue;
    const TQ_Vec p0 = a.x[i];
    const TQ_Vec vOld = a.v[i];
    const double m = a.m[i];

    // The drags act implicitly, and so does the pull: snow held by the flow
    // around it keeps the balance of push and pull whatever the step. Dry
    // friction takes at most the speed there is: snow that gravity cannot
    // set going stays exactly at rest, and snow that it can starts in the
    // first step. It resists the pull as it resists the forces: the end
    // speed solves v (1 + pull + drag) = forces + pull target - J v / |v|.
    // Taken off the forces alone, the bed let the pull drag held snow along
    // at no cost, and a slump's edges ran on by the step.
    const double drag = a.frictionFactor[i] * dt / m;
    const double pull = a.pullRate ? a.pullRate[i] : 0.0;
    const double J = dt * a.coulombFriction[i] / m;  // m/s
    TQ_Vec vFree;
    const TQ_Vec vDrag = endVelocity(dt, m, drag, pull, J, vOld, a.force[i],
                                     pull > 0 ? a.pullTarget[i] : TQ_Vec(), &vFree);
    TQ_Vec pos = p0 + (vOld + vDrag) * (dt * 0.5);

    double w[4];
    int c = mesh.CellContainingPointIterative(pos, c0, w, f.cellNormal, grid);
    a.cell[i] = c;
    if (c < 0) {  // off the mesh: the step removes it
      a.x[i] = pos;
      a.v[i] = vDrag;
      continue;
    }
    pos = mesh.InterpolatedVector(c, w, mesh._x);
    a.x[i] = pos;
    const TQ_Vec n = unit(mesh.InterpolatedVector(c, w, mesh._vertexNormals));

    // Onto the tangent plane; the speed survives unless the particle
    // crossed a break line sharper than the mesh's angle.
    const double speed = vDrag.Length();
    TQ_Vec v = vDrag - n * vDrag.Dot(n);
    // A particle that stays in its cell (most do, a pass) compares its
    // cell's normal with itself: formed once.
    const auto normalOf = [&](int cell) {
      return f.cellNormal ? f.cellNormal[cell] : mesh.CellNormal(cell);
    };
    const auto cellsAngle = [&] {
      const TQ_Vec e0 = unit(normalOf(c0));
      return e0.Dot(c == c0 ? e0 : unit(normalOf(c)));
    };
    bool restore = speed != 0 && (p.breakCos <= -1 || cellsAngle() > p.breakCos);
    // A move that the drop onto the surface put back, short of half its way
    // over the plan, ran into a face it cannot follow within the step (the
    // far wall of a trench that a break line cuts): its speed into that
    // face is lost, as at a wall. Kept, the snow sat in the trench's bottom
    // heading into the wall, and every push and curvature pressure there
    // added to a speed that never moved it. A drop that only lifts or lowers
    // the move (a crest the smoothed normals round off) takes nothing.
    const TQ_Vec aimed = (vOld + vDrag) * (dt * 0.5);
    const TQ_Vec2 plan(aimed.x, aimed.y), went(pos.x - p0.x, pos.y - p0.y);
    const double planLength2 = plan.x * plan.x + plan.y * plan.y;
    if (speed != 0 && planLength2 > 0 && went.x * plan.x + went.y * plan.y < 0.5 * planLength2) {
      const int hit = mesh.CellContainingPoint(TQ_Vec2(p0.x + aimed.x, p0.y + aimed.y), c);
      const TQ_Vec face = hit >= 0 ? unit(mesh.CellNormal(hit)) : TQ_Vec();
      const double into = vDrag.Dot(face);
      if (into < 0) {
        TQ_Vec kept = v;
        const double l = kept.Length();
        if (restore && l > 0) kept = kept * speed / l;
        v = vDrag - face * into;
        v = v - n * v.Dot(n);
        restore = false;
        // The loss is the collision's, not the flow's acceleration: carried
        // into the next pass's pull, a loss within a short sub-step threw
        // the snow around back at many times its speed.
        if (a.startVelocity) a.startVelocity[i] += v - kept;
      }
    }
    // A move that the drop onto the surface lifted above both its start and
    // its aim, by more than its way over the plan, leapt a face steeper than
    // 45 degrees within the step (the far wall of a trench narrower than a
    // step's move): it pays the lift from its speed, as the climb would
    // have. Kept, the speed carried the snow onto the ground above the wall
    // with the wall's height as new head.
    const double lift = pos.z - std::max(p0.z, p0.z + aimed.z);
    const bool leapt = lift > 0 && lift * lift > planLength2;
    // A switched-off wall in the start cell keeps the projected speed.
    bool inactive = false;
    if (f.wallFirst)
      for (int k = f.wallFirst[c0]; k < f.wallFirst[c0 + 1]; k++)
        if (f.wallIndex[k] < f.nWalls && !f.walls[f.wallIndex[k]].active) inactive = true;
    if (!inactive && restore) {
      // A particle at rest on a steep slope must be able to start: no
      // floor in the divisor.
      const double l = v.Length();
      if (l > 0) v = v * speed / l;
    }
    if (leapt) {
      const double l2 = v.SquaredLength();
      const double left = l2 + 2 * SW_Simulation::gravAcc.z * lift;
      v = left > 0 ? v * std::sqrt(left / l2) : TQ_Vec();
    }

    // Enthalpy relaxes implicitly towards the neighbours' (diffusion).
    const double e = sw_phase::specificEnthalpy(a.H[i], pos.z, v);
    const double Q = a.diffusionEnthalpy ? a.diffusionEnthalpy[i] : 0.0;
    const double chi = a.diffusionWeight ? a.diffusionWeight[i] : 0.0;
    a.H[i] = static_cast<float>(a.H[i] + dt * (Q - chi * e) / (chi * dt / m + 1) / m);

    // A particle is tested against every wall of the cell it starts in: a
    // dam drawn in pieces, or walls that meet or cross, hold as one. And a
    // path that ends inside a dam ends in one of its cells: the walls of
    // the end cell are met as well, whatever cell the step started in (on
    // a fine or triangulated mesh a step can leap the band of wall cells).
    int met[kMaxWallsMet];
    int nMet = 0;
    auto meet = [&](int cell) {
      if (!f.wallFirst || cell < 0) return;
      for (int k = f.wallFirst[cell]; k < f.wallFirst[cell + 1]; k++) {
        const int wall = f.wallIndex[k];
        if (wall >= f.nWalls || !f.walls[wall].active) continue;
        if (nMet < kMaxWallsMet && std::find(met, met + nMet, wall) == met + nMet)
          met[nMet++] = wall;
      }
    };
    meet(c0);
    if (c != c0) meet(c);
    // A reflection at one wall may carry the particle across another, or
    // across another segment of the same wall, where two meet at a bend:
    // the new path is tested again against every wall met.
    TQ_Vec faces[kMaxFaces];
    int nFaces = 0;
    bool gaveBack = false;
    const TQ_Vec vBrought = v;
    // Caught by the count of reflections, not of passes over the walls
    // met: two walls meeting in a notch turn the snow twice a pass where
    // one line drawn through both turns it once.
    int turns = 0, reflections = 0;
    TQ_Vec lastFace;
    bool caught = false;
    // A face where two walls join lies inside their dam and holds only
    // what no foot does: met first, it turned snow the other wall's foot
    // held in their notch along itself, into the dam, and the deposit
    // there never rested, where one line drawn through both held it.
    bool joinFaces = false, faceLeft = false;
    while (nMet > 0 && c >= 0 && !caught) {
      bool reflected = false;
      for (int k = 0; k < nMet && c >= 0 && !caught; k++) {
        TQ_Vec held;
        bool turned = false;
        c = reflectAtWall(f.walls[met[k]], f, p.restitution, dt, p0, vOld, c, pos, v, turned, held,
                          gaveBack, joinFaces ? nullptr : &faceLeft);
        if (held.SquaredLength() > 0 && nFaces < kMaxFaces) faces[nFaces++] = held;
        a.cell[i] = c;
        if (c >= 0) a.x[i] = pos;
        if (turned) reflected = true;
        if (turned) {
          const bool gentle = held.Dot(lastFace) > kGentleTurnCos;
          if (held.SquaredLength() > 0) lastFace = held;
          if (!gentle && ++turns == kWallTurns) caught = true;
          if (++reflections == kMaxWallReflections) caught = true;
        }
      }
      if (!reflected && (joinFaces || !faceLeft)) break;
      joinFaces = !reflected;
      faceLeft = false;
    }
    if (caught) {
      // Caught where walls meet at a sharp angle: it stays where it was.
      c = c0;
      a.cell[i] = c0;
      a.x[i] = p0;
      v = TQ_Vec();
      nFaces = 0;
    }
    // Held by two faces or more at once, where they meet in a notch, the
    // snow keeps the speed nearest the one it brought that enters none of
    // them. Turned along one face and then along the next, a push that
    // the notch holds whole came out as a speed along the second face,
    // away from the first, which the put-back never let it travel: snow
    // pressed into the notch where two dam ends' faces cross held 0.26 m/s
    // at one place for as long as the run went on.
    if (!gaveBack && nFaces > 1 && c >= 0) {
      bool entersNone = true;
      for (int k = 0; k < nFaces && entersNone; k++)
        entersNone = v.Dot(faces[k]) >= -1e-9 * v.Length();
      if (entersNone) {
        const TQ_Vec nearest = awayFromFaces(vBrought, faces, nFaces);
        if (nearest.SquaredLength() < v.SquaredLength()) v = nearest;
      }
    }
    // A rebound gives back no more than the snow brought: the snow runs no
    // faster than its start speed and the work of the step's forces over
    // its way from the start allow. It is put back in front of where it
    // started, further up a dam across a slope than the wall, and given
    // the rebound whole there it climbed higher with every bounce: snow let
    // go 2 m above a dam, no bed friction, restitution 1, ran at 11 m/s.
    if (gaveBack && c >= 0 && dt > 0) {
      const double cap2 = vOld.SquaredLength() + 2 * (vDrag - vOld).Dot(pos - p0) / dt;
      const double l2 = v.SquaredLength();
      if (l2 > cap2) v = cap2 > 0 ? v * std::sqrt(cap2 / l2) : TQ_Vec();
    }
    // Snow the step set going from rest (no faster than this step's forces
    // make it) that its way would carry into a wall within the next step
    // meets the wall now. At rest against a dam, the push and gravity give
    // it a speed each step that the wall never lets it travel: kept, it
    // went into the wall one step and was put back the next, and the
    // speed it showed set the passive push on the deposit at rest around
    // it, which divided nearly every step. Snow sliding along a wall is
    // faster than a step makes it and meets the wall where it gets there.
    // The way is as far as this step's forces carry it, not its speed:
    // turned along one face of a V's notch, the speed fell some centimetres
    // short of the other face, the next push threw the snow onto that face
    // and back, and the deposit there rested every other step. And it is
    // no shorter than the way from where a crown line holds the snow back
    // to the line: at short steps the deposit's push carried snow held on
    // the crown of a V's flank across that centimetre in two or three
    // steps, at 0.38 m/s when it got there, and back it was put again.
    const double v2 = nMet > 0 ? v.SquaredLength() : 0.0;
    const double gave = v2 > 0 ? dt * a.force[i].Length() / m : 0.0;
    if (c >= 0 && v2 > 0 && v2 <= gave * gave) {
      const double reach = std::max(gave, kLeastWayAhead / dt) / std::sqrt(v2);
      const int nHeld = nFaces;
      for (int k = 0; k < nMet && nFaces < kMaxFaces; k++) {
        const TQ_Vec ahead = faceAhead(f.walls[met[k]], f, pos, c, v, dt * reach, faces, nHeld);
        if (ahead.SquaredLength() > 0) faces[nFaces++] = ahead;
      }
      if (nFaces > 0) v = awayFromFaces(v, faces, nFaces);
      // The speed turned along a face ahead is asked for the face ahead
      // once more: snow in a V's apex, inside its overlapping flanks and
      // held on neither, was turned along one crown line straight into
      // the other, and a deposit resting there showed 0.28 m/s at a step.
      const double turned2 = nFaces > nHeld ? v.SquaredLength() : 0.0;
      if (turned2 > 0) {
        const int nAhead = nFaces;
        const double again = std::max(gave, kLeastWayAlong / dt) / std::sqrt(turned2);
        for (int k = 0; k < nMet && nFaces < kMaxFaces; k++) {
          const TQ_Vec ahead = faceAhead(f.walls[met[k]], f, pos, c, v, dt * again, faces, nHeld);
          if (ahead.SquaredLength() == 0) continue;
          bool known = false;
          for (int j = 0; j < nFaces && !known; j++) known = ahead.Dot(faces[j]) > 0.999;
          if (!known) faces[nFaces++] = ahead;
        }
        if (nFaces > nAhead) v = awayFromFaces(v, faces, nFaces);
      }
      // A push into a notch, held on one flank and meeting the other ahead,
      // is held whole where it enters both: turned along the first flank
      // and then off the second, it came out as a speed along the second,
      // away from the first, that no face let it travel, and a stack at
      // rest in the notch of a bend slipped 0.47 m/s for a step every
      // second or two.
      if (!gaveBack && nFaces > nHeld && nFaces > 1) {
        const TQ_Vec nearest = awayFromFaces(vBrought, faces, nFaces);
        if (nearest.SquaredLength() < v.SquaredLength()) v = nearest;
      }
    } else if (nFaces > 1) {
      v = awayFromFaces(v, faces, nFaces);
    }
    // The wall takes the push into it before the bed's friction acts, and
    // the friction brakes what the wall leaves. Taken from the speed the
    // step gave, most of it into the wall, it left the speed along the wall
    // nearly whole, and a deposit pressed into a dam across a slope crept
    // along its foot, spread by its own depth, for as long as the run went
    // on. What the wall gives back (restitution, or the speed into it that a
    // low crown does not take) is braked with the slide, not taken away:
    // braked along the wall alone, the snow lost every rebound.
    if (nFaces > 0 && J > 0 && c >= 0) {
      double wf[4];
      mesh.GetWeights(c, TQ_Vec2(pos.x, pos.y), wf);
      const TQ_Vec nf = unit(mesh.InterpolatedVector(c, wf, mesh._vertexNormals));
      TQ_Vec slide = awayFromFaces(vFree - nf * vFree.Dot(nf), faces, nFaces);
      const double given = vFree.Length();
      // The share of the step's speed the bed and the drags left in vDrag.
      const double kept = given > J ? (given - J) / (given * (1 + pull + drag)) : 0.0;
      // Snow that meets the wall head on has no way along it: what the
      // rounding leaves of the speed along the wall points anywhere, and
      // taken as the wall's direction it took the rebound with it, even
      // off the ground (snow running straight down into a dam across a
      // slope came back at a third of its speed, heading into the slope).
      const double l = slide.Length();
      if (!(l > 1e-9 * given)) slide = TQ_Vec();
      const TQ_Vec u = slide.SquaredLength() > 0 ? slide * (1 / l) : TQ_Vec();
      // What the wall left across that way, as it was before the bed braked
      // it, joins the slide: the bed brakes the two as one speed.
      if (kept > 0) slide += (v - u * v.Dot(u)) * (1 / kept);
      const double ls = slide.Length();
      slide = ls > J ? slide * ((ls - J) / (ls * (1 + pull + drag))) : TQ_Vec();
      if (slide.SquaredLength() < v.SquaredLength()) v = slide;
    }
    a.v[i] = v;
  }
}
