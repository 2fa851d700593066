// Wall lines: class start-up, the crown heights and slopes per vertex, the
// tangents and foot points on the terrain, and the crossing of a particle's
// path with the foot line.
#include "SW_WallLine.h"

#include <cmath>
#include <cstdlib>

#include "SW_Mesh.h"
#include "SW_Outline.h"
#include "TQ_Message.h"
#include "TQ_Vec2.h"

namespace {

using O = SW_WallLine;
using R = TQ_IdRow<O>;

const R kRows[] = {
    R::Command<&O::Polyline>("Polyline"),
    R::GetSet(
        "Heights", [](const O& o) { return o.GetHeights(); },
        [](O& o, const TQ_String& v) { o.SetHeights(v); }),
    R::GetSet(
        "Slopes", [](const O& o) { return o.GetSlopes(); },
        [](O& o, const TQ_String& v) { o.SetSlopes(v); }),
    R::GetSet(
        "AbsHeightAtCurrentVertex", [](const O& o) { return o.AbsHeightAtCurrentVertex(); },
        [](O& o, const TQ_String& v) { o.AbsHeightAtCurrentVertex(v); }),
    R::GetSet(
        "SlopeAngleAtCurrentVertex", [](const O& o) { return o.SlopeAngleAtCurrentVertex(); },
        [](O& o, const TQ_String& v) { o.SlopeAngleAtCurrentVertex(v); }),
};

const double kPi = 3.141592653589793;

double slopeOfAngle(double degrees) {
  const double s = std::tan(degrees * kPi / 180);
  return s < 0.01 ? 0.01 : s;
}

double angleOfSlope(double slope) { return std::atan(slope) * 180 / kPi; }

// Entry j of a repeating list; 0 for an empty one.
double entry(const TQ_List<double>& list, int j) {
  return list.count > 0 ? list[j % list.count] : 0;
}

// The numbers of list text, each item read with strtod.
TQ_List<double> numbersOf(const TQ_String& text, double (*convert)(double)) {
  TQ_List<TQ_String> items;
  text.Split("%TQ_SEP%", items);
  TQ_List<double> numbers;
  for (int i = 0; i < items.count; i++)
    numbers.Append(convert(std::strtod(items[i].c_str(), nullptr)));
  return numbers;
}

TQ_String listText(const TQ_List<double>& list, double (*convert)(double)) {
  TQ_String text;
  for (int i = 0; i < list.count; i++) text = text + TQ_String(convert(list[i]), "%.15g") + "%TQ_SEP%";
  return text;
}

double same(double v) { return v; }

}  // namespace

TQ_DEFINE_CLASS_WITH_ROWS(SW_WallLine, kRows)

SW_WallLine::SW_WallLine(const TQ_String& id, TQ_Object* parent) : SW_Polyline(id, parent) {
  TQ_CLASS_START_UP();
  Heights.Append(1);
  Slopes.Append(0.5773502691896257);  // tan 30 degrees
  _color[0] = 0;
  _color[1] = 1;
  _color[2] = 0;
  _lineWidth = 2;
  _polygonsFilled = 1;
  _shaded = 1;
  ExecInitializationCommands(_initializationCommands);
}

SW_WallLine::~SW_WallLine() = default;

void SW_WallLine::Polyline(const TQ_String& path) { SW_CopyOutline(*this, path); }

namespace {

// A height or angle that is no number would leave the wall without a foot
// line, so without any effect: refused with the list unchanged.
bool refuseNotFinite(const SW_WallLine& w, const char* what, const TQ_List<double>& numbers,
                     const TQ_String& text) {
  for (int i = 0; i < numbers.count; i++) {
    if (std::isfinite(numbers[i])) continue;
    TQ_Object::_execStatus =
        w.IdAbs() + ": " + what + " \"" + text + "\" holds a value that is not a finite number";
    TQ_MSG("ERROR: " << TQ_Object::_execStatus.c_str());
    return true;
  }
  return false;
}

}  // namespace

void SW_WallLine::SetHeights(const TQ_String& list) {
  TQ_List<double> numbers = numbersOf(list, same);
  // Every reader takes an entry modulo the count: an empty list is refused.
  if (numbers.count == 0) {
    TQ_MSG("ERROR: wall line " << _id << " needs at least one height");
    _execStatus = IdAbs() + ": no heights given";
    return;
  }
  if (refuseNotFinite(*this, "Heights", numbers, list)) return;
  Heights = numbers;
}

void SW_WallLine::SetSlopes(const TQ_String& list) {
  TQ_List<double> numbers = numbersOf(list, slopeOfAngle);
  if (numbers.count == 0) {
    TQ_MSG("ERROR: wall line " << _id << " needs at least one slope angle");
    _execStatus = IdAbs() + ": no slope angles given";
    return;
  }
  if (refuseNotFinite(*this, "Slopes", numbers, list)) return;
  Slopes = numbers;
}

TQ_String SW_WallLine::GetHeights() const { return listText(Heights, same); }
TQ_String SW_WallLine::GetSlopes() const { return listText(Slopes, angleOfSlope); }

namespace {

// Writes the repeating pattern out once per vertex, then sets the selected
// vertex's entry.
void setAtVertex(TQ_List<double>& list, int selected, int numVertices, const TQ_String& value,
                 double number) {
  if (value.Length() == 0 || selected < 0 || list.count == 0) return;
  const int m = list.count;
  while (list.count < numVertices) list.Append(list[list.count % m]);
  if (selected < list.count) list[selected] = number;
}

}  // namespace

