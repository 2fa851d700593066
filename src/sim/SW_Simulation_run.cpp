// Run control: "Run" and "Continue" check the settings, prepare the start
// state and drive the time loop, which steps the solver, writes time-step
// files at the output cadence and at the end, keeps the status and progress
// files current, and stops early on an interruption, a failed step or the
// user's stop criterion. Also the visibility answers of the run commands.
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <string>
#include <utility>
#include <limits>

#include "SW_GroupMembers.h"
#include "SW_InitialCondition.h"
#include "SW_Mesh.h"
#include "SW_Particles.h"
#include "SW_ResistanceArea.h"
#include "SW_ScalarField.h"
#include "SW_Simulation.h"
#include "SW_SourceLine.h"
#include "SW_VectorField.h"
#include "SW_WallLine.h"
#include "TQ_Interrupt.h"
#include "TQ_Message.h"
#include "TQ_ScriptBinding.h"
#include "TQ_System.h"

namespace {

// What a run without a mesh needs: the terrains there are, with their cell
// sizes, and what gives it one. A terrain imported at a cell size other than
// its container's SimulationDefaultCellSize has no simulation mesh made.
TQ_String noMeshHelp(const SW_Simulation& sim) {
  TQ_Object* dhms = sim._parent && sim._parent->_parent ? sim._parent->_parent->Component("DHMs")
                                                        : nullptr;
  TQ_List<TQ_Object*> found;
  if (dhms) dhms->GetObjectsOfType("DHM", found);
  TQ_String terrains;
  for (int i = 0; i < found.count; i++) {
    const auto* mesh = dynamic_cast<const SW_Mesh*>(found[i]);
    if (!mesh) continue;
    char size[64];
    std::snprintf(size, sizeof size, " (%g m cells)", mesh->Dx);
    terrains.Append((terrains.Length() > 0 ? ", " : "") + found[i]->IdAbs(dhms) + size);
  }
  if (terrains.Length() == 0)
    return "no terrain is there to run on: import one into DHMs, or set Mesh";
  const TQ_String defaultSize = dhms->Get("SimulationDefaultCellSize");
  return "the terrains in " + dhms->IdAbs() + " are " + terrains +
         "; set Mesh to one of them, or set SimulationDefaultCellSize of " + dhms->IdAbs() +
         " (now " + defaultSize + " m) to a terrain's cell size before importing it";
}

bool german() { return TQ_Object::_lang == 1; }

double processSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// "h:m:s" without leading zeros; s is clamped to what an int holds so a
// wild estimate prints as a long time rather than overflowing.
TQ_String hms(double seconds) {
  const double clamped = std::isfinite(seconds) ? std::fmin(std::fmax(seconds, 0.0), INT_MAX) : 0;
  const int s = static_cast<int>(clamped);
  char text[48];
  std::snprintf(text, sizeof text, "%d:%d:%d", s / 3600, (s % 3600) / 60, s % 60);
  return text;
}

TQ_String formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// (int)(x + 0.5) for the step counters, in a wider type and clamped so a
// huge ratio cannot overflow.
long long roundedSteps(double ratio) {
  const double r = ratio + 0.5;
  if (!(r < 9e18)) return 9000000000000000000LL;
  return r > 0 ? static_cast<long long>(r) : 0;
}

}  // namespace

double SW_Simulation::StepTime(double start, long long steps, double dt) {
  const double t = start + static_cast<double>(steps) * dt;
  // The nearest time of 15 digits, as a user writes it (200, not
  // 199.99999999999997), while it stays far closer than a step.
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", t);
  const double written = std::strtod(text, nullptr);
  return std::fabs(written - t) <= 1e-6 * dt ? written : t;
}

// ---- what a run saves ----

namespace {

// The objects outside sim that the groups it owns refer to.
void collectReferences(const TQ_Object& o, const TQ_Object& sim, std::vector<TQ_Object*>& out) {
  for (int i = 0; i < o._components.count; i++) {
    TQ_Object* c = o._components[i];
    if (!o._isReference[i] && c->_parent == &o)
      collectReferences(*c, sim, out);
    else if (!TQ_Object::IsWithin(c, &sim) && std::find(out.begin(), out.end(), c) == out.end())
      out.push_back(c);
  }
}

// What a used object names in turn: a line's or area's base mesh, an area's
// depth raster. Their saved text names these, so a load needs them too.
void addNamedBy(TQ_Object* o, const TQ_Object& sim, std::vector<TQ_Object*>& out) {
  std::vector<TQ_Object*> named;
  if (auto* line = dynamic_cast<SW_Polyline*>(o)) named.push_back(line->BaseMesh());
  if (auto* area = dynamic_cast<SW_InitialCondition*>(o)) {
    const char* prefix = SW_InitialCondition::kReleaseDHMPrefix;
    const TQ_String& name = area->RelDepFuncName;
    if (std::strncmp(name.c_str(), prefix, std::strlen(prefix)) == 0)
      named.push_back(o->ObjectById(
          (TQ_String("root/Project/ReleaseDHMs/") + (name.c_str() + std::strlen(prefix))).c_str()));
  }
  for (TQ_Object* n : named)
    if (n && !TQ_Object::IsWithin(n, &sim) && std::find(out.begin(), out.end(), n) == out.end())
      out.push_back(n);
}

}  // namespace

std::vector<TQ_Object*> SW_Simulation::usedObjects() {
  std::vector<TQ_Object*> used;
  collectReferences(*this, *this, used);
  if (_mesh && !TQ_Object::IsWithin(_mesh, this) &&
      std::find(used.begin(), used.end(), _mesh) == used.end())
    used.push_back(_mesh);
  for (const TQ_String* path : {&ReleaseDHM, &EntrainmentDHM, &PsaMesh}) {
    if (path->Length() == 0 || *path == "none") continue;
    TQ_Object* o = FindObject(*path);
    if (o && !TQ_Object::IsWithin(o, this) && std::find(used.begin(), used.end(), o) == used.end())
      used.push_back(o);
  }
  for (size_t i = 0; i < used.size(); i++) addNamedBy(used[i], *this, used);
  return used;
}

// ---- settings refused before anything changes ----

static_assert(SW_Particles::maxParticles == 50000000, "the run's particle cap starts at the set's");

