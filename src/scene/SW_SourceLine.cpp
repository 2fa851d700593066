// Source lines: class start-up, ids, placing the line on a mesh, and the
// mass and positions the simulation asks of it each step.
#include "SW_SourceLine.h"

#include <cmath>
#include <cstdlib>

#include "TQ_Message.h"

namespace {

using O = SW_SourceLine;
using R = TQ_IdRow<O>;

// A point that is no number would put the line nowhere: refused, and the
// point stays as it was. A single number still sets x alone (with the
// parser's warning).
void setPoint(O& o, double (O::*point)[2], const char* id, const TQ_String& value) {
  double p[2] = {(o.*point)[0], (o.*point)[1]};
  value.f2(p);
  if (std::isfinite(p[0]) && std::isfinite(p[1])) {
    (o.*point)[0] = p[0];
    (o.*point)[1] = p[1];
    return;
  }
  TQ_Object::_execStatus = o.IdAbs() + ": " + id + " \"" + value + "\" is not two finite numbers";
  TQ_MSG("ERROR: " << TQ_Object::_execStatus.c_str());
}

void setMassFlow(O& o, const TQ_String& value) {
  const double flow = std::strtod(value.c_str(), nullptr);
  if (std::isfinite(flow) && flow >= 0) {
    o.MassFlow = flow;
    return;
  }
  TQ_Object::_execStatus =
      o.IdAbs() + ": MassFlow \"" + value + "\" must be a finite number of 0 kg/s or more";
  TQ_MSG("ERROR: " << TQ_Object::_execStatus.c_str());
}

const R kRows[] = {
    R::GetSet(
        "StartPoint", [](const O& o) { return TQ_String(o.StartPoint, 2); },
        [](O& o, const TQ_String& v) { setPoint(o, &O::StartPoint, "StartPoint", v); }),
    R::GetSet(
        "EndPoint", [](const O& o) { return TQ_String(o.EndPoint, 2); },
        [](O& o, const TQ_String& v) { setPoint(o, &O::EndPoint, "EndPoint", v); }),
    R::GetSet(
        "MassFlow", [](const O& o) { return TQ_String(o.MassFlow); }, setMassFlow),
};

float planDistance(const TQ_Vec2& a, const TQ_Vec2& b) {
  return static_cast<float>(std::hypot(b.x - a.x, b.y - a.y));
}

}  // namespace

TQ_DEFINE_CLASS_WITH_ROWS(SW_SourceLine, kRows)

SW_SourceLine::SW_SourceLine(const TQ_String& id, TQ_Object* parent) : TQ_VisObj3d(id, parent) {
  TQ_CLASS_START_UP();
  StartPoint[0] = StartPoint[1] = 0;
  EndPoint[0] = EndPoint[1] = 1;
  MassFlow = 1;
  _projectedStart = _projectedEnd = TQ_Vec(0, 0, 0);
  _color[0] = 0;
  _color[1] = 1;
  _color[2] = 0;
  _lineWidth = 2;
  ExecInitializationCommands(_initializationCommands);
}

SW_SourceLine::~SW_SourceLine() = default;

void SW_SourceLine::ProjectOnto(const SW_Mesh* mesh) {
  _projectedStart = TQ_Vec(StartPoint[0], StartPoint[1], 0);
  _projectedEnd = TQ_Vec(EndPoint[0], EndPoint[1], 0);
  _cells.count = 0;
  _fractions.count = 0;
  _massNotAdded = 0;
  if (!mesh) return;
  mesh->Project(_projectedStart, -1);
  mesh->Project(_projectedEnd, -1);
  TQ_List<TQ_Vec2> exits;
  mesh->GetCellsAlongLine(TQ_Vec2(StartPoint[0], StartPoint[1]), TQ_Vec2(EndPoint[0], EndPoint[1]),
                          _cells, &exits);
  SetFractions(exits);
}

void SW_SourceLine::SetFractions(const TQ_List<TQ_Vec2>& exits) {
  const int n = _cells.count;
  _fractions.count = 0;
  _fractions.Append(0);
  if (n == 1) {
    _fractions.Append(1);
    return;
  }
  const TQ_Vec2 start(StartPoint[0], StartPoint[1]), end(EndPoint[0], EndPoint[1]);
  const float L = planDistance(start, end);
  TQ_Vec2 previous = start;
  for (int i = 0; i < n; i++) {
    // The line leaves cell i at exit i, or ends in it.
    const TQ_Vec2 next = i < exits.count ? exits[i] : end;
    _fractions.Append(planDistance(previous, next) / L + _fractions[_fractions.count - 1]);
    previous = next;
  }
  if (n == 0) return;
  const float last = _fractions[n];
  // Crossed cells whose pieces have no length (the line touches the mesh at
  // a corner only) share the flow equally instead of dividing by 0.
  if (!(last > 0) || !std::isfinite(last)) {
    for (int i = 0; i <= n; i++) _fractions[i] = static_cast<float>(i) / static_cast<float>(n);
    return;
  }
  for (int i = 0; i <= n; i++) _fractions[i] /= last;
}

float SW_SourceLine::MassGainInCell(int i, float dt) const {
  if (i < 0 || i + 1 >= _fractions.count) return 0;
  const double share = static_cast<double>(_fractions[i + 1] - _fractions[i]);
  return static_cast<float>(share * (static_cast<double>(dt) * MassFlow));
}

TQ_Vec2 SW_SourceLine::PositionInCell(int i, float r) const {
  if (i < 0 || i + 1 >= _fractions.count) return TQ_Vec2(_projectedStart.x, _projectedStart.y);
  const float s = _fractions[i] + r * (_fractions[i + 1] - _fractions[i]);
  const TQ_Vec& a = _projectedStart;
  const TQ_Vec& b = _projectedEnd;
  return TQ_Vec2(a.x + s * (b.x - a.x), a.y + s * (b.y - a.y));
}

void SW_SourceLine::Update() {
  if (!_active || _visibility == 0) return;
  TQ_VisObj3d::Update();
}
