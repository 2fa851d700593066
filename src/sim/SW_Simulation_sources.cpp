// Mass sources (source lines and the point source of the "$source_..."
// variables) and the splitting of particles that grew heavy by entrainment.
// Both turn masses into whole particles of "MassPerParticle".
#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "SW_Footprint.h"
#include "SW_GroupMembers.h"
#include "SW_Mesh.h"
#include "SW_Particles.h"
#include "SW_Simulation.h"
#include "SW_SimulationPhases.h"
#include "SW_SourceLine.h"
#include "TQ_Message.h"
#include "TQ_System.h"

namespace {

constexpr double kPi = 3.141592653589793;

double uniform() {
  return static_cast<double>(TQ_System::rand()) / static_cast<double>(TQ_System::rand_max);
}

// The integer part of x, plus one with probability of its fraction, so the
// expected count is x.
int stochasticRound(double x) {
  const double k = std::floor(x);
  return static_cast<int>(k) + (x - k > uniform() ? 1 : 0);
}


// Total enthalpy of the particle just added as the last one: source snow
// has the specific enthalpy of released snow by default.
void setSourceEnthalpy(SW_Particles& s) {
  const int i = s.NumParticles() - 1;
  const TQ_Vec& x = s._position->_x.data[i];
  const TQ_Vec& v = s._velocityValues.data[i];
  s._totalEnthalpyValues.data[i] = static_cast<float>(
      SW_Particles::cp_ice * -10 + SW_Particles::grav * x.z +
      ((0.5 * v.x) * v.x + (0.5 * v.y) * v.y + (0.5 * v.z) * v.z));
}

// The point source's strength (kg/s) while it adds snow, else 0.
double pointSourceStrength(const SW_Simulation& sim) {
  const TQ_String text = sim.StepVariable("$source_strength");
  if (text.Length() == 0) return 0;
  const double S = text.ToDouble();
  const double D = sim.StepVariable("$source_duration").ToDouble();
  return S > 0 && D > 0 ? S : 0;
}

// A point-source variable as a number: the text must start with one, and
// it must be finite.
bool sourceNumber(const TQ_String& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  // The particles it makes carry it in float.
  return end != text.c_str() && std::fabs(value) <= std::numeric_limits<float>::max();
}

// The source point "x y": blanks around and between the numbers are
// skipped; a number missing counts as 0. 1 when a word there is no number.
int sourcePoint(const TQ_String& text, double at[2]) {
  at[0] = at[1] = 0;
  const char* s = text.c_str();
  for (int i = 0; i < 2; i++) {
    while (*s == ' ' || *s == '\t') s++;
    if (*s == '\0') return 0;
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    if (end == s || !std::isfinite(v) || (*end != '\0' && *end != ' ' && *end != '\t')) return 1;
    at[i] = v;
    s = end;
  }
  return 0;
}

// Source snow is added in the steps that start before its end: the times
// are sums of DeltaT, so the comparison allows them a small round-off.
bool beforeEnd(double t, double end, double dt) { return t < end - 1e-3 * dt; }

// 1 (message and status) when the point source is on but a variable it
// reads would place no snow, or place it where nobody asked for it.
int checkPointSource(const SW_Simulation& sim) {
  constexpr const char* kNoNumber = "is not a finite number a float can hold";
  auto refused = [&](const char* name, const TQ_String& text, const TQ_String& why) {
    TQ_MSG("ERROR: simulation " << sim._id.c_str() << ": the point source's " << name << " \""
                                << text << "\" " << why << "; run refused");
    TQ_Object::SetError((sim.IdAbs() + ": " + name + " " + why).c_str());
    return 1;
  };
  double S = 0, D = 0, v = 0;
  const TQ_String strength = sim.StepVariable("$source_strength");
  if (strength.Length() == 0) return 0;
  if (!sourceNumber(strength, S)) return refused("$source_strength", strength, kNoNumber);
  if (!(S > 0)) return 0;  // switched off
  const TQ_String duration = sim.StepVariable("$source_duration");
  if (duration.Length() == 0) return 0;  // never on
  if (!sourceNumber(duration, D)) return refused("$source_duration", duration, kNoNumber);
  if (!(D > 0)) return 0;
  // Each in the range it can mean: a radius from 0 to across the mesh, a
  // start speed no avalanche passes, an angle of at most a full turn.
  float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  const bool box = sim._mesh && sim._mesh->BoundingBox(lo, hi);
  const double across = box ? std::hypot(hi[0] - lo[0], hi[1] - lo[1]) : HUGE_VAL;
  const struct {
    const char* name;
    double least, most;
    const char* unit;
  } ranges[] = {{"$source_radius", 0, across, " m (0 to across the mesh)"},
                {"$source_velo", 0, SW_Simulation::kFastestSnow,
                 " m/s (no avalanche is faster)"},
                {"$source_velo_ang", -360, 360, " degrees"}};
  for (const auto& r : ranges) {
    const TQ_String text = sim.StepVariable(r.name);
    if (text.Length() == 0) continue;
    if (!sourceNumber(text, v)) return refused(r.name, text, kNoNumber);
    if (v >= r.least && v <= r.most) continue;
    char range[96];
    std::snprintf(range, sizeof range, "is outside [%g, %g]", r.least, r.most);
    return refused(r.name, text, TQ_String(range) + r.unit);
  }
  // A number missing from the point counts as 0; a word that is none does not.
  const TQ_String point = sim.StepVariable("$source_point");
  double at[2] = {0, 0};
  if (sourcePoint(point, at)) return refused("$source_point", point, "is not two numbers x y");
  if (sim._mesh && sim._mesh->CellContainingPoint(TQ_Vec2(at[0], at[1]), -1) < 0)
    return refused("$source_point", point, "lies off the mesh " + sim._mesh->_id);
  return 0;
}

}  // namespace