namespace {

// The snow cover's mass on the simulation mesh, kg.
double coverMass(const SW_Simulation& s) {
  const SW_ScalarField& cover = *s._entrainmentMass;
  if (!s._mesh || cover.mesh != s._mesh || cover.perVertex ||
      cover.values.count != s._mesh->NumCells())
    return 0;
  double sum = 0;
  for (int i = 0; i < cover.values.count; i++)
    sum += static_cast<double>(cover.values.data[i]) * s._mesh->CellNormal(i).Length();
  return sum;
}

// The energy head snow from the sources may start from, m: the mesh's
// highest point and the point source's speed; -inf without sources.
double sourceHead(const SW_Simulation& s) {
  TQ_List<SW_SourceLine*> lines;
  SW_GroupMembers(s._sourceLines, lines);
  const bool point = std::strtod(s.StepVariable("$source_strength").c_str(), nullptr) > 0;
  float lo[3], hi[3];
  if ((lines.count == 0 && !point) || !s._mesh || !s._mesh->BoundingBox(lo, hi)) return -HUGE_VAL;
  const double v = point ? std::strtod(s.StepVariable("$source_velo").c_str(), nullptr) : 0;
  // Source snow starts at z = 0 until its first step puts it on the mesh.
  return std::fmax(hi[2], 0.0) + v * v / (2 * SW_Simulation::gravAcc.Length());
}

// 0 when the time settings give a loop that ends and counts its steps; else
// the message and 1.
int checkTimeSettings(const SW_Simulation& s) {
  const char* bad = nullptr;
  if (!(s.DeltaT > 0) || !std::isfinite(s.DeltaT))
    bad = "DeltaT must be a positive number";
  else if (!std::isfinite(s.EndTime))
    bad = "EndTime must be a finite number";
  else if (!(s.DeltaOut >= 0.5 * s.DeltaT) || std::isnan(s.DeltaOut))
    bad = "DeltaOut must be at least half of DeltaT";
  else if (!std::isfinite(s.CurrentTime))
    bad = "the current time is not a number";
  TQ_String why = bad ? bad : "";
  // Steps are counted: past this many, a step no longer moves the time by
  // DeltaT, and the loop would not end where asked.
  constexpr double kMostSteps = 1e15;
  if (!bad && (s.EndTime - s.CurrentTime) / s.DeltaT > kMostSteps)
    why = "EndTime " + formatted("%.15g", s.EndTime) + " s lies more than " +
          formatted("%g", kMostSteps) + " steps of DeltaT " + formatted("%.15g", s.DeltaT) +
          " s ahead of " + formatted("%.15g", s.CurrentTime) + " s; a run takes at most that many";
  else if (!bad && (s.EndTime + s.DeltaT == s.EndTime || s.CurrentTime + s.DeltaT == s.CurrentTime))
    why = "DeltaT is too small to advance the time";  // the loop would never end
  // No step would be taken, and the run would end with empty fields.
  if (!bad && why.Length() == 0 && s.EndTime < s.DeltaT)
    why = "EndTime " + formatted("%.15g", s.EndTime) + " s is below DeltaT " +
          formatted("%.15g", s.DeltaT) + " s: the run would take no step";
  if (why.Length() == 0) return 0;
  TQ_MSG("ERROR: simulation " << s._id.c_str() << ": " << why.c_str() << "; run refused");
  TQ_Object::SetError((s.IdAbs() + ": " + why).c_str());
  return 1;
}

int checkWallLines(const SW_Simulation& s) {
  TQ_List<SW_WallLine*> walls;
  SW_GroupMembers(s._wallLines, walls);
  if (walls.count <= SW_Simulation::kMaxWallLines) return 0;
  TQ_MSG("ERROR: " << walls.count << " wall lines, at most " << SW_Simulation::kMaxWallLines
                   << " fit the wall map; run refused");
  TQ_Object::SetError("too many wall lines");
  return 1;
}

int refuse(const SW_Simulation& s, const TQ_String& why) {
  TQ_MSG("ERROR: simulation " << s._id.c_str() << ": " << why.c_str() << "; run refused");
  TQ_Object::SetError((s.IdAbs() + ": " + why).c_str());
  return 1;
}

// The particles a continuation holds lay on the mesh when their step ended;
// a terrain replaced or moved since then leaves them beside it, and the
// steps counted all that snow as run over the border and ended "finished".
int checkParticlesOnMesh(const SW_Simulation& s) {
  const SW_Mesh& mesh = *s._mesh;
  const SW_Particles& p = *s._particles;
  const int n = p.NumParticles();
  if (n == 0 || mesh._x.count == 0 || p._position->_x.count < n) return 0;
  double x0 = mesh._x.data[0].x, x1 = x0, y0 = mesh._x.data[0].y, y1 = y0;
  for (int k = 1; k < mesh._x.count; k++) {
    x0 = std::fmin(x0, mesh._x.data[k].x);
    x1 = std::fmax(x1, mesh._x.data[k].x);
    y0 = std::fmin(y0, mesh._x.data[k].y);
    y1 = std::fmax(y1, mesh._x.data[k].y);
  }
  // Its plan box, with room for the rounding of a particle on its rim.
  const double slack = 1e-6 * (std::fabs(x0) + std::fabs(x1) + std::fabs(y0) + std::fabs(y1) + 1);
  int off = 0, first = -1;
  for (int i = 0; i < n; i++) {
    const TQ_Vec& x = p._position->_x.data[i];
    if (x.x >= x0 - slack && x.x <= x1 + slack && x.y >= y0 - slack && x.y <= y1 + slack)
      continue;
    if (off++ == 0) first = i;
  }
  if (off == 0) return 0;
  const TQ_Vec& x = p._position->_x.data[first];
  return refuse(s, TQ_String(off) + " of " + TQ_String(n) + " particles lie off the mesh " +
                       mesh._id + " (x " + formatted("%.10g", x0) + ".." +
                       formatted("%.10g", x1) + ", y " + formatted("%.10g", y0) + ".." +
                       formatted("%.10g", y1) + "), the first at (" +
                       formatted("%.10g", x.x) + ", " + formatted("%.10g", x.y) +
                       "): the terrain changed since the step at " +
                       formatted("%.15g", s.CurrentTime) + " s; run it from the start");
}

// A continuation carries the result fields of its step on: a terrain
// changed since (break lines inserted, the grid made again) gives the mesh
// other vertices or cells, and the first step found the fields unfit and
// ended the run "interrupted".
int checkFieldsOnMesh(const SW_Simulation& s) {
  const SW_Mesh& mesh = *s._mesh;
  const int nv = mesh.NumVertices(), nc = mesh.NumCells();
  TQ_String why;
  if (s._fieldsStep.Length() > 0) {
    // Still to be read from their step, onto the mesh it was loaded over.
    if (s._fieldsStepVertices != nv || s._fieldsStepCells != nc)
      why = "they were stored on a mesh of " + TQ_String(s._fieldsStepVertices) + " vertices and " +
            TQ_String(s._fieldsStepCells) + " cells, the mesh " + mesh._id + " now has " +
            TQ_String(nv) + " and " + TQ_String(nc);
  } else if (!s._resultFieldsUnheld) {
    const auto misfit = [&](const TQ_Object* field, int perVertex, int count) -> TQ_String {
      const int want = perVertex ? nv : nc;
      if (count == want) return "";
      return field->_id + " holds " + TQ_String(count) + " values, the mesh " + mesh._id +
             " now has " + TQ_String(want) + (perVertex ? " vertices" : " cells");
    };
    for (const SW_ScalarField* f :
         {s._flowDepth, s._dynamicPeakPressure, s._peakForcePerWidth, s._peakTorquePerWidth,
          s._peakFlowDepth, s._frontArrivalTime, s._entrainmentMass, s._entrainmentEnth}) {
      // A cover still to be made from its settings is made on this mesh.
      if (s._coverUnheld && (f == s._entrainmentMass || f == s._entrainmentEnth)) continue;
      why = misfit(f, f->perVertex, f->values.count);
      if (why.Length() > 0) break;
    }
    if (why.Length() == 0)
      why = misfit(s._velocity, s._velocity->perVertex, s._velocity->values.count);
  }
  if (why.Length() == 0) return 0;
  return refuse(s, "its result fields at " + formatted("%.15g", s.CurrentTime) +
                       " s do not fit its mesh: " + why +
                       "; the terrain changed since that step; run it from the start");
}

// Heights smoothed or imported anew keep the counts and the plan, so the
// checks above pass, and the steps after would be made on another terrain
// than those before: one result of two terrains.
// The bed's normals count too: smoothed, they tilt every slope the solver
// reads. A mesh that holds none yet gets them made from its vertices, which
// were compared. What changed, or null.
const char* terrainChange(const SW_Simulation& s, unsigned long long terrain,
                          unsigned long long normals) {
  if (terrain == 0) return nullptr;
  if (SW_Simulation::TerrainFingerprint(*s._mesh) != terrain) return "heights or vertices";
  if (normals == 0) return nullptr;
  const unsigned long long now = SW_Simulation::NormalsFingerprint(*s._mesh);
  return now != 0 && now != normals ? "vertex normals" : nullptr;
}

int checkTerrainOfStep(const SW_Simulation& s, unsigned long long terrain,
                       unsigned long long normals, double t) {
  const char* what = terrainChange(s, terrain, normals);
  if (!what) return 0;
  return refuse(s, "its state at " + formatted("%.15g", t) + " s was made on other " + what +
                       " of the mesh " + s._mesh->_id +
                       "; the terrain changed since that step; run it from the start");
}

// A stop criterion that names nothing the simulation answers would be asked
// every step and never stop the run: refused before the run, naming where
// it was looked for.
int checkStopCriterion(const SW_Simulation& s) {
  const TQ_String crit = s.StepVariable("$stop_crit");
  if (crit.Length() == 0 || crit == "%TQ_NULL%" || crit == "none") return 0;
  if (TQ_Object::IsVariableName(crit)) return 0;
  for (void* ns : {SW_Simulation::_orx_sci_namespace, TQ_Object::_orx_sci_namespace})
    if (ns && TQ_ScriptBinding::FindFunction(ns, crit.c_str())) return 0;
  if (const TQ_Attribute* a = s.Attributes(); a && a->SubAttribute(crit)) return 0;
  TQ_String path, id;
  if (TQ_Object::ParseRemoteCommand(crit, path, id) && s.ObjectById(path.c_str())) return 0;
  const TQ_String name = "SW_Simulation.cint";
  const TQ_String user = TQ_Object::_userAttributesDirectory.Length() > 0
                             ? TQ_String::JoinPath(TQ_Object::_userAttributesDirectory, name)
                             : name;
  const TQ_String system = TQ_String::JoinPath(TQ_Object::_attributesDirectory, name);
  TQ_String where;
  for (const TQ_String* file : {&user, &system})
    if (TQ_System::FileExists(*file)) {
      where = *file;
      break;
    }
  const TQ_String script =
      where.Length() == 0 ? "no class script " + user + " or " + system + " exists"
      : SW_Simulation::_orx_sci_namespace
          ? "the class script " + where + " defines no function " + crit
          : "the class script " + where + " did not compile (its errors were shown when it loaded)";
  return refuse(s, "the stop criterion $stop_crit \"" + crit +
                       "\" names nothing the simulation answers: " + script +
                       ", and no attribute of a simulation has that id");
}

// Every number the solver reads from the simulation, with the range it can
// mean. Beyond a float's range a value turns into no number in the
// particles and fields, which hold floats; below 0 a friction, a mixing, a
// resistance or a snow cover makes energy or snow.
constexpr double kFloatMax = std::numeric_limits<float>::max();
constexpr double kFloatMin = std::numeric_limits<float>::min();
struct SettingRange {
  const char* id;
  double SW_Simulation::*member;
  double least, most;
  bool mostOpen;  // [least, most) rather than [least, most]
  const char* unit;
  const char* reason = "";  // of the bound, for the refusal
};
static_assert(SW_Simulation::kDeepestCover == 100, "the weight bound's reason names the depth");
constexpr SettingRange kSettingRanges[] = {
    // tan(90 degrees) is no friction coefficient.
    {"InternalFrictionAngle", &SW_Simulation::InternalFrictionAngle, 0, 90, true, "degrees"},
    {"BedFrictionAngle", &SW_Simulation::BedFrictionAngle, 0, 90, true, "degrees"},
    {"DynamicFrictionCoefficient", &SW_Simulation::DynamicFrictionCoefficient, 0, kFloatMax, false,
     ""},
    {"Density", &SW_Simulation::Density, kFloatMin, SW_Simulation::kIceDensity, false, "kg/m3",
     SW_Simulation::kIceDensityReason},
    {"ReleaseDHMDensity", &SW_Simulation::ReleaseDHMDensity, 0, kFloatMax, false, "kg/m3"},
    {"EntrainmentDHMDensity", &SW_Simulation::EntrainmentDHMDensity, 0, SW_Simulation::kIceDensity,
     false, "kg/m3", SW_Simulation::kIceDensityReason},
    // The snow of the deepest cover at the density of ice.
    {"GlobalEntrainmentAreaWeight", &SW_Simulation::GlobalEntrainmentAreaWeight, 0,
     SW_Simulation::kHeaviestCover, false, "kg/m2",
     " (the weight of the deepest snow cover, 100 m, at the density of ice)"},
    // Snow is not colder than absolute zero; at 0 and above it is at the
    // melting point.
    {"GlobalEntrainmentTemperature", &SW_Simulation::GlobalEntrainmentTemperature, -273.15,
     kFloatMax, false, "deg C"},
    {"GlobalEntrainmentTemperatureGradient", &SW_Simulation::GlobalEntrainmentTemperatureGradient,
     -kFloatMax, kFloatMax, false, "deg C/m"},
    {"GlobalEntrainmentMinZ", &SW_Simulation::GlobalEntrainmentMinZ, -kFloatMax, kFloatMax, false,
     "m"},
    {"EntrainmentShearResistance", &SW_Simulation::EntrainmentShearResistance, 0, kFloatMax, false,
     ""},
    {"EntrainmentDeformationResistance", &SW_Simulation::EntrainmentDeformationResistance, 0,
     kFloatMax, false, ""},
    {"EntrainmentErosionEnergy", &SW_Simulation::EntrainmentErosionEnergy, 0, kFloatMax, false,
     "J/kg"},
    // 0 stops a particle at a wall, 1 mirrors it: beyond, a wall lets snow
    // through or gives it energy.
    {"RestitutionCoefficient", &SW_Simulation::RestitutionCoefficient, 0, 1, false, ""},
    // A share of the centrifugal acceleration: more than all of it flings
    // snow off the bed.
    {"CurvatureReductionFactor", &SW_Simulation::CurvatureReductionFactor, 0, 1, false, ""},
    // Mixing drags towards the mean flow; below 0 it pushes away from it.
    {"SubgridMixingFactor", &SW_Simulation::SubgridMixingFactor, 0, kFloatMax, false, ""},
};

// The SPH kernel radius in mesh resolutions, or in fractions of one when
// negative; 0 is the mesh mode. Beyond, the neighbour grid outgrows the
// mesh (small kernels) or one kernel spans the avalanche (large ones).
constexpr int kSphModeLimit = 10;

TQ_String rangeText(const SettingRange& r) {
  TQ_String text =
      "[" + formatted("%g", r.least) + ", " + formatted("%g", r.most) + (r.mostOpen ? ")" : "]");
  if (r.unit[0]) text = text + " " + r.unit;
  return text + r.reason;
}

// 0 when every ranged setting lies in its range; else the message and 1.
int checkSettingRanges(const SW_Simulation& s) {
  for (const SettingRange& r : kSettingRanges) {
    const double value = s.*r.member;
    if (value >= r.least && (r.mostOpen ? value < r.most : value <= r.most)) continue;
    return refuse(s,
                  TQ_String(r.id) + " " + formatted("%g", value) + " is outside " + rangeText(r));
  }
  if (s.SphMode < -kSphModeLimit || s.SphMode > kSphModeLimit)
    return refuse(s, "SphMode " + TQ_String(s.SphMode) + " is outside [" +
                         TQ_String(-kSphModeLimit) + ", " + TQ_String(kSphModeLimit) +
                         "] (0: mesh mode; n > 0: SPH kernel radius of n mesh resolutions, "
                         "n < 0: of 1/-n)");
  return 0;
}

// The snow temperature of the global cover and of a depth raster is a line
// over the height: each setting in its range, the line may still pass
// absolute zero on the mesh, and the snow's enthalpy then no number.
int checkCoverTemperature(const SW_Simulation& s) {
  const bool cover = s.GlobalEntrainmentAreaWeight > 0 ||
                     !(s.EntrainmentDHM == "none" || s.EntrainmentDHM.Length() == 0);
  float lo[3], hi[3];
  if (!cover || !s._mesh || !s._mesh->BoundingBox(lo, hi)) return 0;
  for (const double z : {static_cast<double>(lo[2]), static_cast<double>(hi[2])}) {
    const double T = (z - s.GlobalEntrainmentMinZ) * s.GlobalEntrainmentTemperatureGradient +
                     s.GlobalEntrainmentTemperature;
    if (T >= -273.15) continue;
    return refuse(s,
                  "the snow temperature GlobalEntrainmentTemperature + (z - "
                  "GlobalEntrainmentMinZ) * GlobalEntrainmentTemperatureGradient is " +
                      formatted("%g", T) + " deg C at the mesh's height " + formatted("%g", z) +
                      " m, below absolute zero (-273.15 deg C)");
  }
  return 0;
}

// The obstacles' drag is formed in float from these: a value beyond any
// obstacle (or no number) turns the particles' state into no number.
int checkResistanceAreas(const SW_Simulation& s) {
  TQ_List<SW_ResistanceArea*> areas;
  SW_GroupMembers(s._resistanceAreas, areas);
  constexpr double kLargest = 1e6;
  for (int k = 0; k < areas.count; k++) {
    const SW_ResistanceArea& a = *areas.data[k];
    const struct {
      const char* id;
      double value, least;
    } values[] = {{"Height", a.Height, 0},
                  {"Width", a.Width, 0},
                  {"Spacing", a.Spacing, 1e-3},
                  {"ResistanceCoefficient", a.ResistanceCoefficient, 0}};
    for (const auto& v : values) {
      if (v.value >= v.least && v.value <= kLargest) continue;
      return refuse(s, "resistance area " + a._id + ": " + v.id + " " + formatted("%g", v.value) +
                           " is outside [" + formatted("%g", v.least) + ", " +
                           formatted("%g", kLargest) + "]");
    }
  }
  return 0;
}

}  // namespace

