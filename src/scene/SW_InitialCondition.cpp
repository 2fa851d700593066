// Release and entrainment areas: class start-up, ids, the depth at a point,
// the mass and its refresh, and copying an outline.
#include "SW_InitialCondition.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "SW_Outline.h"
#include "TQ_Message.h"
#include "orx_sci.h"

namespace {

using O = SW_InitialCondition;
using R = TQ_IdRow<O>;

const R kRows[] = {
    // A negative depth would release negative snow: refused where it is set,
    // not first at the run.
    R::GetSet(
        "Depth", [](const O& o) { return TQ_String(o.Depth); },
        [](O& o, const TQ_String& v) {
          const char* why = TQ_NumbersRefusal(v.c_str(), 1, false);
          const double d = why ? 0 : v.ToDouble();
          if (!why && !(d >= 0 && std::isfinite(d))) why = "is no depth (at least 0 m)";
          if (why) {
            TQ_Object::_execStatus = o.IdAbs() + ": Depth '" + v + "' " + why + "; it stays " +
                                     TQ_String(o.Depth);
            TQ_MSG("ERROR: " << TQ_Object::_execStatus);
            return;
          }
          o.Depth = d;
        }),
    R::Double<&O::Density>("Density"),
    R::Double<&O::Enthalpy>("Enthalpy"),
    R::Get<&O::Mass>("Mass"),
    R::Get("TrueArea", [](const O& o) { return o.MeasureText("TrueArea", o.TrueAreaNow()); }),
    R::Vis("DepthVis", [](const O& o) { return o.RelDepFuncName == "const" ? "w" : "r"; }),
    R::Get<&O::RelDepFuncNameOpts>("RelDepFuncNameOpts"),
    R::GetSet(
        "RelDepFuncName", [](const O& o) { return o.RelDepFuncName; },
        [](O& o, const TQ_String& v) { o.SelectRelDepFunc(v); }),
    R::Vis("RelDepFuncParVis",
           [](const O& o) {
             if (!o._relDepFuncGetPar) return "-";
             return o._relDepFuncSetPar ? "w" : "r";
           }),
    R::GetSet(
        "RelDepFuncPar", [](const O& o) { return o.RelDepFuncPar(); },
        [](O& o, const TQ_String& v) { o.RelDepFuncPar(v); }),
    R::Command<&O::Polygon>("Polygon"),
    R::Command("UpdateMass", [](O& o, const TQ_String& v) { o.UpdateMass(v); }),
};

// Where the last release-depth projection ended, so that the next one on
// the same mesh starts its search there. One pair for the process.
const SW_Mesh* currMesh = nullptr;
int iStartCell = -1;
// Points that met a no-data corner since the last mass refresh began.
int noDataPoints = 0;

}  // namespace

TQ_DEFINE_CLASS_STATICS(SW_InitialCondition)

int SW_InitialCondition::_massesComputed = 0;

namespace {

// The ids that change what a mass computation reads: the depth source,
// the snow and the outline.
bool changesTheSnow(const TQ_String& id) {
  static const char* const kIds[] = {
      "RelDepFuncName", "RelDepFuncPar", "Depth",        "Density",     "Enthalpy",
      "Polygon",        "UpdateMass",    "AppendPoint",  "MoveVertex",  "InsertPoint",
      "RemoveVertex",   "Reverse",       "Clear",        "CopyCoordsOf", "Import",
      "ProjectOnto"};
  for (const char* k : kIds)
    if (id == k) return true;
  return false;
}

}  // namespace

TQ_String SW_InitialCondition::Get(const TQ_String& id) const {
  TQ_String answer;
  if (orx_sci_Get(_orx_sci_namespace, id, answer)) return answer;
  if (GetByRow(*this, kRows, id, answer)) return answer;
  return ClassBase::Get(id);
}

int SW_InitialCondition::Set(const TQ_String& id, const TQ_String& value) {
  if (orx_sci_Set(_orx_sci_namespace, id, value)) return 1;
  if (changesTheSnow(id) && refusesSnowChange(id)) return 1;
  if (SetByRow(*this, kRows, id, value)) return 1;
  return ClassBase::Set(id, value);
}

