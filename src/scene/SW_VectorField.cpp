// The vector field: construction, ids, length statistics, point query,
// conversion, topology change and the arrow draw pass.
#include "SW_VectorField.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "SW_FieldSupport.h"
#include "SW_ScalarField.h"
#include "TQ_Colorbar.h"
#include "TQ_IdRow.h"
#include "TQ_Message.h"
#include "TQ_agl.h"
#include "orx_sci.h"

namespace {

using O = SW_VectorField;
using R = TQ_IdRow<O>;

const R kRows[] = {
    R::Get<&O::Label>("Label"),
    R::Command<&O::SetLabel>("SetLabel"),
    R::Double<&O::VectorScaling>("VectorScaling"),
    R::Double<&O::ResamplingGridSize>("ResamplingGridSize"),
    R::Get<&O::Min>("Min"),
    R::Get<&O::Max>("Max"),
    R::Get<&O::Average>("Average"),
    R::Vis("CreateMagnitudeFieldVis", [](const O& o) { return o.MagnitudeField() ? "r" : "w"; }),
    R::Vis("RemoveMagnitudeFieldVis", [](const O& o) { return o.MagnitudeField() ? "w" : "r"; }),
    R::Command<&O::CreateMagnitudeField>("CreateMagnitudeField"),
    R::Command<&O::RemoveMagnitudeField>("RemoveMagnitudeField"),
    R::GetSet("SelectedPolyline", [](const O& o) { return o.SelectedPolyline; },
              [](O& o, const TQ_String& v) { sw_field::SelectPolyline(o, o.SelectedPolyline, v); }),
    // exports
    R::Get<&O::PolylinesList>("PolylinesList"),
    R::Vis("ExportValuesAlongPolylineVis", [](const O& o) { return o.ExportValuesAlongPolylineVis(); }),
    R::Command<&O::ExportValuesAlongPolyline>("ExportValuesAlongPolyline"),
    R::Command<&O::ExportValues>("ExportValues"),
};

// Squared length rounded to single precision, as lengths are compared.
float squaredLength(const TQ_Vec& v) { return static_cast<float>(v.SquaredLength()); }

void vertex(const TQ_Vec& p) {
  aglVertex3f(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
}

}  // namespace

TQ_DEFINE_CLASS_STATICS(SW_VectorField)

// A derived child is brought up to date before any of its ids: its getters
// and exports answer what the parent's values give, before any draw pass.
TQ_String SW_VectorField::Get(const TQ_String& id) const {
  RefreshIfDerived();
  TQ_String answer;
  if (orx_sci_Get(_orx_sci_namespace, id, answer)) return answer;
  if (GetByRow(*this, kRows, id, answer)) return answer;
  return ClassBase::Get(id);
}

int SW_VectorField::Set(const TQ_String& id, const TQ_String& value) {
  RefreshIfDerived();
  if (orx_sci_Set(_orx_sci_namespace, id, value)) return 1;
  if (SetByRow(*this, kRows, id, value)) return 1;
  return ClassBase::Set(id, value);
}

float SW_VectorField::_minDisplayedValue = 0.001f;

SW_VectorField::SW_VectorField(const TQ_String& id, TQ_Object* parent)
    : TQ_VisObj3d(id, parent), mesh(nullptr), perVertex(0) {
  TQ_CLASS_START_UP();
  VectorScaling = 1;
  ResamplingGridSize = 0;
  TQ_Colorbar* colorbar = sw_field::AddColorbar(*this);
  colorbar->Set("HorizontalAlignment", "left");
  ExecInitializationCommands(_initializationCommands);
}

SW_VectorField::~SW_VectorField() = default;

int SW_VectorField::RefusesDeletion(const TQ_String& action) const {
  return sw_field::RefusesHeldDeletion(*this, _valuesHeldBy, action);
}

TQ_Colorbar* SW_VectorField::Colorbar() const { return sw_field::ColorbarOf(*this); }
void SW_VectorField::SetLabel(const TQ_String& label) { sw_field::SetLabelOf(*this, label); }
TQ_String SW_VectorField::Label() const { return sw_field::LabelOf(*this); }

void SW_VectorField::ReleaseValues() {
  values.count = 0;
  values.Redimension(1);
  backup.count = 0;
  backup.Redimension(1);
}

void SW_VectorField::SetMesh(const SW_Mesh* m) {
  mesh = m;
  const int n = ExpectedCount();
  if (!sw_field::Resize(values, n, TQ_Vec(0, 0, 0))) {
    _execStatus = IdAbs() + ": not enough memory for the " + TQ_String(n) + " values of its mesh";
    TQ_MSG("ERROR: " << _execStatus.c_str());
  }
  SetExecTime("SetMesh");
}

int SW_VectorField::ExpectedCount() const { return sw_field::ExpectedCount(mesh, perVertex); }

int SW_VectorField::ValuesFitMesh() const {
  if (!HoldValues()) return 0;  // the owner said why
  return sw_field::FitsMesh(*this, mesh, perVertex, values.count);
}

int SW_VectorField::BoundingBox(float* min, float* max) const {
  return mesh ? mesh->BoundingBox(min, max) : 0;
}

// The shortest or longest length ("%g"), squared lengths compared in single
// precision; "0" for no vectors.
TQ_String SW_VectorField::lengthExtreme(bool longest) const {
  // Withdrawn results answer as their export does: no value.
  if (!sw_field::MayExport(*this, noResults)) return "";
  if ((mesh && !ValuesFitMesh()) || values.count == 0) return TQ_String(0.0);
  float v = squaredLength(values[0]);
  for (int i = 1; i < values.count; i++)
    v = longest ? std::fmax(v, squaredLength(values[i])) : std::fmin(v, squaredLength(values[i]));
  return TQ_String(static_cast<double>(std::sqrt(v)), "%g");
}

TQ_String SW_VectorField::Min() const { return lengthExtreme(false); }
TQ_String SW_VectorField::Max() const { return lengthExtreme(true); }

TQ_String SW_VectorField::Average() const {
  if (!sw_field::MayExport(*this, noResults)) return "";
  if (mesh && !ValuesFitMesh()) return TQ_String(0.0);
  double sum = 0;
  int n = 0;
  for (int i = 0; i < values.count; i++)
    if (values[i].SquaredLength() > 0) sum += values[i].Length(), n++;
  return TQ_String(n ? sum / n : 0.0);
}

void SW_VectorField::RemoveValue(int index) { sw_field::RemoveValue(values, index); }

TQ_Vec SW_VectorField::ValueAtPoint(const TQ_Vec2& p) const {
  if (!mesh) return TQ_Vec(0, 0, 0);
  const int cell = mesh->CellContainingPoint(p, -1);
  if (cell < 0 || !ValuesFitMesh()) return TQ_Vec(0, 0, 0);
  Convert();
  TQ_Vec v(0, 0, 0);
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

// ---- conversion ----

int SW_VectorField::Convert() const {
  if (_convertDepth == 0) HoldValues();
  if (_convertDepth++ > 0) return _convertResult;
  _convertResult = 0;
  // The vectors are written back in place and the restore copies the raw
  // ones over them: neither the field nor its mesh may be loaded meanwhile.
  sw_field::HoldWhileConverted(*this, mesh);
  sw_field::Conversion conv;
  if (!conv.Find(*this, _orx_sci_namespace)) return 0;
  _convertResult = 1;
  if (conv.fn) {
    backup = values;
    _curObj.Append(const_cast<SW_VectorField*>(this));
    // A failed start leaves the values raw.
    const int initFailed = conv.RunInit(*this);
    if (initFailed) _conversionFailures++;
    for (int i = 0; i < values.count && !initFailed; i++) {
      double v[3] = {values[i].x, values[i].y, values[i].z};
      void* args[1] = {v};
      const int64_t room[1] = {3};
      if (conv.Call(1, args, room, nullptr)) {  // reported; the rest stays raw
        _conversionFailures++;
        break;
      }
      values[i] = TQ_Vec(v[0], v[1], v[2]);
    }
    _curObj.count--;
  }
  conv.Leave();
  return 1;
}

int SW_VectorField::Reconvert() const {
  return sw_field::Restore(_convertDepth, values, backup, *this);
}

void SW_VectorField::ConvertTopo() {
  HoldValues();
  sw_field::ConvertTopo(mesh, perVertex, values, TQ_Vec(0, 0, 0), [](const TQ_Vec& sum, int k) { return sum * (1.0 / k); });
}

// ---- magnitude child ----

SW_ScalarField* SW_VectorField::MagnitudeField() const {
  return dynamic_cast<SW_ScalarField*>(Component("magnitude"));
}

void SW_VectorField::CreateMagnitudeField(const TQ_String&) {
  // A magnitude there already is kept, only brought up to date.
  if (SW_ScalarField* m = MagnitudeField()) {
    RefreshIfDerived();
    RefreshMagnitude(m);
    return;
  }
  // One child: a second "magnitude" could never be told apart by path. One
  // in use stays.
  if (Component("magnitude") && !DeleteComponent("magnitude")) return;
  AddComponent(new SW_ScalarField("magnitude", this));
}

TQ_Object* SW_VectorField::CreateComponent(const TQ_String& id, const TQ_String& type) {
  // A saved magnitude loads back as the child "CreateMagnitudeField" makes.
  if (id == "magnitude" && type == "ScalarField" && !Component("magnitude"))
    return new SW_ScalarField("magnitude", this);
  return TQ_VisObj3d::CreateComponent(id, type);
}

void SW_VectorField::RemoveMagnitudeField(const TQ_String&) { DeleteComponent("magnitude"); }

namespace {
// Refreshing a derived child runs the parent's conversion, which may run a
// class script that reads the child again.
int refreshing = 0;
}  // namespace

void SW_VectorField::RefreshMagnitude(SW_ScalarField* m) const {
  // A field derived from no results holds none either.
  if (m) m->noResults = noResults;
  if (!m || !mesh || !HoldValues() || values.count == 0 || !ValuesFitMesh()) return;
  // The conversion may run a script that removes or replaces the child
  // being written: it stays until it is written.
  Hold holdChild(m);
  Convert();
  m->perVertex = perVertex;
  m->SetMesh(mesh);
  for (int i = 0; i < values.count && i < m->values.count; i++)
    m->values[i] = static_cast<float>(values[i].Length());
  TQ_String label = Label();
  label.Replace(" [", " magnitude [");
  m->SetLabel(label);
  Reconvert();
}

void SW_VectorField::RefreshIfDerived() const {
  const auto* parent = dynamic_cast<const SW_ScalarField*>(_parent);
  if (refreshing || !parent || parent->GradientField() != this) return;
  refreshing++;
  parent->RefreshGradient(const_cast<SW_VectorField*>(this));
  refreshing--;
}

// ---- draw pass ----

void SW_VectorField::DrawVector(const TQ_Vec& p, const TQ_Vec& v, const TQ_Vec& up, float scale) {
  const TQ_Vec h = v * scale * 0.5;
  const TQ_Vec w = 0.67 * h;
  const TQ_Vec s = 0.15 * w.Cross(up);
  const TQ_Vec tip = p + h;
  const TQ_Vec b = tip - w + s, e = tip - w - s;
  vertex(p - h), vertex(tip);
  vertex(b), vertex(tip);
  vertex(e), vertex(tip);
  vertex(b), vertex(e);
}

void SW_VectorField::Update() {
  if (!_active || !_visibility || !mesh || !HoldValues() || values.count == 0) return;
  if (!ValuesFitMesh()) return;
  Convert();
  const int n = values.count;
  TQ_Colorbar* c = Colorbar();
  if (c && c->Get("Autoscale") == "1") {
    float lo = squaredLength(values[0]), hi = lo;
    for (int i = 1; i < n; i++) {
      lo = std::fmin(lo, squaredLength(values[i]));
      hi = std::fmax(hi, squaredLength(values[i]));
    }
    c->Min(TQ_String(static_cast<double>(std::sqrt(lo)), "%g"));
    c->Max(TQ_String(static_cast<double>(std::sqrt(hi)), "%g"));
  }
  RefreshMagnitude(MagnitudeField());
  TQ_VisObj3d::Update();
  if (c) {
    c->BeginColor();
    drawArrows();
    c->EndColor();
  }
  Reconvert();
}

void SW_VectorField::drawArrows() const {
  const TQ_Colorbar* c = Colorbar();
  const TQ_Vec up(0, 0, 1);
  const float scale = static_cast<float>(VectorScaling);
  const auto position = [this](int i) { return perVertex ? mesh->_x[i] : mesh->CellCenter(i); };
  aglBegin(0x0001);  // lines
  const double g = ResamplingGridSize;
  float lo[3], hi[3];
  if (g > 0 && mesh->BoundingBox(lo, hi)) {
    const double inv = 1 / g;
    const double spanX = (hi[0] - lo[0]) * inv + 1, spanY = (hi[1] - lo[1]) * inv + 1;
    // A grid the memory cannot hold draws nothing rather than failing.
    if (!(spanX < 1e4 && spanY < 1e4)) {
      aglEnd();
      return;
    }
    const int nx = static_cast<int>(spanX), ny = static_cast<int>(spanY);
    std::vector<TQ_Vec> sum(static_cast<size_t>(nx) * ny, TQ_Vec(0, 0, 0));
    std::vector<float> height(sum.size(), 0);
    std::vector<int> count(sum.size(), 0);
    for (int i = 0; i < values.count; i++) {
      const TQ_Vec p = position(i);
      // Points on the box's upper edge stay in the last column or row.
      const int ix = std::min(nx - 1, std::max(0, static_cast<int>((p.x - lo[0]) * inv)));
      const int iy = std::min(ny - 1, std::max(0, static_cast<int>((p.y - lo[1]) * inv)));
      const size_t k = static_cast<size_t>(nx) * iy + ix;
      sum[k] += values[i];
      height[k] += static_cast<float>(p.z);
      count[k]++;
    }
    for (int j = 0; j < nx; j++)
      for (int k = 0; k < ny; k++) {
        const size_t at = static_cast<size_t>(nx) * k + j;
        if (count[at] == 0) continue;
        const TQ_Vec mean = sum[at] / count[at];
        const float len = static_cast<float>(mean.Length());
        if (len < _minDisplayedValue) continue;
        const TQ_Vec p((j + 0.5) * g + lo[0], (k + 0.5) * g + lo[1],
                       height[at] / static_cast<float>(count[at]));
        c->SetColor(len, _opacity);
        DrawVector(p, mean, up, scale);
      }
  } else if (!(g > 0)) {
    for (int i = 0; i < values.count; i++) {
      const float len = static_cast<float>(values[i].Length());
      if (len < _minDisplayedValue) continue;
      c->SetColor(len, _opacity);
      DrawVector(position(i), values[i], up, scale);
    }
  }
  aglEnd();
}
