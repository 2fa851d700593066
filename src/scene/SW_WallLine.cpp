// Wall lines: class start-up, the crown heights and slopes per vertex, the
// tangents and foot points on the terrain, and the crossing of a particle's
// path with the foot line.
#include "SW_WallLine.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "SW_LinePieces.h"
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

namespace {

// Where the flank from the crown at p (height H, slope S, wall direction t)
// meets the terrain's plane in cell c; p itself for a wall without
// direction or a flank parallel to the terrain.
TQ_Vec flankFoot(const SW_Mesh& mesh, int c, const TQ_Vec& p, double H, double S, const TQ_Vec& t) {
  double w[4];
  mesh.GetWeights(c, TQ_Vec2(p.x, p.y), w);
  const TQ_Vec normal = mesh.InterpolatedVector(c, w, mesh._vertexNormals);
  const TQ_Vec d(-t.y, t.x, 0);
  const TQ_Vec D(d.x, d.y, -d.Length() * S);
  const TQ_Vec Q(p.x, p.y, H);
  // The flank meets the terrain's own plane there, whatever height the
  // vertex was drawn at.
  TQ_Vec ground = p;
  mesh.ProjectOntoCell(ground, c);
  const double s = (ground - Q).Dot(normal) / D.Dot(normal);
  TQ_Vec foot = p;
  if (std::isfinite(s)) foot = Q + D * s;
  mesh.Project(foot, -1);
  return foot;
}

}  // namespace