int SW_InitialCondition::refusesSnowChange(const TQ_String& id) {
  // The formula's own code would go on in a namespace the change frees,
  // and a sum over the cells would mix two sources: the change waits,
  // refused, until the formula and the masses are done, as a law's does.
  const TQ_String action = "set " + id + " of";
  if (orx_sci_NamespaceRunsCode(static_cast<Namespace*>(_relDepFuncNamespace)) == 0)
    return _massesComputed > 0 ? RefusedWhileHeld(this, action.c_str()) : 0;
  _execStatus = "cannot " + action + " " + IdAbs() + ": its release-depth formula " +
                RelDepFuncName + " is running";
  TQ_MSG("ERROR: " << _execStatus);
  _refusedInUse = 1;
  return 1;
}

SW_InitialCondition::SW_InitialCondition(const TQ_String& id, TQ_Object* parent)
    : SW_Polygon(id, parent) {
  TQ_CLASS_START_UP();
  Depth = 1;
  Density = 125;
  Enthalpy = -20500;
  RelDepFuncName = "const";
  _relDepFuncNamespace = nullptr;
  _relDepFuncDepth = nullptr;
  _relDepFuncInit = nullptr;
  _relDepFuncGetPar = nullptr;
  _relDepFuncSetPar = nullptr;
  _releaseDHM = nullptr;
  _color[0] = 0;
  _color[1] = 1;
  _color[2] = 1;
  _lineWidth = 2;
  ExecInitializationCommands(_initializationCommands);
}

SW_InitialCondition::~SW_InitialCondition() { dropFormula(); }

const SW_Mesh* SW_InitialCondition::ReleaseDHM() const {
  // The mesh may have been deleted since it was chosen: the address is
  // looked at only while an object lives there, and used only when that is
  // a mesh that still bears the chosen id.
  const void* address = _releaseDHM;
  if (!IsLiveObject(address)) return nullptr;
  const auto* mesh = dynamic_cast<const SW_Mesh*>(static_cast<const TQ_Object*>(address));
  const size_t prefix = std::strlen(kReleaseDHMPrefix);
  if (!mesh || std::strlen(RelDepFuncName.c_str()) < prefix ||
      mesh->Id() != TQ_String(RelDepFuncName.c_str() + prefix))
    return nullptr;
  return mesh;
}

int SW_InitialCondition::ProjectDepth(const SW_Mesh& raster, TQ_Vec& p, int start,
                                      int& noData) {
  const int c = raster.Project(p, start);
  if (c < 0 || std::isfinite(p.z)) return c;
  // One height that is not finite would spoil every cell around it.
  double w[4];
  raster.GetWeights(c, TQ_Vec2(p.x, p.y), w);
  const IA4& corners = raster._lcv.data[c];
  double z = 0, weight = 0;
  for (int k = 0; k < (corners.v[3] < 0 ? 3 : 4); k++) {
    const double h = raster._x.data[corners.v[k]].z;
    if (!std::isfinite(h)) continue;
    z += w[k] * h;
    weight += w[k];
  }
  noData++;
  p.z = weight > 0 ? z / weight : std::nan("");
  return c;
}

double SW_InitialCondition::DepthAt(const TQ_Vec& position, const TQ_Vec& normal) const {
  if (_relDepFuncDepth) {
    TQ_Vec p = position, n = normal;
    void* args[2] = {&p.x, &n.x};
    uint64_t bits = 0;
    if (callDepth(args, &bits)) return 0;
    double depth;
    std::memcpy(&depth, &bits, sizeof depth);
    return depth;
  }
  if (_releaseDHM) {
    const SW_Mesh* mesh = ReleaseDHM();
    if (!mesh) return 0;
    if (mesh != currMesh) {
      currMesh = mesh;
      iStartCell = -1;
    }
    TQ_Vec copy = position;
    iStartCell = ProjectDepth(*mesh, copy, iStartCell, noDataPoints);
    // Outside the release-depth mesh, or where it holds no data, there is
    // no release.
    return iStartCell < 0 || !std::isfinite(copy.z) ? 0 : copy.z;
  }
  return Depth;
}

double SW_InitialCondition::MassOf(double trueArea, double depth, double density) {
  // The area enters as its 15-digit text rounded to float, so the mass
  // matches what a reader of the saved text computes.
  const TQ_String areaText(std::fabs(trueArea), "%.15g");
  const double area = static_cast<float>(std::strtod(areaText.c_str(), nullptr));
  return std::strtod(TQ_String(area * depth * density, "%.15g").c_str(), nullptr);
}