void SW_WallLine::AbsHeightAtCurrentVertex(const TQ_String& value) {
  TQ_List<double> number;
  number.Append(std::strtod(value.c_str(), nullptr));
  if (value.Length() > 0 && refuseNotFinite(*this, "AbsHeightAtCurrentVertex", number, value))
    return;
  setAtVertex(Heights, _selectedVertex, NumVertices(), value, number[0]);
}

void SW_WallLine::SlopeAngleAtCurrentVertex(const TQ_String& value) {
  TQ_List<double> number;
  number.Append(slopeOfAngle(std::strtod(value.c_str(), nullptr)));
  if (value.Length() > 0 && refuseNotFinite(*this, "SlopeAngleAtCurrentVertex", number, value))
    return;
  setAtVertex(Slopes, _selectedVertex, NumVertices(), value, number[0]);
}

TQ_String SW_WallLine::AbsHeightAtCurrentVertex() const {
  if (_selectedVertex < 0 || _selectedVertex >= NumVertices() || Heights.count == 0) return "0";
  return TQ_String(entry(Heights, _selectedVertex), "%.15g");
}

TQ_String SW_WallLine::SlopeAngleAtCurrentVertex() const {
  if (_selectedVertex < 0 || _selectedVertex >= NumVertices() || Slopes.count == 0) return "0";
  return TQ_String(angleOfSlope(entry(Slopes, _selectedVertex)), "%.15g");
}

TQ_Vec SW_WallLine::Crown(int i) const {
  const TQ_Vec& v = Vertex(i);
  return TQ_Vec(v.x, v.y, entry(Heights, i));
}

void SW_WallLine::UpdateTangentsAndNormals() {
  const SW_Mesh* mesh = BaseMesh();
  if (!mesh) return;
  const int n = NumVertices();
  _tangents.count = 0;
  for (int j = 0; j < n; j++) _tangents.Append(TQ_Vec(0, 0, 0));
  for (int j = 1; j < n; j++) {
    const TQ_Vec d = Vertex(j) - Vertex(j - 1);
    const double l = d.Length();
    if (!(l > 0)) continue;  // a repeated vertex has no direction
    _tangents[j - 1] += d / l;
    _tangents[j] += d / l;
  }
  for (int j = 0; j < n; j++) {
    const double l = _tangents[j].Length();
    if (l > 0) _tangents[j] /= l;
  }

  _footPoints.count = 0;
  _footOnMesh.count = 0;
  if (Heights.count > 0 && Heights[0] <= 0) {
    for (int j = 0; j < n; j++) {
      _footPoints.Append(Vertex(j));
      _footOnMesh.Append(1);
    }
    return;
  }
  int hint = -1;
  for (int j = 0; j < n; j++) {
    const TQ_Vec& v = Vertex(j);
    const int c = mesh->CellContainingPoint(TQ_Vec2(v.x, v.y), hint);
    if (c >= 0) hint = c;
    TQ_Vec foot = v;
    char onMesh = 0;
    if (c >= 0) {
      double w[4];
      mesh->GetWeights(c, TQ_Vec2(v.x, v.y), w);
      const TQ_Vec normal = mesh->InterpolatedVector(c, w, mesh->_vertexNormals);
      const double H = entry(Heights, j), S = entry(Slopes, j);
      const TQ_Vec& t = _tangents[j];
      const TQ_Vec d(-t.y, t.x, 0);
      const TQ_Vec D(d.x, d.y, -d.Length() * S);
      const TQ_Vec Q(v.x, v.y, H);
      // The flank meets the terrain's own plane there, whatever height the
      // vertex was drawn at.
      TQ_Vec ground = v;
      mesh->ProjectOntoCell(ground, c);
      const double s = (ground - Q).Dot(normal) / D.Dot(normal);
      // A wall without direction, or a flank parallel to the terrain, has
      // no foot away from its vertex.
      if (std::isfinite(s)) foot = Q + D * s;
      onMesh = mesh->Project(foot, -1) >= 0;
    }
    _footPoints.Append(foot);
    _footOnMesh.Append(onMesh);
  }
}

int SW_WallLine::GetIntersection(const TQ_Vec& a, const TQ_Vec& b, TQ_Vec& foot, TQ_Vec& crown,
                                 TQ_Vec& tangent) const {
  const int n = _footPoints.count;
  // The lists of the last update; vertices changed since then are not seen.
  if (n < 2 || _tangents.count < n || NumVertices() < n) return 0;
  const TQ_Vec2 a2(a.x, a.y), b2(b.x, b.y);
  for (int i = 1; i < n; i++) {
    if (!_footOnMesh[i - 1] || !_footOnMesh[i]) continue;
    const TQ_Vec& p = _footPoints[i - 1];
    const TQ_Vec& q = _footPoints[i];
    const TQ_Vec2 p2(p.x, p.y), q2(q.x, q.y);
    if (!TQ_Vec2::LinesIntersect(a2, b2, p2, q2)) continue;
    const double f = TQ_Vec2::LinesIntersectionFactor(p2, q2, a2, b2);
    if (!std::isfinite(f)) continue;
    foot = p * (1 - f) + q * f;
    crown = Crown(i - 1) * (1 - f) + Crown(i) * f;
    TQ_Vec t = _tangents[i - 1] + _tangents[i] * f;
    const double l = t.Length();
    tangent = l > 0 ? t / l : t;
    return 1;
  }
  return 0;
}

void SW_WallLine::LoadFinalize() {
  SW_Polyline::LoadFinalize();
  UpdateTangentsAndNormals();
}

void SW_WallLine::Update() {
  if (!_active || _visibility == 0) return;
  SW_Polyline::Update();
  UpdateTangentsAndNormals();
}