int SW_Simulation::HasSources() const {
  TQ_List<SW_SourceLine*> lines;
  SW_GroupMembers(_sourceLines, lines);
  for (int l = 0; l < lines.count; l++)
    if (lines.data[l]->MassFlow > 0) return 1;
  return pointSourceStrength(*this) > 0;
}

int SW_Simulation::CheckSourceCount(double mp, double dt) const {
  if (checkPointSource(*this)) return 1;
  if (!(mp > 0)) return 0;  // sources add nothing
  const double cap = static_cast<double>(_particleCap);
  auto refused = [&](const TQ_String& source, double flow) {
    const double perStep = std::fabs(flow) * dt / mp;
    if (perStep <= cap) return 0;  // false for a flow that is no number too
    TQ_MSG("ERROR: simulation " << _id.c_str() << ": " << source.c_str() << " of " << flow
                                << " kg/s adds " << perStep << " particles of " << mp
                                << " kg per step, at most " << _particleCap << " fit; run refused");
    SetError((IdAbs() + ": " + source + " adds too many particles").c_str());
    return 1;
  };
  TQ_List<SW_SourceLine*> lines;
  SW_GroupMembers(_sourceLines, lines);
  for (int l = 0; l < lines.count; l++)
    if (refused("source line " + lines.data[l]->_id, lines.data[l]->MassFlow)) return 1;
  const double S = pointSourceStrength(*this);
  return S > 0 && refused("the point source", S);
}

int SW_Simulation::CheckParticleRoom(double n, const char* what, double t) {
  const double cap = static_cast<double>(_particleCap);
  // A count that is no number cannot be rounded to one.
  if (std::isfinite(n) && _particles->NumParticles() + n <= cap) return 0;
  TQ_MSG("ERROR: simulation " << _id.c_str() << ": " << what << " would add " << n
                              << " particles to " << _particles->NumParticles() << " in the step from "
                              << t << " s, more than the " << _particleCap
                              << " allowed; run stopped");
  SetError((IdAbs() + ": too many particles").c_str());
  _stepFailure = 1;
  return 1;
}

