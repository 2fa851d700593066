// Source lines: class start-up, ids, placing the line on a mesh, and the
// mass and positions the simulation asks of it each step.
#include "SW_SourceLine.h"

#include <cmath>
#include <cstdlib>

#include "SW_LinePieces.h"
#include "TQ_Message.h"

namespace {

using O = SW_SourceLine;
using R = TQ_IdRow<O>;

// A point that is not two numbers would put the line elsewhere or nowhere:
// refused, and the point stays as it was (a single number once moved x
// alone, as the other point setters no longer do).
void setPoint(O& o, double (O::*point)[2], const char* id, const TQ_String& value) {
  double p[2] = {(o.*point)[0], (o.*point)[1]};
  int words = 0;
  for (const char* c = value.c_str(); *c;) {
    while (*c == ' ' || *c == '\t') c++;
    if (!*c) break;
    words++;
    while (*c && *c != ' ' && *c != '\t') c++;
  }
  if (words == 2) value.f2(p);
  // "600,250" is no point: its 250 is not read.
  if (words == 2 && !TQ_NumbersRefusal(value.c_str(), 2, false) && std::isfinite(p[0]) &&
      std::isfinite(p[1])) {
    (o.*point)[0] = p[0];
    (o.*point)[1] = p[1];
    return;
  }
  TQ_Object::_execStatus = o.IdAbs() + ": " + id + " \"" + value + "\" is not two finite numbers";
  TQ_MSG("ERROR: " << TQ_Object::_execStatus.c_str());
}

// "abc" or "" is no flow of 0 kg/s, "600,250" none of 600 and "2OOO" in a
// saved file none of 2: refused, the flow unchanged.
void setMassFlow(O& o, const TQ_String& value) {
  const double flow = std::strtod(value.c_str(), nullptr);
  if (!TQ_NumbersRefusal(value.c_str(), 1, false) && std::isfinite(flow) && flow >= 0) {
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
        [](O& o, const TQ_String& v) {
          // A run reads its source lines every step.
          if (!O::RefusedWhileHeld(&o, "set StartPoint of"))
            setPoint(o, &O::StartPoint, "StartPoint", v);
        }),
    R::GetSet(
        "EndPoint", [](const O& o) { return TQ_String(o.EndPoint, 2); },
        [](O& o, const TQ_String& v) {
          if (!O::RefusedWhileHeld(&o, "set EndPoint of")) setPoint(o, &O::EndPoint, "EndPoint", v);
        }),
    R::GetSet(
        "MassFlow", [](const O& o) { return TQ_String(o.MassFlow); },
        [](O& o, const TQ_String& v) {
          if (!O::RefusedWhileHeld(&o, "set MassFlow of")) setMassFlow(o, v);
        }),
};

double planDistance(const TQ_Vec2& a, const TQ_Vec2& b) { return std::hypot(b.x - a.x, b.y - a.y); }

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
  _from.count = 0;
  _to.count = 0;
  _massNotAdded = 0;
  if (!mesh) return;
  mesh->Project(_projectedStart, -1);
  mesh->Project(_projectedEnd, -1);
  // Every piece of the line on the mesh, wherever the line starts and
  // however often it leaves and comes back, takes its share of the flow.
  const TQ_Vec2 a(StartPoint[0], StartPoint[1]), b(EndPoint[0], EndPoint[1]);
  TQ_List<double> pieces;
  SW_PiecesOnMesh(*mesh, a, b, pieces);
  TQ_List<TQ_Vec2> from, to, exits;
  for (int k = 0; k + 1 < pieces.count; k += 2) {
    const TQ_Vec2 p0 = SW_PointAlong(a, b, pieces[k]), p1 = SW_PointAlong(a, b, pieces[k + 1]);
    // The walk needs a start the mesh holds; on a border that the mesh does
    // not count, a hair further along.
    TQ_Vec2 walkFrom = p0;
    for (double f : {1e-9, 1e-6}) {
      if (mesh->locateClosed(walkFrom, -1) >= 0) break;
      walkFrom = SW_PointAlong(p0, p1, f);
    }
    const int first = _cells.count;
    exits.count = 0;
    mesh->GetCellsAlongLine(walkFrom, p1, _cells, &exits);
    for (int i = first; i < _cells.count; i++) {
      const int j = i - first;
      from.Append(j == 0 ? p0 : exits[j - 1]);
      to.Append(j < exits.count ? exits[j] : p1);
    }
  }
  SetPieces(from, to);
}

void SW_SourceLine::SetFractions(const TQ_List<TQ_Vec2>& exits) {
  const TQ_Vec2 start(StartPoint[0], StartPoint[1]), end(EndPoint[0], EndPoint[1]);
  TQ_List<TQ_Vec2> from, to;
  TQ_Vec2 previous = start;
  for (int i = 0; i < _cells.count; i++) {
    // The line leaves cell i at exit i, or ends in it.
    const TQ_Vec2 next = i < exits.count ? exits[i] : end;
    from.Append(previous);
    to.Append(next);
    previous = next;
  }
  SetPieces(from, to);
}

void SW_SourceLine::SetPieces(const TQ_List<TQ_Vec2>& from, const TQ_List<TQ_Vec2>& to) {
  const int n = _cells.count;
  _from = from;
  _to = to;
  _fractions.count = 0;
  _fractions.Append(0);
  if (n == 1) {
    _fractions.Append(1);
    return;
  }
  // In double: a line far longer than its part on the mesh still shares
  // the flow by the lengths of its pieces there.
  TQ_List<double> sums;
  sums.Append(0);
  for (int i = 0; i < n; i++) sums.Append(sums[i] + planDistance(from[i], to[i]));
  if (n == 0) return;
  const double last = sums[n];
  // Crossed cells whose pieces have no length (the line touches the mesh at
  // a corner only) share the flow equally instead of dividing by 0.
  for (int i = 1; i <= n; i++)
    _fractions.Append(last > 0 && std::isfinite(last)
                          ? static_cast<float>(sums[i] / last)
                          : static_cast<float>(i) / static_cast<float>(n));
  _fractions[n] = 1;
}

float SW_SourceLine::MassGainInCell(int i, float dt) const {
  if (i < 0 || i + 1 >= _fractions.count) return 0;
  const double share = static_cast<double>(_fractions[i + 1] - _fractions[i]);
  return static_cast<float>(share * (static_cast<double>(dt) * MassFlow));
}

TQ_Vec2 SW_SourceLine::PositionInCell(int i, float r) const {
  if (i < 0 || i >= _from.count || i >= _to.count)
    return TQ_Vec2(_projectedStart.x, _projectedStart.y);
  // Along the piece in the cell itself, not a share of the whole line: a
  // line that leaves the mesh places its snow on it.
  return SW_PointAlong(_from[i], _to[i], r);
}

void SW_SourceLine::Update() {
  if (!_active || _visibility == 0) return;
  TQ_VisObj3d::Update();
}