void SW_WallLine::UpdateTangentsAndNormals() {
  const SW_Mesh* mesh = BaseMesh();
  if (!mesh) {
    // No foot line without a mesh: one kept from a mesh named before would
    // mark other cells here than in a process that loaded the wall anew.
    _nodeFoot.count = _nodeCrown.count = _nodeTangent.count = 0;
    _nodeJoined.count = 0;
    return;
  }
  const int n = NumVertices();
  // A vertex drawn twice is one vertex: both copies turn by the segments
  // on either side of it, so the foot line stays closed at a bend.
  auto same = [this](int i, int j) {
    const TQ_Vec &a = Vertex(i), &b = Vertex(j);
    return a.x == b.x && a.y == b.y;
  };
  _tangents.count = 0;
  for (int j = 0; j < n; j++) {
    int first = j, last = j;
    while (first > 0 && same(first - 1, j)) first--;
    while (last + 1 < n && same(last + 1, j)) last++;
    TQ_Vec t(0, 0, 0);
    for (const auto& [from, to] : {std::pair(first - 1, first), std::pair(last, last + 1)}) {
      if (from < 0 || to >= n) continue;
      const TQ_Vec d = Vertex(to) - Vertex(from);
      t += d / d.Length();
    }
    if (first == 0) t += _joinStart;
    if (last == n - 1) t += _joinEnd;
    _tangents.Append(t);
  }
  for (int j = 0; j < n; j++) {
    const double l = _tangents[j].Length();
    if (l > 0) _tangents[j] /= l;
  }

  _footPoints.count = 0;
  _nodeFoot.count = _nodeCrown.count = _nodeTangent.count = 0;
  _nodeJoined.count = 0;
  auto node = [&](const TQ_Vec& foot, const TQ_Vec& crown, const TQ_Vec& tangent, char joined) {
    _nodeFoot.Append(foot);
    _nodeCrown.Append(crown);
    _nodeTangent.Append(tangent);
    _nodeJoined.Append(joined);
  };
  if (Heights.count > 0 && Heights[0] <= 0) {
    for (int j = 0; j < n; j++) {
      _footPoints.Append(Vertex(j));
      node(Vertex(j), Crown(j), _tangents[j], j > 0);
    }
    return;
  }
  int hint = -1;
  for (int j = 0; j < n; j++) {
    const TQ_Vec& v = Vertex(j);
    // The mesh's border counts: a wall drawn edge to edge stands on it.
    const int c = mesh->locateClosed(TQ_Vec2(v.x, v.y), hint);
    if (c >= 0) hint = c;
    _footPoints.Append(
        c >= 0 ? flankFoot(*mesh, c, v, entry(Heights, j), entry(Slopes, j), _tangents[j]) : v);
  }
  // The foot line is the part of the wall on the mesh: its vertices there,
  // and where a segment crosses the border, a node with the crown height
  // and slope met there.
  // A wall's ends are faces too, from the crown down to the foot: without
  // them snow came onto the flank from the side, and through the gap
  // between two walls drawn to meet at a bend.
  auto cap = [&](int vj, char joined) {
    TQ_Vec v = Vertex(vj);
    const int c = mesh->locateClosed(TQ_Vec2(v.x, v.y), -1);
    if (c < 0) return;
    mesh->ProjectOntoCell(v, c);
    node(v, Crown(vj), _tangents[vj], joined);
  };
  // The wall starts at its last copy of the first vertex, if drawn twice.
  int start = 0;
  while (start + 1 < n && same(start + 1, 0)) start++;
  auto vertexNode = [&](int vj, char joined) {
    const bool startCap = vj <= start && !(_joinStart.Length() > 0);
    if (startCap) cap(vj, 0);
    node(_footPoints[vj], Crown(vj), _tangents[vj], joined || startCap);
    if (vj == n - 1 && !(_joinEnd.Length() > 0)) cap(vj, 1);
  };
  int lastVertex = -1;  // the vertex the last node stands for, if any
  const SW_MeshBorder border = SW_BorderOf(*mesh);
  for (int j = 0; j + 1 < n; j++) {
    const TQ_Vec &a = Vertex(j), &b = Vertex(j + 1);
    const TQ_Vec2 a2(a.x, a.y), b2(b.x, b.y);
    if (same(j, j + 1)) {
      // A vertex drawn twice: the foot line goes on, through the second
      // copy's foot (its crown may differ).
      if (lastVertex == j) {
        vertexNode(j + 1, 1);
        lastVertex = j + 1;
      }
      continue;
    }
    TQ_List<double> pieces;
    SW_PiecesOnMesh(*mesh, border, a2, b2, pieces);
    TQ_Vec direction = b - a;
    const double l = direction.Length();
    if (l > 0) direction /= l;
    for (int k = 0; k + 1 < pieces.count; k += 2) {
      for (int end = 0; end < 2; end++) {
        const double t = pieces[k + end];
        const char joined = end == 1;
        if (t == 0 || t == 1) {
          const int vj = t == 0 ? j : j + 1;
          if (end == 0 && lastVertex == vj) continue;  // goes on from that vertex
          vertexNode(vj, joined);
          lastVertex = vj;
          continue;
        }
        const TQ_Vec2 p2 = SW_PointAlong(a2, b2, t);
        const TQ_Vec2 in = SW_PointAlong(a2, b2, pieces[k + 1 - end]);
        const TQ_Vec p(p2.x, p2.y, a.z + t * (b.z - a.z));
        const double H = entry(Heights, j) + t * (entry(Heights, j + 1) - entry(Heights, j));
        const double S = entry(Slopes, j) + t * (entry(Slopes, j + 1) - entry(Slopes, j));
        const int c = SW_CellOnMesh(*mesh, p2, in);
        node(c >= 0 ? flankFoot(*mesh, c, p, H, S, direction) : p, TQ_Vec(p.x, p.y, H), direction,
             joined);
        lastVertex = -1;
      }
    }
  }
}

int SW_WallLine::GetIntersection(const TQ_Vec& a, const TQ_Vec& b, TQ_Vec& foot, TQ_Vec& crown,
                                 TQ_Vec& tangent) const {
  const int n = _nodeFoot.count;
  if (n < 2) return 0;
  const TQ_Vec2 a2(a.x, a.y), b2(b.x, b.y);
  for (int i = 1; i < n; i++) {
    if (!_nodeJoined[i]) continue;
    const TQ_Vec& p = _nodeFoot[i - 1];
    const TQ_Vec& q = _nodeFoot[i];
    const TQ_Vec2 p2(p.x, p.y), q2(q.x, q.y);
    if (!TQ_Vec2::LinesIntersect(a2, b2, p2, q2)) continue;
    const double f = TQ_Vec2::LinesIntersectionFactor(p2, q2, a2, b2);
    if (!std::isfinite(f)) continue;
    foot = p * (1 - f) + q * f;
    crown = _nodeCrown[i - 1] * (1 - f) + _nodeCrown[i] * f;
    // The wall's direction is that of the foot line it was met on: at a
    // bend the vertex tangents turn away from it, and a wall plane turned
    // so put a particle sliding along the foot a hair beyond it, on the
    // flank, which no later path crosses again.
    TQ_Vec t = q - p;
    if (!(t.Length() > 0)) t = _nodeTangent[i - 1] + _nodeTangent[i] * f;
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
