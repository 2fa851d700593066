// The scalar field: construction, ids, statistics, point and area queries
// and the draw pass.
#include "SW_ScalarField.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "SW_FieldSupport.h"
#include "SW_VectorField.h"
#include "TQ_Colorbar.h"
#include "TQ_IdRow.h"
#include "TQ_Message.h"
#include "TQ_agl.h"
#include "orx_sci.h"

namespace {

using O = SW_ScalarField;
using R = TQ_IdRow<O>;

const char* hasGradient(const O& o) { return o.GradientField() ? "r" : "w"; }
const char* lacksGradient(const O& o) { return o.GradientField() ? "w" : "r"; }

const R kRows[] = {
    R::Get<&O::Label>("Label"),
    R::Command<&O::SetLabel>("SetLabel"),
    R::Int<&O::DisplayColorMapped>("DisplayColorMapped"),
    R::Int<&O::DisplayContourLines>("DisplayContourLines"),
    R::Int<&O::ContourLinesColored>("ContourLinesColored"),
    R::Int<&O::ContourLinesLabelled>("ContourLinesLabelled"),
    R::Vis("ContourLinesLabelDistanceVis",
           [](const O& o) { return o.ContourLinesLabelled ? "w" : "r"; }),
    R::Double<&O::ContourLinesLabelDistance>("ContourLinesLabelDistance"),
    R::Double<&O::ExportRasterSize>("ExportRasterSize"),
    R::Int<&O::ExportRasterAutoRange>("ExportRasterAutoRange"),
    R::Doubles<&O::ExportRasterLL>("ExportRasterLL"),
    R::Int<&O::ExportRasterNumColumns>("ExportRasterNumColumns"),
    R::Int<&O::ExportRasterNumRows>("ExportRasterNumRows"),
    R::Vis("ExportRasterRangeVis", [](const O& o) { return o.ExportRasterAutoRange ? "r" : "w"; }),
    R::Text<&O::valueAtPointText, &O::ValueAtPointCommand>("ValueAtPoint"),
    R::Get<&O::Min>("Min"),
    R::Get<&O::Max>("Max"),
    R::Get<&O::Average>("Average"),
    R::GetSet("SelectedPolyline", [](const O& o) { return o.SelectedPolyline; },
              [](O& o, const TQ_String& v) { sw_field::SelectPolyline(o, o.SelectedPolyline, v); }),
    R::Vis("CreateGradientFieldVis", hasGradient),
    R::Vis("RemoveGradientFieldVis", lacksGradient),
    R::Command<&O::CreateGradientField>("CreateGradientField"),
    R::Command<&O::RemoveGradientField>("RemoveGradientField"),
    R::Double<&O::AreaValueLimit>("AreaValueLimit"),
    R::Get<&O::AreaAboveLimit>("AreaAboveLimit"),
    R::Double<&O::MinDisplayedValue>("MinDisplayedValue"),
    // exports
    R::Command<&O::ExportFieldRasterAscii>("ExportFieldRasterAscii"),
    R::Command<&O::ExportContourLines>("ExportContourLines"),
    R::Command<&O::ExportContourLines>("ExportContourLinesDxf"),
    R::Command<&O::ExportValuesAlongPolyline>("ExportValuesAlongPolyline"),
    R::Get<&O::PolylinesList>("PolylinesList"),
    R::Vis("ExportValuesAlongPolylineVis", [](const O& o) { return o.ExportValuesAlongPolylineVis(); }),
    R::Get<&O::ShortExportFilename>("ShortExportFilename"),
};

}  // namespace

TQ_DEFINE_CLASS_STATICS(SW_ScalarField)

// A derived child is brought up to date before any of its ids: its getters
// and exports answer what the parent's values give, before any draw pass.
TQ_String SW_ScalarField::Get(const TQ_String& id) const {
  RefreshIfDerived();
  TQ_String answer;
  if (orx_sci_Get(_orx_sci_namespace, id, answer)) return answer;
  if (GetByRow(*this, kRows, id, answer)) return answer;
  return ClassBase::Get(id);
}