TQ_String SW_InitialCondition::Mass() const {
  // What a run on the area's mesh releases from it: its part on the mesh,
  // measured now, not at the last update.
  const SW_Mesh* mesh = MeasuringMesh();
  if (!mesh) return TQ_String(MassOf(_trueArea, Depth, Density), "%.15g");
  double cosMean = 1, depth = Depth;
  const double trueArea = MeasureOn(mesh, cosMean, depth, nullptr);
  if (!std::isfinite(trueArea)) return MeasureText("Mass", trueArea);
  return TQ_String(MassOf(trueArea, depth, Density), "%.15g");
}

double SW_InitialCondition::CosMeanInclinationNow() const {
  const SW_Mesh* mesh = MeasuringMesh();
  if (!mesh) return _cosMeanInclination;
  // The depth is not asked for: a depth formula is not run for a slope.
  const double plan = CoveredPlanArea();
  if (!std::isfinite(plan)) return plan;
  double onPlan = 0, trueArea = 0;
  AreaOnMesh(*mesh, onPlan, trueArea);
  return trueArea > 0 ? onPlan / trueArea : CosMeanInclination(mesh);
}

double SW_InitialCondition::MeasureOn(const SW_Mesh* mesh, double& cosMean, double& depth,
                                      int* noData) const {
  // The ground the outline covers on the mesh, each cell clipped exactly,
  // signed like the plan area; without a mesh, the plan area.
  const double sign = ProjectedAreaValue() < 0 ? -1 : 1;
  double plan = CoveredPlanArea(), trueArea = plan;
  cosMean = 1;
  if (mesh && mesh->NumCells() > 0) {
    AreaOnMesh(*mesh, plan, trueArea);
    cosMean = trueArea > 0 ? plan / trueArea : CosMeanInclination(mesh);
  }
  depth = Depth;
  if (_relDepFuncDepth || _releaseDHM) {
    depth = 0;
    // The depth formula may reach the project: the area and the mesh its
    // cells come from stay, and so does the area's snow, until the sum is
    // done.
    Hold holdArea(const_cast<SW_InitialCondition*>(this));
    Hold holdMesh(const_cast<SW_Mesh*>(mesh));
    MassesComputed computing;
    if (mesh && mesh->NumCells() > 0) {
      noDataPoints = 0;
      double sum = 0, total = 0;
      TakeDepthFailures();
      const SW_ContainsIndex inside(*this);
      for (int i = 0; i < mesh->NumCells(); i++) {
        const TQ_Vec p = mesh->CellCenter(i);
        if (!inside.Contains(p)) continue;
        const TQ_Vec n = mesh->CellNormal(i);
        const double w = n.Length();
        if (!(w > 0)) continue;  // no area, no weight, and no direction to pass
        sum += DepthAt(p, n / w) * w;
        total += w;
        // A formula that failed once fails for every cell: stop at the
        // first (also when a status was already set: asked on, it filled
        // the log cell by cell).
        if (TakeDepthFailures() > 0) break;
      }
      // No centre inside (a strip between them): the depth where its
      // ground lies, piece by piece, as a run lays its snow there.
      if (!(total > 0)) depthOnGround(*mesh, sum, total);
      if (total > 0) depth = sum / total;
      if (noData) *noData = noDataPoints;
    }
  }
  return sign * trueArea;
}

void SW_InitialCondition::depthOnGround(const SW_Mesh& mesh, double& sum, double& total) const {
  const std::vector<char> pieces(1, 1);
  const SW_GroundOnMesh g = SW_GroundsOnMesh({this}, mesh, &pieces)[0];
  for (const SW_GroundPiece& piece : g.pieces) {
    const TQ_Vec n = mesh.CellNormal(piece.cell);
    const double w = n.Length();
    if (!(w > 0) || !(piece.heldTrue > 0)) continue;
    TQ_Vec at(piece.centre.x, piece.centre.y, 0);
    if (mesh.Project(at, piece.cell) < 0) at = mesh.CellCenter(piece.cell);
    sum += DepthAt(at, n / w) * piece.heldTrue;
    total += piece.heldTrue;
    if (TakeDepthFailures() > 0) break;
  }
}

