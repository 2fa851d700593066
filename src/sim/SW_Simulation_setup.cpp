// The release set-up: release areas and the release raster become per-cell
// release depths, the mass per particle follows from the chosen method, the
// particle set is created from the depths and scaled to the released mass,
// and the result fields start from zero. An area counts with its part on the
// mesh only. Also the mass getters.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "SW_FrictionLaw.h"
#include "SW_GroupMembers.h"
#include "SW_InitialCondition.h"
#include "SW_Mesh.h"
#include "SW_Particles.h"
#include "SW_ScalarField.h"
#include "SW_Simulation.h"
#include "SW_VectorField.h"
#include "TQ_Message.h"
#include "TQ_ScriptBinding.h"
#include "orx_sci.h"

namespace {

bool positiveFinite(double v) { return v > 0 && std::isfinite(v); }

// The share of an area's plan area that lies on the mesh: 1 without a mesh
// and for an area without plan area, whose nominal mass stays as it is.
// Rounding of the clipping counts as on (or off) the mesh.
double shareOnMesh(const SW_InitialCondition& area, const SW_Mesh* mesh) {
  if (!mesh || mesh->NumCells() == 0 || area.NumVertices() < 3) return 1;
  const double plan = area.CoveredPlanArea();
  if (!(plan > 0)) return 1;
  double onMesh = 0, trueArea = 0;
  area.AreaOnMesh(*mesh, onMesh, trueArea);
  const double share = onMesh / plan;
  if (share > 1 - 1e-9) return 1;
  return share < 1e-9 ? 0 : share;
}

// An area's nominal mass as a float: its true area on the mesh (the
// terrain its outline covers there, each cell clipped exactly, whatever it
// was projected onto before) times its depth and density.
double massOnMesh(const SW_InitialCondition& area, const SW_Mesh* mesh) {
  double cosMean = 1, depth = area.Depth;
  const double trueArea = mesh && mesh->NumCells() > 0
                              ? area.MeasureOn(mesh, cosMean, depth, nullptr)
                              : area._trueArea;
  return static_cast<float>(SW_InitialCondition::MassOf(trueArea, depth, area.Density));
}

// An area's mass on the ground it holds where later areas cover some of
// its own: its nominal mass times the share of its ground they leave it, at
// its mean depth. Nothing when they leave it none.
double heldMass(double nominal, const SW_GroundOnMesh& g) {
  if (!std::isfinite(nominal)) return nominal;
  if (!(g.trueArea > 0) || !(g.heldTrue > 0)) return 0;
  // Rounding of the clipping counts as all of it (or none).
  const double share = g.heldTrue / g.trueArea;
  if (share < 1e-9) return 0;
  return share > 1 - 1e-9 ? nominal : static_cast<float>(nominal * share);
}

// Sum of the areas' masses on the mesh, each as a float; where areas
// overlap, the later one holds the ground, so its snow counts once.
double massOf(const TQ_Group* group, const SW_Mesh* mesh) {
  TQ_List<SW_InitialCondition*> areas;
  SW_GroupMembers(group, areas);
  double sum = 0;
  if (!mesh || mesh->NumCells() == 0) {
    for (int i = 0; i < areas.count; i++) sum += massOnMesh(*areas.data[i], mesh);
    return sum;
  }
  const std::vector<SW_GroundOnMesh> grounds = SW_GroundsOnMesh(
      std::vector<const SW_Polygon*>(areas.data, areas.data + areas.count), *mesh);
  for (int i = 0; i < areas.count; i++)
    sum += heldMass(massOnMesh(*areas.data[i], mesh), grounds[i]);
  return sum;
}

}  // namespace

namespace {

// The setting that cannot size a particle by the chosen method, or null.
const char* badSizeSetting(const SW_Simulation& s) {
  const TQ_String& method = s.MassPerParticleDeterminationMethod;
  if (!positiveFinite(s.Density)) return "Density";
  if (method == "delta-depth per particle" && !positiveFinite(s.DeltaDepthPerParticle))
    return "DeltaDepthPerParticle";
  if (method == "particles per cell" && !positiveFinite(s.NumParticlesPerCell))
    return "NumParticlesPerCell";
  if (method == "number of particles" && (s.NumParticles <= 0 || s.NumParticles > s._particleCap))
    return "NumParticles";
  if (method != "delta-depth per particle" && method != "particles per cell" &&
      method != "number of particles" && !positiveFinite(s.MassPerParticle))
    return "MassPerParticle";
  return nullptr;
}

}  // namespace

int SW_Simulation::CheckReleaseSettings() const {
  const char* bad = badSizeSetting(*this);
  if (bad) {
    // NumParticles is positive up to the cap a run holds.
    const TQ_String what =
        TQ_String(bad) == "NumParticles"
            ? "NumParticles " + TQ_String(NumParticles) + " is outside [1, " +
                  TQ_String(static_cast<double>(_particleCap), "%.0f") + "]"
            : TQ_String(bad) + " must be a positive number";
    TQ_MSG("ERROR: " << what << " (method " << MassPerParticleDeterminationMethod
                     << "); no particles generated");
    SetError("invalid particle size setting");
    return 1;
  }
  TQ_List<SW_InitialCondition*> secondary;
  SW_GroupMembers(_secondaryReleaseAreas, secondary);
  if (secondary.count > kMaxSecondaryReleaseAreas) {
    TQ_MSG("ERROR: " << secondary.count << " secondary release areas, at most "
                     << kMaxSecondaryReleaseAreas << " can be told apart; no particles generated");
    SetError("too many secondary release areas");
    return 1;
  }
  return 0;
}

// What one set-up makes, worked out before anything is changed.
struct SW_Simulation::ReleasePlan {
  TQ_List<float> depth, enthalpy;
  TQ_List<unsigned char> flags;
  TQ_List<SW_InitialCondition*> areas;  // primary, then secondary
  TQ_List<int> counts;                  // particles per cell
  // Fewer particles than cells: the particles, one a part of the snow.
  bool tiled = false;
  std::vector<SW_Particles::Spot> spots;
  TQ_List<double> scale;                // per cell: to its owner's mass
  std::vector<double> share;            // per area: on the mesh
  std::vector<double> nominal;          // per area: its mass on the mesh
  std::vector<double> held;             // per area: that of the ground it holds
  std::vector<double> target;           // per area: the mass it releases
  std::vector<double> placed;           // per area: its particles' mass before scaling
  std::vector<int> covered;             // per area: cells whose centre it contains
  // An area that contains no cell centre releases the snow of the ground it
  // holds in the cells that ground lies in, by its share of it in each: in
  // the cell, as its own, where no other snow is (own), else as a particle
  // of its own at that ground's centre.
  struct Share {
    int area;
    double mass;  // kg
    SW_GroundPiece piece;
    bool own;
    bool alone = false;  // with no other snow in its cell
    // A share too light for a particle of its own: its group in lights,
    // and where its snow goes.
    int light = -1;
    enum { kInGroup, kToCell, kToNeighbour } to = kInGroup;
  };
  std::vector<Share> shares;
  std::vector<double> lodged;  // per area (and the raster): kg of its shares not own
  // The particles a share not own is made of: about of the run's size, one
  // at least, so that a heavy share is no hump. A share under a twentieth
  // of a particle, well clear of the hundredth a step drops after the size
  // is corrected, makes none (0).
  int lodgedCount(const Share& s) const { return countFor(s.mass); }
  int countFor(double mass) const {
    if (mp > 0 && mass < 0.05 * mp) return 0;
    const double many = mp > 0 ? std::round(mass / mp) : 1;
    return static_cast<int>(std::clamp(many, 1.0, 1000.0));
  }
  // The least a particle of light snow is made with: clear of the
  // hundredth of a particle a step drops, of the size the set-up corrects
  // the particle mass to.
  double lightest = 0;
  // The light shares of one kind (primary, or one secondary area) in one
  // cell: those the group keeps (kInGroup) make made particles of mass kg
  // in all there, with the snow of the groups beside it gathered into them;
  // a group gathered into another's particles has into set.
  struct Light {
    unsigned char flag;
    int cell;
    double sum = 0;   // kg of all its shares
    double mass = 0;  // kg its particles carry
    int made = 0;
    int into = -1;
    std::vector<int> shares;
  };
  std::vector<Light> lights;
  const SW_Mesh* raster = nullptr;
  bool useRaster = false;
  int P = 0, C = 0, C2 = 0, noData = 0;
  double M = 0, mp = 0, cs = 0, count = 0;
  double asked = 0;  // m: DeltaDepthPerParticle where a shallow release refines it, else 0
  double least = 0;  // particles a released cell gets at least on average where refined
  bool dragOnly = false;  // refined as a law with no dry friction asks
  // Under "delta-depth per particle": per cell, the particle mass its count
  // is drawn with (kg); empty: mp everywhere.
  TQ_List<float> size;
  struct Finer {
    TQ_String part;  // the area (or the raster) some of whose cells were refined
    double perCell;  // kg a refined cell holds on average
    double size;     // kg, the finest particle made there
    int cells;
    double count;    // particles a refined cell gets on average, its sizes summed
  };
  std::vector<Finer> finer;
  // The whole release refined to one size: a part whose depths span
  // several bands is made of several sizes, not of the largest alone.
  bool oneSize() const {
    return finer.size() == 1 && finer[0].cells == C && finer[0].size >= mp * (1 - 1e-6);
  }
  long long n = 0;   // particles
  double total = 0;  // their mass after scaling, summed as the set sums it
  // The particles of the size mp (the others are finer): their number and mass.
  long long baseN = 0;
  double baseTotal = 0;
  // The lighter particles of areas worth less than half a particle: their
  // number and mass (among the n and total).
  long long loneN = 0;
  double loneTotal = 0;
};

