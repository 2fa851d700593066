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

// A run meets its walls as they stood when it started: their crown lines
// tell which flank snow inside a body lies under.
template <void (SW_Polyline::*edit)(const TQ_String&)>
void editUnlessHeld(O& o, const TQ_String& v, const char* action) {
  if (!O::RefusedWhileHeld(&o, action)) (o.*edit)(v);
}
template <void (SW_Polyline::*edit)()>
void editUnlessHeld(O& o, const TQ_String&, const char* action) {
  if (!O::RefusedWhileHeld(&o, action)) (o.*edit)();
}

const R kRows[] = {
    R::Command("Polyline",
               [](O& o, const TQ_String& v) {
                 if (!O::RefusedWhileHeld(&o, "copy a Polyline into")) o.Polyline(v);
               }),
    R::Command("AppendPoint",
               [](O& o, const TQ_String& v) {
                 editUnlessHeld<&SW_Polyline::AppendPoint>(o, v, "AppendPoint to");
               }),
    R::Command("InsertPoint",
               [](O& o, const TQ_String& v) {
                 editUnlessHeld<&SW_Polyline::InsertPoint>(o, v, "InsertPoint into");
               }),
    R::Command("MoveVertex",
               [](O& o, const TQ_String& v) {
                 editUnlessHeld<&SW_Polyline::MoveVertex>(o, v, "MoveVertex of");
               }),
    R::Command("RemoveVertex",
               [](O& o, const TQ_String& v) {
                 editUnlessHeld<&SW_Polyline::RemoveVertex>(o, v, "RemoveVertex of");
               }),
    R::Command("CopyCoordsOf",
               [](O& o, const TQ_String& v) {
                 editUnlessHeld<&SW_Polyline::CopyCoordsOf>(o, v, "CopyCoordsOf into");
               }),
    R::Command("Clear",
               [](O& o, const TQ_String& v) { editUnlessHeld<&SW_Polyline::Clear>(o, v, "Clear"); }),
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
  // A run meets its walls as they stood when it started.
  if (RefusedWhileHeld(this, "set Heights of")) return;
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
  if (RefusedWhileHeld(this, "set Slopes of")) return;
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
  if (RefusedWhileHeld(this, "set AbsHeightAtCurrentVertex of")) return;
  TQ_List<double> number;
  number.Append(std::strtod(value.c_str(), nullptr));
  if (value.Length() > 0 && refuseNotFinite(*this, "AbsHeightAtCurrentVertex", number, value))
    return;
  setAtVertex(Heights, _selectedVertex, NumVertices(), value, number[0]);
}

void SW_WallLine::SlopeAngleAtCurrentVertex(const TQ_String& value) {
  if (RefusedWhileHeld(this, "set SlopeAngleAtCurrentVertex of")) return;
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
// meets the terrain's plane in cell c, on the flank's own side (left of t);
// p on the ground for a wall without direction, or a flank that does not
// come down to the terrain on its side (ground falling away more steeply
// than the flank): the wall's face is then upright there.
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
  TQ_Vec foot = ground;
  if (std::isfinite(s) && s > 0) foot = Q + D * s;
  mesh.Project(foot, -1);
  return foot;
}