unsigned int SW_Simulation::SourceSeed(double t) {
  // All 64 bits, mixed (a step of splitmix64): the low half alone is 0 for
  // every time with a short binary fraction. The added constant keeps t = 0
  // from the seed 0, whose first draw is below 2e-5 and so would add a
  // particle at the start of every run with a source.
  std::uint64_t z;
  std::memcpy(&z, &t, sizeof z);
  z += 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  z ^= z >> 31;
  return static_cast<unsigned int>(z >> 32);
}

void SW_Simulation::AddSourceParticles(double t, double dt) {
  const double mp = MassPerParticle;
  if (!(mp > 0) || !_mesh) return;
  SW_Particles& s = *_particles;
  int count = 0;
  double mass = 0;

  TQ_List<SW_SourceLine*> lines;
  SW_GroupMembers(_sourceLines, lines);
  for (int l = lines.count - 1; l >= 0; l--) {
    SW_SourceLine& line = *lines.data[l];
    // A line with no piece on the mesh crosses no cell; its flow, and any
    // particle the mesh would not take, is told at the end.
    if (line._cells.count == 0 && line.MassFlow > 0) line._massNotAdded += line.MassFlow * dt;
    TQ_System::srand(SourceSeed(t));
    for (int j = 0; j < line._cells.count; j++) {
      const double g = line.MassGainInCell(j, static_cast<float>(dt));
      if (CheckParticleRoom(g / mp, ("source line " + line._id).c_str(), t)) return;
      const int k = stochasticRound(g / mp);
      for (int q = 0; q < k; q++) {
        const int cell = line._cells.data[j];
        TQ_Vec2 at = line.PositionInCell(j, static_cast<float>(q) / static_cast<float>(k));
        // A line along the mesh's northern or eastern border lies on no
        // cell's own part: its snow starts a hair inside the cell.
        if (_mesh->CellContainingPoint(at, cell) < 0) {
          const TQ_Vec centre = _mesh->CellCenter(cell);
          at = TQ_Vec2(at.x + 1e-6 * (centre.x - at.x), at.y + 1e-6 * (centre.y - at.y));
        }
        if (!s.AddParticle(TQ_Vec(at.x, at.y, 0), static_cast<float>(mp), TQ_Vec(0, 0, 0), 0, 0,
                           cell)) {
          line._massNotAdded += mp;
          continue;
        }
        setSourceEnthalpy(s);
        count++;
        mass += mp;
      }
    }
  }

  const TQ_String strengthText = StepVariable("$source_strength");
  if (strengthText.Length() > 0) {
    const double S = strengthText.ToDouble();
    const double D = StepVariable("$source_duration").ToDouble();
    if (beforeEnd(t, D, dt) && S > 0) {
      TQ_System::srand(SourceSeed(t));
      const double R = StepVariable("$source_radius").ToDouble();
      double point[2] = {0, 0};
      sourcePoint(StepVariable("$source_point"), point);
      const double V = StepVariable("$source_velo").ToDouble();
      const double A = StepVariable("$source_velo_ang").ToDouble();
      const double sn = std::sin((90 - A) * kPi / 180), cs = std::cos((90 - A) * kPi / 180);
      const double va = cs * V, vb = sn * V;
      if (CheckParticleRoom(S * dt / mp, "the point source", t)) return;
      const int k = stochasticRound(S * dt / mp);
      int start = -1;
      for (int q = 0; q < k; q++) {
        const double r = uniform() * R;
        const double phi = 2 * uniform() * kPi;
        const TQ_Vec2 at(point[0] + r * std::cos(phi), point[1] + r * std::sin(phi));
        const int c = _mesh->CellContainingPoint(at, start);
        start = c;
        if (c < 0) {
          _pointSourceOffMesh += mp;
          continue;
        }
        double w[4];
        _mesh->GetWeights(c, at, w);
        TQ_Vec n = _mesh->InterpolatedVector(c, w, _mesh->_vertexNormals);
        n /= n.Length();
        TQ_Vec ex(n.z, 0, -n.x);
        ex /= ex.Length();
        TQ_Vec ey = n.Cross(ex);
        ey /= ey.Length();
        if (!s.AddParticle(TQ_Vec(at.x, at.y, 0), static_cast<float>(mp), ey * vb + ex * va, 0, 0,
                           c)) {
          _pointSourceOffMesh += mp;
          continue;
        }
        setSourceEnthalpy(s);
        count++;
        mass += mp;
      }
    }
  }

  _ledgerSourced += count * static_cast<double>(static_cast<float>(mp));
  if (count != 0)
    TQ_MSG("\teffective source mass flow " << mass / dt << ", absolute " << mass << ", " << count
                                           << " particles");
}