int SW_ScalarField::Set(const TQ_String& id, const TQ_String& value) {
  RefreshIfDerived();
  if (orx_sci_Set(_orx_sci_namespace, id, value)) return 1;
  if (SetByRow(*this, kRows, id, value)) return 1;
  return ClassBase::Set(id, value);
}

SW_ScalarField::SW_ScalarField(const TQ_String& id, TQ_Object* parent)
    : TQ_VisObj3d(id, parent), mesh(nullptr), perVertex(0) {
  TQ_CLASS_START_UP();
  sw_field::AddColorbar(*this);
  DisplayColorMapped = 1;
  DisplayContourLines = 0;
  ContourLinesColored = 0;
  ContourLinesLabelled = 0;
  ContourLinesLabelDistance = 200;
  ExportRasterSize = 10;
  ExportRasterAutoRange = 1;
  ExportRasterLL[0] = ExportRasterLL[1] = 0;
  ExportRasterNumColumns = 100;
  ExportRasterNumRows = 100;
  AreaValueLimit = 0;
  MinDisplayedValue = 0.001;
  ExecInitializationCommands(_initializationCommands);
}

SW_ScalarField::~SW_ScalarField() = default;

int SW_ScalarField::RefusesDeletion(const TQ_String& action) const {
  return sw_field::RefusesHeldDeletion(*this, _valuesHeldBy, action);
}

TQ_Colorbar* SW_ScalarField::Colorbar() const { return sw_field::ColorbarOf(*this); }
void SW_ScalarField::SetLabel(const TQ_String& label) { sw_field::SetLabelOf(*this, label); }
TQ_String SW_ScalarField::Label() const { return sw_field::LabelOf(*this); }

void SW_ScalarField::SetMesh(const SW_Mesh* m) {
  mesh = m;
  contourLines.reset();
  _contourValues.clear();
  if (!m) {
    // Detached values are freed, not kept for a mesh that may never come.
    values.count = 0;
    values.Redimension(1);
    return;
  }
  const int n = ExpectedCount();
  if (!sw_field::Resize(values, n, 0.0f)) {
    _execStatus = IdAbs() + ": not enough memory for the " + TQ_String(n) + " values of its mesh";
    TQ_MSG("ERROR: " << _execStatus.c_str());
  }
  SetExecTime("SetMesh");
}

void SW_ScalarField::ReleaseValues() {
  values.count = 0;
  values.Redimension(1);
  backup.count = 0;
  backup.Redimension(1);
  contourLines.reset();
  _contourValues.clear();
  _gradientValues.clear();
}

int SW_ScalarField::ExpectedCount() const { return sw_field::ExpectedCount(mesh, perVertex); }

int SW_ScalarField::ValuesFitMesh() const {
  if (!HoldValues()) return 0;  // the owner said why
  return sw_field::FitsMesh(*this, mesh, perVertex, values.count);
}

int SW_ScalarField::BoundingBox(float* min, float* max) const {
  return mesh ? mesh->BoundingBox(min, max) : 0;
}

// ---- statistics ----
// Statistics read the raw values. A field bound to a mesh must fit it; NaN
// (never a result of ours) would poison min and max, so it is skipped.

TQ_String SW_ScalarField::valueExtreme(bool largest) const {
  // Withdrawn results answer as their export does: no value.
  if (!sw_field::MayExport(*this, noResults)) return "";
  if (mesh && !ValuesFitMesh()) return TQ_String(0.0);
  bool any = false;
  float v = 0;
  for (int i = 0; i < values.count; i++) {
    const float x = values[i];
    if (!std::isnan(x) && (!any || (largest ? x > v : x < v))) v = x, any = true;
  }
  return any ? TQ_String(static_cast<double>(v), "%g") : TQ_String(0.0);
}

