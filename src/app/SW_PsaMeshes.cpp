// The powder-snow mesh container: its parameters, the cell counts they
// give, and the outline polygons it holds.
#include "SW_PsaMeshes.h"

#include <climits>
#include <cmath>
#include <string>

#include "SW_MeshContourPolygon.h"
#include "SW_Polygon.h"
#include "TQ_IdRow.h"
#include "TQ_Message.h"

namespace {

using O = SW_PsaMeshes;
using R = TQ_IdRow<O>;

// The counts are recomputed on every read, as the editor shows them.
template <int O::*Count>
TQ_String countAnswer(const O& o) {
  // A count row gets a const object, yet answering it refreshes all three counts and can raise a
  // cell size that is too small, so the cast is needed and a read may change the object.
  auto& self = const_cast<O&>(o);
  self.UpdateCellNumbers();
  return TQ_String(self.*Count);
}

const R kRows[] = {
    R::Text<&O::BaseMesh>("BaseMesh"),
    R::Text<&O::ContourPolygon>("ContourPolygon"),
    R::Get("BaseMeshOptions", [](const O& o) { return o.BaseMeshOptions(); }),
    R::Get("PolygonOptions", [](const O& o) { return o.PolygonOptions(); }),
    R::Double<&O::Dx>("Dx"),
    R::Double<&O::Dy>("Dy"),
    R::Double<&O::Dz>("Dz"),
    R::Double<&O::Height>("Height"),
    R::Double<&O::GridExpansionLH>("GridExpansionLH"),
    R::Double<&O::GridExpansionSN>("GridExpansionSN"),
    R::Double<&O::SmoothingFactor>("SmoothingFactor"),
    R::Get("CellsInRunDir", countAnswer<&O::CellsInRunDir>),
    R::Get("CellsNormalToRunDir", countAnswer<&O::CellsNormalToRunDir>),
    R::Get("CellsInVertDir", countAnswer<&O::CellsInVertDir>),
    R::Get("NumberOfCells",
           [](const O& o) { return TQ_String(std::to_string(const_cast<O&>(o).NumberOfCells()).c_str()); }),
    R::Int<&O::ParallelVertLines>("ParallelVertLines"),
    R::Vis("CreationVisibility", [](const O& o) { return o.CreationVisibility(); }),
    R::Command("CreateContourPolygon",
               [](O& o, const TQ_String& v) { o.CreateContourPolygon(v); }),
    R::Command("CreateRastered", [](O&, const TQ_String&) {}),
    R::Command("Clone", [](O& o, const TQ_String& v) { o.Clone(v); }),
};

// A count from a double, 0 when it is not a finite int.
int toCount(double v) { return std::isfinite(v) && v >= 0 && v < INT_MAX ? static_cast<int>(v) : 0; }

}  // namespace

TQ_DEFINE_CLASS_WITH_ROWS(SW_PsaMeshes, kRows)

SW_PsaMeshes::SW_PsaMeshes(const TQ_String& id, TQ_Object* parent) : TQ_Container(id, parent) {
  TQ_CLASS_START_UP();
  BaseMesh = "";
  ContourPolygon = "";
  Dx = 20;
  Dy = 10;
  Dz = 4;
  CellsInRunDir = CellsNormalToRunDir = CellsInVertDir = 0;
  Height = 150;
  SmoothingFactor = 1;
  ParallelVertLines = 0;
  GridExpansionLH = 1.1;
  GridExpansionSN = 2;
  SetVariableValue("$vertical", "0");
  // Runs after the defaults above, so a value set by these commands stays instead of being
  // overwritten.
  ExecInitializationCommands(_initializationCommands);
}

SW_PsaMeshes::~SW_PsaMeshes() = default;