int SW_Simulation::CheckRunSettings(int fresh) const { return checkRunSettings(fresh, 1); }

int SW_Simulation::checkRunSettings(int fresh, int particlesHere) const {
  if (checkSettingRanges(*this) || checkCoverTemperature(*this)) return 1;
  if (checkResistanceAreas(*this)) return 1;
  if (fresh) return 0;  // the set-up checks the particle size it makes

  // A continuation keeps the particles and their size.
  if (!(MassPerParticle > 0) || !std::isfinite(MassPerParticle))
    return refuse(*this, "MassPerParticle must be a positive number");
  if (!particlesHere) return CheckSourceCount(MassPerParticle, DeltaT);
  // The steps split particles of 1.5 particle masses and more until none is
  // left (a step splits one at most a million ways).
  const SW_Particles& p = *_particles;
  double after = 0;
  int light = 0;
  for (int i = p.NumParticles() - 1; i >= 0; i--) {
    const double k = SplitShares(p._massValues.data[i], MassPerParticle);
    after += k > 1 && p._cells.data[i] >= 0 ? k : 1;
    if (p._cells.data[i] >= 0 && !(p._massValues.data[i] > 0.01 * MassPerParticle)) light++;
  }
  // Each step removes particles of 1 % of a particle mass or less: a size
  // set far above the one the particles were made with would remove them.
  if (light > 0) {
    const TQ_String& method = MassPerParticleDeterminationMethod;
    const char* setting = method == "delta-depth per particle" ? "DeltaDepthPerParticle"
                          : method == "particles per cell"     ? "NumParticlesPerCell"
                          : method == "number of particles"    ? "NumParticles"
                                                               : "MassPerParticle";
    return refuse(*this, formatted("%.0f", light) + " of the " +
                             formatted("%.0f", p.NumParticles()) +
                             " particles held weigh 1 % or less of the particle mass of " +
                             formatted("%g", MassPerParticle) + " kg (method " + method + ", " +
                             setting + ") and would be removed; a continuation keeps the " +
                             "particle size of its run");
  }
  if (!(after <= static_cast<double>(_particleCap)))
    return refuse(*this, formatted("%.0f", after) + " particles of " +
                             formatted("%g", MassPerParticle) + " kg after splitting, at most " +
                             formatted("%.0f", static_cast<double>(_particleCap)) + " fit");
  return CheckSourceCount(MassPerParticle, DeltaT);
}