TQ_String SW_ScalarField::Min() const { return valueExtreme(false); }
TQ_String SW_ScalarField::Max() const { return valueExtreme(true); }

TQ_String SW_ScalarField::Average() const {
  if (!sw_field::MayExport(*this, noResults)) return "";
  if (mesh && !ValuesFitMesh()) return TQ_String(0.0);
  double sum = 0;
  int n = 0;
  for (int i = 0; i < values.count; i++)
    if (values[i] > 0) sum += values[i], n++;
  return TQ_String(n ? sum / n : 0.0);
}

void SW_ScalarField::UpdateColorBar() {
  TQ_Colorbar* c = Colorbar();
  if (!c || c->Get("Autoscale") != "1" || !HoldValues() || values.count == 0) return;
  // Values that are no numbers (a conversion's no-data) have no place on
  // the scale; with none left the range stays.
  bool any = false;
  float lo = 0, hi = 0;
  for (int i = 0; i < values.count; i++) {
    const float v = values[i];
    if (!std::isfinite(v)) continue;
    if (!any || v < lo) lo = v;
    if (!any || v > hi) hi = v;
    any = true;
  }
  if (!any) return;
  c->Min(TQ_String(static_cast<double>(lo), "%g"));
  c->Max(TQ_String(static_cast<double>(hi), "%g"));
}

void SW_ScalarField::RemoveValue(int index) { sw_field::RemoveValue(values, index); }

// ---- queries ----

double SW_ScalarField::ValueAtPoint(const TQ_Vec2& p) const {
  if (!mesh) return 0;
  const int cell = mesh->CellContainingPoint(p, -1);
  if (cell < 0 || !ValuesFitMesh()) return 0;
  Convert();
  double v = 0;
  if (perVertex) {
    double w[4];
    mesh->GetWeights(cell, p, w);
    const IA4& c = mesh->_lcv[cell];
    for (int k = sw_field::Corners(c) - 1; k >= 0; k--) v += values[c[k]] * w[k];
  } else {
    v = values[cell];
  }
  Reconvert();
  return v;
}

void SW_ScalarField::ValueAtPointCommand(const TQ_String& text) {
  double xy[2] = {0, 0};
  // "600,250" would be read as (600, 0): a value at a place nobody asked for.
  const char* why = TQ_NumbersRefusal(text.c_str(), 2, false);
  if (!why && !TQ_NumbersRefusal(text.c_str(), 1, false)) why = "is one number, no point (x y)";
  if (why) {
    _execStatus = IdAbs() + ": ValueAtPoint '" + text + "' " + why;
    TQ_MSG("ERROR: " << _execStatus.c_str());
    return;
  }
  text.GetVec(xy, 2);
  if (!sw_field::MayExport(*this, noResults)) return;
  const int failures = _conversionFailures;
  const double v = ValueAtPoint(TQ_Vec2(xy[0], xy[1]));
  if (_conversionFailures != failures) {
    // No value to show: the conversion did not give one.
    _execStatus = IdAbs() + ": the value conversion failed at " + TQ_String(xy, 2);
    TQ_MSG("ERROR: " << _execStatus.c_str());
    return;
  }
  valueAtPointText = TQ_String(v) + " at " + TQ_String(xy, 2);
}

TQ_String SW_ScalarField::AreaAboveLimit() const {
  if (!sw_field::MayExport(*this, noResults)) return "";
  if (!mesh || !ValuesFitMesh()) return TQ_String(0.0);
  const int failures = _conversionFailures;
  Convert();
  double sum = 0;
  for (int i = 0; i < mesh->NumCells(); i++) {
    const IA4& c = mesh->_lcv[i];
    double v;
    if (perVertex) {
      const int k = sw_field::Corners(c);
      v = 0;
      for (int j = k - 1; j >= 0; j--) v += values[c[j]];
      v /= k;
    } else {
      v = values[i];
    }
    if (v > AreaValueLimit) sum += mesh->CellNormal(i).z;
  }
  Reconvert();
  if (_conversionFailures != failures) {
    _execStatus = IdAbs() + ": the value conversion failed; no area above the limit";
    TQ_MSG("ERROR: " << _execStatus.c_str());
  }
  return TQ_String(sum);
}