// Derives the three counts from the polygon's area, the cell sizes and the height. With the
// defaults and an area of 40000, c is 40000 / 400 = 100, giving 10 by 10 cells; the layers come to
// 16.35, so vert is 17 and NumberOfCells answers 1700.
void SW_PsaMeshes::UpdateCellNumbers() {
  // Zeroed first, so each early return below leaves a count of no cells rather than stale numbers.
  CellsInRunDir = CellsNormalToRunDir = CellsInVertDir = 0;
  const TQ_Object* obj = ContourPolygon.Length() > 0 ? FindObject(ContourPolygon) : nullptr;
  if (!obj || !obj->IsOfType("Polygon")) return;
  // NaN fails the test too.
  for (double* d : {&Dx, &Dy, &Dz})
    if (!(*d >= 1e-7)) *d = 1e-7;
  const double area = std::fabs(static_cast<const SW_Polygon*>(obj)->ProjectedAreaValue());
  // An area too large for an int gives 0 here, which ends at the run test below; that test also
  // guards the division by run.
  const int c = toCount(area / (Dx * Dx) + 0.5);
  const int run = toCount(std::sqrt(static_cast<double>(c)) + 0.5);
  // Below half a cell there is no block at all.
  if (run == 0) return;
  // Layers grow by the factor r from Dz, so n of them reach Dz * (r^n - 1) / (r - 1); solving that
  // for n gives the logarithms. With r = 1 both logarithms would be 0, hence the separate case:
  // 150 / 4 = 37.5 layers.
  const double r = GridExpansionLH;
  // Equal layers are the limit of the series as the growth goes to 1.
  const double layers = std::fabs(r - 1) < 1e-12 ? Height / Dz
                                                 : std::log(Height / Dz * (r - 1) + 1) / std::log(r);
  // A negative r or a logarithm without a finite value ends as 0 in toCount, and the counts stay
  // zero.
  const int vert = toCount(layers + 1 + 0.5);
  if (vert == 0) return;
  CellsInRunDir = run;
  // Integer division drops the remainder: c = 7 gives run = 3 and 2 across, so 6 cells.
  CellsNormalToRunDir = c / run;
  CellsInVertDir = vert;
}

long long SW_PsaMeshes::NumberOfCells() {
  UpdateCellNumbers();
  // The cast widens the first factor, so the whole product is computed in long long and cannot
  // overflow an int.
  return static_cast<long long>(CellsInRunDir) * CellsNormalToRunDir * CellsInVertDir;
}

TQ_String SW_PsaMeshes::BaseMeshOptions() const {
  return Root()->ObjectsOfTypeList("DHM", this, "_simulation");
}

TQ_String SW_PsaMeshes::PolygonOptions() const {
  return ObjectsOfTypeList("Polygon", this, nullptr);
}

const char* SW_PsaMeshes::CreationVisibility() const {
  // Both paths must be set and lead to an existing object; the object's type is not checked here.
  const bool ready = BaseMesh.Length() > 0 && ContourPolygon.Length() > 0 &&
                     FindObject(BaseMesh) && FindObject(ContourPolygon);
  return ready ? "w" : "r";
}

void SW_PsaMeshes::CreateContourPolygon(const TQ_String& id) {
  AddComponent(new SW_Polygon(id, this));
}

void SW_PsaMeshes::Clone(const TQ_String& idArg) {
  const TQ_String id = idArg;
  const TQ_Object* obj = Component(id);
  // A missing component gets an empty type and so falls through to the error branch, before
  // anything is created.
  const TQ_String type = obj ? obj->Type() : TQ_String("");
  SW_Polygon* copy = nullptr;
  // Made under the new id from the start: the source's files stay its own.
  if (type == "MeshContourPolygon") {
    auto* corners = new SW_MeshContourPolygon(id + "_cloned", this);
    const auto* from = static_cast<const SW_MeshContourPolygon*>(obj);
    // Copied here because the shared steps below see only an SW_Polygon and would miss the
    // corners.
    for (int k = 0; k < 4; k++) corners->_cornerVertices[k] = from->_cornerVertices[k];
    copy = corners;
  } else if (type == "Polygon") {
    copy = new SW_Polygon(id + "_cloned", this);
  } else {
    TQ_MSG("ERROR: no polygon " << id << " to clone in " << IdAbs());
    SetError((TQ_String("no polygon ") + id + " to clone").c_str());
    return;
  }
  const auto* from = static_cast<const SW_Polygon*>(obj);
  // Assigning through the base reference copies just the TQ_VisibleObject part, so the polyline
  // has to follow separately, and the bounding box after it.
  static_cast<TQ_VisibleObject&>(*copy) = *from;
  copy->_polyline = from->_polyline;
  copy->UpdateBoundingBox();
  AddComponent(copy);
}