int SW_Simulation::FirstParticleNotFinite(int begin, int end) const {
  const SW_Particles& p = *_particles;
  const TQ_Vec* x = p._position->_x.data;
  const TQ_Vec* v = p._velocityValues.data;
  const float* m = p._massValues.data;
  const float* H = p._totalEnthalpyValues.data;
  for (int i = begin; i < end; i++) {
    if (!std::isfinite(x[i].x + x[i].y + x[i].z + v[i].x + v[i].y + v[i].z) ||
        !std::isfinite(m[i]) || !std::isfinite(H[i]))
      return i;
  }
  return -1;
}

int SW_Simulation::CheckParticleLists() const {
  const TQ_String misfit = _particles->ListsMisfit();
  if (misfit.Length() == 0) return 0;
  return refuse(*this, "its particles cannot be continued: " + misfit);
}

int SW_Simulation::CheckParticlesFinite(double t) {
  const int i = FirstParticleNotFinite(0, _particles->NumParticles());
  if (i < 0) return 0;
  TQ_MSG("ERROR: simulation " << _id.c_str() << ": particle " << i
                              << " has a state that is not a finite number after the step from "
                              << t << " s; run stopped");
  SetError((IdAbs() + ": particle state not finite").c_str());
  _stepFailure = 1;
  return 1;
}

double SW_Simulation::EnergyHead(int particles) const {
  _flowDepth->HoldValues();
  const SW_Particles& p = *_particles;
  const double g = gravAcc.Length();
  double head = -HUGE_VAL;
  for (int i = particles ? p.NumParticles() - 1 : -1; i >= 0; i--) {
    const TQ_Vec& x = p._position->_x.data[i];
    head = std::fmax(head, x.z + p._velocityValues.data[i].SquaredLength() / (2 * g));
  }
  const TQ_List<float>& depth = _flowDepth->values;
  if (_mesh && _flowDepth->mesh == _mesh && depth.count == _mesh->NumVertices())
    for (int k = 0; k < depth.count; k++)
      if (depth.data[k] > 0) head = std::fmax(head, _mesh->_x.data[k].z + depth.data[k]);
  return head;
}

int SW_Simulation::ReportMassLedger(double released, double entrained, int check) {
  const double onMesh = _particles->TotalMass();
  const double in = released + entrained + _ledgerSourced;
  const double out = onMesh + _ledgerLeft + _ledgerLight;
  TQ_MSG("simulation " << _id.c_str() << ": " << _ledgerLeft
                       << " kg of snow left over the mesh's border");
  // Coarse particles run as the snow they stand for only roughly.
  if (_ledgerLeft > 0 && _footprintDepth > 0)
    TQ_MSG("WARNING: simulation " << _id.c_str() << ": the snow that left over the mesh's border "
                                  << "was carried by particles heavier than their cell's snow: "
                                     "how far it runs hangs on their size");
  TQ_MSG("simulation " << _id.c_str() << ": mass ledger: " << released << " kg at the start + "
                       << entrained << " kg entrained + " << _ledgerSourced
                       << " kg from sources = " << onMesh << " kg on the mesh + " << _ledgerLeft
                       << " kg left over the border + " << _ledgerLight
                       << " kg removed as lighter than a hundredth of a particle (difference "
                       << in - out << " kg)");
  // Float masses summed in double: what round-off leaves is far below this.
  if (!check || std::fabs(in - out) <= kLedgerTolerance * std::fmax(in, out)) return 0;
  const TQ_String why = "the mass ledger does not close: " + formatted("%.9g", in) +
                        " kg came onto the mesh, " + formatted("%.9g", out) +
                        " kg are on it or left it";
  TQ_MSG("ERROR: simulation " << _id.c_str() << ": " << why.c_str());
  SetError((IdAbs() + ": " + why).c_str());
  return 1;
}

int SW_Simulation::CheckEnergyBound(double t, const SW_WallMap& wallCells) {
  const SW_Particles& p = *_particles;
  const double g = gravAcc.Length();
  const int n = p.NumParticles();
  // The front term is that of the flow that drives the particle: a thin
  // tongue is pushed by the deeper snow just behind it (a dam break's front
  // runs 2 sqrt(g h) of the depth behind it), but a deep pile elsewhere
  // gives it no licence to run faster. So the particle's own depth, and
  // the deepest flow within two cells of its own (a wave's reach in a step
  // and more), asked only of a particle its own depth does not let go.
  const TQ_List<float>& field = _flowDepth->values;
  const bool withField = _mesh && _flowDepth->mesh == _mesh && field.count == _mesh->NumVertices();
  auto ownDepth = [&p](int i) {
    const double h = i < p._flowDepth.count ? p._flowDepth.data[i] : 0;
    return std::isfinite(h) && h > 0 ? h : 0.0;
  };
  auto depthAt = [&](int i) {
    double h = ownDepth(i);
    const int c0 = p._cells.data[i];
    if (!withField || c0 < 0 || c0 >= _mesh->NumCells()) return h;
    int ring[1 + 4 + 16];
    int count = 1, from = 0;
    ring[0] = c0;
    for (int step = 0; step < 2; step++) {
      const int to = count;
      for (int k = from; k < to; k++) {
        const int c = ring[k];
        const int faces = _mesh->_lcv.data[c][3] < 0 ? 3 : 4;
        for (int f = 0; f < faces && count < 21; f++) {
          const int next = _mesh->NeighborCell(c, f);
          if (next >= 0) ring[count++] = next;
        }
      }
      from = to;
    }
    for (int k = 0; k < count; k++)
      for (int v = 0; v < 4; v++) {
        const int vertex = _mesh->_lcv.data[ring[k]][v];
        if (vertex < 0 || vertex >= field.count) continue;
        const double d = field.data[vertex];
        if (std::isfinite(d) && d > h) h = d;
      }
    return h;
  };
  auto allowedAt = [&](int i, double depth) {
    const double z = p._position->_x.data[i].z;
    return kEnergyMargin *
           (std::sqrt(2 * g * std::fmax(_energyHead - z, 0.0)) + 2 * std::sqrt(g * depth));
  };
  int worst = -1;
  double excess = 1;  // speed over what the head and the depth allow
  for (int i = n - 1; i >= 0; i--) {
    const double speed = p._velocityValues.data[i].Length();
    if (!(speed > allowedAt(i, ownDepth(i)))) continue;
    const double ratio = speed / allowedAt(i, depthAt(i));
    if (ratio > excess) {
      excess = ratio;
      worst = i;
    }
  }
  if (worst < 0) return 0;
  const TQ_Vec x = p._position->_x.data[worst];
  const int c = p._cells.data[worst];
  // What at that place can give snow energy it did not fall for.
  TQ_String cause;
  if (c >= 0 && wallCells.NumCells() == _mesh->NumCells() && wallCells.Wall(c, 0) > 0) {
    TQ_List<SW_WallLine*> walls;
    SW_GroupMembers(_wallLines, walls);
    const int k = wallCells.Wall(c, 0) - 1;
    cause = "the wall line " + (k < walls.count ? walls.data[k]->_id : TQ_String("?")) +
            " stands in its cell";
  }
  if (FrictionCode() == sw_friction::kUser) {
    if (cause.Length() > 0) cause = cause + "; ";
    cause = cause + "the friction law \"" + _frictionType + "\" is the user's own";
  }
  if (c >= 0 && _entrainmentMass->mesh == _mesh &&
      _entrainmentMass->values.count == _mesh->NumCells() &&
      _entrainmentMass->values.data[c] > 0) {
    if (cause.Length() > 0) cause = cause + "; ";
    cause = cause + "it entrains snow of " + formatted("%g", _entrainmentMass->values.data[c]) +
            " kg/m2 there";
  }
  if (cause.Length() == 0) cause = "no wall, user law or entrainment there: the lateral push";
  const double v = p._velocityValues.data[worst].Length();
  const double most = std::sqrt(2 * g * std::fmax(_energyHead - x.z, 0.0));
  _energyDepth = depthAt(worst);
  const double front = 2 * std::sqrt(g * _energyDepth);
  const TQ_String why =
      "at time " + formatted("%.15g", t) + " s particle " + TQ_String(worst, "%d") + " at " +
      formatted("%.9g", x.x) + " " + formatted("%.9g", x.y) + " " + formatted("%.9g", x.z) +
      " moves at " + formatted("%g", v) + " m/s, faster than sliding without friction from the " +
      "highest snow surface at " + formatted("%g", _energyHead) + " m allows (" +
      formatted("%g", most) + " m/s, and a front spreading from the " +
      formatted("%g", _energyDepth) + " m of depth around it " + formatted("%g", front) +
      " m/s more); " + cause;
  TQ_MSG("ERROR: simulation " << _id.c_str() << " interrupted: " << why.c_str());
  SetError((IdAbs() + ": energy bound exceeded " + why).c_str());
  return 1;
}