// ---- gradient child ----

SW_VectorField* SW_ScalarField::GradientField() const {
  return dynamic_cast<SW_VectorField*>(Component("gradient"));
}

void SW_ScalarField::CreateGradientField(const TQ_String&) {
  // A gradient there already is kept with what was made of it (its
  // magnitude), only brought up to date.
  if (SW_VectorField* g = GradientField()) {
    _gradientOf = nullptr;
    RefreshGradient(g);
    return;
  }
  // One child: a second "gradient" could never be told apart by path. One
  // in use stays.
  if (Component("gradient") && !DeleteComponent("gradient")) return;
  _gradientOf = nullptr;  // a new child may take the old one's address
  AddComponent(new SW_VectorField("gradient", this));
}

TQ_Object* SW_ScalarField::CreateComponent(const TQ_String& id, const TQ_String& type) {
  // A saved gradient loads back as the child that "CreateGradientField"
  // makes; its values follow this field again.
  if (id == "gradient" && type == "VectorField" && !Component("gradient")) {
    _gradientOf = nullptr;
    return new SW_VectorField("gradient", this);
  }
  return TQ_VisObj3d::CreateComponent(id, type);
}

void SW_ScalarField::RemoveGradientField(const TQ_String&) { DeleteComponent("gradient"); }

namespace {
// Refreshing a derived child runs the parent's conversion, which may run a
// class script that reads the child again.
int refreshing = 0;
}  // namespace

void SW_ScalarField::RefreshGradient(SW_VectorField* g) const {
  // A field derived from no results holds none either.
  if (g) g->noResults = noResults;
  if (!g || !mesh || !HoldValues() || values.count == 0 || !ValuesFitMesh()) return;
  const long stamp = std::max(ModificationTime(), mesh->ModificationTime());
  // The key is the raw values, also while they are converted.
  const TQ_List<float>& raw = backup.count > 0 ? backup : values;
  const size_t n = static_cast<size_t>(raw.count);
  if (_gradientOf == g && g->mesh == mesh && _gradientMesh == mesh &&
      _gradientPerVertex == perVertex &&
      _gradientStamp == stamp && _gradientValues.size() == n &&
      std::memcmp(_gradientValues.data(), raw.data, n * sizeof(float)) == 0)
    return;
  _gradientValues.assign(raw.data, raw.data + n);
  // The conversion may run a script that removes or replaces the child
  // being written: it stays until it is written.
  Hold holdChild(g);
  Convert();
  ComputeGradient(g);
  TQ_String label = Label();
  const TQ_Colorbar* c = Colorbar();
  const TQ_String unit = c ? c->Unit() : TQ_String("");
  label.Replace((TQ_String("[") + unit + "]").c_str(),
                (TQ_String("gradient [") + unit + "/m]").c_str());
  g->SetLabel(label);
  Reconvert();
  _gradientOf = g;
  _gradientMesh = mesh;
  _gradientPerVertex = perVertex;
  _gradientStamp = stamp;
}

void SW_ScalarField::RefreshIfDerived() const {
  const auto* parent = dynamic_cast<const SW_VectorField*>(_parent);
  if (refreshing || !parent || parent->MagnitudeField() != this) return;
  refreshing++;
  // The vectors may be derived in turn (the gradient of a result field):
  // they are brought up to date first, not only when read themselves.
  parent->RefreshIfDerived();
  parent->RefreshMagnitude(const_cast<SW_ScalarField*>(this));
  refreshing--;
}

// ---- draw pass ----