// One flank of a wall: the crown line of pts (crown hs, slope ss and unit
// tangent per vertex) with its foot line on the left, and the end faces
// from the crown down to the foot at both ends. Appends its nodes to the
// wall's node lists, the first not joined to what was there before; feet,
// when given, gets the foot point of every vertex.
void buildFlank(SW_WallLine& wall, const SW_Mesh& mesh, const SW_MeshBorder& border,
                const TQ_List<TQ_Vec>& pts, const TQ_List<double>& hs, const TQ_List<double>& ss,
                const TQ_List<TQ_Vec>& tangents, TQ_List<TQ_Vec>* feet) {
  const int n = pts.count;
  const int first = wall._nodeFoot.count;
  auto crown = [&](int j) { return TQ_Vec(pts[j].x, pts[j].y, hs[j]); };
  auto same = [&](int i, int j) { return pts[i].x == pts[j].x && pts[i].y == pts[j].y; };
  auto node = [&](const TQ_Vec& foot, const TQ_Vec& top, const TQ_Vec& tangent, char joined) {
    wall._nodeFoot.Append(foot);
    wall._nodeCrown.Append(top);
    wall._nodeTangent.Append(tangent);
    wall._nodeJoined.Append(joined);
  };
  TQ_List<TQ_Vec> footAt;
  int hint = -1;
  for (int j = 0; j < n; j++) {
    const TQ_Vec& v = pts[j];
    // The mesh's border counts: a wall drawn edge to edge stands on it.
    const int c = mesh.locateClosed(TQ_Vec2(v.x, v.y), hint);
    if (c >= 0) hint = c;
    footAt.Append(c >= 0 ? flankFoot(mesh, c, v, hs[j], ss[j], tangents[j]) : v);
  }
  if (feet) *feet = footAt;
  // The foot line is the part of the wall on the mesh: its vertices there,
  // and where a segment crosses the border, a node with the crown height
  // and slope met there.
  // A wall's ends are faces too, from the crown down to the foot: without
  // them snow came onto the flank from the side. Where two walls meet, the
  // faces lie on each other, inside the dam.
  auto cap = [&](int vj, char joined) {
    TQ_Vec v = pts[vj];
    const int c = mesh.locateClosed(TQ_Vec2(v.x, v.y), -1);
    if (c < 0) return;
    mesh.ProjectOntoCell(v, c);
    node(v, crown(vj), tangents[vj], joined);
  };
  // The wall starts at its last copy of the first vertex, if drawn twice.
  int start = 0;
  while (start + 1 < n && same(start + 1, 0)) start++;
  auto vertexNode = [&](int vj, char joined) {
    const bool startCap = vj <= start;
    if (startCap) cap(vj, 0);
    node(footAt[vj], crown(vj), tangents[vj], joined || startCap);
    if (vj == n - 1) cap(vj, 1);
  };
  int lastVertex = -1;  // the vertex the last node stands for, if any
  for (int j = 0; j + 1 < n; j++) {
    const TQ_Vec &a = pts[j], &b = pts[j + 1];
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
    SW_PiecesOnMesh(mesh, border, a2, b2, pieces);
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
        const double H = hs[j] + t * (hs[j + 1] - hs[j]);
        const double S = ss[j] + t * (ss[j + 1] - ss[j]);
        const int c = SW_CellOnMesh(mesh, p2, in);
        node(c >= 0 ? flankFoot(mesh, c, p, H, S, direction) : p, TQ_Vec(p.x, p.y, H), direction,
             joined);
        lastVertex = -1;
      }
    }
  }
  if (wall._nodeJoined.count > first) wall._nodeJoined[first] = 0;
}

}  // namespace

bool SW_WallLine::SwitchedOff(const SW_Mesh* mesh) const {
  if (Heights.count == 0 || Heights[0] > 0 || NumVertices() == 0) return false;
  // The crown is an absolute elevation: at or under 0 it still stands on
  // ground lower than that.
  if (!mesh) return true;
  // The ground under the first vertex; for a wall drawn onto the mesh from
  // off it, where it first meets the mesh. A wall wholly off it stops
  // nothing.
  const TQ_Vec& v = Vertex(0);
  TQ_Vec2 at(v.x, v.y);
  int c = mesh->locateClosed(at, -1);
  if (c < 0) {
    const SW_MeshBorder border = SW_BorderOf(*mesh);
    for (int j = 0; j + 1 < NumVertices() && c < 0; j++) {
      const TQ_Vec2 a(Vertex(j).x, Vertex(j).y), b(Vertex(j + 1).x, Vertex(j + 1).y);
      TQ_List<double> pieces;
      SW_PiecesOnMesh(*mesh, border, a, b, pieces);
      if (pieces.count < 2) continue;
      at = SW_PointAlong(a, b, pieces[0]);
      c = SW_CellOnMesh(*mesh, at, SW_PointAlong(a, b, pieces[1]));
    }
  }
  if (c < 0) return true;
  TQ_Vec ground(at.x, at.y, 0);
  mesh->ProjectOntoCell(ground, c);
  return Heights[0] <= ground.z;
}