int SW_Simulation::checkFreshRun() const {
  // A run from time 0 rebuilds the particles, so the release settings must
  // be able to give them; nothing is changed before these checks pass.
  return checkTimeSettings(*this) || checkStopCriterion(*this) || CheckFrictionLaw() ||
         CheckRunSettings(1) ||
         CheckReleaseSettings() || CheckEntrainmentSettings() || checkWallLines(*this) ||
         CheckWallAndSourceLines();
}

int SW_Simulation::checkContinuation(int restart) const {
  if (checkTimeSettings(*this) || checkStopCriterion(*this) || CheckFrictionLaw() ||
      checkWallLines(*this) || CheckWallAndSourceLines())
    return 1;
  const bool fresh = restart || CurrentTime < 0.5 * DeltaT || _particles->NumParticles() == 0;
  if (!restart && CurrentTime >= 0.5 * DeltaT && !(EndTime - 0.5 * DeltaT > CurrentTime))
    return refuse(*this, "EndTime " + formatted("%.15g", EndTime) +
                             " s is not above the current time " +
                             formatted("%.15g", CurrentTime) + " s: no step is left to run");
  // Lists of other lengths (a child of the particle set changed by a
  // command) would be stepped past their ends or emptied by the clean-up.
  if (!fresh && CheckParticleLists()) return 1;
  if (!fresh && (checkParticlesOnMesh(*this) || checkFieldsOnMesh(*this) ||
                 checkTerrainOfStep(*this, _stepTerrain, _stepNormals, CurrentTime)))
    return 1;
  if (CheckRunSettings(fresh)) return 1;
  if (fresh && !restart && CurrentTime >= 0.5 * DeltaT) {
    // Setting up again would put the time back to 0, and the clean-up
    // would then delete every stored result after it.
    TQ_MSG("ERROR: simulation " << _id.c_str() << " holds no particles at time " << CurrentTime
                                << " s; load a time step or run it from the start");
    SetError((IdAbs() + ": no particles to continue from").c_str());
    return 1;
  }
  // A run from time 0 was checked, and told what it reads, before.
  return fresh && (CheckReleaseSettings() || CheckEntrainmentSettings(!restart));
}

int SW_Simulation::CheckStart(int continuation, int fromHere) const {
  if (!_mesh || _mesh->NumCells() == 0) {
    TQ_MSG("INFO: simulation " << _id.c_str() << " has no valid mesh assigned!");
    const TQ_String help = noMeshHelp(*this);
    TQ_MSG("INFO: " << help);
    SetError((IdAbs() + ": no valid mesh assigned; " + help).c_str());
    return 1;
  }
  if (!continuation) return checkFreshRun();
  if (fromHere) return checkContinuation(0);
  // The other process continues from a stored step newer than the state
  // held here; only it can look at that step's particles.
  return checkTimeSettings(*this) || checkStopCriterion(*this) || CheckFrictionLaw() ||
         checkWallLines(*this) || CheckWallAndSourceLines() || checkRunSettings(0, 0);
}

int SW_Simulation::CheckTerrainOfStoredStep(double t) const {
  if (!_mesh || t < 0) return 0;
  unsigned long long terrain = 0, normals = 0;
  StoredStepTerrain(TimeStepFileName(t), terrain, normals);
  return checkTerrainOfStep(*this, terrain, normals, t);
}

// ---- Run and Continue ----

namespace {

void freeWorkLists(SW_Particles& set) {
  set.ForEachWorkList([](auto& list) {
    list.count = 0;
    list.Redimension(1);
  });
}

// What a run holds for n particles, as the set-up logs it.
double runMegabytes(long long n) {
  return static_cast<double>(n) * static_cast<double>(SW_Simulation::RunBytesPerParticle()) /
         1048576.0;
}

// Whether the simulation's files are where a save of its project puts
// them: it was saved to or loaded from its own place there.
bool keptInItsProject(const SW_Simulation& s) {
  std::error_code ec;
  const auto same = [&](const TQ_String& a, const TQ_String& b) {
    return a.Length() > 0 && b.Length() > 0 &&
           std::filesystem::equivalent(a.c_str(), b.c_str(), ec) && !ec;
  };
  if (!same(s._filesDir, s._projectDir)) return false;
  const TQ_Object* parent = s._parent;
  return !parent || parent->_filesDir.Length() == 0 ||
         same(s._projectDir, TQ_String::JoinPath(parent->_projectDir, s._id));
}

// Memory a run asked for while it went on ran out: the run ends like an
// interrupt, its stored steps as written (the locks went with the unwinding).
void endOutOfMemory(SW_Simulation& s) {
  freeWorkLists(*s._particles);
  const TQ_String why = s.IdAbs() + ": not enough memory; the run stopped at time " +
                        formatted("%.15g", s.CurrentTime) + " s";
  TQ_MSG("ERROR: " << why.c_str());
  if (s.Status() == "running") {
    s.Status("interrupted");
    s.StatusInfo("interrupted at time " + formatted("%g", s.CurrentTime) +
                 " s: not enough memory; " + s.NewestStoredStep());
  }
  TQ_Object::SetError(why.c_str());
}

}  // namespace