namespace {

// An area that holds at most this many cell centres is asked whether those
// cells carry its ground (see laidByGround); one holding more is drawn on
// its cells.
constexpr int kFewCentres = 16;

// Per area 1 when it is laid by its share of ground per cell although it
// holds cell centres (owner: per cell the area that takes it): an area of a
// few centres whose cells carry less than half the ground it holds. Drawn
// on those cells, most of its snow would leave its ground (a strip with a
// spike that touches one centre, a needle along a row of centres).
std::vector<char> laidByGround(const TQ_List<SW_InitialCondition*>& areas, const SW_Mesh& mesh,
                               const std::vector<int>& owner) {
  const int K = areas.count;
  std::vector<int> owned(K, 0);
  for (const int o : owner)
    if (o >= 0 && o < K) owned[o]++;
  std::vector<char> laid(K, 0);
  bool any = false;
  for (int k = 0; k < K; k++)
    if (owned[k] > 0 && owned[k] <= kFewCentres) laid[k] = 1, any = true;
  if (!any) return laid;
  const std::vector<SW_GroundOnMesh> grounds =
      SW_GroundsOnMesh(std::vector<const SW_Polygon*>(areas.data, areas.data + K), mesh, &laid);
  for (int k = 0; k < K; k++) {
    if (!laid[k]) continue;
    double onOwn = 0;
    for (const SW_GroundPiece& piece : grounds[k].pieces)
      if (owner[piece.cell] == k) onOwn += piece.heldTrue;
    const double held = grounds[k].heldTrue;
    laid[k] = std::isfinite(held) && onOwn < 0.5 * held;
  }
  return laid;
}

// Per piece of an area's ground its weight in the area's snow: its true
// area, times the depth there where a formula or a raster gives the depth
// (so that a strip over a slope of depths keeps it cell by cell). A depth
// that fails or is no depth leaves the true areas alone.
std::vector<double> pieceWeights(const SW_InitialCondition& area, const SW_Mesh& mesh,
                                 const std::vector<SW_GroundPiece>& pieces) {
  std::vector<double> weight(pieces.size());
  for (size_t j = 0; j < pieces.size(); j++) weight[j] = pieces[j].heldTrue;
  if (!area._relDepFuncDepth && !area._releaseDHM) return weight;
  std::vector<double> deep(weight);
  area.TakeDepthFailures();
  for (size_t j = 0; j < pieces.size(); j++) {
    const SW_GroundPiece& piece = pieces[j];
    const TQ_Vec n = mesh.CellNormal(piece.cell);
    if (!(n.Length() > 0)) continue;
    TQ_Vec at(piece.centre.x, piece.centre.y, 0);
    if (mesh.Project(at, piece.cell) < 0) at = mesh.CellCenter(piece.cell);
    const double depth = area.DepthAt(at, n / n.Length());
    if (area.TakeDepthFailures() > 0 || !(depth >= 0) || !std::isfinite(depth)) return weight;
    deep[j] *= depth;
  }
  return deep;
}

// Depth bands of a release sized on their own: at least two particles of
// the asked size a cell, then each halving below, the last taking the rest.
constexpr int kDepthBands = 5;

// Particles a released cell gets at least on average under the method
// "delta-depth per particle" where the law has no dry friction (see
// SW_Simulation::planRelease).
constexpr double kMinDragParticlesPerCell = 12;

// A number as the messages print it (six significant digits).
TQ_String shortNumber(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// "x a..b, y c..d" of an object's plan: an area drawn in other units or
// mirrored lies far from the mesh, and the two extents show it.
TQ_String planExtent(const TQ_VisObj3d& object) {
  float lo[3], hi[3];
  if (!object.BoundingBox(lo, hi)) return "no vertices";
  char text[128];
  std::snprintf(text, sizeof text, "x %.1f..%.1f, y %.1f..%.1f", lo[0], hi[0], lo[1], hi[1]);
  return text;
}

TQ_String joined(const std::vector<TQ_String>& names) {
  TQ_String text;
  for (size_t i = 0; i < names.size(); i++) text = text + (i ? ", " : "") + names[i];
  return text;
}

}  // namespace

int SW_Simulation::checkAreaSettings(const TQ_List<SW_InitialCondition*>& areas,
                                     const char* kind, int report) const {
  for (int k = 0; k < areas.count; k++) {
    const SW_InitialCondition& a = *areas.data[k];
    const char* bad = nullptr;
    const char* want = "a finite number";
    double value = 0;
    // The particles carry their state in float: a value beyond it is none.
    constexpr double kFloatMax = std::numeric_limits<float>::max();
    if (!(a.Density >= 0 && a.Density <= kFloatMax))
      bad = "Density", value = a.Density,
      want = a.Density > 0 ? "a density a float can hold" : "a density of 0 or more";
    else if (!(std::fabs(a.Enthalpy) <= kFloatMax))
      bad = "Enthalpy", value = a.Enthalpy, want = "a finite number a float can hold";
    else if (a.RelDepFuncName == "const" && !(a.Depth >= 0 && a.Depth <= kFloatMax))
      bad = "Depth", value = a.Depth,
      want = a.Depth > 0 ? "a depth a float can hold" : "a depth of 0 or more";
    // A point beyond a float's range is no place: its outline's area and
    // crossings come out as no number.
    int vertex = -1;
    for (int i = 0; i < a.NumVertices() && !bad && vertex < 0; i++)
      if (!(std::fabs(a.Vertex(i).x) <= kFloatMax && std::fabs(a.Vertex(i).y) <= kFloatMax))
        vertex = i;
    if (!bad && vertex < 0) continue;
    if (!report) return 1;
    const TQ_String why =
        bad ? TQ_String(kind) + " " + a._id + ": " + bad + " " + shortNumber(value) + " is not " +
                  want
            : TQ_String(kind) + " " + a._id + ": vertex " + TQ_String(vertex) + " at (" +
                  shortNumber(a.Vertex(vertex).x) + ", " + shortNumber(a.Vertex(vertex).y) +
                  ") is not a point a float can hold";
    TQ_MSG("ERROR: simulation " << _id.c_str() << ": " << why << "; no particles generated");
    SetError((IdAbs() + ": " + why).c_str());
    return 1;
  }
  return 0;
}

SW_Simulation::HeldForFormulas::HeldForFormulas(const SW_Simulation* s)
    : sim(const_cast<SW_Simulation*>(s), 1), mesh(s->_mesh) {}

bool SW_Simulation::lawHoldsAtRest(const ReleasePlan& plan, bool runScript) const {
  // The released cell nearest the release's mean depth, as its snow lies
  // there at the start.
  const int cells = plan.depth.count;
  double sum = 0;
  int n = 0;
  for (int i = 0; i < cells; i++)
    if (plan.depth.data[i] > 0) sum += plan.depth.data[i], n++;
  if (n == 0) return true;
  const double mean = sum / n;
  int at = -1;
  for (int i = 0; i < cells; i++)
    if (plan.depth.data[i] > 0 &&
        (at < 0 || std::fabs(plan.depth.data[i] - mean) < std::fabs(plan.depth.data[at] - mean)))
      at = i;
  TQ_Vec normal = _mesh->CellNormal(at);
  if (!(normal.z > 0)) return true;
  normal = normal * (1.0 / normal.Length());
  const TQ_Vec x = _mesh->CellCenter(at);
  const double N = sw_friction::kGrav * normal.z;
  const double e = plan.enthalpy.count == cells ? plan.enthalpy.data[at] : 0.0;
  sw_friction::UserLaw law;
  if (FrictionCode() == sw_friction::kUser) {
    law.tau = _tauFunc;
    law.shear = _shearFunc;
    // A count, a save or a load runs no script (it may end the program or
    // never return): what a run's set-up in this process heard from the
    // same law on the same snow answers it, as a run's start saves the
    // project after it asked. Unheard, the plan says so and takes what it
    // was told to assume.
    const LawAsked key{_tauFunc, _shearFunc, _mesh, at, x, normal, plan.depth.data[at],
                       DeltaDepthPerParticle, e, Density, true};
    if (!runScript) {
      if (key.Same(_lawAsked)) return _lawAsked.holds;
      _lawUnheard = 1;
      return _lawAssumedDry != 0;
    }
    // A law not set yet, or one running now (it asked for this count), is
    // not called.
    if (!law.Bound() || (_formulaNameSpace && orx_sci_NamespaceRunsCode(_formulaNameSpace)))
      return true;
    _lawAsked = key;
    _lawAsked.holds = lawHoldsAtRest(plan, at, x, normal, N, e, law);
    return _lawAsked.holds;
  }
  return lawHoldsAtRest(plan, at, x, normal, N, e, law);
}

bool SW_Simulation::lawHoldsAtRest(const ReleasePlan& plan, int at, const TQ_Vec& x,
                                   const TQ_Vec& normal, double N, double e,
                                   const sw_friction::UserLaw& law) const {
  const int code = FrictionCode();
  const sw_friction::Constants constants{Density, DynamicFrictionCoefficient,
                                         std::tan(BedFrictionAngle * sw_friction::kPi / 180)};
  // At the release's depth and at that of a front thinned to one particle
  // of the size asked for a cell. A dry part under a hundredth of the
  // weight stops no front on ground a flow runs out on.
  for (const double h : {static_cast<double>(plan.depth.data[at]), DeltaDepthPerParticle}) {
    if (!(h > 0)) continue;
    const double p = Density * N * h;
    double atRest = 0;
    if (code == sw_friction::kUser) {
      // A script's answer here is no run's: the status stays as it was.
      const TQ_ScriptBinding::StatusKept status;
      const int failed = law.Tau(p, 0.0, h, Density, 0.0, x, normal, e, atRest);
      status.Restore();
      if (failed == SIGINT) _lawInterrupted = 1;
      if (failed || !std::isfinite(atRest)) return true;
    } else {
      atRest = sw_friction::tau(code, constants, N, h, 0.0, e);
    }
    if (atRest >= 0.01 * p) return true;
  }
  return false;
}

int SW_Simulation::planRelease(int forRun, ReleasePlan& plan, int massesOnly, int askLaw) const {
  HeldForFormulas inUse(this);
  if (!massesOnly && CheckReleaseSettings()) return 1;
  const int cells = _mesh->NumCells();
  plan.depth.Redimension(cells);
  plan.enthalpy.Redimension(cells);
  plan.depth.count = plan.enthalpy.count = cells;

  TQ_List<SW_InitialCondition*>& areas = plan.areas;
  TQ_List<SW_InitialCondition*> secondary;
  SW_GroupMembers(_releaseAreas, areas);
  const int P = plan.P = areas.count;
  SW_GroupMembers(_secondaryReleaseAreas, secondary);
  for (int i = 0; i < secondary.count; i++) areas.Append(secondary.data[i]);
  // An area in both roles would release its snow twice, once at the start
  // and once more when set off: no answer fits both.
  for (int i = 0; i < secondary.count && !massesOnly; i++) {
    for (int k = 0; k < P; k++) {
      if (areas.data[k] != secondary.data[i]) continue;
      const TQ_String what = "release area " + secondary.data[i]->_id +
                             " is both a release area and a secondary release area";
      TQ_MSG("ERROR: simulation " << _id.c_str() << ": " << what
                                  << "; remove it from one of the two groups; run refused");
      SetError((IdAbs() + ": " + what).c_str());
      return 1;
    }
  }
  if (checkAreaSettings(areas, "release area", !massesOnly)) return 1;
  if (!massesOnly) {
    TQ_List<SW_InitialCondition*> entrainment;
    SW_GroupMembers(_entrainmentAreas, entrainment);
    if (checkAreaSettings(entrainment, "entrainment area", 1)) return 1;
  }
  TQ_List<unsigned char>& flags = plan.flags;
  if (secondary.count > 0) {
    flags.Redimension(cells);
    flags.count = cells;
    std::memset(flags.data, 0, cells);
  }

  // Snow comes only from the mesh: an area counts with its part on the mesh,
  // so its mass never moves onto the cells of another area.
  const int K = areas.count;
  plan.share.assign(K, 0);
  TQ_String offMesh, extents;
  int offCount = 0;
  for (int k = 0; k < K; k++) {
    plan.share[k] = shareOnMesh(*areas.data[k], _mesh);
    if (plan.share[k] > 0) continue;
    offMesh = offMesh + (offCount++ ? ", " : "") + areas.data[k]->_id;
    extents = extents + areas.data[k]->_id + ": " + planExtent(*areas.data[k]) + "; ";
  }
  if (forRun && offCount > 0) {
    const TQ_String what = (offCount > 1 ? "release areas " : "release area ") + offMesh +
                           (offCount > 1 ? " lie" : " lies") + " wholly off the mesh " +
                           _mesh->_id + " (" + extents + "the mesh: " + planExtent(*_mesh) + ")";
    TQ_MSG("ERROR: simulation " << _id.c_str() << ": " << what << "; run refused");
    SetError((IdAbs() + ": " + what).c_str());
    return 1;
  }
  // "" names no raster, as "none" does: the run releases from the areas.
  plan.useRaster = !(ReleaseDHM == "none") && !(ReleaseDHM == "");
  if (plan.useRaster) {
    plan.raster = dynamic_cast<const SW_Mesh*>(FindObject(ReleaseDHM));
    // A run would release nothing from it and still end as if it had.
    if (!plan.raster && forRun) {
      TQ_MSG("ERROR: simulation " << _id.c_str() << ": release depth raster " << ReleaseDHM
                                  << " names no mesh; run refused");
      SetError((IdAbs() + ": ReleaseDHM " + ReleaseDHM + " names no mesh").c_str());
      return 1;
    }
  }

  // Each cell takes the last area that contains its centre (a secondary
  // area wins over a primary one), and so does the ground: where areas
  // overlap, the last of them holds it. An area releases the mass of the
  // ground it holds, each cell clipped exactly, on the cells it keeps, so
  // overlapping snow counts once.
  const double cpIce = SW_Particles::cp_ice;
  std::vector<int> owner(cells, -1);
  std::vector<double> kept(K, 0);
  const std::vector<SW_ContainsIndex> inside = SW_ContainsIndexes(areas);
  int hint = -1, badCell = -1;
  std::vector<char> failed(K, 0);
  // Areas laid by their ground (see laidByGround) take no cell.
  std::vector<char> laid(K, 0);
  const int noData0 = plan.noData;
  const auto takeCells = [&]() -> int {
    std::fill(owner.begin(), owner.end(), -1);
    std::fill(kept.begin(), kept.end(), 0.0);
    std::fill(failed.begin(), failed.end(), 0);
    plan.covered.assign(K, 0);
    plan.noData = noData0;
    hint = -1, badCell = -1;
    if (flags.count > 0) std::memset(flags.data, 0, cells);
    for (int k = 0; k < K; k++) areas.data[k]->TakeDepthFailures();
    for (int i = 0; i < cells; i++) {
      const TQ_Vec p = _mesh->CellCenter(i);
      float d = 0;
      float h = static_cast<float>(cpIce * -10);
      double planArea = 0;
      TQ_Vec n;
      bool normal = false;
      for (int k = K - 1; k >= 0; k--) {
        const SW_InitialCondition* area = areas.data[k];
        if (!inside[k].Contains(p)) continue;
        // Most cells of a large terrain lie in no area: their normal is
        // never needed.
        if (!normal) {
          n = _mesh->CellNormal(i);
          planArea = std::fabs(n.z);
          n /= n.Length();
          normal = true;
        }
        // A formula that failed gave no depth there: the run would release
        // less than the area holds. Refused at the first such cell, and not
        // asked again elsewhere: asked on at every cell, the formula's errors
        // filled the log, line by line.
        const double depth = failed[k] ? 0 : area->DepthAt(p, n);
        if (!failed[k] && area->TakeDepthFailures() > 0) failed[k] = 1;
        if (forRun && failed[k]) {
          const TQ_String what = "release area " + area->_id + ": its release-depth formula " +
                                 area->RelDepFuncName + " failed at " + TQ_String(p.x, "%.15g") +
                                 " " + TQ_String(p.y, "%.15g") + ", the centre of cell " +
                                 TQ_String(i, "%d") + " of the mesh " + _mesh->_id;
          TQ_MSG("ERROR: simulation " << _id.c_str() << ": " << what << "; run refused");
          SetError((IdAbs() + ": " + what).c_str());
          return 1;
        }
        const double snow = depth * area->Density * planArea;
        plan.covered[k]++;
        if (owner[i] >= 0 || laid[k]) continue;
        owner[i] = k;
        kept[k] += snow;
        d = static_cast<float>(depth * area->Density / Density);
        h = static_cast<float>(SW_AsText15(area->Enthalpy));
        if (k >= P) flags.data[i] = static_cast<unsigned char>(k - P + 1);
      }
      if (owner[i] < 0 && plan.raster) {
        TQ_Vec q = p;
        hint = SW_InitialCondition::ProjectDepth(*plan.raster, q, hint, plan.noData);
        if (hint >= 0 && q.z >= 0) {
          d = static_cast<float>(q.z * ReleaseDHMDensity / Density);
          h = static_cast<float>(cpIce * _releaseTemperature);
          owner[i] = K;  // the raster
        }
      }
      plan.depth.data[i] = d;
      plan.enthalpy.data[i] = h;
      if ((!(d >= 0) || !std::isfinite(d)) && badCell < 0) badCell = i;
    }
    return 0;
  };
  if (takeCells()) return 1;
  laid = laidByGround(areas, *_mesh, owner);
  if (std::find(laid.begin(), laid.end(), 1) != laid.end() && takeCells()) return 1;
  if (badCell >= 0) {
    if (massesOnly) return 1;
    const int k = owner[badCell];
    TQ_MSG("ERROR: release depth " << plan.depth.data[badCell] << " m in cell " << badCell
                                   << (k >= 0 && k < K ? " (release area " + areas.data[k]->_id + ")"
                                                       : TQ_String(""))
                                   << " is not a depth; no particles generated");
    SetError("invalid release depth");
    return 1;
  }

  // An area without plan area has no mass to give the cells it takes, and
  // an outline whose loops cover nothing (a square traced twice) has no
  // snow to give at all.
  std::vector<TQ_String> flat, empty;
  for (int k = 0; k < K; k++) {
    const SW_InitialCondition& area = *areas.data[k];
    if (area.CoveredPlanArea() > 0) continue;
    if (plan.covered[k] > 0)
      flat.push_back(area._id);
    else if (area.NumVertices() >= 2)
      empty.push_back(area._id);
  }
  if (forRun && !flat.empty()) {
    const TQ_String what = (flat.size() > 1 ? "release areas " : "release area ") + joined(flat) +
                           (flat.size() > 1 ? " cover cells but have" : " covers cells but has") +
                           " no plan area (fewer than three points, or an outline "
                           "that crosses itself)";
    TQ_MSG("ERROR: simulation " << _id.c_str() << ": " << what << "; run refused");
    SetError((IdAbs() + ": " + what).c_str());
    return 1;
  }
  if (forRun && !empty.empty()) {
    const TQ_String what = (empty.size() > 1 ? "release areas " : "release area ") +
                           joined(empty) + (empty.size() > 1 ? " enclose" : " encloses") +
                           " no ground (points on one line, or an outline that crosses "
                           "itself so that its loops cover nothing)";
    TQ_MSG("ERROR: simulation " << _id.c_str() << ": " << what << "; run refused");
    SetError((IdAbs() + ": " + what).c_str());
    return 1;
  }

  plan.target.assign(K + 1, 0);
  plan.nominal.assign(K, 0);
  plan.held.assign(K, 0);
  // An area no cell is left to (no centre in it, or later areas take them
  // all) releases its ground's snow by shares.
  std::vector<char> between(K, 1);
  for (int i = 0; i < cells; i++)
    if (owner[i] >= 0 && owner[i] < K) between[owner[i]] = 0;
  const std::vector<SW_GroundOnMesh> grounds = SW_GroundsOnMesh(
      std::vector<const SW_Polygon*>(areas.data, areas.data + K), *_mesh, &between);
  double sums[2] = {0, 0}, rasterMass = 0;
  for (int k = 0; k < K; k++) {
    const double nominal = plan.nominal[k] = massOnMesh(*areas.data[k], _mesh);
    const double held = plan.held[k] = heldMass(nominal, grounds[k]);
    // Snow on an area's ground with none of the cells to carry it is not
    // released: it would land on another area's cells.
    double t = kept[k] > 0 ? held : 0;
    // Snow drawn between cell centres (a cornice, a strip narrower than a
    // cell) lies on the mesh all the same: it is released where its ground
    // lies, cell by cell, so that a strip stays a strip.
    if (between[k] && held > 0 && std::isfinite(held)) {
      // Slivers of round-off along edges shared with other areas hold no
      // snow of their own.
      const auto sliver = [this](const SW_GroundPiece& piece) {
        return piece.heldTrue < 1e-9 * _mesh->CellNormal(piece.cell).Length();
      };
      const std::vector<SW_GroundPiece>& pieces = grounds[k].pieces;
      const std::vector<double> weight = pieceWeights(*areas.data[k], *_mesh, pieces);
      double whole = 0;
      for (size_t j = 0; j < pieces.size(); j++)
        if (!sliver(pieces[j])) whole += weight[j];
      for (size_t j = 0; j < pieces.size(); j++)
        if (whole > 0 && !sliver(pieces[j]))
          plan.shares.push_back({k, held * weight[j] / whole, pieces[j], false});
      if (whole > 0) t = held;
    }
    plan.target[k] = t;
    sums[k < P ? 0 : 1] += t;
  }
  // An area between cell centres takes the raster's snow off its ground, as
  // one holding a cell's centre takes the cell from the raster: counted once.
  {
    std::vector<double> taken(cells, 0);
    for (const ReleasePlan::Share& share : plan.shares)
      if (owner[share.piece.cell] == K) taken[share.piece.cell] += share.piece.heldTrue;
    for (int i = 0; i < cells; i++) {
      if (!(taken[i] > 0)) continue;
      const double left = std::max(0.0, 1 - taken[i] / _mesh->CellNormal(i).Length());
      plan.depth.data[i] = static_cast<float>(plan.depth.data[i] * left);
      if (!(plan.depth.data[i] > 0)) owner[i] = -1, plan.depth.data[i] = 0;
    }
  }
  for (int i = 0; i < cells; i++)
    if (owner[i] == K)
      rasterMass += static_cast<double>(plan.depth.data[i]) * Density * _mesh->CellNormal(i).Length();
  plan.target[K] = rasterMass;
  // A share's cell becomes its area's unless other snow is in it.
  plan.lodged.assign(K + 1, 0);
  for (ReleasePlan::Share& share : plan.shares) {
    const int c = share.piece.cell, k = share.area, o = owner[c];
    if (o >= 0 && plan.depth.data[c] > 0 && (o == K || plan.target[o] > 0)) {
      plan.lodged[k] += share.mass;
      continue;
    }
    share.own = true;
    owner[c] = k;
    plan.depth.data[c] =
        static_cast<float>(share.mass / (Density * _mesh->CellNormal(c).Length()));
    plan.enthalpy.data[c] = static_cast<float>(SW_AsText15(areas.data[k]->Enthalpy));
    if (flags.count > 0) flags.data[c] = static_cast<unsigned char>(k >= P ? k - P + 1 : 0);
  }
  if (massesOnly) return 0;
  for (int i = 0; i < cells; i++) {
    const int k = owner[i];
    if (k < 0) continue;
    if (k < K && !(plan.target[k] > 0)) {
      plan.depth.data[i] = 0;  // an area with nothing to give releases nothing
      if (k >= P) flags.data[i] = 0;
    }
    if (plan.depth.data[i] > 0) plan.C++;
    if (flags.count > 0 && flags.data[i] != 0) plan.C2++;
  }
  double M = static_cast<float>(static_cast<float>(SW_AsText15(sums[0])) +
                                static_cast<float>(SW_AsText15(sums[1])));
  for (int i = 0; i < cells; i++)
    if (owner[i] == K)
      M += static_cast<double>(plan.depth.data[i]) * Density * _mesh->CellNormal(i).Length();
  plan.M = M;

  // Snow held in secondary release areas is set off only by snow that
  // moves: with none outside them, nothing ever would be.
  if (forRun && secondary.count > 0 && plan.C > 0 && !HasSources()) {
    int free = 0;
    for (int i = 0; i < cells; i++)
      if (plan.depth.data[i] > 0 && flags.data[i] == 0) free++;
    // A primary area's share beside secondary snow stays primary snow.
    for (const ReleasePlan::Share& share : plan.shares)
      if (!share.own && share.area < P && share.mass > 0) free++;
    if (free == 0) {
      std::vector<TQ_String> held, covered;
      for (int k = 0; k < K; k++)
        if (k >= P) held.push_back(areas.data[k]->_id);
        else if (plan.covered[k] > 0) covered.push_back(areas.data[k]->_id);
      const TQ_String what =
          "all released snow lies in secondary release areas (" + joined(held) + ")" +
          (covered.empty() ? TQ_String("") : ", which cover release areas " + joined(covered)) +
          ", so nothing ever sets it off";
      TQ_MSG("ERROR: simulation " << _id.c_str() << ": " << what << "; run refused");
      SetError((IdAbs() + ": " + what).c_str());
      return 1;
    }
  }

  // The particle size by the chosen method; the other three follow.
  const double cPos = plan.C > 0 ? plan.C : 1;
  const double cs = plan.cs = SW_AsText15(std::sqrt(_mesh->_normal.z / (cells + 1e-30)));
  const double rho = Density;
  const TQ_String& method = MassPerParticleDeterminationMethod;
  double mp = MassPerParticle;
  if (method == "delta-depth per particle") {
    mp = cs * rho * cs * DeltaDepthPerParticle;
    // A release shallower than the particles would be carried by lone
    // particles, each seeing a depth its own mass makes: the flow runs
    // faster than the snow would and its speed follows the step. The
    // particles are made smaller, so that each released cell gets two on
    // average, as many as the default size gives a metre of snow; never
    // below a tenth of the size asked for (a release of a few millimetres
    // is a slip the run refuses, not snow to resolve) nor to more
    // particles than the run may hold.
    // The mean alone would hide a shallow area beside a deep one, or the
    // thin part of an uneven depth raster: that snow flows as lone
    // particles as a shallow release alone does. So the shallowest area
    // (and the raster) counts on its own, and so does the shallowest tenth
    // of the released cells where it holds less than half of that. Cells
    // that would not hold one particle of the finest size (a raster's
    // traces of snow around the release) are no snow to resolve: they
    // neither dilute the mean nor size the particles, unless the whole
    // release is that thin.
    // Each part of the release is sized on its own: an area, or the cells
    // of an area (or of the raster) whose depths lie within a factor of two
    // of each other. A trace rim, a far shallow patch or the thin margins
    // of a deep release thus get their own finer particles and never
    // refine the deep snow beside them.
    // Snow that a drag alone holds ("Chezy", or a script of it) has no dry
    // friction to stop its thin front and tail: they run on at the speed
    // the depth they read allows, and where they thin to a particle or less
    // a cell, that depth is the particle's own hump, as deep as the particle
    // is heavy. At the default size (some six particles a cell of 2 m of
    // snow on 45 degrees) its 1 kPa reach lay 4 % beyond that of particles
    // four times finer, at twelve 1 %; such a release is made of at least
    // kMinDragParticlesPerCell a cell.
    const bool dragOnly = plan.C > 0 && M > 0 && !lawHoldsAtRest(plan, forRun || askLaw);
    const double least = dragOnly ? kMinDragParticlesPerCell : kMinParticlesPerCell;
    if (plan.C > 0 && M > 0) {
      const double trace = mp / kMaxParticleRefinement;
      const double asked = DeltaDepthPerParticle;
      auto partOf = [&](int i) {
        const double ratio = plan.depth.data[i] / (asked * least);
        const int band = ratio >= 1 ? 0
                                    : std::max(-kDepthBands + 1,
                                               static_cast<int>(std::floor(std::log2(ratio))));
        return owner[i] * kDepthBands - band;
      };
      const int parts = (K + 1) * kDepthBands;
      std::vector<int> partCells(parts, 0), traceCells(parts, 0);
      std::vector<double> partMass(parts, 0), traceMass(parts, 0);
      int traces = 0;
      for (int i = 0; i < cells; i++) {
        if (!(plan.depth.data[i] > 0) || owner[i] < 0) continue;
        const double m = _mesh->CellNormal(i).Length() * plan.depth.data[i] * rho;
        const int q = partOf(i);
        partCells[q]++;
        partMass[q] += m;
        if (m < trace) traceCells[q]++, traceMass[q] += m, traces++;
      }
      // Cells that would not hold one particle of the finest size are no
      // snow to resolve: they do not thin their part's mean, unless the
      // whole release is that thin.
      const bool allTrace = traces == plan.C;
      std::vector<double> size(parts, mp);
      for (int q = 0; q < parts; q++) {
        const int counted = allTrace ? partCells[q] : partCells[q] - traceCells[q];
        const double mass = allTrace ? partMass[q] : partMass[q] - traceMass[q];
        if (counted <= 0) continue;  // traces alone: a stray particle at most
        // A part that is the whole release takes the release's own mean.
        const double perCell = counted == plan.C ? M / cPos : mass / counted;
        const double shallow = perCell / least;
        if (shallow < mp * (1 - 1e-6))
          size[q] = std::max({shallow, trace, M / static_cast<double>(_particleCap)});
      }
      // Parts of traces alone size nothing: kept at the size asked for,
      // they became the run's size, and a stray particle of theirs the one
      // the deep release's particles were split by. They take the size of
      // the snow beside them.
      const auto tracesAlone = [&](int q) {
        return !allTrace && partCells[q] > 0 && partCells[q] == traceCells[q];
      };
      double largest = 0;
      for (int q = 0; q < parts; q++)
        if (partCells[q] > 0 && !tracesAlone(q)) largest = std::max(largest, size[q]);
      if (!(largest > 0)) largest = mp;
      for (int q = 0; q < parts; q++)
        if (tracesAlone(q)) size[q] = largest;
      // A part refined is named by its area, once at its finest size.
      plan.size.Redimension(cells);
      plan.size.count = cells;
      for (int i = 0; i < cells; i++)
        plan.size.data[i] = plan.depth.data[i] > 0 && owner[i] >= 0
                                ? static_cast<float>(size[partOf(i)])
                                : static_cast<float>(largest);
      for (int k = 0; k <= K; k++) {
        int n = 0;
        double mass = 0, finest = mp, made = 0;
        for (int b = 0; b < kDepthBands; b++) {
          const int q = k * kDepthBands + b;
          if (partCells[q] == 0 || tracesAlone(q) || !(size[q] < mp)) continue;
          n += partCells[q];
          mass += partMass[q];
          finest = std::min(finest, size[q]);
          // A part whose depths span several bands is made of several
          // sizes: its finest alone would overstate its count.
          made += partMass[q] / size[q];
        }
        if (n == 0) continue;
        plan.finer.push_back(
            {k < K ? (k < P ? "release area " : "secondary release area ") + areas.data[k]->_id
                   : TQ_String("the release depth raster"),
             mass / n, finest, n, made / n});
      }
      if (!plan.finer.empty()) {
        plan.asked = DeltaDepthPerParticle;
        plan.least = least;
        plan.dragOnly = dragOnly;
        mp = largest;
      }
    }
  } else if (method == "particles per cell") {
    // Per cell of snow drawn over cell centres: a strip's thin shares,
    // counted as cells, made an ordinary area's particles depend on a strip
    // however far away.
    double shareMass = 0;
    int alone = 0;
    for (const ReleasePlan::Share& share : plan.shares) {
      shareMass += share.mass;
      if (share.own && plan.depth.data[share.piece.cell] > 0) alone++;
    }
    mp = alone > 0 && plan.C > alone && M - shareMass > 0
             ? (M - shareMass) / (plan.C - alone) / NumParticlesPerCell
             : M / cPos / NumParticlesPerCell;
  } else if (method == "number of particles") {
    mp = M / NumParticles;
  }
  plan.mp = mp;
  // Sources add particles of this mass: without it they add nothing.
  if (forRun && (plan.C == 0 || !(M > 0)) && !(HasSources() && positiveFinite(mp))) {
    // Why the areas on the mesh give nothing: their density or depth.
    TQ_String why;
    for (int k = 0; k < K; k++) {
      const SW_InitialCondition& area = *plan.areas.data[k];
      if (!(plan.covered[k] > 0) || plan.target[k] > 0) continue;
      const TQ_String cause = !(area.Density > 0)
                                  ? "its Density is " + TQ_String(area.Density, "%g") + " kg/m3"
                                  : "its snow depth there is 0 m";
      why = why + "; release area " + area._id + " releases nothing: " + cause;
    }
    TQ_MSG("ERROR: simulation " << _id.c_str() << ": the release gives no snow on the mesh (" << M
                                << " kg in " << plan.C << " cells)" << why.c_str()
                                << "; run refused");
    SetError((IdAbs() + ": no released mass" + why).c_str());
    return 1;
  }
  // Now that the particle's mass is known, a share holding its cell alone
  // is made as one beside other snow: its own particles of about that mass,
  // on its ground. Drawn as the cell's snow, a thin share spread over the
  // cell drew none in some cells and whole particles in others, the area's
  // mass scaled onto them: a strip's snow off its ground.
  for (ReleasePlan::Share& share : plan.shares) {
    const int c = share.piece.cell;
    if (!share.own) continue;
    share.own = false;
    share.alone = true;
    plan.lodged[share.area] += share.mass;
    owner[c] = -1;
    plan.depth.data[c] = 0;
    plan.C--;
    if (flags.count > 0 && flags.data[c] != 0) flags.data[c] = 0, plan.C2--;
  }
  double count = M / mp;
  if (plan.size.count == cells) {
    count = 0;
    for (int i = 0; i < cells; i++)
      if (plan.depth.data[i] > 0 && owner[i] >= 0)
        count += _mesh->CellNormal(i).Length() * plan.depth.data[i] * Density / plan.size.data[i];
  }
  plan.count = count;
  if (M > 0 && !(count <= static_cast<double>(_particleCap))) {
    TQ_MSG("ERROR: " << count << " particles of " << mp << " kg asked for, at most "
                     << _particleCap << "; no particles generated");
    SetError("too many particles");
    return 1;
  }
  if (forRun && CheckSourceCount(mp, DeltaT)) return 1;

  // The particles each cell gets, and the scale that gives each area (and
  // the raster) its own mass whatever the particle size. Fewer particles
  // than cells, drawn cell by cell, fell side by side in places and the
  // snow they stand for lay in blocks deeper than the release: such a
  // release is tiled, each area (and the raster) into as many parts of its
  // snow as it gives particles.
  int bad = -1;
  double badCount = 0;
  plan.tiled = M > 0 && count < plan.C;
  const TQ_List<float>* sizes = plan.size.count == cells ? &plan.size : nullptr;
  long long N =
      plan.tiled ? SW_Particles::TileRelease(*_mesh, plan.depth, static_cast<float>(Density),
                                             static_cast<float>(mp), owner, plan.spots, bad,
                                             badCount, sizes)
                 : SW_Particles::DrawCounts(*_mesh, plan.depth, static_cast<float>(Density),
                                            static_cast<float>(mp), plan.counts, bad, badCount,
                                            sizes);
  if (plan.tiled && N >= 0) {
    plan.counts.Redimension(cells);
    plan.counts.count = cells;
    for (int c = 0; c < cells; c++) plan.counts.data[c] = 0;
    for (const SW_Particles::Spot& spot : plan.spots) plan.counts.data[spot.cell]++;
  }
  // An area that gives less than half a particle beside others that give
  // some still releases its snow, in one lighter particle. That particle
  // is not of the size the run is made of: the size the splitting, the
  // sources and the footprints measure by leaves it out.
  std::vector<char> lone(K + 1, 0);
  if (!plan.tiled && N > 0) {
    // Cells each holding a small fraction of a particle (a thin area beside
    // a deep one) may draw none: the area's particle lies in its heaviest
    // cell.
    std::vector<int> heaviest(K + 1, -1);
    std::vector<char> drew(K + 1, 0);
    for (int c = 0; c < cells; c++) {
      const int k = owner[c];
      if (k < 0 || !(plan.depth.data[c] > 0)) continue;
      if (plan.counts.data[c] > 0) drew[k] = 1;
      const double m = _mesh->CellNormal(c).Length() * plan.depth.data[c];
      const int h = heaviest[k];
      if (h < 0 || m > _mesh->CellNormal(h).Length() * plan.depth.data[h]) heaviest[k] = c;
    }
    for (int k = 0; k <= K; k++)
      if (!drew[k] && heaviest[k] >= 0 && plan.target[k] > 0)
        plan.counts.data[heaviest[k]] = 1, lone[k] = 1, N++;
  }
  if (plan.tiled && N > 0) {
    // The tiling gave such an area one particle: its snow counts for less
    // than half of one.
    std::vector<double> worth(K + 1, 0);
    for (int c = 0; c < cells; c++) {
      if (owner[c] < 0 || !(plan.depth.data[c] > 0)) continue;
      const float size = sizes && sizes->data[c] > 0 ? sizes->data[c] : static_cast<float>(mp);
      worth[owner[c]] += _mesh->CellNormal(c).Length() * plan.depth.data[c] *
                         static_cast<double>(static_cast<float>(Density)) /
                         static_cast<double>(size);
    }
    for (int k = 0; k <= K; k++) lone[k] = worth[k] > 0 && std::floor(worth[k] + 0.5) == 0;
  }
  if (N < 0) {
    TQ_MSG("ERROR: the release asks for "
           << (N == -1 ? badCount : static_cast<double>(SW_Particles::maxParticles))
           << " particles or more; no particles generated");
    SetError("too many particles");
    return 1;
  }
  plan.n = N;
  auto particleMass = [&](int c) {
    const int m = plan.counts.data[c];
    const double cellMass = _mesh->CellNormal(c).Length() * static_cast<double>(plan.depth.data[c]) *
                            static_cast<double>(static_cast<float>(Density));
    return static_cast<float>(cellMass / m);
  };
  plan.placed.assign(K + 1, 0);
  for (int c = 0; c < cells && !plan.tiled; c++) {
    const int m = plan.counts.data[c];
    if (m <= 0 || owner[c] < 0) continue;
    const double mass = particleMass(c);
    for (int q = 0; q < m; q++) plan.placed[owner[c]] += mass;
  }
  for (const SW_Particles::Spot& spot : plan.spots)
    if (owner[spot.cell] >= 0) plan.placed[owner[spot.cell]] += spot.mass;
  plan.scale.Redimension(cells);
  plan.scale.count = cells;
  for (int c = 0; c < cells; c++) {
    const int k = owner[c];
    plan.scale.data[c] =
        k >= 0 && plan.placed[k] > 0 ? (plan.target[k] - plan.lodged[k]) / plan.placed[k] : 1;
  }
  // A tiled particle's mass is its part's snow, scaled as its area's.
  for (SW_Particles::Spot& spot : plan.spots) {
    const float mass = static_cast<float>(spot.mass * plan.scale.data[spot.cell]);
    spot.mass = static_cast<double>(mass);
    const bool alone = owner[spot.cell] >= 0 && lone[owner[spot.cell]];
    const bool base =
        (plan.size.count != cells || plan.size.data[spot.cell] >= mp * (1 - 1e-6)) && !alone;
    plan.total += spot.mass;
    if (base) plan.baseTotal += spot.mass, plan.baseN++;
    if (alone) plan.loneTotal += spot.mass, plan.loneN++;
  }
  for (int c = 0; c < cells && !plan.tiled; c++) {
    const int m = plan.counts.data[c];
    if (m <= 0) continue;
    const float mass =
        static_cast<float>(static_cast<double>(particleMass(c)) * plan.scale.data[c]);
    const bool alone = owner[c] >= 0 && lone[owner[c]];
    const bool base = (plan.size.count != cells || plan.size.data[c] >= mp * (1 - 1e-6)) && !alone;
    for (int q = 0; q < m; q++) {
      plan.total += static_cast<double>(mass);
      if (base) plan.baseTotal += static_cast<double>(mass);
      if (alone) plan.loneTotal += static_cast<double>(mass);
    }
    if (base) plan.baseN += m;
    if (alone) plan.loneN += m;
  }
  planLightShares(plan, owner);
  // Shares make particles of their own: refused only if all of them are
  // lighter than a step keeps.
  bool shared = false;
  for (const ReleasePlan::Share& share : plan.shares)
    shared = shared || (!share.own && plan.lodgedCount(share) > 0);
  for (const ReleasePlan::Light& light : plan.lights)
    shared = shared || (light.made > 0 && light.mass > 0.01 * mp);
  if (forRun && N == 0 && M > 0 && !shared) {
    const char* setting = method == "delta-depth per particle" ? "DeltaDepthPerParticle"
                          : method == "particles per cell"     ? "NumParticlesPerCell"
                          : method == "number of particles"    ? "NumParticles"
                                                               : "MassPerParticle";
    const TQ_String what = "the release of " + shortNumber(M) + " kg in " +
                           TQ_String(plan.C) + " cells gives no particle of " + shortNumber(mp) +
                           " kg (method " +
                           method + ", " + setting + ")";
    TQ_MSG("ERROR: simulation " << _id.c_str() << ": " << what << "; run refused");
    SetError((IdAbs() + ": " + what).c_str());
    return 1;
  }
  // Snow in secondary release areas is set off by primary snow that
  // moves: primary snow the first step removes as too light sets off none.
  if (forRun && secondary.count > 0 && !HasSources()) {
    bool moves = false;
    double removed = 0;
    for (int c = 0; c < cells && !moves; c++)
      moves = plan.depth.data[c] > 0 && owner[c] >= 0 && (flags.count == 0 || flags.data[c] == 0) &&
              (plan.counts.count != cells || plan.counts.data[c] > 0);
    for (const ReleasePlan::Share& share : plan.shares)
      moves = moves || (!share.own && share.area < P && plan.lodgedCount(share) > 0);
    for (const ReleasePlan::Light& light : plan.lights) {
      if (light.flag != 0 || light.made == 0) continue;
      if (light.mass / light.made > plan.lightest) moves = true;
      else removed += light.mass;
    }
    if (!moves && removed > 0) {
      std::vector<TQ_String> held;
      for (int k = P; k < K; k++) held.push_back(areas.data[k]->_id);
      const TQ_String what =
          "the primary snow (" + shortNumber(removed) +
          " kg, between cell centres) is lighter than a hundredth of a particle of " +
          shortNumber(mp) + " kg, which the first step removes, and all other released snow " +
          "lies in secondary release areas (" + joined(held) + "), so nothing ever sets it off";
      TQ_MSG("ERROR: simulation " << _id.c_str() << ": " << what << "; run refused");
      SetError((IdAbs() + ": " + what).c_str());
      return 1;
    }
  }
  // The particles of a share lodged beside other snow, or of light ones,
  // are not of the run's size: counted with the lone ones.
  for (const ReleasePlan::Share& share : plan.shares) {
    if (share.own) continue;
    const int m = plan.lodgedCount(share);
    if (m == 0) {
      // joined to a particle, or to others in one: its mass
      plan.total += share.mass, plan.loneTotal += share.mass;
      continue;
    }
    const double mass = static_cast<float>(share.mass / m);
    for (int q = 0; q < m; q++) plan.total += mass, plan.loneTotal += mass;
    plan.loneN += m;
    plan.n += m;
  }
  for (const ReleasePlan::Light& light : plan.lights) plan.loneN += light.made, plan.n += light.made;
  return 0;
}

void SW_Simulation::planLightShares(ReleasePlan& plan, const std::vector<int>& owner) const {
  const TQ_List<unsigned char>& flags = plan.flags;
  const int cells = _mesh->NumCells(), K = plan.areas.count, P = plan.P;
  const auto flagOf = [&](int k) {
    return static_cast<unsigned char>(k >= P && k < K ? k - P + 1 : 0);
  };
  // Snow of one kind is never carried by a particle of another, nor taken
  // further than a cell beside its own: a secondary area's snow would be set
  // off with another's (or at once), and a light share joined far away
  // released far from its ground. The cells already holding particles of
  // each kind:
  std::set<std::pair<int, int>> kinds;  // (flag, cell)
  for (int c = 0; c < cells; c++)
    if (owner[c] >= 0 && plan.counts.count == cells && plan.counts.data[c] > 0)
      kinds.insert({flags.count > 0 ? flags.data[c] : 0, c});
  // The size the steps measure by once the set-up corrects it (as
  // Initialize does; the particles of the shares count with the lone ones),
  // twice the planned one where only shares and lone areas make particles.
  const double size =
      MassPerParticleDeterminationMethod == "direct" ? plan.mp
      : plan.baseN > 0 ? plan.baseTotal / static_cast<double>(plan.baseN)
      : plan.n > plan.loneN
          ? (plan.total - plan.loneTotal) / static_cast<double>(plan.n - plan.loneN)
          : 2 * plan.mp;
  plan.lightest = 0.01 * size * (1 + 1e-3);  // and the particles' float masses
  std::map<std::pair<int, int>, int> groupOf;
  for (int j = 0; j < static_cast<int>(plan.shares.size()); j++) {
    ReleasePlan::Share& s = plan.shares[j];
    if (s.own) continue;
    const unsigned char flag = flagOf(s.area);
    if (plan.lodgedCount(s) > 0) {
      kinds.insert({flag, s.piece.cell});
      continue;
    }
    const auto at = groupOf.try_emplace({flag, s.piece.cell}, static_cast<int>(plan.lights.size()));
    if (at.second) {
      ReleasePlan::Light light;
      light.flag = flag, light.cell = s.piece.cell;
      plan.lights.push_back(light);
    }
    ReleasePlan::Light& light = plan.lights[at.first->second];
    s.light = at.first->second;
    light.shares.push_back(j);
    light.sum += s.mass;
  }
  std::vector<ReleasePlan::Light>& lights = plan.lights;
  const int L = static_cast<int>(lights.size());
  // Light shares that together make a particle are one (or more) there;
  // else they join a particle of their kind in their cell.
  for (ReleasePlan::Light& light : lights) {
    light.made = plan.countFor(light.sum);
    if (light.made > 0) {
      light.mass = light.sum;
    } else if (kinds.count({light.flag, light.cell})) {
      for (int j : light.shares) plan.shares[j].to = ReleasePlan::Share::kToCell;
    } else if (light.sum > plan.lightest) {
      light.made = 1, light.mass = light.sum;
    }
  }
  // Snow a step would drop (a thin strip's cells under a coarse particle
  // size): gathered with the light snow of its kind in the cells beside it
  // into a particle in its cell, the heaviest first; what is left joins a
  // particle of its kind beside its cell, or gathers what is left beside it
  // into one the step keeps. None goes further: its snow joined to its
  // area's nearest particle ran down a strip into one heap.
  std::vector<int> orphans;
  std::vector<char> orphan(L, 0), gathered(L, 0);
  for (int l = 0; l < L; l++)
    if (lights[l].made == 0 && lights[l].sum > 0 &&
        plan.shares[lights[l].shares[0]].to == ReleasePlan::Share::kInGroup)
      orphans.push_back(l), orphan[l] = 1;
  const auto beside = [&](int cell, const auto& visit) {
    const int faces = _mesh->_lcv.data[cell][3] < 0 ? 3 : 4;
    for (int face = 0; face < faces; face++) {
      const int c = _mesh->NeighborCell(cell, face);
      if (c >= 0 && c < cells) visit(c);
    }
  };
  const auto groupAt = [&](int flag, int cell) {
    const auto at = groupOf.find({flag, cell});
    return at == groupOf.end() ? -1 : at->second;
  };
  // Who carries whom: into, and per carrier the groups it carries.
  std::vector<std::vector<int>> carried(L);
  const auto carry = [&](int l, int by) {
    if (lights[l].into >= 0) {
      std::vector<int>& was = carried[lights[l].into];
      was.erase(std::find(was.begin(), was.end(), l));
    }
    lights[l].into = by;
    carried[by].push_back(l);
  };
  // Picked one at a time, each group taking all beside it, groups stranded
  // snow between them that a particle could have gathered. So the group
  // with the fewest ungathered ones beside it goes first (a strip's ends,
  // then what the groups before left at their side), into a particle in
  // its cell or one beside it, and takes of the others beside that cell
  // only what clears the step, those with the fewest ways left first.
  std::vector<int> near(L, 0);
  for (int o : orphans)
    beside(lights[o].cell, [&](int c) {
      const int l = groupAt(lights[o].flag, c);
      if (l >= 0 && orphan[l]) near[o]++;
    });
  const auto before = [&](int a, int b) {
    if (near[a] != near[b]) return near[a] < near[b];
    if (lights[a].sum != lights[b].sum) return lights[a].sum > lights[b].sum;
    return a < b;
  };
  std::set<int, decltype(before)> queue(before);
  for (int o : orphans) queue.insert(o);
  const auto take = [&](int l) {
    queue.erase(l);
    gathered[l] = 1;
    beside(lights[l].cell, [&](int c) {
      const int q = groupAt(lights[l].flag, c);
      if (q < 0 || !orphan[q] || gathered[q] || !queue.count(q)) return;
      queue.erase(q);
      near[q]--;
      queue.insert(q);
    });
  };
  const auto ungathered = [&](int l) { return l >= 0 && orphan[l] && !gathered[l]; };
  while (!queue.empty()) {
    const int o = *queue.begin();
    std::vector<int> best;
    double bestSum = 0;
    int bestCentre = o;
    const auto tryAt = [&](int centre) {
      std::vector<int> with = {o};
      double sum = lights[o].sum;
      if (centre != o) with.push_back(centre), sum += lights[centre].sum;
      std::vector<int> others;
      beside(lights[centre].cell, [&](int c) {
        const int l = groupAt(lights[o].flag, c);
        if (ungathered(l) && l != o) others.push_back(l);
      });
      std::stable_sort(others.begin(), others.end(), before);
      for (int l : others) {
        if (sum > plan.lightest) break;
        with.push_back(l), sum += lights[l].sum;
      }
      if (!(sum > plan.lightest)) return;
      if (best.empty() || with.size() < best.size()) best = with, bestSum = sum, bestCentre = centre;
    };
    tryAt(o);
    beside(lights[o].cell, [&](int c) {
      const int l = groupAt(lights[o].flag, c);
      if (ungathered(l) && l != o) tryAt(l);
    });
    if (best.empty()) {
      queue.erase(o);  // left to join or gather below
      continue;
    }
    const int centre = bestCentre;
    lights[centre].made = 1, lights[centre].mass = bestSum;
    for (int l : best) {
      take(l);
      if (l != centre) carry(l, centre);
    }
  }
  for (int o : orphans) {
    if (gathered[o]) continue;
    gathered[o] = 1;
    ReleasePlan::Light& light = lights[o];
    int into = -1;
    bool drawn = false;
    beside(light.cell, [&](int c) {
      const int l = groupAt(light.flag, c);
      if (into < 0 && l >= 0 && lights[l].made > 0 && lights[l].into < 0) into = l;
      drawn = drawn || kinds.count({light.flag, c});
    });
    if (into >= 0) {
      carry(o, into);
      lights[into].mass += light.sum;
      continue;
    }
    if (drawn) {
      for (int j : light.shares) plan.shares[j].to = ReleasePlan::Share::kToNeighbour;
      continue;
    }
    // Else it gathers what is left beside it, and if need be snow gathered
    // beside it from particles that keep enough without it.
    std::vector<int> with, taken;
    double sum = light.sum;
    beside(light.cell, [&](int c) {
      const int l = groupAt(light.flag, c);
      if (l >= 0 && orphan[l] && !gathered[l]) with.push_back(l), sum += lights[l].sum;
    });
    beside(light.cell, [&](int c) {
      const int l = groupAt(light.flag, c);
      if (sum > plan.lightest || l < 0 || lights[l].into < 0) return;
      ReleasePlan::Light& from = lights[lights[l].into];
      if (!((from.mass - lights[l].sum) / from.made > plan.lightest)) return;
      from.mass -= lights[l].sum, sum += lights[l].sum;
      taken.push_back(l);
    });
    if (sum > plan.lightest) {
      light.made = 1, light.mass = sum;
      for (int l : with) gathered[l] = 1, carry(l, o);
      for (int l : taken) carry(l, o);
      continue;
    }
    for (int l : taken) lights[lights[l].into].mass += lights[l].sum;
    // Or the particle a group beside it is carried by moves into that
    // group's cell, when all it carries lies in or beside that cell.
    const auto besideOrIn = [&](int cell, int other) {
      bool is = cell == other;
      beside(cell, [&](int c) { is = is || c == other; });
      return is;
    };
    int moved = -1;
    beside(light.cell, [&](int c) {
      const int l = groupAt(light.flag, c);
      if (moved >= 0 || l < 0 || lights[l].into < 0) return;
      const int by = lights[l].into;
      if (lights[by].made != 1 || !besideOrIn(lights[l].cell, lights[by].cell)) return;
      for (int q : carried[by])
        if (!besideOrIn(lights[l].cell, lights[q].cell)) return;
      moved = l;
    });
    if (moved >= 0) {
      const int by = lights[moved].into;
      ReleasePlan::Light& to = lights[moved];
      to.made = 1, to.mass = lights[by].mass + light.sum;
      const std::vector<int> others = carried[by];
      for (int q : others)
        if (q != moved) carry(q, moved);
      std::vector<int>& was = carried[by];
      was.erase(std::find(was.begin(), was.end(), moved));
      to.into = -1;
      lights[by].made = 0, lights[by].mass = 0;
      carry(by, moved);
      carry(o, moved);
      continue;
    }
    // Nothing of its kind near: a particle of its own however light.
    light.made = 1, light.mass = light.sum;
  }
}

namespace {

// The size figures of the methods not chosen, from the mass per particle
// and the plan's release (mixed sizes: from the count drawn).
template <class Plan>
void deriveSizes(SW_Simulation& s, const Plan& plan) {
  const TQ_String& method = s.MassPerParticleDeterminationMethod;
  const double cPos = plan.C > 0 ? plan.C : 1;
  const bool mixed = !plan.finer.empty() && !plan.oneSize();
  if (method != "particles per cell")
    s.NumParticlesPerCell = mixed                    ? static_cast<double>(plan.n) / cPos
                            : s.MassPerParticle > 0 ? plan.M / s.MassPerParticle / cPos
                                                    : 0;
  if (method != "delta-depth per particle")
    s.DeltaDepthPerParticle = s.MassPerParticle / (plan.cs * s.Density * plan.cs);
}

}  // namespace

int SW_Simulation::CheckReleasePlan() {
  UpdateReleaseMass("");
  ReleasePlan plan;
  return planRelease(1, plan);
}

int SW_Simulation::Initialize(int forRun) {
  if (!_mesh || _mesh->NumCells() == 0) {
    CurrentTime = 0;
    CurrentTimeStep = "";
    return 0;
  }
  // The plan's areas are used after the entrainment formulas ran.
  HeldForFormulas held(this);
  UpdateReleaseMass("");
  ReleasePlan plan;
  if (planRelease(forRun, plan)) return 1;
  const int cells = _mesh->NumCells();
  const double M = plan.M;

  // ---- the set-up ----
  CurrentTime = 0;
  CurrentTimeStep = "";
  // An earlier run's flow is not this one's, nor is it stored with its steps.
  loadFlowAcceleration(nullptr, TQ_List<TQ_Vec>(), -1);
  InitializeCellEntrainmentMass();
  // Only memory that could not be had leaves them short: set-up refused.
  if (_entrainmentMass->values.Size() != cells || _entrainmentEnth->values.Size() != cells) {
    if (_execStatus.Length() == 0)
      _execStatus = IdAbs() + ": not enough memory for the entrainment fields";
    return 1;
  }
  // Released snow is not entrained again.
  keepUnreleasedCover(plan, _entrainmentMass->values.data, _entrainmentEnth->values.data);
  TQ_MSG("computing release depths in cells...");
  const TQ_List<SW_InitialCondition*>& areas = plan.areas;
  for (int k = 0; k < areas.count; k++) {
    const SW_InitialCondition& area = *areas.data[k];
    const double share = plan.share[k];
    if (share == 0) {
      TQ_MSG("WARNING: release area " << area._id << " lies wholly off the mesh " << _mesh->_id
                                      << " (" << area._id << ": " << planExtent(area).c_str()
                                      << "; the mesh: " << planExtent(*_mesh).c_str()
                                      << "); it releases nothing");
      continue;
    }
    if (share < 1) {
      const double planArea = area.CoveredPlanArea();
      TQ_MSG("WARNING: release area " << area._id << ": " << planArea * (1 - share) << " of "
                                      << planArea << " m2 (" << 100 * (1 - share)
                                      << "%) lie off the mesh " << _mesh->_id
                                      << "; only the part on the mesh releases snow");
    }
    const double nominal = plan.nominal[k];
    int own = 0, lodged = 0, light = 0, toCell = 0, toNeighbour = 0, gathered = 0;
    for (const ReleasePlan::Share& s : plan.shares) {
      if (s.area != k) continue;
      (s.own || (s.alone && plan.lodgedCount(s) > 0) ? own
       : plan.lodgedCount(s) > 0                   ? lodged
                                                   : light)++;
      if (s.own || s.light < 0) continue;
      if (s.to == ReleasePlan::Share::kToCell) toCell++;
      if (s.to == ReleasePlan::Share::kToNeighbour) toNeighbour++;
      if (plan.lights[s.light].into >= 0) gathered++;
    }
    const auto where = [&]() {
      std::vector<std::string> parts;
      const int kept = light - toCell - toNeighbour - gathered;
      if (toCell > 0)
        parts.push_back(std::to_string(toCell) + " joined to a particle of its kind in that cell");
      if (toNeighbour > 0)
        parts.push_back(std::to_string(toNeighbour) +
                        " joined to a particle of its kind in a cell beside it");
      if (gathered > 0)
        parts.push_back(std::to_string(gathered) +
                        " in a particle of the light snow of its kind in a cell beside it");
      if (kept > 0)
        parts.push_back(std::to_string(kept) +
                        " in a particle of the light snow of its kind in that cell");
      std::string text = " (in " + std::to_string(light) +
                         " of them too light for a particle of its own: ";
      for (size_t q = 0; q < parts.size(); q++) text += (q > 0 ? "; " : "") + parts[q];
      return TQ_String((text + ")").c_str());
    };
    if (own + lodged + light > 0)
      TQ_MSG("release area " << area._id
                             << (plan.covered[k] > 0
                                     ? TQ_String(": later areas take every cell whose centre it "
                                                 "contains")
                                     : " contains no cell centre of the mesh " + _mesh->_id)
                             << ": its " << plan.target[k] << " kg are released where its ground "
                             << "lies, by its share of it in " << own + lodged + light
                             << (own + lodged + light > 1 ? " cells" : " cell")
                             << (lodged > 0 ? " (in " + TQ_String(lodged) +
                                                  " of them as a particle of its own beside "
                                                  "other snow)"
                                            : TQ_String(""))
                             << (light > 0 ? where() : TQ_String("")));
    // Ground later areas take all of is theirs: nothing of its is lost.
    else if (nominal > 0 && plan.covered[k] == 0 && plan.held[k] > 0)
      TQ_MSG("WARNING: release area " << area._id << " contains no cell centre of the mesh "
                                      << _mesh->_id << "; its " << nominal
                                      << " kg are not released");
    else if (plan.target[k] == 0 && plan.held[k] > 0)
      TQ_MSG("WARNING: release area " << area._id << ": later areas take every cell whose "
                                      << "centre it contains; its " << plan.held[k]
                                      << " kg on the ground it holds are not released");
    else if (plan.target[k] > 0 && plan.placed[k] == 0 && plan.n > 0)
      TQ_MSG("WARNING: release area " << area._id << ": its " << plan.target[k]
                                      << " kg give no particle of " << plan.mp
                                      << " kg; they are not released");
  }
  if (plan.useRaster) {
    if (plan.raster) {
      TQ_MSG("using release depth from " << ReleaseDHM);
      if (plan.noData > 0)
        TQ_MSG("WARNING: release depth raster " << ReleaseDHM
                                                << " has heights that are not numbers next to "
                                                << plan.noData
                                                << " cell centres; they count as no-data");
    } else
      TQ_MSG("WARNING: using release depth from " << ReleaseDHM << " failed!");
  }
  TQ_MSG("computing release depths in cells done");
  TQ_MSG("total mass:" << M << " kg in " << plan.C << " cells");
  if (plan.C2 != 0) TQ_MSG(plan.C2 << " cells in secondary release areas");

  applyParticleSize(plan);
  _setUpSize = {plan.mp, plan.n, plan.baseN};
  const double depthUnit = plan.cs * Density * plan.cs;  // kg a metre of depth per particle
  const bool whole = plan.oneSize();
  // Particles are never made finer than a tenth of the size asked for: a
  // thin release may stay short of the count its law asks for.
  const bool shortOfLeast =
      plan.C > 0 && static_cast<double>(plan.n) / plan.C < plan.least * (1 - 1e-3);
  const TQ_String why =
      plan.dragOnly
          ? TQ_String(" (the friction law has no dry friction: at least ") +
                shortNumber(plan.least) + " a released cell" +
                (shortOfLeast ? ", fewer where that would take particles below a tenth of the "
                                "size asked for)"
                              : ")")
          : TQ_String("");
  if (plan.asked > 0 && whole)
    TQ_MSG("the release gives " << plan.M / (plan.asked * depthUnit) / plan.C
                                << " particles per cell at DeltaDepthPerParticle " << plan.asked
                                << " m: it is made of particles of "
                                << MassPerParticle / depthUnit << " m, " << NumParticlesPerCell
                                << " per cell" << why.c_str());
  else if (plan.asked > 0) {
    const double asked = plan.asked * depthUnit;  // kg
    TQ_String parts;
    for (const ReleasePlan::Finer& f : plan.finer)
      parts = parts + (parts.Length() ? "; " : "") + f.part + " (" + TQ_String(f.cells) +
              " cells, " + shortNumber(f.perCell / asked) + " per cell): particles down to " +
              shortNumber(f.size / depthUnit) + " m, " + shortNumber(f.count) +
              " per cell";
    TQ_MSG("the release gives " << plan.M / asked / plan.C
                                << " particles per cell at DeltaDepthPerParticle " << plan.asked
                                << " m; where it is shallow it is made of finer particles: "
                                << parts.c_str() << "; elsewhere of particles of "
                                << MassPerParticle / depthUnit << " m; "
                                << NumParticlesPerCell << " per cell on average" << why.c_str());
  }
  TQ_MSG("estimated number of particles:" << NumParticles);
  TQ_MSG("estimated mass per particle:" << MassPerParticle);
  // Without snow on the mesh (a new simulation has no area yet) there is
  // no release to count.
  // NumParticles stays the count asked for, and the corrected size is that
  // of the particles made: the log says when their product is not the
  // release, or a reader takes the setting for the count the run holds.
  const bool otherCount = MassPerParticleDeterminationMethod == "number of particles" &&
                          plan.n > 0 && plan.n != NumParticles;
  if (plan.C > 0)
    TQ_MSG("the release makes " << plan.n << " particles ("
                                << shortNumber(static_cast<double>(plan.n) *
                                               static_cast<double>(RunBytesPerParticle()) /
                                               1e6)
                                << " MB)"
                                << (otherCount ? ", not the " + TQ_String(NumParticles) +
                                                     " NumParticles asks for: the snow is drawn "
                                                     "cell by cell"
                                               : TQ_String()));
  // The size the user chose stands, however coarse; but a particle heavier
  // than its cell's snow is a hump the mesh cannot resolve, and the flow
  // then hangs on the particle size.
  if (plan.n > 0 && plan.n < plan.C) {
    const TQ_String& method = MassPerParticleDeterminationMethod;
    const char* setting = method == "number of particles" ? "NumParticles"
                          : method == "direct"            ? "MassPerParticle"
                                                          : "NumParticlesPerCell";
    TQ_MSG("WARNING: simulation " << _id.c_str() << ": the release makes "
                                  << shortNumber(static_cast<double>(plan.n) / plan.C)
                                  << " particles per cell (method " << method.c_str() << ", "
                                  << setting << "): particles heavier than their cell's snow are "
                                     "not resolved by the mesh, and the flow depends on their "
                                     "size");
  }

  _particles->Clear();
  _particles->_baseMesh = _mesh;
  _particles->_runBytesPerParticle = RunBytesPerParticle();
  _particles->CreateFromDepthValues(plan.depth, TQ_List<TQ_Vec>(), plan.enthalpy, plan.flags,
                                    static_cast<float>(Density),
                                    static_cast<float>(MassPerParticle), &plan.scale,
                                    plan.size.count == cells ? &plan.size : nullptr,
                                    plan.tiled ? &plan.spots : nullptr, &plan.counts);
  const int drawn = _particles->NumParticles();
  if (const int added = placeShares(plan))
    TQ_MSG(added << " more particles generated for snow between cell centres ("
                 << _particles->NumParticles() << " in all)");
  const int n = _particles->NumParticles();
  if (!(MassPerParticleDeterminationMethod == "direct") && n > 0) {
    // With finer particles in shallow parts the size is that of the others:
    // the splitting and the sources measure by it.
    MassPerParticle =
        plan.baseN > 0 && plan.baseN < n ? plan.baseTotal / static_cast<double>(plan.baseN)
        : plan.loneN > 0 && plan.loneN < n
            ? (_particles->TotalMass() - plan.loneTotal) / static_cast<double>(n - plan.loneN)
            : _particles->TotalMass() / n;
    TQ_MSG("mass per particle corrected:" << MassPerParticle);
    // The figures saved beside it are those of the particles made.
    deriveSizes(*this, plan);
  }
  // A light share with no snow of its kind near is a particle of its own
  // however light: one the steps drop is said so before the run.
  int dropped = 0;
  double droppedMass = 0;
  for (int i = drawn; i < n; i++) {
    const double m = _particles->_massValues.data[i];
    if (!(m > 0.01 * MassPerParticle)) dropped++, droppedMass += m;
  }
  if (dropped > 0)
    TQ_MSG("WARNING: simulation " << _id.c_str() << ": " << dropped
                                  << (dropped > 1 ? " particles" : " particle")
                                  << " of snow between cell centres (" << droppedMass
                                  << " kg) with too little snow of their kind in and beside their cell to gather "
                                  << (dropped > 1 ? "are" : "is")
                                  << " lighter than a hundredth of a particle of "
                                  << MassPerParticle << " kg: the first step removes "
                                  << (dropped > 1 ? "them" : "it"));

  _flowDepth->perVertex = 1;
  _velocity->perVertex = 1;
  // Cleared fields are the release on the mesh: made when something reads
  // them, so that many simulations set up at once cost their settings only.
  releaseResultFields();
  releaseEmptyCover();
  _sizeFromSetUp = 1;
  LoadFinalizePriv();
  return 0;
}

namespace {

// m: the release's depth weighed by its snow, the depth its coarse
// particles' footprints take; 0 without snow.
double massWeightedDepth(const TQ_List<float>& depth) {
  double sum = 0, weighted = 0;
  for (int c = 0; c < depth.count; c++) {
    const double d = depth.data[c];
    if (!(d > 0)) continue;
    sum += d;
    weighted += d * d;
  }
  return sum > 0 ? weighted / sum : 0;
}

// kg: the mean mass a plan makes its particles of its size with (the finer
// ones aside): baseN particles of baseTotal, of n of total in all, loneN of
// loneTotal lighter ones among them.
double madeMass(long long baseN, double baseTotal, long long n, double total, long long loneN,
                double loneTotal) {
  return baseN > 0   ? baseTotal / static_cast<double>(baseN)
         : n > loneN ? (loneN > 0 ? total - loneTotal : total) / static_cast<double>(n - loneN)
         : n > 0     ? total / static_cast<double>(n)
                     : 0.0;
}

}  // namespace

void SW_Simulation::keepUnreleasedCover(const ReleasePlan& plan, float* cover, float* enth) const {
  const int cells = _mesh->NumCells();
  // In a cell an area holds by a share of its ground only the cover under
  // the released ground goes, whichever area's cover that is.
  BareGround bare;
  for (const ReleasePlan::Share& s : plan.shares)
    if (s.own || !(plan.depth.data[s.piece.cell] > 0))
      bare.cells.resize(cells, 0), bare.cells[s.piece.cell] = 1;
  if (!bare.cells.empty()) {
    const TQ_List<SW_InitialCondition*>& areas = plan.areas;
    bare.polygons.assign(areas.data, areas.data + areas.count);
    std::vector<float> mass(cells), h(cells);
    fillCover(mass.data(), h.data(), 0, &bare);
    for (int i = 0; i < cells; i++) {
      if (!bare.cells[i]) continue;
      cover[i] = mass[i];
      if (enth) enth[i] = h[i];
    }
  }
  for (int i = 0; i < cells; i++)
    if (plan.depth.data[i] > 0 && (bare.cells.empty() || !bare.cells[i])) cover[i] = 0;
}

int SW_Simulation::placeShares(const ReleasePlan& plan) {
  if (plan.shares.empty()) return 0;
  SW_Particles& p = *_particles;
  const int cells = _mesh->NumCells();
  const int before = p.NumParticles();
  std::vector<int> shareOf(cells, -1);
  for (size_t j = 0; j < plan.shares.size(); j++)
    if (plan.shares[j].own) shareOf[plan.shares[j].piece.cell] = static_cast<int>(j);
  // Per particle the cell its snow was planned in (it may be placed over a
  // border of it), for the light shares.
  std::vector<int> home(p._cells.data, p._cells.data + before);
  const auto flagOf = [&](int k) {
    return static_cast<unsigned char>(k >= plan.P ? k - plan.P + 1 : 0);
  };
  // The particles drawn anywhere in a share's cell are drawn into the box of
  // its ground there, and onto that ground, so that the snow lies where the
  // area put it.
  const double grav = SW_Particles::grav;
  for (int i = 0; i < before; i++) {
    const int c = p._cells.data[i];
    if (c < 0 || c >= cells || shareOf[c] < 0) continue;
    const ReleasePlan::Share& share = plan.shares[shareOf[c]];
    const SW_GroundPiece& piece = share.piece;
    const IA4& v = _mesh->_lcv.data[c];
    double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL;
    for (int j = 0; j < (v[3] < 0 ? 3 : 4); j++) {
      const TQ_Vec& q = _mesh->_x.data[v[j]];
      x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
    }
    TQ_Vec& at = p._position->_x.data[i];
    const auto into = [](double u, double a0, double a1, double b0, double b1) {
      return a1 > a0 ? b0 + std::clamp((u - a0) / (a1 - a0), 0.0, 1.0) * (b1 - b0) : 0.5 * (b0 + b1);
    };
    const TQ_Vec2 g = piece.OnGround(
        TQ_Vec2(into(at.x, x0, x1, piece.x0, piece.x1), into(at.y, y0, y1, piece.y0, piece.y1)));
    TQ_Vec to(g.x, g.y, 0);
    const int cell = _mesh->Project(to, c);
    if (cell < 0) continue;
    p._totalEnthalpyValues.data[i] += static_cast<float>(grav * (to.z - at.z));
    at = to;
    p._cells.data[i] = cell;
  }
  // A particle on a share's ground: at, moved onto it; its index, or -1.
  const auto add = [&](const SW_GroundPiece& g, TQ_Vec2 at, float mass, double h,
                       unsigned char flag) {
    const TQ_Vec2 on = g.OnGround(at);
    TQ_Vec x(on.x, on.y, 0);
    int c = _mesh->Project(x, g.cell);
    if (c < 0) {
      const TQ_Vec2 centre = g.OnGround(g.centre);
      x = TQ_Vec(centre.x, centre.y, 0), c = _mesh->Project(x, g.cell);
    }
    const int index = p.NumParticles();
    if (!p.AddParticle(x, mass, TQ_Vec(0, 0, 0), static_cast<float>(x.z * grav + h), flag,
                       c >= 0 ? c : g.cell))
      return -1;
    home.push_back(g.cell);
    return index;
  };
  const auto enthalpyOf = [&](int k) { return SW_AsText15(plan.areas.data[k]->Enthalpy); };
  // A share beside other snow: its particles in a row along the long side
  // of its ground's box, through its ground's centre, each on the ground.
  for (const ReleasePlan::Share& s : plan.shares) {
    const int m = plan.lodgedCount(s);
    if (s.own || m == 0) continue;
    const SW_GroundPiece& g = s.piece;
    const bool alongX = g.x1 - g.x0 >= g.y1 - g.y0;
    for (int q = 0; q < m; q++) {
      const double t = m > 1 ? (q + 0.5) / m : 0.5;
      add(g,
          TQ_Vec2(alongX && m > 1 ? g.x0 + t * (g.x1 - g.x0) : g.centre.x,
                  !alongX && m > 1 ? g.y0 + t * (g.y1 - g.y0) : g.centre.y),
          static_cast<float>(s.mass / m), enthalpyOf(s.area), flagOf(s.area));
    }
  }
  // Light shares of one kind in one cell kept together: their particles at
  // the centres of their heaviest grounds, their energy by their masses.
  // Gathered with the groups beside it, its one particle lies on its
  // heaviest ground where it comes nearest the centre of their masses.
  std::vector<std::vector<int>> carried(plan.lights.size());
  for (size_t l = 0; l < plan.lights.size(); l++)
    if (plan.lights[l].into >= 0) carried[plan.lights[l].into].push_back(static_cast<int>(l));
  for (size_t l = 0; l < plan.lights.size(); l++) {
    const ReleasePlan::Light& light = plan.lights[l];
    if (light.made == 0) continue;
    std::vector<int> kept;
    double h = 0, mx = 0, my = 0, m = 0;
    const auto keep = [&](const ReleasePlan::Light& group, bool own) {
      for (int j : group.shares) {
        const ReleasePlan::Share& s = plan.shares[j];
        if (s.to != ReleasePlan::Share::kInGroup) continue;
        if (own) kept.push_back(j);
        h += s.mass * enthalpyOf(s.area);
        const TQ_Vec2 c = s.piece.OnGround(s.piece.centre);
        mx += s.mass * c.x, my += s.mass * c.y, m += s.mass;
      }
    };
    keep(light, true);
    for (int q : carried[l]) keep(plan.lights[q], false);
    if (kept.empty()) continue;
    h /= light.mass;
    std::stable_sort(kept.begin(), kept.end(),
                     [&](int a, int b) { return plan.shares[a].mass > plan.shares[b].mass; });
    for (int q = 0; q < light.made; q++) {
      const SW_GroundPiece& g = plan.shares[kept[q % kept.size()]].piece;
      const TQ_Vec2 at = !carried[l].empty() && m > 0 ? TQ_Vec2(mx / m, my / m) : g.centre;
      add(g, at, static_cast<float>(light.mass / light.made), h, light.flag);
    }
  }
  // The others join the nearest particle of their kind planned in their
  // cell, or in a cell beside it.
  std::vector<int> first, next;  // per cell its first particle, per particle the next
  for (const ReleasePlan::Share& s : plan.shares) {
    if (s.own || plan.lodgedCount(s) > 0 || s.to == ReleasePlan::Share::kInGroup) continue;
    const TQ_Vec2 centre = s.piece.OnGround(s.piece.centre);
    const auto distance = [&](int i) {
      const TQ_Vec& at = p._position->_x.data[i];
      return (at.x - centre.x) * (at.x - centre.x) + (at.y - centre.y) * (at.y - centre.y);
    };
    int best = -1;
    const unsigned char flag = flagOf(s.area);
    if (first.empty()) {
      const int n = p.NumParticles();
      first.assign(cells, -1), next.assign(n, -1);
      for (int i = n - 1; i >= 0; i--)
        if (home[i] >= 0 && home[i] < cells) next[i] = first[home[i]], first[home[i]] = i;
    }
    const auto consider = [&](int c) {
      for (int i = first[c]; i >= 0; i = next[i])
        if ((p._flags.count > i ? p._flags.data[i] : 0) == flag &&
            (best < 0 || distance(i) < distance(best)))
          best = i;
    };
    if (s.to == ReleasePlan::Share::kToCell) {
      consider(s.piece.cell);
    } else {
      const int faces = _mesh->_lcv.data[s.piece.cell][3] < 0 ? 3 : 4;
      for (int face = 0; face < faces; face++) {
        const int c = _mesh->NeighborCell(s.piece.cell, face);
        if (c >= 0 && c < cells) consider(c);
      }
    }
    const double h = enthalpyOf(s.area);
    if (best < 0) {
      // planned, but none made (a particle off the mesh): its own
      add(s.piece, s.piece.centre, static_cast<float>(s.mass), h, flag);
      continue;
    }
    // Its snow at the particle's height: the energy by the masses.
    float& mass = p._massValues.data[best];
    float& energy = p._totalEnthalpyValues.data[best];
    const double m0 = mass, joined = m0 + s.mass;
    const double own = h + grav * p._position->_x.data[best].z;
    energy = static_cast<float>((m0 * energy + s.mass * own) / joined);
    mass = static_cast<float>(joined);
  }
  return p.NumParticles() - before;
}

void SW_Simulation::applyParticleSize(const ReleasePlan& plan) {
  const TQ_String& method = MassPerParticleDeterminationMethod;
  MassPerParticle = plan.mp;
  // The count the set-up draws, the one the run starts with.
  if (method != "number of particles") NumParticles = static_cast<int>(plan.M > 0 ? plan.n : 0);
  deriveSizes(*this, plan);
  // Fewer particles than cells: each stands for the snow of several cells
  // and the fields spread it as that snow lay, at the release's depth
  // weighed by its mass. A continuation works it out again from the same
  // release, so that it runs on as the run never stopped.
  _footprintDepth = plan.n > 0 && plan.n < plan.C ? massWeightedDepth(plan.depth) : 0;
  _footprintMass = _footprintDepth > 0 ? madeMass(plan.baseN, plan.baseTotal, plan.n, plan.total,
                                                  plan.loneN, plan.loneTotal)
                                       : 0;
}

int SW_Simulation::sizeSettingsRefused() const {
  TQ_List<SW_InitialCondition*> areas, secondary;
  SW_GroupMembers(_releaseAreas, areas);
  SW_GroupMembers(_secondaryReleaseAreas, secondary);
  return badSizeSetting(*this) || secondary.count > kMaxSecondaryReleaseAreas ||
         checkAreaSettings(areas, "", 0) || checkAreaSettings(secondary, "", 0);
}

long long SW_Simulation::RunBytesPerParticle() {
  constexpr long long vec = sizeof(TQ_Vec), real = sizeof(float);
  // The work lists are a fifth longer than the set, for what a step adds.
  constexpr long long headroom = (2 * vec + 9 * real) / 5;
  constexpr long long kept = 2 * vec + 2 * real + sizeof(int) + 1;  // start of the step
  constexpr long long firstSubStep = vec + 2 * real;
  return SW_Particles::BytesPerParticle() + headroom + kept + firstSubStep + 4 * sizeof(double) +
         sizeof(SW_ParticleSite) + vec;  // a site and its bed normal
}

void SW_Simulation::AdoptSetUpParticleSize() {
  if (!_mesh || _mesh->NumCells() == 0) return;
  HeldForFormulas held(this);
  // Particles loaded from a file were made by a set-up of another process
  // (or an earlier one): the size that set-up gave is worked out again, as
  // the removal of light particles, the splitting and the sources measure
  // by it. The stored attribute may still hold the value before that run.
  // Settings the set-up would refuse leave the size as it is, quietly: a
  // continuation does not set up again.
  if (sizeSettingsRefused()) return;
  const TQ_String before = _execStatus;
  UpdateReleaseMass("");
  ReleasePlan plan;
  if (planRelease(0, plan, 0, 1)) {
    _execStatus = before;
    return;
  }
  // This process's own set-up made them: their size holds while the
  // settings plan the same particles. Changed since (a finer size, a law
  // without dry friction), they go on as a reloaded run of them would, and
  // the settings recorded are those its steps are made with.
  const SetUpSize size{plan.mp, plan.n, plan.baseN};
  if (_sizeFromSetUp && size == _setUpSize) return;
  _setUpSize = size;
  applyParticleSize(plan);
  if (!(MassPerParticleDeterminationMethod == "direct") && plan.n > 0) {
    MassPerParticle =
        madeMass(plan.baseN, plan.baseTotal, plan.n, plan.total, plan.loneN, plan.loneTotal);
    deriveSizes(*this, plan);
  }
  adoptLoadedFootprint(plan);
  _sizeFromSetUp = 1;
  // The settings may have changed since the particles were made (or the
  // rule that sizes them): they split as the run goes on, which the user
  // did not ask for in so many words.
  const SW_Particles& loaded = *_particles;
  int heavy = 0;
  for (int i = 0; i < loaded.NumParticles(); i++)
    if (MassPerParticle > 0 && Splits(loaded._massValues.data[i], MassPerParticle)) heavy++;
  if (heavy > 0)
    TQ_MSG("INFO: " << heavy << " of the " << loaded.NumParticles()
                    << " particles held are heavier than the particles the settings now make ("
                    << MassPerParticle << " kg): the run splits them as it goes on");
}

void SW_Simulation::adoptLoadedFootprint(const ReleasePlan& plan) {
  // The size was made finer since the run: the particles held, fewer than
  // the release's cells and far heavier than the settings now make, still
  // stand for the snow of several cells. On their cells' corners alone
  // they would run on as humps of many times that snow.
  if (_footprintDepth == 0 && plan.mp > 0) {
    const SW_Particles& loaded = *_particles;
    const int n = loaded.NumParticles();
    double total = 0;
    for (int i = 0; i < n; i++) total += loaded._massValues.data[i];
    // Their copies, made at the finer size, stand for a part of that
    // snow each: the area of each follows its mass.
    if (n > 0 && n < plan.C && total / n > 2 * plan.mp) {
      _footprintDepth = massWeightedDepth(plan.depth);
      _footprintMass = 0;
    }
  }
}

void SW_Simulation::AdoptLoadedFootprint() {
  if (_sizeFromSetUp || !_mesh || _mesh->NumCells() == 0) return;
  // Particles from a file: their fields are formed before any continuation
  // works their size out again, and a stored step's peaks take them. Formed
  // without the footprint the set-up gave, a coarse run's loaded depths and
  // peaks were humps, and its continuation started from them. No more
  // particles than cells can be such a run.
  _footprintDepth = 0;
  _footprintMass = 0;
  const int n = _particles->NumParticles();
  if (n == 0 || n >= _mesh->NumCells()) return;
  HeldForFormulas held(this);
  if (sizeSettingsRefused()) return;
  const TQ_String before = _execStatus;
  UpdateReleaseMass("");
  ReleasePlan plan;
  const int failed = planRelease(0, plan);
  _execStatus = before;
  if (failed) return;
  if (plan.n > 0 && plan.n < plan.C) {
    _footprintDepth = massWeightedDepth(plan.depth);
    _footprintMass =
        madeMass(plan.baseN, plan.baseTotal, plan.n, plan.total, plan.loneN, plan.loneTotal);
  }
  adoptLoadedFootprint(plan);
}

struct SW_Simulation::SizeFigures {
  int n = 0;
  double mp = 0, perCell = 0, depth = 0;
  bool operator==(const SizeFigures&) const = default;
};

int SW_Simulation::plannedFigures(SizeFigures& f) const {
  const TQ_String before = _execStatus;
  ReleasePlan plan;
  const int failed = planRelease(0, plan);
  _execStatus = before;
  if (failed) return 1;
  // As the set-up sets them: its size, corrected to the particles drawn,
  // and the figures of the methods not chosen from it.
  const TQ_String& method = MassPerParticleDeterminationMethod;
  f.n = method == "number of particles" ? NumParticles : static_cast<int>(plan.M > 0 ? plan.n : 0);
  f.mp = plan.mp;
  if (!(method == "direct") && plan.n > 0)
    f.mp = madeMass(plan.baseN, plan.baseTotal, plan.n, plan.total, plan.loneN, plan.loneTotal);
  const double cPos = plan.C > 0 ? plan.C : 1;
  const bool mixed = !plan.finer.empty() && !plan.oneSize();
  f.perCell = method == "particles per cell" ? NumParticlesPerCell
              : mixed                        ? static_cast<double>(plan.n) / cPos
              : f.mp > 0                     ? plan.M / f.mp / cPos
                                             : 0;
  f.depth = method == "delta-depth per particle" ? DeltaDepthPerParticle
                                                 : f.mp / (plan.cs * Density * plan.cs);
  return 0;
}

TQ_String SW_Simulation::SizeFigure(const char* id) const {
  static const char* const kIds[] = {"NumParticles", "MassPerParticle", "NumParticlesPerCell",
                                     "DeltaDepthPerParticle"};
  static const char* const kMethods[] = {"number of particles", "direct", "particles per cell",
                                         "delta-depth per particle"};
  int k = 0;
  while (k < 3 && std::strcmp(id, kIds[k]) != 0) k++;
  const double heldValues[] = {0, MassPerParticle, NumParticlesPerCell, DeltaDepthPerParticle};
  const TQ_String held = k == 0 ? TQ_String(NumParticles) : TQ_String(heldValues[k], "%.15g");
  // The method's own figure is a setting; the settings written down (and,
  // as ever, the other figures a save or a copy takes) are those held. A run under way (or
  // loaded) keeps what its set-up gave.
  if (MassPerParticleDeterminationMethod == kMethods[k] || _takingSettings ||
      (_copyingAttributes && k > 0) || !_mesh || _mesh->NumCells() == 0 ||
      CurrentTime >= 0.5 * DeltaT)
    return held;
  HeldForFormulas inUse(this);
  if (sizeSettingsRefused()) return held;
  _lawUnheard = 0;
  _lawAssumedDry = 1;
  SizeFigures figures;
  if (plannedFigures(figures)) return held;
  const auto answer = [&](const SizeFigures& f) {
    return k == 0 ? TQ_String(f.n) : TQ_String(k == 1 ? f.mp : k == 2 ? f.perCell : f.depth, "%.15g");
  };
  // A save or a copy takes a number: the one it always took.
  if (!_lawUnheard || _copyingAttributes) return answer(figures);
  // Snow held at rest or not: where the law's answer changes nothing, the
  // figures stand.
  SizeFigures dragOnly;
  _lawAssumedDry = 0;
  const int failed = plannedFigures(dragOnly);
  _lawAssumedDry = 1;
  if (!failed && dragOnly == figures) return answer(figures);
  return "unknown before the run: its set-up asks the friction law " + _frictionType +
         " whether it holds the snow at rest";
}

int SW_Simulation::ParticlesToMake() const {
  const TQ_String n = SizeFigure("NumParticles");
  return n.c_str()[0] == 'u' ? -1 : std::atoi(n.c_str());
}

void SW_Simulation::UpdateReleaseMass(const TQ_String&) {
  HeldForFormulas held(this);
  // Every area is measured on this simulation's mesh, whatever it was
  // projected onto: that is the ground its snow lies on in a run.
  const SW_Mesh* mesh = _mesh && _mesh->NumCells() > 0 ? _mesh : nullptr;
  for (const TQ_Group* group : {_releaseAreas, _secondaryReleaseAreas, _entrainmentAreas}) {
    TQ_List<SW_InitialCondition*> areas;
    SW_GroupMembers(group, areas);
    for (int i = 0; i < areas.count; i++) {
      if (mesh)
        areas.data[i]->UpdateMass(mesh);
      else
        areas.data[i]->UpdateMass("");
    }
  }
}

double SW_Simulation::releasedMass(int secondary) const {
  HeldForFormulas held(this);
  const TQ_Group* group = secondary ? _secondaryReleaseAreas : _releaseAreas;
  // The snow a set-up would release now: where areas overlap, each cell's
  // snow counts once, for the area that owns it; a release-depth raster
  // counts with the primary snow. Without a mesh, or with settings the
  // set-up refuses, the areas' masses on the mesh.
  ReleasePlan plan;
  if (!_mesh || _mesh->NumCells() == 0 || planRelease(0, plan, 1)) return massOf(group, _mesh);
  double sum = 0;
  for (int k = secondary ? plan.P : 0, end = secondary ? plan.areas.count : plan.P; k < end; k++)
    sum += plan.target[k];
  if (!secondary) sum += plan.target[plan.areas.count];
  return sum;
}

// Masses are no settings: writing the settings down measures none.
TQ_String SW_Simulation::ReleaseMass() const {
  return _takingSettings ? TQ_String("") : TQ_String(releasedMass(0));
}
TQ_String SW_Simulation::SecondaryReleaseMass() const {
  return _takingSettings ? TQ_String("") : TQ_String(releasedMass(1));
}
TQ_String SW_Simulation::EntrainmentMass() const {
  if (_takingSettings) return "";
  HeldForFormulas held(this);
  return TQ_String(massOf(_entrainmentAreas, _mesh));
}
TQ_String SW_Simulation::CurrentMass() const { return TQ_String(_particles->TotalMass()); }

TQ_String SW_Simulation::EntrainableMass() const {
  if (_takingSettings) return "";
  if (!_mesh || _mesh->NumCells() == 0) return "0.0";
  const int cells = _mesh->NumCells();
  const bool fits = _entrainmentMass->mesh == _mesh && !_entrainmentMass->perVertex &&
                    _entrainmentMass->values.count == cells;
  // Before a run has taken a step the answer is the cover a run would
  // start from now, with the settings as they are; after, what is left.
  if (!fits || (CurrentTime < 0.5 * DeltaT && _particles->NumParticles() > 0) ||
      _particles->NumParticles() == 0) {
    std::vector<float> mass(cells), enth(cells);
    fillCover(mass.data(), enth.data(), 0);
    // Released snow is not entrained again.
    ReleasePlan plan;
    const TQ_String before = _execStatus;
    if (planRelease(0, plan, 1) == 0 && plan.depth.count == cells)
      keepUnreleasedCover(plan, mass.data(), nullptr);
    _execStatus = before;
    double sum = 0;
    for (int i = 0; i < cells; i++) sum += mass[i] * _mesh->CellNormal(i).Length();
    return TQ_String(sum);
  }
  double sum = 0;
  for (int i = 0; i < _mesh->NumCells(); i++)
    sum += _entrainmentMass->values.data[i] * _mesh->CellNormal(i).Length();
  return TQ_String(sum);
}