void SW_ScalarField::Update() {
  if (!_active || !_visibility || !mesh || !HoldValues() || values.count == 0) return;
  if (!ValuesFitMesh()) return;
  Convert();
  UpdateColorBar();
  RefreshGradient(GradientField());
  TQ_VisObj3d::Update();
  const TQ_Colorbar* c = Colorbar();
  if (DisplayColorMapped && c) {
    const float alpha = _opacity;
    c->BeginColor();
    if (mesh->NumCells() > 0 && perVertex) {
      aglBegin(0x0004);  // triangles
      const auto corner = [&](int v) {
        const TQ_Vec& n = mesh->_vertexNormals.count > v ? mesh->_vertexNormals[v] : TQ_Vec(0, 0, 1);
        aglNormal3f(static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z));
        c->SetColor(values[v], alpha);
        const TQ_Vec& x = mesh->_x[v];
        aglVertex3f(static_cast<float>(x.x), static_cast<float>(x.y), static_cast<float>(x.z));
      };
      for (int i = 0; i < mesh->NumCells(); i++) {
        const IA4& cell = mesh->_lcv[i];
        const int k = sw_field::Corners(cell);
        bool shown = false;
        for (int j = 0; j < k; j++) shown |= values[cell[j]] > MinDisplayedValue;
        if (!shown) continue;
        if (k == 3) {
          for (int j = 0; j < 3; j++) corner(cell[j]);
          continue;
        }
        const TQ_Vec centre = mesh->CellCenter(i);
        const float mean =
            (values[cell[0]] + values[cell[1]] + values[cell[2]] + values[cell[3]]) * 0.25f;
        for (int j = 0; j < 4; j++) {
          const int a = cell[j], b = cell[(j + 1) % 4];
          TQ_Vec n(0, 0, 1);
          if (mesh->_vertexNormals.count == mesh->NumVertices())
            n = mesh->_vertexNormals[a] + mesh->_vertexNormals[b];
          aglNormal3f(static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z));
          c->SetColor(mean, alpha);
          aglVertex3f(static_cast<float>(centre.x), static_cast<float>(centre.y),
                      static_cast<float>(centre.z));
          corner(a);
          corner(b);
        }
      }
      aglEnd();
    } else if (mesh->NumCells() > 0) {
      for (int i = 0; i < mesh->NumCells(); i++) {
        if (values[i] < MinDisplayedValue) continue;
        c->SetColor(values[i], alpha);
        mesh->DrawCell(i, 1.0f);
      }
    } else {
      aglBegin(0x0000);  // points
      for (int i = 0; i < mesh->NumVertices(); i++) {
        if (values[i] < MinDisplayedValue) continue;
        c->SetColor(values[i], alpha);
        const TQ_Vec& x = mesh->_x[i];
        aglVertex3f(static_cast<float>(x.x), static_cast<float>(x.y), static_cast<float>(x.z));
      }
      aglEnd();
    }
    c->EndColor();
  }
  if (DisplayContourLines && mesh->NumCells() > 0) drawContourLines();
  Reconvert();
}

void SW_ScalarField::drawContourLines() {
  UpdateContourLines();
  const TQ_Colorbar* c = Colorbar();
  if (!contourLines || !c) return;
  aglDisable(0x0B50);  // lighting
  aglDisable(0x0BE2);  // blending
  if (ContourLinesColored) c->BeginColor();
  for (int i = 0; i < contourLines->NumLines(); i++) {
    SW_ContourLine* line = contourLines->_lines[i];
    if (ContourLinesColored) c->SetColor(line->_level, _opacity);
    line->_labelled = ContourLinesLabelled;
    line->_labelDistance = static_cast<float>(ContourLinesLabelDistance);
    line->Update();
  }
  if (ContourLinesColored) c->EndColor();
  if (_blending == 1) aglEnable(0x0BE2);
  if (_shaded == 1) aglEnable(0x0B50);
}