void SW_Simulation::Run(const TQ_String& /*value*/) {
  // A script's exit() during the run ends the program only once the run
  // has stopped and said so.
  TQ_ScriptBinding::DeferExit deferExit("the run of simulation " + _id, "the run stops");
  // A law or formula of a run may reach its own simulation: a second run
  // would set up the particles the first one is stepping.
  if (RefusedWhileHeld(this, "run")) return;
  if (_projectDir.Length() == 0) {
    TQ_MSG((german() ? "WARNING: Zuerst Projekt speichern!" : "WARNING: Save project first!"));
    if (!(InteractionTypeWithFluidAbove == "none")) return;
  }
  const TQ_String strength = StepVariable("$source_strength");
  const bool source = strength.Length() > 0 && std::strtod(strength.c_str(), nullptr) > 0;
  if (_releaseAreas->_components.count == 0 && (ReleaseDHM == "none" || ReleaseDHM == "") &&
      !source) {
    TQ_MSG((german() ? "INFO: Keine Anbruchgebiete definiert! Simulation wird nicht gestartet!"
                     : "INFO: No release areas defined! Simulation will not be started!"));
    SetError((IdAbs() + ": no release areas").c_str());
    return;
  }
  if (checkFreshRun() || RunHeldElsewhere("run")) return;
  // What an ended run of another process stored is the state this run replaces.
  TakeUpEndedRun();
  TQ_MSG("running simulation " << _id.c_str() << "...");
  // The earlier run, kept whole until this one takes its place, keeps the
  // settings it was made with too: they are kept before the save below
  // writes the new ones.
  if (DirectoryOfAnotherProject("the run") || BeginRun()) return;
  // The settings are saved with the run's files, so that the project on
  // disc tells what its results were run with, whether or not an update
  // pass ran before. Only a project saved to or loaded from this very
  // directory has settings there to keep in step (a simulation made or
  // cloned since is saved into it); one never saved there leaves the
  // directory to the next save.
  if (SaveIntoItsProject()) {
    // What its saved text names must be on disc too, or the project would
    // not load again: an area, wall or raster added since the last save.
    for (TQ_Object* used : usedObjects()) used->SaveIntoItsProject();
  }
  // The set-up puts the time back to 0 once it has passed its checks.
  try {
    continueRun(1);
  } catch (const std::bad_alloc&) {
    endOutOfMemory(*this);
  }
}

void SW_Simulation::Continue(const TQ_String& /*value*/) {
  if (RefusedWhileHeld(this, "continue")) return;
  TakeUpEndedRun();
  try {
    continueRun(0);
  } catch (const std::bad_alloc&) {
    endOutOfMemory(*this);
  }
}