void SW_Simulation::SplitHeavyParticles() {
  const double mp = MassPerParticle;
  if (!(mp > 0) || _stepFailure != 0) return;  // a failed step stops the run anyway
  SW_Particles& s = *_particles;
  // A cap far above any sensible split keeps a corrupt mass from
  // allocating without bound.
  auto parts = [&](int i) {
    const double m = s._massValues.data[i];
    if (!Splits(m, mp) || s._cells.data[i] < 0) return 1;
    const double k = SplitShares(m, mp);
    return k > 1e6 ? 1000000 : static_cast<int>(k);
  };
  double added = 0;
  for (int i = s.NumParticles() - 1; i >= 0; i--) added += parts(i) - 1;
  if (!(added > 0) || CheckParticleRoom(added, "splitting heavy particles", CurrentTime)) return;
  for (int i = s.NumParticles() - 1; i >= 0; i--) {
    const int k = parts(i);
    if (k <= 1) continue;
    const int first = s.NumParticles();
    s.SplitParticle(i, k);
    spreadCopies(i, first);
  }
}

// Copies of one place and velocity feel the same forces and never part:
// they would stay a column of the whole mass for the rest of the run. So
// the particle and its copies are set in a row along its way (its speed's
// direction in plan, the fall line at rest), centred where it was, half a
// cell's side apart, on the terrain and with its speed along it. Closer
// than that the mesh barely tells them apart: a quarter of a side left
// columns that ran on as one, and the runout of an entraining flow hung on
// a hair of its release. In its own swath: side by side, or on a slant,
// each copy swept its own width of snow cover and the split snow took up
// more; and a slant fixed to the mesh's axes drifted the snow to one side.
// Centred: a split moves none of its mass. One whose place lies off the
// mesh or beyond a wall stays where the particle was.
void SW_Simulation::spreadCopies(int i, int first) {
  SW_Particles& s = *_particles;
  const int c0 = s._cells.data[i];
  if (c0 < 0) return;
  const TQ_Vec x0 = s._position->_x.data[i];
  const TQ_Vec v0 = s._velocityValues.data[i];
  const double side = std::sqrt(_mesh->CellNormal(c0).Length());
  const int k = s.NumParticles() - first + 1;  // the particle and its copies
  if (!(side > 0) || k < 2) return;
  // A particle that lay over a footprint and splits into copies that no
  // longer do (the particle size was made finer since the run was set up)
  // sets them over that footprint, a disc of its area: in a row within a
  // cell and a half they would be a hump of all its snow.
  double disc = 0;
  if (_footprintDepth > 0) {
    const double h0 = sw_footprint::resolution(*_mesh);
    const double part = s._massValues.data[i];
    double whole = 0, own = 0;
    if (sw_footprint::pointsASide(*_mesh, c0, part * k, Density, _footprintDepth, _footprintMass,
                                  h0, whole) > 1 &&
        sw_footprint::pointsASide(*_mesh, c0, part, Density, _footprintDepth, _footprintMass, h0,
                                  own) == 1)
      disc = whole / std::sqrt(kPi);
  }
  constexpr double kGolden = 2.399963229728653;  // rad: copies never line up
  TQ_Vec2 way(v0.x, v0.y);
  if (!(std::hypot(way.x, way.y) > 1e-6)) {
    const TQ_Vec n = _mesh->CellNormal(c0);
    way = TQ_Vec2(n.x, n.y);
  }
  double along = std::hypot(way.x, way.y);
  if (!(along > 1e-12)) {
    way = TQ_Vec2(1, 0);
    along = 1;
  }
  way = TQ_Vec2(way.x / along, way.y / along);
  // A row of many copies stays within a cell and a half.
  const double spacing = std::min(0.5 * side, 1.5 * side / (k - 1));
  for (int j = 0; j < k; j++) {
    const int p = j == 0 ? i : first + j - 1;
    const double at = (j - 0.5 * (k - 1)) * spacing;
    TQ_Vec2 q(x0.x + at * way.x, x0.y + at * way.y);
    if (disc > 0) {  // evenly over the disc
      const double r = disc * std::sqrt((j + 0.5) / k);
      q = TQ_Vec2(x0.x + r * std::cos(kGolden * j), x0.y + r * std::sin(kGolden * j));
    }
    // Beyond the grid's first row or column the grid's own lookup would
    // still answer a cell; a disc reaches there.
    const int c = disc > 0 ? _mesh->locateClosed(q, c0) : _mesh->CellContainingPoint(q, c0);
    if (c < 0) continue;
    double w[4];
    _mesh->GetWeights(c, q, w);
    const TQ_Vec x = _mesh->InterpolatedVector(c, w, _mesh->_x);
    bool walled = false;
    for (int l = 0; l < _wallViews.count && !walled; l++) {
      const SW_WallView& wall = _wallViews.data[l];
      if (!wall.active) continue;  // switched off, it stops nothing
      TQ_Vec foot, crown, tangent;
      walled = wall.intersection && wall.intersection(wall.wall, x0, x, foot, crown, tangent);
    }
    if (walled) continue;
    TQ_Vec n = _mesh->InterpolatedVector(c, w, _mesh->_vertexNormals);
    const double ln = n.Length();
    TQ_Vec v = s._velocityValues.data[p];
    if (ln > 0) {
      n = n * (1 / ln);
      const double speed = v.Length();
      v = v - n * v.Dot(n);
      const double l = v.Length();
      if (l > 0) v = v * (speed / l);
    }
    s._position->_x.data[p] = x;
    s._cells.data[p] = c;
    s._velocityValues.data[p] = v;
    // The field update takes the weights the move formed for the particles
    // it left where they were: the particle itself has moved since.
    if (p == i && _particleWeights.count >= 4 * (i + 1))
      _mesh->GetWeights(c, TQ_Vec2(x.x, x.y), _particleWeights.data + 4 * i);
    // The total enthalpy holds the height: a copy set higher or lower keeps
    // its snow's own enthalpy, neither warmed nor cooled by the move.
    s._totalEnthalpyValues.data[p] =
        static_cast<float>(s._totalEnthalpyValues.data[p] + SW_Particles::grav * (x.z - x0.z));
  }
}

void SW_Simulation::ReportSourceMassNotAdded() const {
  TQ_List<SW_SourceLine*> lines;
  SW_GroupMembers(_sourceLines, lines);
  for (int l = 0; l < lines.count; l++) {
    const SW_SourceLine& line = *lines.data[l];
    if (line._massNotAdded > 0)
      TQ_MSG("WARNING: simulation " << _id.c_str() << ": source line " << line._id.c_str()
                                    << " could not place " << line._massNotAdded
                                    << " kg on the mesh " << _mesh->_id.c_str()
                                    << "; that snow was not added");
  }
}