const SW_Mesh* SW_InitialCondition::MeasuringMesh() const {
  const auto usable = [](const TQ_Object* o) {
    const auto* mesh = dynamic_cast<const SW_Mesh*>(o);
    return mesh && mesh->NumCells() > 0 ? mesh : nullptr;
  };
  // The mesh of the first simulation that releases or entrains it, else
  // the mesh it was projected onto, else the workspace's first terrain, as
  // the update pass would project it.
  auto* self = const_cast<SW_InitialCondition*>(this);
  TQ_List<TQ_Object*> sims;
  self->Root()->GetObjectsOfType("ShallowWaterSimulation", sims);
  for (int i = 0; i < sims.count; i++) {
    const TQ_Object* sim = sims[i];
    for (const char* group : {"ReleaseAreas", "SecondaryReleaseAreas", "EntrainmentAreas"}) {
      const TQ_Object* g = sim->Component(group);
      if (!g) continue;
      for (int k = 0; k < g->_components.count; k++)
        if (g->_components[k] == this) {
          const TQ_String saved = _execStatus;
          const TQ_String path = sim->Get("Mesh");
          _execStatus = saved;
          return path.Length() > 0 ? usable(sim->FindObject(path)) : nullptr;
        }
    }
  }
  if (_baseMeshName.Length() > 0) return usable(FindObject(_baseMeshName));
  const TQ_Object* dhms = FindObject("root/Project/DHMs");
  for (int i = 0; dhms && i < dhms->_components.count; i++)
    if (dhms->_components[i]->IsOfType("DHM")) return usable(dhms->_components[i]);
  return nullptr;
}

double SW_InitialCondition::TrueAreaNow() const {
  const SW_Mesh* mesh = MeasuringMesh();
  if (!mesh) return std::fabs(_trueArea);
  double cosMean = 1, depth = Depth;
  return std::fabs(MeasureOn(mesh, cosMean, depth, nullptr));
}

void SW_InitialCondition::UpdateMass(const TQ_String& /*unused*/) { UpdateMass(BaseMesh()); }

void SW_InitialCondition::UpdateMass(const SW_Mesh* mesh) {
  if (_releaseDHM && !ReleaseDHM()) {
    TQ_MSG("WARNING:release-depth mesh of release area " << _id << " no longer exists; "
                                                         << "the depth is constant again");
    _releaseDHM = nullptr;
    RelDepFuncName = "const";
  }
  int noData = 0;
  double depth = Depth;
  _trueArea = MeasureOn(mesh, _cosMeanInclination, depth, &noData);
  Depth = depth;
  if (noData > 0 && _releaseDHM)
    TQ_MSG("WARNING: release-depth mesh " << RelDepFuncName << " of release area " << _id
                                          << " has heights that are not numbers next to "
                                          << noData << " cell centres; they count as no-data");
  StampHeader();
}

void SW_InitialCondition::StampHeader() const {
  // The header is the area's annotation text; it follows the id and the
  // snow, whoever asks (a mass update, a save).
  TQ_String& header = const_cast<SW_InitialCondition*>(this)->_polyline.header;
  header.SetKeyValue("name", _id.c_str(), '=', ';');
  header.SetKeyValue("d0", TQ_String(Depth, "%.15g").c_str(), '=', ';');
  header.SetKeyValue("rho", TQ_String(Density, "%.15g").c_str(), '=', ';');
}

void SW_InitialCondition::Polygon(const TQ_String& path) { SW_CopyOutline(*this, path); }

void SW_InitialCondition::SaveAttributes(const TQ_String& file) const {
  const TQ_String name = file.Length() > 0 ? file : _macroFileName;
  FILE* out = std::fopen(name.c_str(), "w");
  if (!out) {
    _execStatus = "cannot open file " + name + " for saving attributes!";
    return;
  }
  // Written as the mass update on load will make it, so that a saved area
  // loads back the same.
  StampHeader();
  const TQ_Attribute* root = Attributes();
  const TQ_Attribute* depthSource = root ? root->Component("opr.DepthFunction") : nullptr;
  for (int i = 0; root && i < root->children.count; i++)
    if (root->children[i] != depthSource) TQ_Object::SaveAttributes(this, root->children[i], out);
  if (depthSource) TQ_Object::SaveAttributes(this, depthSource, out);
  const bool failed = std::ferror(out) != 0;
  if (std::fclose(out) != 0 || failed)
    _execStatus = "cannot write file " + name + " for saving attributes!";
}

void SW_InitialCondition::FollowRenaming(const TQ_Object& renamed, const TQ_String& oldId) {
  SW_Polygon::FollowRenaming(renamed, oldId);
  // Looked at only while an object lives at the address, as ReleaseDHM does.
  const void* address = _releaseDHM;
  if (!address || !IsLiveObject(address) || static_cast<const TQ_Object*>(address) != &renamed ||
      !(RelDepFuncName == TQ_String(kReleaseDHMPrefix) + oldId))
    return;
  RelDepFuncName = TQ_String(kReleaseDHMPrefix) + renamed.Id();
  SetExecTime("ReleaseDHMName");
}