void SW_Simulation::continueRun(int restart) {
  TQ_ScriptBinding::DeferExit deferExit(
      (restart ? "the run of simulation " : "the continuation of simulation ") + _id,
      restart ? "the run stops" : "the continuation stops");
  // A run over stored steps that ends before its loop leaves the earlier run.
  struct StageEnd {
    SW_Simulation* s;
    ~StageEnd() { s->DropRun(); }
  } stageEnd{this};
  if (DirectoryOfAnotherProject(restart ? "the run" : "the continuation")) return;
  if (!_mesh || _mesh->NumCells() == 0) {
    TQ_MSG("INFO: simulation " << _id.c_str() << " has no valid mesh assigned!");
    const TQ_String help = noMeshHelp(*this);
    TQ_MSG("INFO: " << help);
    SetError((IdAbs() + ": no valid mesh assigned; " + help).c_str());
    return;
  }
  // Laws, formulas and depth functions the run calls may reach the project:
  // what the run works with stays until it ends.
  Hold held(this, 1);
  Hold heldMesh(_mesh);
  // And its settings: a stop criterion, depth formula, law or class script
  // it calls cannot change the step, the end or the law it runs with.
  struct RunsHere {
    int& n;
    explicit RunsHere(int& count) : n(count) { n++; }
    ~RunsHere() { n--; }
  } runsHere(_runsHere);
  // The terrain may have changed since the last run; the set-up below
  // already reads what is made of it.
  _vertexAreasOf = nullptr;
  _cellSidesOf = nullptr;
  _borderNearOf = nullptr;
  if (_projectDir.Length() == 0) {
    if (InteractionTypeWithFluidAbove == "none") {
      TQ_MSG("WARNING: Save project first, otherwise output data cannot be saved!");
    } else {
      TQ_MSG("WARNING: Save project first!");
      return;
    }
  }
  if (!_mesh->_cartesian) {
    if (german())
      TQ_MSG("WARNING: Das Simulationsnetz sollte ein regelmaessiges Gitter sein! "
             << _mesh->_id.c_str() << " ist keines!");
    else
      TQ_MSG("WARNING: The simulation mesh should be a regular grid! " << _mesh->_id.c_str()
                                                                       << " is none!");
  }
  if (!restart && CurrentTime >= 0.5 * DeltaT && _particles->NumParticles() > 0)
    AdoptSetUpParticleSize();
  if (checkContinuation(restart)) return;
  // What the run counts with; nothing may change it (see RunsHere), and a
  // change by a route around that stops the run naming the setting.
  const double runDeltaT = DeltaT, runEndTime = EndTime, runDeltaOut = DeltaOut;
  const TQ_String runLaw = _frictionType;
  auto settingChanged = [&]() {
    const char* changed = !(DeltaT == runDeltaT)       ? "DeltaT"
                          : !(EndTime == runEndTime)   ? "EndTime"
                          : !(DeltaOut == runDeltaOut) ? "DeltaOut"
                          : !(_frictionType == runLaw) ? "FrictionType"
                                                       : nullptr;
    if (!changed) return false;
    const TQ_String why = TQ_String(changed) + " was changed while the run was running (at " +
                          formatted("%.15g", CurrentTime) + " s)";
    TQ_MSG("ERROR: simulation " << _id.c_str() << " interrupted: " << why.c_str());
    SetError((IdAbs() + ": " + why).c_str());
    return true;
  };

  const bool fresh = restart || CurrentTime < 0.5 * DeltaT || _particles->NumParticles() == 0;
  // Held from before anything changes until the run ends, however it ends:
  // two processes would write the same files, and another process tells a
  // killed run from a running one by it.
  const bool startedForIt = HoldsInheritedRunLock() != 0;
  const int runLock = TakeRunLock("continuation");
  if (runLock == -2) return;
  struct LockRelease {
    int fd;
    ~LockRelease() {
      if (fd >= 0) close(fd);
    }
  } lockRelease{runLock};
  // What a killed run or attempt left is no result of this one.
  if (!restart) RemoveRunLeftovers(1);
  // A continuation stores its settings once nothing can refuse it any more.
  if (fresh) StoreRunSettings();
  // The simulation's own file in its project tells what its stored steps
  // were made with. A save another process made since this one read the
  // file is newer than what this process holds: it stays. Work cut short by
  // a script's exit() or a signal gave nothing worth keeping.
  auto keepOwnFile = [&](const TQ_String& what, const TQ_String& earlier) {
    const bool cutShort = TQ_ScriptBinding::ExitPending() || tq_interrupt::terminatingSignal();
    if (cutShort || !keptInItsProject(*this)) return;
    if (SavedElsewhereSinceSeen()) {
      TQ_MSG("INFO: " << what.c_str()
                      << " not saved: another process saved its files after this one read "
                         "them, and they stay");
      return;
    }
    _execStatus = "";
    SaveAs(TQ_String(_projectDir));
    if (_execStatus.Length() > 0)
      TQ_MSG("WARNING: " << what.c_str() << " not saved: " << _execStatus);
    _execStatus = earlier;
  };

  // A process killed in the set-up, before the loop writes "running", left
  // no word of the run it began: under the lock, "started" tells a reader
  // that a run began and (once the lock is free) that it did not end. A run
  // that stops short of its loop for a reason it reports leaves the files
  // as they were.
  struct StartMark {
    SW_Simulation* s;
    StatusFiles before;
    ~StartMark() { s->PutBack(before); }
  } startMark{this, fresh && runLock >= 0 && !startedForIt ? MarkRunStarted() : StatusFiles()};

  // ---- preparation ----
  const double startCpu = processSeconds();
  const std::time_t startWall = std::time(nullptr);
  if (fresh) {
    // A failure before (a project that could not be saved) stays the
    // caller's to see; one of the set-up ends the run before any file.
    const TQ_String earlier = _execStatus;
    _execStatus = "";
    if (Initialize(1)) return;
    PeakKineticEnergy = 0;
    if (_execStatus.Length() > 0) return;
    _execStatus = earlier;
    // The set-up sized the particles by what the friction law holds, which
    // only a set-up asks: a project saved before it (the run's own save, a
    // background start's) holds the count asked for, not the one made.
    keepOwnFile("the particle size the set-up of " + IdAbs() + " gave is", earlier);
  }
  // Result fields the memory could not hold (the set-up said so) take no run.
  if (HoldResultFields()) {
    const TQ_String why = _execStatus + "; run refused";
    SetError(why.c_str());
    return;
  }
  for (const SW_ScalarField* f : {_flowDepth, _dynamicPeakPressure, _peakForcePerWidth,
                                  _peakTorquePerWidth, _peakFlowDepth, _frontArrivalTime})
    if (fresh && f->values.count != _mesh->NumVertices()) {
      const TQ_String why = IdAbs() + ": not enough memory for its result fields (" +
                            TQ_String(_mesh->NumVertices()) + " values each); run refused";
      TQ_MSG("ERROR: " << why.c_str());
      SetError(why.c_str());
      return;
    }
  // The run's memory for its particles is had before anything is written:
  // a run that cannot hold it is refused whole, its files as they were.
  {
    const int n = _particles->NumParticles();
    const int size = static_cast<int>((6LL * n) / 5);
    try {
      _particles->ForEachWorkList([size](auto& list) {
        list.Redimension(size);
        list.count = size;
      });
      if (_particleWeights.capacity < 4 * n) _particleWeights.Redimension(4 * n);
    } catch (const std::bad_alloc&) {
      freeWorkLists(*_particles);
      const TQ_String why = IdAbs() + ": not enough memory to run " + TQ_String(n) +
                            " particles (about " + formatted("%.0f", runMegabytes(n)) +
                            " MB); run refused";
      TQ_MSG("ERROR: " << why.c_str());
      SetError(why.c_str());
      return;
    }
  }
  const double startTime = CurrentTime;
  _pointSourceOffMesh = 0;
  ComputeEarthPressureCoefficients();
  UpdateCellResistances();
  SW_WallMap wallCells;
  if (UpdateWallLines(wallCells)) return;
  // Snow released under a flank, or lying where a wall was added before
  // this continuation, would leave the body freely: it starts at the foot.
  // Snow the run held inside a crown, under a wall its particles were
  // stepped with (the step loaded tells which), stays held: a run continued
  // goes on as the one run would.
  if (fresh)
    _stepWalls.clear();
  else
    ReadStepWalls();
  if (PutSnowOutOfWalls(0, fresh ? 1 : 2)) return;
  // The particles now fit these walls, and every step from here is made
  // with them.
  {
    TQ_List<SW_WallLine*> walls;
    SW_GroupMembers(_wallLines, walls);
    _stepWalls.clear();
    for (int k = 0; k < walls.count; k++) _stepWalls.push_back(WallBodyDigest(*walls.data[k]));
  }
  {
    TQ_List<SW_SourceLine*> sources;
    SW_GroupMembers(_sourceLines, sources);
    for (int i = sources.count - 1; i >= 0; i--) sources.data[i]->ProjectOnto(_mesh);
  }
  _bottomPressure->SetMesh(_mesh);
  if (!fresh) {
    StoreRunSettings();
    // A continuation may run with settings changed since the run (a later
    // EndTime): left on disc as before, the next batch start took the
    // continued steps for another run's and ran it again from 0. One refused
    // above ran nothing, and leaves the settings of the run it would go on.
    if (keptInItsProject(*this) && SavedSettingsChangedSinceRun(TQ_String(_projectDir)))
      keepOwnFile("the settings the continuation of " + IdAbs() + " runs with are", _execStatus);
  }
  RemoveObsoleteTimeStepFiles();
  double loopEnd = EndTime;
  // The viewer's draw request before each file has no receiver here. A
  // step that cannot be written stops the run: a run that ends without a
  // step it was asked for is no finished run. False then, with the reason
  // in the status.
  auto saveStep = [this]() {
    const TQ_String before = _execStatus;
    _execStatus = "";
    SaveTimeStep("");
    if (_execStatus.Length() == 0) {
      _execStatus = before;
      return true;
    }
    const TQ_String why = _execStatus;
    TQ_MSG("ERROR: simulation " << _id.c_str() << " interrupted: the time step at " << CurrentTime
                                << " s could not be written: " << why.c_str());
    SetError((IdAbs() + ": the time step at " + formatted("%.15g", CurrentTime) +
              " s could not be written: " + why)
                 .c_str());
    return false;
  };
  // The steps from here on are made on this terrain, as those before were;
  // its normals are those the first step would make.
  if (_mesh->_vertexNormals.count != _mesh->NumVertices()) _mesh->ComputeVertexNormals();
  _stepTerrain = TerrainFingerprint(*_mesh);
  _stepNormals = NormalsFingerprint(*_mesh);
  // A new run's head is formed at its first step: its first file has none.
  if (fresh) _energyHeadKnown = 0;
  bool failed = false;
  // A time summed from steps may lie just below a multiple of DeltaOut.
  const double sinceOutput = std::fabs(std::fmod(CurrentTime, DeltaOut));
  if (std::fmin(sinceOutput, DeltaOut - sinceOutput) < 0.5 * DeltaT && !saveStep()) failed = true;
  Status("running");
  const bool markedStarted = startMark.before.marked;
  startMark.before.marked = false;
  // An "Interrupt" given before this process began the run it was started
  // for, or while its set-up ran under "started" (which cleared any older
  // note), is taken now (the loop ends before its first step).
  if ((startedForIt || markedStarted) && InterruptedBeforeStart()) Status("interrupted");
  // From here on the fields hold this run's results.
  WithdrawResults("");
  _awaitsOtherProcess = 0;
  StatusInfo("at time " + formatted("%.15g", CurrentTime) + "s");
  // At least 1: DeltaOut is at least half of DeltaT, up to rounding.
  const long long interval = std::max(1LL, roundedSteps(DeltaOut / DeltaT));
  long long step = roundedSteps(CurrentTime / DeltaT);
  long long taken = 0;  // steps of this run: the time is counted, not summed
  _dividedSteps = 0;
  _mostSubsteps = 1;
  _runBounds = 0;
  _unmetSteps = 0;
  _firstUnmet = 0;
  bool stopped = false;
  bool interrupted = false;
  // The mass ledger and the energy bound start from what the snow holds now.
  const double massAtStart = _particles->TotalMass();
  const double coverAtStart = coverMass(*this);
  _ledgerSourced = _ledgerLeft = _ledgerLight = 0;
  // A continuation of a run whose head is known measures by it.
  const bool headKnown = !fresh && _energyHeadKnown;
  if (!headKnown) _energyHead = EnergyHead(1);
  _energyDepth = 0;
  _energyHead = std::fmax(_energyHead, sourceHead(*this));

  // Particles put out of a wall's body after the steps, told once when the
  // loop ends: told step by step, they filled the log of a long run.
  int putOut = 0, stepsPutOut = 0;
  // ---- the loop: ends within half a step of the end time ----
  while (!failed && loopEnd - 0.5 * runDeltaT > CurrentTime) {
    if (Status() == "interrupted" || Signal() || TQ_ScriptBinding::ExitPending()) {
      interrupted = true;
      const int sig = tq_interrupt::terminatingSignal();
      const TQ_String cause = sig == SIGTERM ? "the signal SIGTERM ends the program"
                              : sig == SIGHUP ? "the signal SIGHUP ends the program"
                              : TQ_ScriptBinding::ExitPending() ? "a script ends the program"
                              : Status() == "interrupted"       ? "\"Interrupt\" was given"
                                                                : "Ctrl-C was pressed";
      TQ_MSG("simulation " << _id.c_str() << " interrupted at time " << CurrentTime << " s: "
                           << cause.c_str() << "; " << NewestStoredStep().c_str());
      break;
    }
    if (settingChanged()) {
      failed = true;
      break;
    }
    SetVariableValue("$endITC", formatted("%.15g", loopEnd));
    // The bound holds inside a divided step too (the first step's head is
    // known only once it has formed this run's flow depths).
    _energyWatch = taken > 0 || headKnown;
    ComputeTimeStep(CurrentTime, runDeltaT, wallCells);
    _energyWatch = 0;
    // No snow ends a step inside a body: snow a source adds there is put
    // at the foot of the flank on its side, told as at the start.
    const int putBefore = putOut;
    if (_stepFailure == 0 && PutSnowOutOfWalls(0, 0, &putOut)) {
      failed = true;
      break;
    }
    stepsPutOut += putOut > putBefore;
    if (_stepFailure != 0) {
      // A user law failed: the step said why. The files written so far stay.
      TQ_MSG("ERROR: simulation " << _id.c_str() << " interrupted at time " << CurrentTime
                                  << " s: the time step failed");
      if (_execStatus.Length() == 0) SetError((IdAbs() + ": the time step failed").c_str());
      failed = true;
      break;
    }
    // Before the first step the flow depths may be those of an earlier run.
    if (taken == 0 && !headKnown) _energyHead = std::fmax(_energyHead, EnergyHead(0));
    _energyHeadKnown = 1;
    if (CheckEnergyBound(StepTime(startTime, taken + 1, runDeltaT), wallCells)) {
      failed = true;
      break;
    }
    CurrentTime = StepTime(startTime, ++taken, runDeltaT);
    step++;
    if (!stopped) {
      const double run = static_cast<double>(std::time(nullptr) - startWall);
      const double remaining = run / (CurrentTime - startTime) * (loopEnd - CurrentTime);
      StatusInfo("at time " + formatted("%g", CurrentTime) + " s, run time h:m:s " + hms(run) +
                 ", estimated remaining run time " + hms(remaining) + ", CPU time " +
                 hms(processSeconds() - startCpu));
    }
    // Before the step is stored: a continuation takes the peak from it.
    const double E = _particles->TotalKineticEnergy();
    if (E > PeakKineticEnergy) PeakKineticEnergy = E;
    if ((step % interval == 0 || std::fabs(CurrentTime - loopEnd) < 0.5 * runDeltaT) && !saveStep()) {
      failed = true;
      break;
    }
    if (stopped) continue;

    // The user's stop criterion: an id whose answer, once not empty, ends
    // the run after one more step.
    const TQ_String crit = StepVariable("$stop_crit");
    if (crit.Length() == 0 || crit == "%TQ_NULL%" || crit == "none") continue;
    // A criterion that cannot be answered ends the run unfinished, with its
    // reason: it could never have stopped it.
    const TQ_String before = _execStatus;
    _execStatus = "";
    const TQ_String result = Get(crit);
    if (_execStatus.Length() > 0) {
      const TQ_String why = _execStatus;
      TQ_MSG("ERROR: simulation " << _id.c_str() << " interrupted at time " << CurrentTime
                                  << " s: the stop criterion " << crit.c_str()
                                  << " failed: " << why.c_str());
      SetError((IdAbs() + ": the stop criterion " + crit + " failed: " + why).c_str());
      failed = true;
      break;
    }
    _execStatus = before;
    if (result == "%TQ_NULL%" || result.Length() == 0) continue;
    TQ_MSG("simulation " << _id.c_str() << " STOPPED:\n" << result.c_str());
    loopEnd = CurrentTime + runDeltaT;
    StatusInfo("stopped at " + formatted("%g", CurrentTime) + "s due to stop-criterion:" + result);
    stopped = true;
  }

  if (!failed && !interrupted && settingChanged()) failed = true;
  if (putOut > 0)
    TQ_MSG("simulation " << _id.c_str() << ": in " << stepsPutOut << " of its steps, " << putOut
                         << " particles inside a wall's body were put at the foot of its flank");

  // ---- after the loop, however it ended ----
  _particles->ForEachWorkList([](auto& list) {
    list.count = 0;
    list.Redimension(1);
  });
  ReleaseWorkers();
  SetExecTime("touch");
  _particles->SetExecTime("touch");
  for (TQ_Object* f :
       {static_cast<TQ_Object*>(_flowDepth), static_cast<TQ_Object*>(_velocity),
        static_cast<TQ_Object*>(_dynamicPeakPressure), static_cast<TQ_Object*>(_bottomPressure),
        static_cast<TQ_Object*>(_peakForcePerWidth), static_cast<TQ_Object*>(_peakTorquePerWidth),
        static_cast<TQ_Object*>(_peakFlowDepth), static_cast<TQ_Object*>(_frontArrivalTime),
        static_cast<TQ_Object*>(_entrainmentMass)})
    f->SetExecTime("touch");
  _bottomPressure->SetMesh(nullptr);
  if (_pointSourceOffMesh > 0)
    TQ_MSG("WARNING: simulation " << _id.c_str() << ": the point source at \""
                                  << StepVariable("$source_point") << "\" would have placed "
                                  << _pointSourceOffMesh
                                  << " kg off the mesh; that snow was not added");
  ReportSourceMassNotAdded();
  if (_dividedSteps > 0) {
    // Only the bounds that divided a step: the user tunes the one named.
    std::string why;
    const std::pair<int, const char*> bounds[] = {{kBoundPush, "the lateral push"},
                                                  {kBoundTravel, "the travel"},
                                                  {kBoundEntrainment, "the entrainment"},
                                                  {kBoundPull, "the pull towards the mean flow"}};
    int named = 0;
    for (const auto& [bit, name] : bounds) {
      if (!(_runBounds & bit)) continue;
      const bool last = !(_runBounds & ~(2 * bit - 1));
      why += named == 0 ? "" : (last ? " and " : ", ");
      why += name;
      named++;
    }
    TQ_MSG("simulation " << _id.c_str() << ": " << _dividedSteps << " of " << taken
                         << " steps were divided (into up to " << _mostSubsteps
                         << " sub-steps) to carry " << why);
  }
  if (_unmetSteps > 0)
    // One line the user finds at the end, not only the warnings among the
    // steps: how often the answer rests on a step too long, and the remedy.
    TQ_MSG("WARNING: simulation " << _id.c_str() << ": " << _unmetSteps << " of " << taken
                                  << " steps needed more than " << kMaxSubsteps
                                  << " sub-steps (the first at t = " << _firstUnmet
                                  << " s) and went on with a bound unmet: a shorter DeltaT carries them");
  if (ReportMassLedger(massAtStart, coverAtStart - coverMass(*this), !(failed || interrupted)))
    failed = true;
  const double cpu = processSeconds() - startCpu;
  // A run stopped before its end time says so, so that a load takes it for
  // one to continue from its last stored step.
  const bool unfinished = failed || interrupted || TQ_ScriptBinding::ExitPending();
  // The progress line named the last step computed; what is left is what
  // the files hold.
  if (EndRun(unfinished ? "interrupted" : "finished",
             unfinished ? "interrupted at time " + formatted("%g", CurrentTime) + " s; " +
                              NewestStoredStep()
                        : TQ_String("")))
    failed = true;
  LabelFields();
  TQ_MSG("simulation " << _id.c_str() << " terminated; CPU time " << cpu << " sec");
}