void SW_WallLine::UpdateTangentsAndNormals(const SW_Mesh* onMesh) {
  const SW_Mesh* mesh = onMesh ? onMesh : BaseMesh();
  _footPoints.count = 0;
  _nodeFoot.count = _nodeCrown.count = _nodeTangent.count = 0;
  _nodeJoined.count = 0;
  _off = SwitchedOff(mesh);
  // No foot line without a mesh: one kept from a mesh named before would
  // mark other cells here than in a process that loaded the wall anew.
  if (!mesh) return;
  const int n = NumVertices();
  // The plan points of the wall; an end joined to another wall's end stands
  // where the two meet, copies of it included.
  TQ_List<TQ_Vec> pts;
  for (int j = 0; j < n; j++) pts.Append(Vertex(j));
  for (int j = 0; _snapStart && j < n && Vertex(j).x == Vertex(0).x && Vertex(j).y == Vertex(0).y;
       j++)
    pts[j] = TQ_Vec(_startAt.x, _startAt.y, pts[j].z);
  for (int j = n - 1;
       _snapEnd && j >= 0 && Vertex(j).x == Vertex(n - 1).x && Vertex(j).y == Vertex(n - 1).y; j--)
    pts[j] = TQ_Vec(_endAt.x, _endAt.y, pts[j].z);
  // A vertex drawn twice is one vertex: both copies turn by the segments
  // on either side of it, so the foot line stays closed at a bend.
  auto same = [&pts](int i, int j) { return pts[i].x == pts[j].x && pts[i].y == pts[j].y; };
  _tangents.count = 0;
  for (int j = 0; j < n; j++) {
    int first = j, last = j;
    while (first > 0 && same(first - 1, j)) first--;
    while (last + 1 < n && same(last + 1, j)) last++;
    TQ_Vec t(0, 0, 0);
    for (const auto& [from, to] : {std::pair(first - 1, first), std::pair(last, last + 1)}) {
      if (from < 0 || to >= n) continue;
      const TQ_Vec d = pts[to] - pts[from];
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

  if (_off) {
    for (int j = 0; j < n; j++) {
      _footPoints.Append(pts[j]);
      _nodeFoot.Append(pts[j]);
      _nodeCrown.Append(TQ_Vec(pts[j].x, pts[j].y, entry(Heights, j)));
      _nodeTangent.Append(_tangents[j]);
      _nodeJoined.Append(j > 0);
    }
    return;
  }
  TQ_List<double> hs, ss;
  for (int j = 0; j < n; j++) {
    hs.Append(entry(Heights, j));
    ss.Append(entry(Slopes, j));
  }
  const SW_MeshBorder border = SW_BorderOf(*mesh);
  // Snow meets the flank on its own side, whichever way the wall was
  // drawn: the flank on the left as drawn, and the same flank on the right,
  // which is the left one of the wall drawn backwards. With the end faces
  // the two foot lines close round the dam, its body on their right.
  buildFlank(*this, *mesh, border, pts, hs, ss, _tangents, &_footPoints);
  TQ_List<TQ_Vec> rpts, rtangents;
  TQ_List<double> rhs, rss;
  for (int j = n - 1; j >= 0; j--) {
    rpts.Append(pts[j]);
    rhs.Append(hs[j]);
    rss.Append(ss[j]);
    rtangents.Append(_tangents[j] * -1.0);
  }
  buildFlank(*this, *mesh, border, rpts, rhs, rss, rtangents, nullptr);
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
    // Only a path into the dam meets the wall: its body lies right of the
    // foot line, and snow inside it (released there) leaves freely.
    const TQ_Vec2 pq(q2.x - p2.x, q2.y - p2.y);
    const double sa = pq.x * (a2.y - p2.y) - pq.y * (a2.x - p2.x);
    const double sb = pq.x * (b2.y - p2.y) - pq.y * (b2.x - p2.x);
    if (!(sa >= 0 && sb < 0)) continue;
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

int SW_WallLine::OutOfBody(const TQ_Vec& p, TQ_Vec& out, TQ_Vec* away) const {
  const int n = _nodeFoot.count, m = NumVertices();
  if (_off || n < 2 || m < 2) return 0;
  // Far from every node: outside.
  double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
  for (int i = 0; i < n; i++)
    for (const TQ_Vec& v : {_nodeFoot[i], _nodeCrown[i]}) {
      lo[0] = std::fmin(lo[0], v.x), lo[1] = std::fmin(lo[1], v.y);
      hi[0] = std::fmax(hi[0], v.x), hi[1] = std::fmax(hi[1], v.y);
    }
  if (!(p.x >= lo[0] && p.x <= hi[0] && p.y >= lo[1] && p.y <= hi[1])) return 0;
  // The nearest point of the crown line; the snow's side is the side of
  // it that p lies on.
  double best = HUGE_VAL;
  TQ_Vec2 d(0, 0);
  for (int j = 0; j + 1 < m; j++) {
    const TQ_Vec2 a(Vertex(j).x, Vertex(j).y), b(Vertex(j + 1).x, Vertex(j + 1).y);
    const TQ_Vec2 ab(b.x - a.x, b.y - a.y);
    const double l2 = ab.x * ab.x + ab.y * ab.y;
    if (!(l2 > 0)) continue;
    double t = ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / l2;
    t = std::fmin(std::fmax(t, 0.0), 1.0);
    const TQ_Vec2 away(p.x - (a.x + t * ab.x), p.y - (a.y + t * ab.y));
    const double dist = std::hypot(away.x, away.y);
    if (!(dist < best)) continue;
    best = dist;
    // On the crown line itself: the flank on the left as drawn.
    d = dist > 1e-9 ? TQ_Vec2(away.x / dist, away.y / dist)
                    : TQ_Vec2(-ab.y / std::sqrt(l2), ab.x / std::sqrt(l2));
  }
  if (!(best < HUGE_VAL)) return 0;
  const double reach = std::hypot(hi[0] - lo[0], hi[1] - lo[1]) + 1;
  // The first foot segment straight away from the crown line: p is inside
  // when the way out crosses it from the body (right of the foot line).
  double first = HUGE_VAL;
  bool leaves = false;
  int through = -1;  // the foot segment the way out crosses
  for (int i = 1; i < n; i++) {
    if (!_nodeJoined[i]) continue;
    const TQ_Vec2 a(_nodeFoot[i - 1].x, _nodeFoot[i - 1].y), b(_nodeFoot[i].x, _nodeFoot[i].y);
    const TQ_Vec2 ab(b.x - a.x, b.y - a.y);
    const double den = d.x * ab.y - d.y * ab.x;
    if (den == 0) continue;
    const TQ_Vec2 ap(a.x - p.x, a.y - p.y);
    const double s = (ap.x * ab.y - ap.y * ab.x) / den;  // along the way out
    const double u = (ap.x * d.y - ap.y * d.x) / den;    // along the foot segment
    // Snow on the foot line itself is outside, as the crossing test takes
    // it: snow at rest against the dam came to lie there exactly, and was
    // moved again each step.
    if (!(s > 0 && s <= reach && u >= 0 && u <= 1) || !(s < first)) continue;
    first = s;
    leaves = ab.x * d.y - ab.y * d.x > 0;  // towards the left of the foot line
    through = i;
  }
  if (!leaves) return 0;
  // The end face where this wall joins another lies inside the dam they
  // make: past it is the other wall's body, whose way out led back across
  // it. The snow leaves where the two flanks meet the ground, at the foot
  // end of that face.
  for (const int k : {through - 1, through}) {
    const TQ_Vec &top = _nodeFoot[k], &foot = _nodeFoot[k == through ? through - 1 : through];
    if (!(top.x == _nodeCrown[k].x && top.y == _nodeCrown[k].y)) continue;
    const bool joint = (_snapStart && top.x == _startAt.x && top.y == _startAt.y) ||
                       (_snapEnd && top.x == _endAt.x && top.y == _endAt.y);
    const TQ_Vec2 down(foot.x - top.x, foot.y - top.y);
    const double l = std::hypot(down.x, down.y);
    if (!joint || !(l > 0)) continue;
    const TQ_Vec2 u(down.x / l, down.y / l);
    out = TQ_Vec(foot.x + u.x * 0.01, foot.y + u.y * 0.01, p.z);
    if (away) *away = TQ_Vec(u.x, u.y, 0);
    return 1;
  }
  // A centimetre past the foot: a later path into the dam crosses it.
  const double s = first + 0.01;
  out = TQ_Vec(p.x + d.x * s, p.y + d.y * s, p.z);
  if (away) *away = TQ_Vec(d.x, d.y, 0);
  return 1;
}

void SW_WallLine::LoadFinalize() {
  SW_Polyline::LoadFinalize();
  UpdateTangentsAndNormals();
}

void SW_WallLine::Update() {
  // A run meets the foot line it computed on its own mesh when it started;
  // one on the wall's base mesh (or none) would move or remove the dam
  // under it.
  if (IsHeld(this)) return;
  if (!_active || _visibility == 0) return;
  SW_Polyline::Update();
  UpdateTangentsAndNormals();
}