// ---- visibility of the run commands ----

TQ_String SW_Simulation::RunVis() const {
  if (!_mesh) return "r";
  const TQ_String status = Status();
  if (status == "running" || status == "started") return "r";
  if (InteractionTypeWithFluidAbove == "none") return "w";
  if (PsaMesh.Length() > 0 && FindObject(PsaMesh)) return "w";
  return "r";
}

TQ_String SW_Simulation::ContinueVis() const {
  if (RunVis() == "r") return "r";
  // The state held here would be refused; a newer stored step is looked at
  // only when the continuation starts.
  if (_mesh && CurrentTime >= 0.5 * DeltaT && _particles->NumParticles() > 0 &&
      terrainChange(*this, _stepTerrain, _stepNormals))
    return "r";
  if (!(InteractionTypeWithFluidAbove == "none") && PsaCurrentRestartFile().Length() == 0)
    return "r";
  return "w";
}

TQ_String SW_Simulation::PsaCurrentRestartFile() const {
  TQ_List<TQ_String> items;
  _psaRestartFiles.Split("%TQ_SEP%", items);
  // Pairs of file and time, read from the end; an unpaired first item is none.
  for (int i = items.count - 1; i >= 1; i -= 2) {
    const double t = std::strtod(items.data[i].c_str(), nullptr);
    if (std::fabs(t - CurrentTime) < DeltaT) return items.data[i - 1];
  }
  return "";
}

// A wall drawn in the project holds nothing until the simulation's own
// group lists it; a run told only how many cells its walls cover would
// leave that unseen.
void SW_Simulation::ReportUnusedWallLines(const TQ_List<SW_WallLine*>& used) const {
  TQ_Object* container =
      _parent && _parent->_parent ? _parent->_parent->Component("WallLines") : nullptr;
  if (!container) return;
  TQ_List<TQ_Object*> all;
  container->GetObjectsOfType("WallLine", all);
  TQ_String unused;
  int n = 0;
  for (int i = 0; i < all.count; i++) {
    bool inUse = false;
    for (int k = 0; k < used.count && !inUse; k++) inUse = used.data[k] == all.data[i];
    if (inUse) continue;
    n++;
    if (n <= 5) unused.Append((n > 1 ? ", " : "") + all.data[i]->IdAbs(container));
  }
  if (n == 0) return;
  if (n > 5) unused.Append(", ...");
  TQ_MSG("INFO: simulation " << _id.c_str() << " does not use " << n << " of the " << all.count
                             << " wall lines in the project's " << container->_id.c_str() << " ("
                             << unused.c_str()
                             << "); a run uses the wall lines its own WallLines group lists");
}
