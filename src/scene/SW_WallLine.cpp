// Wall lines: class start-up, the crown heights and slopes per vertex, the
// tangents and foot points on the terrain, and the crossing of a particle's
// path with the foot line.
#include "SW_WallLine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "SW_LinePieces.h"
#include "SW_Mesh.h"
#include "SW_Outline.h"
#include "TQ_IdRow.h"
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
    R::Command(
        "Clear",
        [](O& o, const TQ_String& v) { editUnlessHeld<&SW_Polyline::Clear>(o, v, "Clear"); }),
    R::Command("Import",
               [](O& o, const TQ_String& v) {
                 // A dam drawn in pieces is one wall: their ends join as
                 // two walls' ends do, within a tenth of a cell.
                 if (O::RefusedWhileHeld(&o, "Import into")) return;
                 const SW_Mesh* mesh = o.BaseMesh();
                 o.ImportJoined(v, mesh ? 0.1 * SW_TypicalCellSize(*mesh) : 0.1);
               }),
    R::Command(
        "Reverse",
        [](O& o, const TQ_String& v) { editUnlessHeld<&SW_Polyline::Reverse>(o, v, "Reverse"); }),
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

// The numbers of list text, one per item, each the whole item ("40,5" and
// "2OOO" are no numbers, not 40 and 2). False with bad set to the first
// item that is none; the trailing separator leaves no item.
bool numbersOf(const TQ_String& text, TQ_List<double>& numbers, TQ_String& bad) {
  TQ_List<TQ_String> items;
  text.Split("%TQ_SEP%", items);
  numbers.count = 0;
  for (int i = 0; i < items.count; i++) {
    if (TQ_NumbersRefusal(items[i].c_str(), 1, false)) {
      bad = items[i];
      return false;
    }
    numbers.Append(std::strtod(items[i].c_str(), nullptr));
  }
  return true;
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

// A height or angle that is no number, or an angle no flank has, would
// leave the wall without a foot line or with another one than meant:
// refused by name with the list unchanged. Angles in degrees.
// A list without an entry: none names what each entry is.
bool refused(const SW_WallLine& w, const char* what, const TQ_String& text, bool angles,
             const TQ_String& kept, TQ_List<double>& numbers, const char* none = nullptr) {
  TQ_String bad;
  TQ_String why;
  if (!numbersOf(text, numbers, bad)) {
    why = "\"" + bad + "\" is no number";
  } else {
    for (int i = 0; i < numbers.count && why.Length() == 0; i++) {
      const double v = numbers[i];
      if (!std::isfinite(v))
        why = TQ_String(v, "%g") + " is not a finite number";
      else if (angles && !(v > 0 && v < 90))
        why = TQ_String(v, "%.15g") + " degrees lies outside the flank angles (0, 90) degrees";
    }
    if (why.Length() == 0 && numbers.count == 0 && none) {
      TQ_MSG("ERROR: wall line " << w._id << " needs at least one " << none);
      TQ_Object::_execStatus = w.IdAbs() + ": no " + none + "s given";
      return true;
    }
    if (why.Length() == 0 && numbers.count == 0) why = "holds no number";
  }
  if (why.Length() == 0) return false;
  TQ_Object::_execStatus =
      w.IdAbs() + ": " + what + " '" + text + "': " + why + "; it stays " + kept;
  TQ_MSG("ERROR: " << TQ_Object::_execStatus.c_str());
  return true;
}

}  // namespace

void SW_WallLine::SetHeights(const TQ_String& list) {
  // A run meets its walls as they stood when it started.
  if (RefusedWhileHeld(this, "set Heights of")) return;
  // Every reader takes an entry modulo the count: an empty list is refused.
  TQ_List<double> numbers;
  if (refused(*this, "Heights", list, false, GetHeights(), numbers, "height")) return;
  Heights = numbers;
}

void SW_WallLine::SetSlopes(const TQ_String& list) {
  if (RefusedWhileHeld(this, "set Slopes of")) return;
  TQ_List<double> numbers;
  if (refused(*this, "Slopes", list, true, GetSlopes(), numbers, "slope angle")) return;
  for (int i = 0; i < numbers.count; i++) numbers[i] = slopeOfAngle(numbers[i]);
  Slopes = numbers;
}

TQ_String SW_WallLine::GetHeights() const { return listText(Heights, same); }
TQ_String SW_WallLine::GetSlopes() const { return listText(Slopes, angleOfSlope); }

namespace {

// Writes the repeating pattern out once per vertex, then sets the selected
// vertex's entry.
void setAtVertex(TQ_List<double>& list, int selected, int numVertices, double number) {
  if (selected < 0 || list.count == 0) return;
  const int m = list.count;
  while (list.count < numVertices) list.Append(list[list.count % m]);
  if (selected < list.count) list[selected] = number;
}

}  // namespace

void SW_WallLine::AbsHeightAtCurrentVertex(const TQ_String& value) {
  if (RefusedWhileHeld(this, "set AbsHeightAtCurrentVertex of")) return;
  TQ_List<double> number;
  if (refused(*this, "AbsHeightAtCurrentVertex", value, false, AbsHeightAtCurrentVertex(), number))
    return;
  setAtVertex(Heights, _selectedVertex, NumVertices(), number[0]);
}

void SW_WallLine::SlopeAngleAtCurrentVertex(const TQ_String& value) {
  if (RefusedWhileHeld(this, "set SlopeAngleAtCurrentVertex of")) return;
  TQ_List<double> number;
  if (refused(*this, "SlopeAngleAtCurrentVertex", value, true, SlopeAngleAtCurrentVertex(), number))
    return;
  setAtVertex(Slopes, _selectedVertex, NumVertices(), slopeOfAngle(number[0]));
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
  // A flank barely steeper than the ground falling away under it meets the
  // ground hundreds of metres out, across whatever the wall encloses: past
  // twice its reach on level ground it is taken as upright, as one that
  // never comes down.
  const double reach = 2 * (H - ground.z) / S;
  if (std::isfinite(s) && s > 0 && s * d.Length() <= reach) foot = Q + D * s;
  mesh.Project(foot, -1);
  return foot;
}

TQ_Vec2 plan(const TQ_Vec& v) { return TQ_Vec2(v.x, v.y); }

TQ_Vec2 unit2(const TQ_Vec2& v) {
  const double l = v.Length();
  return l > 0 ? v / l : TQ_Vec2(0, 0);
}

// What lies past an end of the line a flank is built along: nothing (a
// free end, closed by a face from the crown down to the foot), or the
// segment it joins there, of another wall or of its own other end (a
// ring): the plan direction the line goes on in, and that segment's crown
// elevation and flank slope at the joint.
struct Beyond {
  bool joined = false;
  bool ring = false;  // the wall's own other end: no face
  TQ_Vec2 dir;
  double H = 0, S = 0;
  double length = HUGE_VAL;  // of that segment in plan, m
  // That segment's far vertex (its crown elevation as z) and the flank
  // slope there; no far vertex without a length.
  TQ_Vec far;
  double farS = 0;
  Beyond Reversed() const {
    Beyond b = *this;
    b.dir = -dir;
    return b;
  }
};

// The foot where a flank turns at the crown vertex v, from the foot lines
// of the segment coming in (through fin, direction din; crown direction
// cin) and going on (fout, dout; cout). The two flanks' planes meet along
// a line, a valley where the flank lies inside the bend and a ridge where
// it lies outside, which reaches the ground where the two foot lines meet:
// the foot there is that point. A foot taken along the bisector of the
// bend instead lands far down a slope steeper than the flank (or never),
// and the foot line then crossed what the wall encloses. Valleys whose
// flanks overlap along straight arms are met before this (valleyMeet).
// Where the lines meet far away (a bend near a hairpin, two flanks nearly
// in line whose widths differ) or behind the crown, a valley's foot is
// drawn towards the crown (the flanks overlap there) and a ridge is
// bevelled from one foot to the other. So are they where the lines meet
// beyond the far end of either segment (lenIn, lenOut long): a narrow
// flank next to a wide one, as on a slope where a flank facing downhill
// reaches far and its neighbour is upright, put the point across the
// enclosed ground. gentle is the foot of a valley there on a curve drawn
// in chords (gentleFoot). Answers the count of feet, 1 or 2.
int cornerFoot(const TQ_Vec& v, const TQ_Vec& fin, const TQ_Vec2& din, const TQ_Vec2& cin,
               double lenIn, const TQ_Vec& fout, const TQ_Vec2& dout, const TQ_Vec2& cout,
               double lenOut, const TQ_Vec& gentle, TQ_Vec feet[2]) {
  const TQ_Vec2 v2 = plan(v), a = plan(fin), b = plan(fout);
  const double reach = 4 * std::fmax((a - v2).Length(), (b - v2).Length()) + 0.01;  // m
  const double tolerance = 1e-3;  // m
  const bool valley = cin.Cross(cout) > 0;
  const double den = din.Cross(dout);
  feet[0] = fin;
  feet[1] = fout;
  if (std::fabs(den) < 1e-9) {
    // Foot lines in one line: the feet are one point, or the bend is none.
    if ((a - b).Length() < tolerance) return 1;
    return valley ? (feet[0] = v, 1) : 2;
  }
  const double t = (b - a).Cross(dout) / den;
  TQ_Vec2 x = a + din * t;
  const bool inFront = cin.Cross(x - v2) >= -tolerance && cout.Cross(x - v2) >= -tolerance;
  const bool alongside =
      std::fabs((x - v2).Dot(cin)) <= lenIn && std::fabs((x - v2).Dot(cout)) <= lenOut;
  if (!inFront || !alongside || !std::isfinite(t)) {
    if (!valley) return 2;
    feet[0] = v;
    // A gentle bend (a curve drawn in short chords): its foot lines nearly
    // parallel meet anywhere, and the crown point would stand the flank
    // upright; the feet side by side are the flank's (gentle).
    if (cin.Dot(cout) > std::cos(10 * kPi / 180)) feet[0] = gentle;
    return 1;
  }
  const double l = (x - v2).Length();
  if (l > reach) {
    if (!valley) return 2;
    x = v2 + (x - v2) * (reach / l);
  }
  // Between the heights of the two feet until projected onto the ground.
  feet[0] = TQ_Vec(x.x, x.y, 0.5 * (fin.z + fout.z));
  return 1;
}

// One flank of a wall: the crown line of pts (crown hs and slope ss per
// vertex) with its foot line on the left, side 0 or 1 of the wall as
// drawn, and the faces from the crown down to the foot at its free ends.
// The wall is pts[own0..own1]; the vertices before and after it are the
// walls joined there, whose segments its corners meet as one line's do
// (before or after then lie past those, not past the wall). Appends its
// nodes to the wall's node lists, the first not joined to what was there
// before; feet, when given, gets the foot point of every vertex of the
// wall.
void buildFlank(SW_WallLine& wall, const SW_Mesh& mesh, const SW_MeshBorder& border,
                const TQ_List<TQ_Vec>& pts, const TQ_List<double>& hs, const TQ_List<double>& ss,
                const TQ_List<TQ_Vec>& tangents, const Beyond& wallBefore,
                const Beyond& wallAfter, char side, TQ_List<TQ_Vec>* feet, int own0, int own1) {
  const int n = pts.count;
  // What lies past the ends of pts, and past those of the wall: its faces.
  const Beyond none;
  const Beyond& before = own0 > 0 ? none : wallBefore;
  const Beyond& after = own1 < n - 1 ? none : wallAfter;
  const int first = wall._nodeFoot.count;
  auto crown = [&](int j) { return TQ_Vec(pts[j].x, pts[j].y, hs[j]); };
  auto same = [&](int i, int j) { return pts[i].x == pts[j].x && pts[i].y == pts[j].y; };
  auto node = [&](const TQ_Vec& foot, const TQ_Vec& top, const TQ_Vec& tangent, char joined,
                  char kind) {
    wall._nodeFoot.Append(foot);
    wall._nodeCrown.Append(top);
    wall._nodeTangent.Append(tangent);
    wall._nodeJoined.Append(joined);
    wall._nodeKind.Append(kind);
  };
  // The cell of every vertex; the mesh's border counts: a wall drawn edge
  // to edge stands on it.
  TQ_List<int> cells;
  int hint = -1;
  for (int j = 0; j < n; j++) {
    const int c = mesh.locateClosed(TQ_Vec2(pts[j].x, pts[j].y), hint);
    if (c >= 0) hint = c;
    cells.Append(c);
  }
  // The foot of the flank of a segment of plan direction d at vertex j,
  // with crown H and slope S there.
  auto footOf = [&](int j, const TQ_Vec2& d, double H, double S) {
    return flankFoot(mesh, cells[j], pts[j], H, S, TQ_Vec(d.x, d.y, 0));
  };
  // The foot at the far vertex of the segment joined past an end, of plan
  // direction d; none off the mesh or without a far vertex.
  TQ_Vec farFootAt;
  auto farFoot = [&](const Beyond& b, const TQ_Vec2& d) -> const TQ_Vec* {
    if (!(b.length < HUGE_VAL)) return nullptr;
    const int c = mesh.locateClosed(TQ_Vec2(b.far.x, b.far.y), -1);
    if (c < 0) return nullptr;
    farFootAt = flankFoot(mesh, c, b.far, b.far.z, b.farS, TQ_Vec(d.x, d.y, 0));
    return &farFootAt;
  };
  // A vertex inside a straight run of the crown (the plan line going on
  // in its direction, the crown's height going on in its gradient, the
  // flank's slope the same) is no corner: the wall is the one drawn
  // without it.
  TQ_List<char> straight;
  for (int j = 0; j < n; j++) {
    int lo = j, hi = j;
    while (lo > 0 && same(lo - 1, j)) lo--;
    while (hi + 1 < n && same(hi + 1, j)) hi++;
    bool on = lo > 0 && hi + 1 < n && cells[j] >= 0 && hs[lo] == hs[hi] && ss[lo] == ss[hi] &&
              ss[lo - 1] == ss[j] && ss[hi + 1] == ss[j];
    if (on) {
      const TQ_Vec2 a = plan(pts[j]) - plan(pts[lo - 1]), b = plan(pts[hi + 1]) - plan(pts[j]);
      const double la = a.Length(), lb = b.Length();
      on = la > 0 && lb > 0 && std::fabs(a.Cross(b)) <= 1e-9 * la * lb && a.Dot(b) > 0 &&
           std::fabs(hs[j] - (hs[lo - 1] + (hs[hi + 1] - hs[lo - 1]) * la / (la + lb))) <= 1e-3 &&
           cells[lo - 1] >= 0 && cells[hi + 1] >= 0;
    }
    if (on) {
      // And its foot in line with its neighbours': where the ground under
      // the flank bends, the vertex follows it.
      const TQ_Vec2 d = unit2(plan(pts[hi + 1]) - plan(pts[lo - 1]));
      const TQ_Vec dir(d.x, d.y, 0);
      const TQ_Vec2 f0 = plan(flankFoot(mesh, cells[lo - 1], pts[lo - 1], hs[lo - 1], ss[j], dir)),
                    f1 = plan(flankFoot(mesh, cells[hi + 1], pts[hi + 1], hs[hi + 1], ss[j], dir)),
                    fj = plan(flankFoot(mesh, cells[j], pts[j], hs[j], ss[j], dir));
      const TQ_Vec2 g = f1 - f0;
      on = g.Length() > 0 && std::fabs(g.Cross(fj - f0)) <= 1e-3 * g.Length();
    }
    straight.Append(on);
  }
  // The foot of a valley at vertex j (copies lo..hi) of a curve drawn in
  // chords, whose foot lines (the flank's feet fin and fout of the segments
  // either side, crown directions cin and cout) meet anywhere: midway
  // between fin and fout. A flank wider than the curve's radius meets
  // itself at the curve's centre, never past it, and no foot lies across
  // the crown of a nearby segment. The turn and the radius are read over a
  // stretch of line as long as the flank is wide each way: from one chord,
  // a short kinked piece of a long straight wall read as a tight curve and
  // opened the ground under the flank beside it, and digitising noise set
  // the feet of a smooth curve at random.
  auto gentleFoot = [&](int lo, int hi, const TQ_Vec& fin, const TQ_Vec2& cin, const TQ_Vec& fout,
                        const TQ_Vec2& cout) {
    const TQ_Vec2 v = plan(pts[lo]);
    TQ_Vec foot = (fin + fout) * 0.5;
    const TQ_Vec2 off = plan(foot) - v;
    const double d = off.Length();
    if (!(d > 0)) return foot;
    const TQ_Vec2 u = off / d;
    const double width = std::fmax((plan(fin) - v).Length(), (plan(fout) - v).Length());
    auto angle = [](const TQ_Vec2& a, const TQ_Vec2& b) { return std::atan2(a.Cross(b), a.Dot(b)); };
    double turn = angle(cin, cout), room = HUGE_VAL, along = 0;
    // Where the ray from v along u first crosses the crown from p to q.
    auto cross = [&](const TQ_Vec2& p, const TQ_Vec2& q) {
      const TQ_Vec2 r = q - p;
      const double den = u.Cross(r);
      if (std::fabs(den) < 1e-12) return;
      const double s = (p - v).Cross(r) / den, t = (p - v).Cross(u) / den;
      if (s > 0 && t >= 0 && t <= 1) room = std::fmin(room, s);
    };
    // The stretch's end each way (step -1 back, 1 on).
    TQ_Vec2 ends[2];
    for (const int step : {-1, 1}) {
      TQ_Vec2 p = v, dir = step < 0 ? cin : cout;
      double left = width;
      int k = step < 0 ? lo : hi;
      bool first = true;
      while (left > 0) {
        int m = k + step;
        while (m >= 0 && m < n && same(m, k)) m += step;
        TQ_Vec2 q, e;  // the segment's far end, its direction along the line
        double length;
        if (m >= 0 && m < n) {
          if (cells[m] < 0) break;
          q = plan(pts[m]);
          length = (q - p).Length();
          e = step < 0 ? unit2(p - q) : unit2(q - p);
        } else {
          const Beyond& b = step < 0 ? before : after;
          if (!b.joined) break;
          e = b.dir;
          length = std::fmin(b.length, 2 * width);
          q = p + e * (step * length);
          m = -1;
        }
        if (!(length > 0)) break;
        turn += step < 0 ? angle(e, dir) : angle(dir, e);
        if (!first) cross(p, q);
        first = false;
        if (length >= left) {
          p = p + (q - p) * (left / length);
          along += left;
          break;
        }
        along += length;
        left -= length;
        p = q;
        dir = e;
        if (m < 0) break;
        k = m;
      }
      ends[step < 0 ? 0 : 1] = p;
    }
    double reach = std::fmin(d, room);
    if (turn > 1e-9) {
      const double chord = (ends[1] - ends[0]).Length();
      reach = std::fmin(reach, turn < kPi ? chord / (2 * std::sin(0.5 * turn)) : along / turn);
    }
    foot.x = v.x + u.x * reach;
    foot.y = v.y + u.y * reach;
    return foot;
  };
  // Whether x lies on the flank of every segment of the line on either
  // side of vertex j (its copies lo..hi) that comes within x's distance of
  // the vertex: between the crown line and the foot line.
  auto insideArms = [&](int j, int lo, int hi, const TQ_Vec2& x) {
    const TQ_Vec2 v = plan(pts[j]);
    const double far = (x - v).Length();
    for (const int step : {-1, 1}) {
      int q = step < 0 ? lo : hi;
      double along = 0;
      while (along <= far) {
        int p = q + step;
        while (p >= 0 && p < n && same(p, q)) p += step;
        if (p < 0 || p >= n) break;
        if (cells[p] < 0 || cells[q] < 0) return false;
        // The segment from a to b, its flank on the left.
        const int a = step < 0 ? p : q, b = step < 0 ? q : p;
        const TQ_Vec2 c = unit2(plan(pts[b]) - plan(pts[a]));
        const double len = (plan(pts[b]) - plan(pts[a])).Length();
        const double t = (x - plan(pts[a])).Dot(c);
        if (t >= -1e-3 && t <= len + 1e-3) {
          const TQ_Vec dir(c.x, c.y, 0);
          const double wa = c.Cross(plan(flankFoot(mesh, cells[a], pts[a], hs[a], ss[a], dir)) -
                                    plan(pts[a])),
                       wb = c.Cross(plan(flankFoot(mesh, cells[b], pts[b], hs[b], ss[b], dir)) -
                                    plan(pts[b]));
          const double off = c.Cross(x - plan(pts[a]));
          if (off < -1e-3 || off > wa + (wb - wa) * std::clamp(t / len, 0.0, 1.0) + 1e-3)
            return false;
        }
        along += len;
        q = p;
      }
    }
    return true;
  };
  // Where the flanks inside a valley at vertex j (copies lo..hi) reach the
  // ground: where the foot lines of the segments on either side meet,
  // followed on along the arms while they meet past a segment's far end,
  // as in a narrow V with vertices on its arms. Each arm's own foot line
  // takes the point, not the first segment's drawn on: at whole
  // millimetres that missed the true meeting by decimetres. a, da, ca, la:
  // the segment coming in (a point of its foot line, the foot line's and
  // the crown's direction towards j, its plan length); b, db, cb, lb the
  // one going on, away from j. False where the foot lines part before
  // either arm ends, meet behind a crown, or meet nearer the crown than
  // half the flank's width (foot lines of a slight kink that meet far off
  // only as the flanks' widths differ): no flanks overlap there. ends gets
  // the far vertex of the last segment each way, -1 for the first. An arm
  // whose free end falls short of where the foot lines meet is closed by
  // its end face: the point is where the other arm's foot line crosses
  // that face, or where the two arms' end faces cross if both do; shut
  // gets the end vertex of the arm coming in and of the one going on that
  // are so closed, -1 for none. The arm going on starts at crown point
  // startB, j's own unless a nose lies between. Given edges, it gets the
  // directions from the point along the body's edge on either side, the
  // open ground between them.
  auto valleyMeet = [&](int j, int lo, int hi, TQ_Vec2 a, TQ_Vec2 da, TQ_Vec2 ca, double la,
                        TQ_Vec2 b, TQ_Vec2 db, TQ_Vec2 cb, double lb, TQ_Vec2& x, int ends[2],
                        int shut[2], const TQ_Vec2* startB = nullptr,
                        TQ_Vec2* edges = nullptr) {
    const double tolerance = 1e-3;  // m
    const TQ_Vec2 v = plan(pts[j]), vb = startB ? *startB : v;
    shut[0] = shut[1] = -1;
    // Whether vertex q is a free end of the line going on in step: no
    // vertex past it, nor the line's other end or the wall's own ends
    // standing on it (a ring of pieces).
    auto freeEnd = [&](int q, int step) {
      if (q < 0) return false;
      int p = q + step;
      while (p >= 0 && p < n && same(p, q)) p += step;
      if (p >= 0 && p < n) return false;
      const int other = step < 0 ? n - 1 : 0;
      if (same(q, other) || ((q < own0 || q > own1) && (same(q, own0) || same(q, own1))))
        return false;
      return step < 0 ? !before.joined : !after.joined;
    };
    // The near crown vertex of the current segment each way, and its far
    // vertex (-1 for a segment joined past an end).
    TQ_Vec2 nearA = v, nearB = vb;
    // How far the flank of the current segment each way reaches at least.
    double reachA = ca.Cross(a - v), reachB = cb.Cross(b - vb);
    int farA = lo > 0 ? lo - 1 : -1, farB = hi + 1 < n ? hi + 1 : -1;
    // The next distinct vertex from q in the direction step, the arm going
    // on in direction c: -1 off the line, off the mesh, or where the arm
    // turns there (by half a degree or more: a bend of its own, not a
    // vertex drawn on a straight arm at whole millimetres or a few
    // centimetres off it, which turns it by under a quarter). Followed
    // through a bend of 1.9 degrees 50 m from a V's apex, its feet met
    // 138 m up and the bend's foot stood 97 m from its crown.
    auto next = [&](int q, int step, const TQ_Vec2& c) {
      if (q < 0) return -1;
      int p = q + step;
      while (p >= 0 && p < n && same(p, q)) p += step;
      if (!(p >= 0 && p < n && cells[p] >= 0 && cells[q] >= 0)) return -1;
      const TQ_Vec2 on = unit2(plan(pts[p]) - plan(pts[q])) * static_cast<double>(step);
      return on.Dot(c) > 0 && std::fabs(on.Cross(c)) < std::sin(0.5 * kPi / 180) ? p : -1;
    };
    // The foot line of the segment from crown vertex q to p, directed from
    // p to q on the incoming arm (step -1), from q to p on the outgoing.
    auto segment = [&](int q, int p, int step, TQ_Vec2& at, TQ_Vec2& dir, TQ_Vec2& crownDir,
                       double& len, double& reach) {
      const int from = step < 0 ? p : q, to = step < 0 ? q : p;
      crownDir = unit2(plan(pts[to]) - plan(pts[from]));
      len = (plan(pts[to]) - plan(pts[from])).Length();
      const TQ_Vec2 f0 = plan(footOf(from, crownDir, hs[from], ss[from])),
                    f1 = plan(footOf(to, crownDir, hs[to], ss[to]));
      at = f1;
      dir = (f1 - f0).Length() > 0 ? unit2(f1 - f0) : crownDir;
      reach = std::fmin(crownDir.Cross(f0 - plan(pts[from])), crownDir.Cross(f1 - plan(pts[to])));
    };
    // Arm A (else B) goes on to the segment ending at crown vertex p.
    auto walkOn = [&](bool onA, int p) {
      if (onA) {
        nearA = plan(pts[farA]);
        segment(farA, p, -1, a, da, ca, la, reachA);
        farA = p;
      } else {
        nearB = plan(pts[farB]);
        segment(farB, p, 1, b, db, cb, lb, reachB);
        farB = p;
      }
    };
    // Each turn goes one segment on: the arms end within 2 n.
    for (int turn = 0;; turn++) {
      if (turn > 2 * n) return false;
      const double den = da.Cross(db);
      if (std::fabs(den) < 1e-9) return false;
      const double t = (b - a).Cross(db) / den;
      if (!std::isfinite(t)) return false;
      x = a + da * t;
      // How far past each segment's far end, along its arm.
      const double overA = (nearA - x).Dot(ca) - la, overB = (x - nearB).Dot(cb) - lb;
      // Past the vertex instead, farther than the segment is long; or,
      // once walked on, short of the segment it was followed to.
      const double backA = nearA == v ? la : 0, backB = nearB == vb ? lb : 0;
      const bool behindA = (x - nearA).Dot(ca) > backA + tolerance,
                 behindB = (nearB - x).Dot(cb) > backB + tolerance;
      if (behindA || behindB) {
        // Where the crown steps along an arm, the foot line of the segment
        // it steps on leans, and meets the other arm's behind that
        // segment: the feet have not met there. They meet, if at all, on
        // segments farther out: the arm whose segment ends nearer the
        // vertex goes on. Taken as met, or left unmet, a step's V was
        // left a sliver of body along its axis between crossed feet. Only
        // with both arms still on their first segments do they meet nowhere.
        if ((behindA && nearA == v && nearB == vb) || (behindB && nearB == vb && nearA == v))
          return false;
        const bool aFirst = (nearA - v).Length() + la <= (nearB - vb).Length() + lb;
        const int pn = aFirst ? next(farA, -1, ca) : next(farB, 1, cb);
        if (pn < 0) return false;
        walkOn(aFirst, pn);
        continue;
      }
      if (overA <= tolerance && overB <= tolerance) break;
      const int pa = overA > tolerance ? next(farA, -1, ca) : -1,
                pb = overB > tolerance ? next(farB, 1, cb) : -1;
      // The arm it overshoots most goes on first.
      const bool onA = pa >= 0 && (pb < 0 || overA >= overB);
      if (!onA && pb < 0) {
        const bool endA = overA > tolerance && freeEnd(farA, -1),
                   endB = overB > tolerance && freeEnd(farB, 1);
        if (endA && endB) {
          // Both arms end short of it: the flanks overlap up to the mouth
          // where their end faces cross, and close it there.
          if (cells[farA] < 0 || cells[farB] < 0) return false;
          const TQ_Vec2 c0 = plan(pts[farA]), c1 = plan(pts[farB]),
                        f0 = plan(footOf(farA, ca, hs[farA], ss[farA])) - c0,
                        f1 = plan(footOf(farB, cb, hs[farB], ss[farB])) - c1;
          const double den2 = f0.Cross(f1);
          if (std::fabs(den2) < 1e-9) return false;
          const double u0 = (c1 - c0).Cross(f1) / den2, u1 = (c1 - c0).Cross(f0) / den2;
          if (!(u0 >= -1e-6 && u0 <= 1 + 1e-6 && u1 >= -1e-6 && u1 <= 1 + 1e-6)) return false;
          x = c0 + f0 * u0;
          ends[0] = ends[1] = -1;
          shut[0] = farA, shut[1] = farB;
          if (edges) edges[0] = unit2(f0), edges[1] = unit2(f1);
          return insideArms(j, lo, hi, x);
        }
        if (endA == endB) return false;
        // The ended arm's end face, from its crown to its foot; the other
        // arm's foot line and crown.
        const int e = endA ? farA : farB;
        const TQ_Vec2 ce = endA ? ca : cb, c = plan(pts[e]),
                      f = plan(footOf(e, ce, hs[e], ss[e])), face = f - c;
        const TQ_Vec2 o = endA ? b : a, d = endA ? db : da, co = endA ? cb : ca,
                      nearO = endA ? nearB : nearA;
        const double lo2 = endA ? lb : la;
        const double den2 = face.Cross(d);
        if (std::fabs(den2) < 1e-9) return false;
        const double u = (o - c).Cross(d) / den2;
        if (!(u >= -1e-6 && u <= 1 + 1e-6)) return false;
        x = c + face * u;
        // Short of the other arm's segment's far end (the arm is straight
        // up to there), on the flank side of both crowns.
        const double along = endA ? (x - nearO).Dot(co) : (nearO - x).Dot(co);
        if (!(along <= lo2 + tolerance)) return false;
        if (co.Cross(x - nearO) < -tolerance || ce.Cross(x - c) < -tolerance) return false;
        ends[0] = endA || nearA == v ? -1 : farA;
        ends[1] = endB || nearB == vb ? -1 : farB;
        shut[endA ? 0 : 1] = e;
        if (edges) {
          edges[0] = endA ? unit2(c - x) : -da;
          edges[1] = endA ? db : unit2(c - x);
        }
        return insideArms(j, lo, hi, x);
      }
      walkOn(onA, onA ? pa : pb);
    }
    // On the flank side of both crowns, as far out as a flank reaches.
    // A segment the crown steps down along reaches least at its lower end.
    const double widthA = nearA == v ? ca.Cross(a - nearA) : reachA,
                 widthB = nearB == vb ? cb.Cross(b - nearB) : reachB;
    if (!(ca.Cross(x - nearA) >= 0.5 * widthA - tolerance &&
          cb.Cross(x - nearB) >= 0.5 * widthB - tolerance && widthA > 0 && widthB > 0))
      return false;
    ends[0] = nearA == v ? -1 : farA;
    ends[1] = nearB == vb ? -1 : farB;
    if (edges) edges[0] = -da, edges[1] = db;
    return ends[0] < 0 && ends[1] < 0 ? true : insideArms(j, lo, hi, x);
  };
  // The last vertex each way whose foot a valley's meeting point reaches
  // past, -1 for none; and the vertices whose foot the valley of a corner
  // met over its whole arms reaches past.
  TQ_List<int> reachIn, reachOut;
  TQ_List<char> meets;
  for (int j = 0; j < n; j++) reachIn.Append(-1), reachOut.Append(-1), meets.Append(0);
  // The end vertex each way of an arm a valley's end face closes, -1 for
  // none.
  TQ_List<int> shutIn, shutOut;
  for (int j = 0; j < n; j++) shutIn.Append(-1), shutOut.Append(-1);
  // The end vertices of both arms of a V closed where their end faces
  // cross, in pairs.
  TQ_List<int> mouths;
  // Each vertex's feet: where the foot lines of the segments on either
  // side meet (copies of a vertex drawn twice are one vertex).
  TQ_List<TQ_Vec> footA, footB;
  TQ_List<char> two;
  for (int j = 0; j < n; j++) {
    int lo = j, hi = j;
    while (lo > 0 && same(lo - 1, j)) lo--;
    while (hi + 1 < n && same(hi + 1, j)) hi++;
    TQ_Vec feetHere[2] = {pts[j], pts[j]};
    int count = 1;
    if (cells[j] >= 0) {
      TQ_Vec fin, fout;
      TQ_Vec2 din, cin, dout, cout;
      double lenIn = HUGE_VAL, lenOut = HUGE_VAL;
      bool in = false, out = false;
      if (lo > 0) {
        cin = din = unit2(plan(pts[j]) - plan(pts[lo - 1]));
        lenIn = (plan(pts[j]) - plan(pts[lo - 1])).Length();
        {
          int b = lo - 1;
          while (b > 0 && straight[b]) b--;
          lenIn = (plan(pts[j]) - plan(pts[b])).Length();
        }
        fin = footOf(j, cin, hs[j], ss[j]);
        // The foot line runs between the segment's feet at its two ends.
        if (cells[lo - 1] >= 0) {
          const TQ_Vec2 d = plan(fin) - plan(footOf(lo - 1, cin, hs[lo - 1], ss[lo - 1]));
          if (d.Length() > 0) din = unit2(d);
        }
        in = true;
      } else if (before.joined) {
        // Joined walls take the corner one line drawn through both would.
        cin = din = before.dir;
        lenIn = before.length;
        fin = footOf(j, cin, before.H, before.S);
        // The foot line runs as that wall's does, from its foot at the far
        // vertex: along the crown instead, each wall's feet met the
        // other's at a point of their own, and between the two faces from
        // there to the crown's joint lay open ground, down which the snow
        // slid to the joint.
        const TQ_Vec* from = farFoot(before, cin);
        if (from) {
          const TQ_Vec2 d = plan(fin) - plan(*from);
          if (d.Length() > 0) din = unit2(d);
        }
        in = true;
      }
      if (hi + 1 < n) {
        cout = dout = unit2(plan(pts[hi + 1]) - plan(pts[j]));
        lenOut = (plan(pts[hi + 1]) - plan(pts[j])).Length();
        {
          int b = hi + 1;
          while (b + 1 < n && straight[b]) b++;
          lenOut = (plan(pts[b]) - plan(pts[j])).Length();
        }
        fout = footOf(j, cout, hs[j], ss[j]);
        if (cells[hi + 1] >= 0) {
          const TQ_Vec2 d = plan(footOf(hi + 1, cout, hs[hi + 1], ss[hi + 1])) - plan(fout);
          if (d.Length() > 0) dout = unit2(d);
        }
        out = true;
      } else if (after.joined) {
        cout = dout = after.dir;
        lenOut = after.length;
        fout = footOf(j, cout, after.H, after.S);
        const TQ_Vec* to = farFoot(after, cout);
        if (to) {
          const TQ_Vec2 d = plan(*to) - plan(fout);
          if (d.Length() > 0) dout = unit2(d);
        }
        out = true;
      }
      if (in && out) {
        // The first segment each way alone: the walk goes on past a
        // straight run's vertices itself.
        const double firstIn = lo > 0 ? (plan(pts[j]) - plan(pts[lo - 1])).Length() : lenIn,
                     firstOut = hi + 1 < n ? (plan(pts[hi + 1]) - plan(pts[j])).Length() : lenOut;
        TQ_Vec2 x;
        int ends[2] = {-1, -1}, shut[2] = {-1, -1};
        if (cin.Cross(cout) > 0 &&
            valleyMeet(j, lo, hi, plan(fin), din, cin, firstIn, plan(fout), dout, cout, firstOut,
                       x, ends, shut)) {
          feetHere[0] = TQ_Vec(x.x, x.y, 0.5 * (fin.z + fout.z));
          reachIn[j] = ends[0];
          reachOut[j] = ends[1];
          shutIn[j] = shut[0];
          shutOut[j] = shut[1];
          if (shut[0] >= 0 && shut[1] >= 0) mouths.Append(shut[0]), mouths.Append(shut[1]);
        } else {
          const bool valley = cin.Cross(cout) > 0;
          const TQ_Vec gentle = valley ? gentleFoot(lo, hi, fin, cin, fout, cout) : pts[j];
          count =
              cornerFoot(pts[j], fin, din, cin, lenIn, fout, dout, cout, lenOut, gentle, feetHere);
          if (count == 1 && lo > own0 && hi < own1 && plan(feetHere[0]) == plan(pts[j])) {
            // The foot lines meet past a bend of an arm: met over the
            // wall's arms as far as it goes on the mesh, where that point
            // lies on their flanks.
            double armIn = 0, armOut = 0;
            for (int k = lo; k > own0; k--) {
              armIn += (plan(pts[k]) - plan(pts[k - 1])).Length();
              if (cells[k - 1] < 0) break;
            }
            for (int k = hi; k < own1; k++) {
              armOut += (plan(pts[k + 1]) - plan(pts[k])).Length();
              if (cells[k + 1] < 0) break;
            }
            TQ_Vec wide[2];
            if (cornerFoot(pts[j], fin, din, cin, armIn, fout, dout, cout, armOut, gentle, wide) ==
                    1 &&
                plan(wide[0]) != plan(pts[j]) && insideArms(j, lo, hi, plan(wide[0]))) {
              feetHere[0] = wide[0];
              meets[j] = 1;
            }
          }
          const double turn = std::acos(std::clamp(cin.Dot(cout), -1.0, 1.0));
          if (count == 1 && valley && plan(feetHere[0]) == plan(pts[j]) && turn < kPi / 2) {
            // A curve drawn in coarser chords stands its flank upright no
            // more than one in finer: the foot goes from the gentle bend's
            // to the crown point as the turn grows to a square corner.
            const double weight = std::fmin((kPi / 2 - turn) / (kPi / 2 - 10 * kPi / 180), 1.0);
            feetHere[0] = pts[j] + (gentle - pts[j]) * weight;
          }
        }
      } else if (in || out) {
        feetHere[0] = in ? fin : fout;
      } else {
        mesh.ProjectOntoCell(feetHere[0], cells[j]);
      }
      for (int k = 0; k < count; k++) mesh.Project(feetHere[k], cells[j]);
    }
    footA.Append(feetHere[0]);
    footB.Append(feetHere[count - 1]);
    two.Append(count == 2);
  }
  // A nose: a short front or a curve of chords cutting off a V's apex,
  // every vertex of it a valley turning the V's way and all of it within
  // reach of both arms' flanks, as though they ran on to their apex. The
  // arms' flanks overlap past it as the sharp V's do, and the nose stands
  // for that apex: its feet are where the arms' foot lines meet. Each of
  // its corners alone turns less than the V, and their feet, apart near
  // the nose, left the ground under both flanks open up to it.
  {
    // The distinct vertex after q, -1 past the line's end or off the mesh.
    auto nextOf = [&](int q) {
      int p = q + 1;
      while (p < n && same(p, q)) p++;
      return p < n && cells[p] >= 0 ? p : -1;
    };
    // The sine of the turn at vertex q (its first copy) between the
    // segments on either side, a valley's positive; -2 at an end.
    auto turn = [&](int q) {
      if (q <= 0 || cells[q] < 0 || cells[q - 1] < 0 || same(q - 1, q)) return -2.0;
      const int p = nextOf(q);
      if (p < 0) return -2.0;
      return unit2(plan(pts[q]) - plan(pts[q - 1])).Cross(unit2(plan(pts[p]) - plan(pts[q])));
    };
    // A valley's turn of its own, by half a degree or more; a vertex drawn
    // on a straight front within that goes on.
    const double least = std::sin(0.5 * kPi / 180);
    auto turns = [&](int q) { return turn(q) >= least; };
    // Whether the flank of a segment, quad from its crown to its feet,
    // reaches more than a millimetre into the open ground that spreads from
    // point x between directions edges (a wedge, both convex: no line
    // parts them).
    auto reachesOpen = [](const TQ_Vec2 quad[4], const TQ_Vec2& x, const TQ_Vec2 edges[2]) {
      const double tolerance = 1e-3;  // m
      auto parted = [&](const TQ_Vec2& axis) {
        if (!(axis.Length() > 0)) return false;
        const TQ_Vec2 u = unit2(axis);
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        for (int k = 0; k < 4; k++)
          lo = std::fmin(lo, quad[k].Dot(u)), hi = std::fmax(hi, quad[k].Dot(u));
        const double at = x.Dot(u), e0 = edges[0].Dot(u), e1 = edges[1].Dot(u);
        return (e0 <= 0 && e1 <= 0 && lo >= at - tolerance) ||
               (e0 >= 0 && e1 >= 0 && hi <= at + tolerance);
      };
      for (const TQ_Vec2& e : {edges[0], edges[1]})
        if (parted(TQ_Vec2(-e.y, e.x))) return false;
      for (int k = 0; k < 4; k++) {
        const TQ_Vec2 edge = quad[(k + 1) % 4] - quad[k];
        if (parted(TQ_Vec2(-edge.y, edge.x))) return false;
      }
      return true;
    };
    // The foot line of the segment between crown vertices from and to, the
    // flank's foot at vertex at of them.
    auto footLine = [&](int from, int to, int at, TQ_Vec2& f, TQ_Vec2& d, TQ_Vec2& c,
                        double& len) {
      c = unit2(plan(pts[to]) - plan(pts[from]));
      len = (plan(pts[to]) - plan(pts[from])).Length();
      const TQ_Vec2 f0 = plan(footOf(from, c, hs[from], ss[from])),
                    f1 = plan(footOf(to, c, hs[to], ss[to]));
      f = at == from ? f0 : f1;
      d = (f1 - f0).Length() > 0 ? unit2(f1 - f0) : c;
    };
    for (int n0 = 1; n0 < n; n0++) {
      if (!turns(n0)) continue;
      TQ_Vec2 a, da, ca, b, db, cb;
      double la, lb;
      footLine(n0 - 1, n0, n0, a, da, ca, la);
      const double widthA = ca.Cross(a - plan(pts[n0]));
      // Whether vertex q lies within the flank, w wide, of the crown line
      // through crown point c in direction d, run on without end.
      auto within = [&](int q, const TQ_Vec2& c, const TQ_Vec2& d, double w) {
        const double off = d.Cross(plan(pts[q]) - c);
        return off >= -1e-3 && off <= w + 1e-3;
      };
      for (int n1 = nextOf(n0); n1 > 0 && turn(n1) > -least; n1 = nextOf(n1)) {
        if (!within(n1, plan(pts[n0]), ca, widthA)) break;
        if (!turns(n1)) continue;
        const int p = nextOf(n1);
        footLine(n1, p, n1, b, db, cb, lb);
        const double widthB = cb.Cross(b - plan(pts[n1]));
        if (!(ca.Cross(cb) > 0 && widthA > 0 && widthB > 0)) continue;
        bool nose = true;
        for (int q = n0; nose && q != p; q = nextOf(q))
          nose = within(q, plan(pts[n1]), cb, widthB);
        if (!nose) continue;
        TQ_Vec2 x;
        int ends[2] = {-1, -1}, shut[2] = {-1, -1};
        int hi = n1;
        while (hi + 1 < n && same(hi + 1, n1)) hi++;
        const TQ_Vec2 vb = plan(pts[n1]);
        TQ_Vec2 edges[2];
        if (!valleyMeet(n0, n0, hi, a, da, ca, la, b, db, cb, lb, x, ends, shut, &vb, edges))
          continue;
        // Past the nose along both arms.
        if ((plan(pts[n0]) - x).Dot(ca) < 0 || (x - vb).Dot(cb) < 0) continue;
        // And the nose's own flanks within the arms' overlap: none reaches
        // the open ground past that point. A U's end cut off by chamfers
        // about as long as its flank is wide, or a ring of few sides, has
        // corners whose flanks reach past it; their own feet close round
        // those flanks.
        bool clear = true;
        for (int q = n0; clear && q != n1; q = nextOf(q)) {
          const int r = nextOf(q);
          const TQ_Vec2 c = unit2(plan(pts[r]) - plan(pts[q]));
          const TQ_Vec2 strip[4] = {plan(pts[q]), plan(pts[r]), plan(footOf(r, c, hs[r], ss[r])),
                                    plan(footOf(q, c, hs[q], ss[q]))};
          clear = !reachesOpen(strip, x, edges);
        }
        if (!clear) continue;
        double z = 0;
        int count = 0;
        for (int q = n0; q <= hi; q++) z += footA[q].z, count++;
        TQ_Vec foot(x.x, x.y, z / count);
        mesh.Project(foot, cells[n0]);
        for (int q = n0; q <= hi; q++) {
          footA[q] = footB[q] = foot;
          two[q] = 0;
          reachIn[q] = reachOut[q] = shutIn[q] = shutOut[q] = -1;
          meets[q] = 0;
        }
        reachIn[n0] = ends[0];
        reachOut[n1] = ends[1];
        shutIn[n0] = shut[0];
        shutOut[n1] = shut[1];
        if (shut[0] >= 0 && shut[1] >= 0) mouths.Append(shut[0]), mouths.Append(shut[1]);
        n0 = hi;
        break;
      }
    }
  }
  // The feet of a straight run's inner vertices lie on the foot line
  // between its ends' feet.
  for (int j = 0; j < n;) {
    if (!straight[j]) {
      j++;
      continue;
    }
    int e = j;
    while (e < n && straight[e]) e++;
    const int a = j - 1;  // e: the run's other end
    const double whole = (plan(pts[e]) - plan(pts[a])).Length();
    for (int k = j; k < e; k++) {
      const double f = (plan(pts[k]) - plan(pts[a])).Length() / whole;
      footA[k] = footB[k] = footB[a] + (footA[e] - footB[a]) * f;
      two[k] = 0;
    }
    j = e;
  }
  // The feet from vertex e towards corner j (whose copies are lo..hi) go
  // onto the foot line from e's foot to the corner's, by length along the
  // crown.
  auto feetOnto = [&](int j, int e, int step, int lo, int hi) {
    const TQ_Vec from = step < 0 ? footB[e] : footA[e], to = footA[j];
    double whole = 0;
    for (int k = e; k != j; k -= step) whole += (plan(pts[k - step]) - plan(pts[k])).Length();
    double run = 0;
    for (int k = e - step; step < 0 ? k < lo : k > hi; k -= step) {
      run += (plan(pts[k]) - plan(pts[k + step])).Length();
      const double f = whole > 0 ? run / whole : 1;
      footA[k] = footB[k] = from + (to - from) * f;
      two[k] = 0;
    }
  };
  // A corner met over its whole arms (past a bend): the feet of the
  // vertices next to it lie past the ridge where the two flanks meet,
  // under the other flank. They go onto the foot line from the first foot
  // short of the ridge to the corner's.
  for (int j = 0; j < n; j++) {
    if (!meets[j]) continue;
    const TQ_Vec2 v = plan(pts[j]), r = plan(footA[j]) - v;
    int lo = j, hi = j;
    while (lo > 0 && same(lo - 1, j)) lo--;
    while (hi + 1 < n && same(hi + 1, j)) hi++;
    auto sideOf = [&](const TQ_Vec& f) { return r.Cross(plan(f) - v); };
    const double sIn = r.Cross(plan(pts[lo - 1]) - v) >= 0 ? 1 : -1;
    for (const int step : {-1, 1}) {
      // The other arm's side of the ridge.
      const double across = step < 0 ? -sIn : sIn;
      int e = step < 0 ? lo - 1 : hi + 1;
      while (e >= own0 && e <= own1 && !(e == own0 || e == own1) &&
             sideOf(footA[e]) * across > 0 && sideOf(footB[e]) * across > 0)
        e += step;
      if (e < own0 || e > own1) continue;
      feetOnto(j, e, step, lo, hi);
    }
  }
  // A valley whose foot lines meet beyond its own segments (a narrow V
  // with vertices on its arms): the feet of the vertices in between lie
  // past the ridge where the two flanks meet, under the other flank, and
  // so may those of the vertices just beyond (a slight kink's foot lies
  // metres along the arm). They go onto the foot line from the first foot
  // short of the ridge to the corner's; so do those of the arm going on
  // in line (within half a degree, as drawn at whole millimetres): each
  // foot stands where the arm drawn without them puts it, not metres off
  // its crown as a slight kink's own.
  for (int j = 0; j < n; j++) {
    if (reachIn[j] < 0 && reachOut[j] < 0) continue;
    int lo = j, hi = j;
    while (lo > 0 && same(lo - 1, j)) lo--;
    while (hi + 1 < n && same(hi + 1, j)) hi++;
    const TQ_Vec2 v = plan(pts[j]), r = plan(footA[j]) - v;
    auto sideOf = [&](const TQ_Vec& f) { return r.Cross(plan(f) - v); };
    const double sIn = lo > 0 ? (r.Cross(plan(pts[lo - 1]) - v) >= 0 ? 1 : -1)
                              : (r.Cross(plan(pts[hi + 1]) - v) >= 0 ? -1 : 1);
    for (const int step : {-1, 1}) {
      int e = step < 0 ? reachIn[j] : reachOut[j];
      if (e < 0) continue;
      // The other arm's side of the ridge.
      const double across = step < 0 ? -sIn : sIn;
      while (e + step >= 0 && e + step < n &&
             (sideOf(footA[e]) * across > 0 || sideOf(footB[e]) * across > 0))
        e += step;
      // The arm in line with its last segment the meeting point lies on.
      int inner = e - step;
      while (inner != j && same(inner, e)) inner -= step;
      const TQ_Vec2 arm = unit2(plan(pts[e]) - plan(pts[inner]));
      // Its crown going on in the gradient of that segment, its flank at
      // the same slope: a foot on the line from there to the corner's
      // stands under the flank. One whose crown rises or falls on its own
      // keeps its own foot (on one line, the feet cut the flank inside a
      // crown risen mid-arm).
      const double gradient =
          (hs[e] - hs[inner]) / std::fmax((plan(pts[e]) - plan(pts[inner])).Length(), 1e-9);
      for (int p = e + step; p >= 0 && p < n && cells[p] >= 0; p += step) {
        if (same(p, e)) {
          if (hs[p] != hs[e] || ss[p] != ss[e]) break;
          continue;
        }
        const TQ_Vec2 on = unit2(plan(pts[p]) - plan(pts[e]));
        if (!(on.Dot(arm) > 0 && std::fabs(on.Cross(arm)) <= std::sin(0.5 * kPi / 180))) break;
        const double along = (plan(pts[p]) - plan(pts[e])).Length();
        if (std::fabs(hs[p] - (hs[e] + gradient * along)) > 1e-3 || ss[p] != ss[e] ||
            ss[e] != ss[inner])
          break;
        e = p;
      }
      feetOnto(j, e, step, lo, hi);
    }
  }
  // An arm a valley's end face closes lies wholly under the other arm's
  // flank past that point: its feet stand there, and its end face runs
  // from its crown to it. Their own feet lie across the other arm's crown
  // near the corner.
  for (int j = 0; j < n; j++) {
    for (const int step : {-1, 1}) {
      const int e = step < 0 ? shutIn[j] : shutOut[j];
      if (e < 0) continue;
      int k = j;
      while (k + step >= 0 && k + step < n && same(k + step, j)) k += step;
      for (k += step; k >= 0 && k < n; k += step) {
        footA[k] = footB[k] = footA[j];
        two[k] = 0;
        if (same(k, e) && !(k + step >= 0 && k + step < n && same(k + step, e))) break;
      }
    }
  }
  // Past the mouth where the end faces of a V's arms cross, each arm's
  // flank goes on across the other's end to its own end face: the ground
  // there, up to the other arm's crown run on past its end, lies under
  // it. Each end's feet run out along the other arm's foot line to its
  // end foot, and back up its end face to the mouth; closed at the mouth
  // alone, snow came round it onto both flanks.
  for (int m = 0; m + 1 < mouths.count; m += 2) {
    const int e[2] = {mouths[m], mouths[m + 1]};
    // Still closed there (a nose found later takes its own feet), once.
    if (!(plan(footA[e[0]]) == plan(footA[e[1]]))) continue;
    // Each end's crown, its crown's direction inwards, its end foot and
    // its foot line's direction inwards.
    TQ_Vec2 c[2], in[2], f[2], g[2];
    TQ_Vec foot[2];
    bool ok = true;
    for (int s = 0; s < 2 && ok; s++) {
      const int step = s == 0 ? 1 : -1;
      int q = e[s] + step;
      while (q >= 0 && q < n && same(q, e[s])) q += step;
      ok = q >= 0 && q < n && cells[q] >= 0 && cells[e[s]] >= 0;
      if (!ok) break;
      c[s] = plan(pts[e[s]]);
      in[s] = unit2(plan(pts[q]) - c[s]);
      const TQ_Vec2 d = s == 0 ? in[s] : -in[s];  // the crown's direction as drawn
      foot[s] = footOf(e[s], d, hs[e[s]], ss[e[s]]);
      f[s] = plan(foot[s]);
      g[s] = unit2(plan(footOf(q, d, hs[q], ss[q])) - f[s]);
    }
    if (!ok) continue;
    const TQ_Vec2 x = plan(footA[e[0]]);
    // Where the other arm's foot line, from its end foot inwards, first
    // meets this end's face down to the mouth or its crown run on past
    // it; none where that end foot lies short of the face.
    TQ_Vec2 meet[2];
    bool found[2] = {false, false};
    for (int s = 0; s < 2; s++) {
      const int o = 1 - s;
      const TQ_Vec2 face = x - c[s];
      if (!(face.Cross(f[o] - c[s]) * face.Cross(c[o] - c[s]) < 0)) continue;
      double best = HUGE_VAL;
      // Along the face (u in 0..1) and along the crown run on (u >= 0).
      for (const TQ_Vec2& along : {face, -in[s]}) {
        const double den = g[o].Cross(along);
        if (std::fabs(den) < 1e-9) continue;
        const double t = (c[s] - f[o]).Cross(along) / den,
                     u = (c[s] - f[o]).Cross(g[o]) / den;
        if (t >= -1e-6 && t < best && u >= -1e-6 && (along == -in[s] || u <= 1 + 1e-6))
          best = t, meet[s] = f[o] + g[o] * t, found[s] = true;
      }
    }
    for (int s = 0; s < 2; s++) {
      if (!found[s]) continue;
      const int o = 1 - s, step = s == 0 ? -1 : 1;
      TQ_Vec at(meet[s].x, meet[s].y, 0.5 * (foot[0].z + foot[1].z));
      mesh.Project(at, cells[e[s]]);
      // The end's own copies keep to that point; the one nearest the mouth
      // runs on to the other arm's end foot.
      for (int k = e[s]; k >= 0 && k < n && same(k, e[s]); k += step) {
        footA[k] = footB[k] = at;
        two[k] = 0;
      }
      (s == 0 ? footB : footA)[e[s]] = foot[o];
      two[e[s]] = 1;
    }
  }
  if (feet) {
    feet->count = 0;
    for (int j = own0; j <= own1; j++) feet->Append(footA[j]);
  }
  // The foot line is the part of the wall on the mesh: its vertices there,
  // and where a segment crosses the border, a node with the crown height
  // and slope met there.
  // A wall's free ends are faces too, from the crown down to the foot:
  // without them snow came onto the flank from the side. Where two walls
  // meet, the faces lie on each other, inside the dam; a ring has none.
  auto cap = [&](int vj, char joined, char kind) {
    TQ_Vec v = pts[vj];
    const int c = mesh.locateClosed(TQ_Vec2(v.x, v.y), -1);
    if (c < 0) return;
    mesh.ProjectOntoCell(v, c);
    node(v, crown(vj), tangents[vj], joined, kind);
  };
  // The wall starts at its last copy of the first vertex, if drawn twice.
  int start = own0;
  while (start + 1 <= own1 && same(start + 1, own0)) start++;
  auto vertexNode = [&](int vj, char joined) {
    const bool startCap = vj <= start && !wallBefore.ring;
    if (startCap) cap(vj, 0, side);
    const char face = wallBefore.joined ? 3 : 2;
    node(footA[vj], crown(vj), tangents[vj], joined || startCap, startCap ? face : side);
    if (two[vj]) node(footB[vj], crown(vj), tangents[vj], 1, side);
    if (vj == own1 && !wallAfter.ring) cap(vj, 1, wallAfter.joined ? 3 : 2);
  };
  int lastVertex = -1;  // the vertex the last node stands for, if any
  for (int j = own0; j < own1; j++) {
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
             joined, side);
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

bool SW_WallLine::IsRing(const SW_Mesh& mesh) const {
  const int n = NumVertices();
  if (n < 4) return false;
  const TQ_Vec &a = Vertex(0), &b = Vertex(n - 1);
  if (!(std::hypot(a.x - b.x, a.y - b.y) <= 0.1 * SW_TypicalCellSize(mesh))) return false;
  // Three corners besides the one where the ends meet.
  int corners = 1;
  for (int j = 1; j < n - 1; j++) {
    const TQ_Vec &v = Vertex(j), &u = Vertex(j - 1);
    if ((v.x != u.x || v.y != u.y) && (v.x != b.x || v.y != b.y)) corners++;
  }
  return corners >= 3;
}

void SW_WallLine::UpdateTangentsAndNormals(const SW_Mesh* onMesh) {
  const SW_Mesh* mesh = onMesh ? onMesh : BaseMesh();
  _footPoints.count = 0;
  _nodeFoot.count = _nodeCrown.count = _nodeTangent.count = 0;
  _nodeJoined.count = _nodeKind.count = 0;
  _off = SwitchedOff(mesh);
  _ring = mesh && !_off && IsRing(*mesh);
  // No foot line without a mesh: one kept from a mesh named before would
  // mark other cells here than in a process that loaded the wall anew.
  if (!mesh) return;
  const int n = NumVertices();
  // The plan points of the wall; an end joined to another wall's end stands
  // where the two meet, copies of it included, and the ends of a ring
  // where they meet each other.
  TQ_List<TQ_Vec> pts;
  for (int j = 0; j < n; j++) pts.Append(Vertex(j));
  const bool snapStart = _snapStart || _ring, snapEnd = _snapEnd || _ring;
  TQ_Vec startAt = _startAt, endAt = _endAt;
  if (_ring) {
    startAt = endAt = (Vertex(0) + Vertex(n - 1)) * 0.5;
  }
  for (int j = 0; snapStart && j < n && Vertex(j).x == Vertex(0).x && Vertex(j).y == Vertex(0).y;
       j++)
    pts[j] = TQ_Vec(startAt.x, startAt.y, pts[j].z);
  for (int j = n - 1;
       snapEnd && j >= 0 && Vertex(j).x == Vertex(n - 1).x && Vertex(j).y == Vertex(n - 1).y; j--)
    pts[j] = TQ_Vec(endAt.x, endAt.y, pts[j].z);
  auto same = [&pts](int i, int j) { return pts[i].x == pts[j].x && pts[i].y == pts[j].y; };
  TQ_List<double> hs, ss;
  for (int j = 0; j < n; j++) {
    hs.Append(entry(Heights, j));
    ss.Append(entry(Slopes, j));
  }
  // Past the ends: the segment of the wall joined there, or for a ring its
  // own segment on the other side of the point where its ends meet.
  Beyond before, after;
  if (_ring) {
    int last = n - 1, firstOn = 0;
    while (last > 0 && same(last - 1, n - 1)) last--;
    while (firstOn + 1 < n && same(firstOn + 1, 0)) firstOn++;
    before.joined = after.joined = before.ring = after.ring = true;
    before.dir = unit2(plan(pts[n - 1]) - plan(pts[last - 1]));
    before.length = (plan(pts[n - 1]) - plan(pts[last - 1])).Length();
    before.H = hs[n - 1];
    before.S = ss[n - 1];
    before.far = TQ_Vec(pts[last - 1].x, pts[last - 1].y, hs[last - 1]);
    before.farS = ss[last - 1];
    after.dir = unit2(plan(pts[firstOn + 1]) - plan(pts[0]));
    after.length = (plan(pts[firstOn + 1]) - plan(pts[0])).Length();
    after.H = hs[0];
    after.S = ss[0];
    after.far = TQ_Vec(pts[firstOn + 1].x, pts[firstOn + 1].y, hs[firstOn + 1]);
    after.farS = ss[firstOn + 1];
  } else {
    if (_snapStart && (_joinStart.x != 0 || _joinStart.y != 0)) {
      before.joined = true;
      before.dir = unit2(TQ_Vec2(_joinStart.x, _joinStart.y));
      before.H = _joinStartCrown;
      before.S = _joinStartSlope;
      before.length = _joinStartLength;
      before.far = _joinStartFar;
      before.farS = _joinStartFarSlope;
    }
    if (_snapEnd && (_joinEnd.x != 0 || _joinEnd.y != 0)) {
      after.joined = true;
      after.dir = unit2(TQ_Vec2(_joinEnd.x, _joinEnd.y));
      after.H = _joinEndCrown;
      after.S = _joinEndSlope;
      after.length = _joinEndLength;
      after.far = _joinEndFar;
      after.farS = _joinEndFarSlope;
    }
  }
  // A vertex drawn twice is one vertex: both copies turn by the segments
  // on either side of it.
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
    if (first == 0 && before.joined) t += TQ_Vec(before.dir.x, before.dir.y, 0);
    if (last == n - 1 && after.joined) t += TQ_Vec(after.dir.x, after.dir.y, 0);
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
      _nodeKind.Append(0);
    }
    return;
  }
  const SW_MeshBorder border = SW_BorderOf(*mesh);
  // Snow meets the flank on its own side, whichever way the wall was
  // drawn: the flank on the left as drawn, and the same flank on the right,
  // which is the left one of the wall drawn backwards. With the end faces
  // the two foot lines close round the dam, its body on their right; a
  // ring's close on themselves.
  // The walls joined at either end go on the line, as one drawn through
  // them all (a ring's own ends meet as one segment each way).
  TQ_List<TQ_Vec> line, lineTangents;
  TQ_List<double> lineHs, lineSs;
  auto chained = [&](const TQ_Vec& at, double slope) {
    line.Append(TQ_Vec(at.x, at.y, 0));
    lineHs.Append(at.z);
    lineSs.Append(slope);
    lineTangents.Append(TQ_Vec(0, 0, 0));
  };
  const bool chains = !_ring;
  for (int k = chains ? _chainBefore.count - 1 : -1; k >= 0; k--)
    chained(_chainBefore[k], _chainBeforeSlopes[k]);
  const int own0 = line.count, own1 = own0 + n - 1;
  for (int j = 0; j < n; j++) {
    line.Append(pts[j]);
    lineHs.Append(hs[j]);
    lineSs.Append(ss[j]);
    lineTangents.Append(_tangents[j]);
  }
  for (int k = 0; chains && k < _chainAfter.count; k++) chained(_chainAfter[k], _chainAfterSlopes[k]);
  const int m = line.count;
  buildFlank(*this, *mesh, border, line, lineHs, lineSs, lineTangents, before, after, 0,
             &_footPoints, own0, own1);
  TQ_List<TQ_Vec> rpts, rtangents;
  TQ_List<double> rhs, rss;
  for (int j = m - 1; j >= 0; j--) {
    rpts.Append(line[j]);
    rhs.Append(lineHs[j]);
    rss.Append(lineSs[j]);
    rtangents.Append(lineTangents[j] * -1.0);
  }
  buildFlank(*this, *mesh, border, rpts, rhs, rss, rtangents, after.Reversed(),
             before.Reversed(), 1, nullptr, m - 1 - own1, m - 1 - own0);
}

int SW_WallLine::GetIntersection(const TQ_Vec& a, const TQ_Vec& b, TQ_Vec& foot, TQ_Vec& crown,
                                 TQ_Vec& tangent) const {
  const int n = _nodeFoot.count;
  if (n < 2) return 0;
  const TQ_Vec2 a2(a.x, a.y), b2(b.x, b.y);
  int face = 0;  // the face where the wall joins another that the path crossed, if any
  double faceF = 0;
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
    // The face where the wall joins another divides their dam: a foot the
    // path crossed answers before it (see the header).
    if (_nodeKind[i] == 3) {
      if (!face) {
        face = i;
        faceF = f;
      }
      continue;
    }
    meetSegment(i, f, foot, crown, tangent);
    return 1;
  }
  if (face) {
    meetSegment(face, faceF, foot, crown, tangent);
    return 2;
  }
  return CrossesCrown(a, b, foot, crown, tangent);
}

void SW_WallLine::meetSegment(int i, double f, TQ_Vec& foot, TQ_Vec& crown, TQ_Vec& tangent) const {
  const TQ_Vec& p = _nodeFoot[i - 1];
  const TQ_Vec& q = _nodeFoot[i];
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
}

int SW_WallLine::CrossesCrown(const TQ_Vec& a, const TQ_Vec& b, TQ_Vec& foot, TQ_Vec& crown,
                              TQ_Vec& tangent, double* t) const {
  const int n = _nodeCrown.count;
  if (_off || n < 2 || _nodeKind.count != n) return 0;
  const TQ_Vec2 a2(a.x, a.y), b2(b.x, b.y), ab = b2 - a2;
  if (ab.x == 0 && ab.y == 0) return 0;
  // Through a vertex the path touches two segments at their ends: either
  // takes it.
  const double ends = 1e-9;
  double best = HUGE_VAL;
  int found = 0;
  // The first flank's crown: the crown line on the mesh, once.
  for (int i = 1; i < n; i++) {
    if (!_nodeJoined[i] || _nodeKind[i] != 0) continue;
    const TQ_Vec &c0 = _nodeCrown[i - 1], &c1 = _nodeCrown[i];
    const TQ_Vec2 p(c0.x, c0.y), d(c1.x - c0.x, c1.y - c0.y);
    const double l2 = d.SquaredLength();
    if (!(l2 > 0)) continue;
    const double sa = d.Cross(a2 - p), sb = d.Cross(b2 - p);
    if (sa == 0 || (sa > 0 && sb > 0) || (sa < 0 && sb < 0)) continue;
    const double f = sa / (sa - sb);
    if (!(f >= 0 && f <= 1) || !(f < best)) continue;
    const TQ_Vec2 x = a2 + ab * f;
    const double u = (x - p).Dot(d) / l2;
    if (!(u >= -ends && u <= 1 + ends)) continue;
    best = f;
    found = 1;
    const double w = std::fmin(std::fmax(u, 0.0), 1.0);
    TQ_Vec2 dir = d / std::sqrt(l2);
    if (sa < 0) dir = -dir;
    // A centimetre back on the snow's side: reflected there, it never
    // rests on the crown line, from which either side is free.
    const TQ_Vec2 back = TQ_Vec2(-dir.y, dir.x) * 0.01;
    const TQ_Vec top = c0 * (1 - w) + c1 * w;
    foot = TQ_Vec(x.x + back.x, x.y + back.y, a.z + (b.z - a.z) * f);
    crown = TQ_Vec(top.x + back.x, top.y + back.y, top.z);
    tangent = TQ_Vec(dir.x, dir.y, 0);
    if (t) *t = f;
  }
  return found;
}

bool SW_WallLine::CrossesCrown(const TQ_Vec& a, const TQ_Vec& b) const {
  TQ_Vec foot, crown, tangent;
  return CrossesCrown(a, b, foot, crown, tangent) != 0;
}

int SW_WallLine::bodySide(const TQ_Vec2& p2, TQ_Vec2& d) const {
  const int n = _nodeFoot.count, m = NumVertices();
  if (_off || n < 2 || m < 2 || _nodeKind.count != n) return -1;
  // Far from every node: outside.
  double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
  for (int i = 0; i < n; i++)
    for (const TQ_Vec& v : {_nodeFoot[i], _nodeCrown[i]}) {
      lo[0] = std::fmin(lo[0], v.x), lo[1] = std::fmin(lo[1], v.y);
      hi[0] = std::fmax(hi[0], v.x), hi[1] = std::fmax(hi[1], v.y);
    }
  if (!(p2.x >= lo[0] && p2.x <= hi[0] && p2.y >= lo[1] && p2.y <= hi[1])) return -1;
  // The nearest point of the crown line; the snow's side is the side of
  // it that p lies on. At a vertex the side is taken across the bend, the
  // ends of a ring being one more bend.
  auto vertex = [this](int j) { return TQ_Vec2(Vertex(j).x, Vertex(j).y); };
  double best = HUGE_VAL;
  TQ_Vec2 along(0, 0);
  d = TQ_Vec2(0, 0);
  for (int j = 0; j + 1 < m; j++) {
    const TQ_Vec2 a = vertex(j), b = vertex(j + 1);
    const TQ_Vec2 ab = b - a;
    const double l2 = ab.SquaredLength();
    if (!(l2 > 0)) continue;
    double t = (p2 - a).Dot(ab) / l2;
    t = std::fmin(std::fmax(t, 0.0), 1.0);
    const TQ_Vec2 from = p2 - (a + ab * t);
    const double dist = from.Length();
    if (!(dist < best)) continue;
    best = dist;
    const TQ_Vec2 u = ab / std::sqrt(l2);
    along = u;
    // The segment going on past a vertex, if any.
    if (t == 0 || t == 1) {
      for (int k = t == 0 ? j - 1 : j + 1, step = t == 0 ? -1 : 1; k >= 0 && k + 1 < m; k += step) {
        const TQ_Vec2 e = vertex(k + 1) - vertex(k);
        if (e.x == 0 && e.y == 0) continue;
        along = unit2(u + unit2(e));
        break;
      }
      if (_ring && (t == 0 ? j == 0 : j + 2 == m)) {
        const TQ_Vec2 e = t == 0 ? vertex(m - 1) - vertex(m - 2) : vertex(1) - vertex(0);
        if (e.x != 0 || e.y != 0) along = unit2(u + unit2(e));
      }
    }
    // On the crown line itself: the flank on the left as drawn.
    d = dist > 1e-9 ? from / dist : TQ_Vec2(-u.y, u.x);
  }
  if (!(best < HUGE_VAL)) return -1;
  const char side = best <= 1e-9 || along.Cross(d) >= 0 ? 0 : 1;
  // Inside when p lies in the plan of a part of the flank on its side,
  // bounded by its crown line out and its foot line back. A way straight
  // out from the crown line missed the foot where two flanks overlap at a
  // bend (it ran on along the other flank's body), and the snow there, not
  // held, left over the crown.
  bool inside = false;
  for (int first = 0, end; first < n && !inside; first = end) {
    end = first + 1;
    while (end < n && _nodeJoined[end]) end++;
    bool ofSide = false;
    for (int i = first + 1; i < end; i++) ofSide = ofSide || _nodeKind[i] == side;
    if (!ofSide) continue;
    bool in = false, onFoot = false, onFace = false;
    auto edge = [&](const TQ_Vec& from, const TQ_Vec& to) {
      const TQ_Vec2 a = plan(from), b = plan(to);
      if ((a.y > p2.y) != (b.y > p2.y) && p2.x < a.x + (p2.y - a.y) / (b.y - a.y) * (b.x - a.x))
        in = !in;
    };
    for (int i = first + 1; i < end; i++) edge(_nodeCrown[i - 1], _nodeCrown[i]);
    edge(_nodeCrown[end - 1], _nodeFoot[end - 1]);
    for (int i = end - 1; i > first; i--) {
      edge(_nodeFoot[i], _nodeFoot[i - 1]);
      // Snow on the foot line itself is outside, as the crossing test
      // takes it: snow at rest against the dam came to lie there exactly,
      // and was moved again each step.
      const TQ_Vec2 a = plan(_nodeFoot[i - 1]), ab = plan(_nodeFoot[i]) - a;
      const double l2 = ab.SquaredLength();
      const double t = l2 > 0 ? std::fmin(std::fmax((p2 - a).Dot(ab) / l2, 0.0), 1.0) : 0;
      const bool on = (a + ab * t - p2).Length() <= 1e-9;
      // The face where the wall joins another is no foot: it divides their
      // dam. Snow on it, as on the bisector of two walls meeting at a
      // corner, lies in both bodies; taken as on the foot, and the even-odd
      // rule rounding the other way in the other wall, it lay in neither.
      if (_nodeKind[i] == 3)
        onFace = onFace || on;
      else
        onFoot = onFoot || on;
    }
    edge(_nodeFoot[first], _nodeCrown[first]);
    inside = (in || onFace) && !onFoot;
  }
  return inside ? side : -1;
}

int SW_WallLine::OutOfBody(const TQ_Vec& p, TQ_Vec& out, TQ_Vec* away,
                           const std::function<bool(const TQ_Vec&, const TQ_Vec&)>& accept) const {
  const int n = _nodeFoot.count;
  if (_off || n < 2 || NumVertices() < 2 || _nodeKind.count != n) return 0;
  const TQ_Vec2 p2(p.x, p.y);
  TQ_Vec2 d;
  const int side = bodySide(p2, d);
  if (side < 0) return 0;
  // Out at the nearest point of the foot of the flank on the snow's side:
  // the way there crosses no other foot. Not round an end of the wall,
  // where the flow would pass it, nor across a face where the wall joins
  // another, which lies inside their dam. Nor across the crown line: where
  // inner flanks overlap, the nearest foot point may be the crown vertex
  // of a narrow bend, a centimetre past which lies the other side of the
  // dam; a farther point of the foot line is taken then.
  struct Place {
    double dist;
    TQ_Vec2 at, normal, a, b;
    int end;  // the node the nearest point is held at, an end of the segment; else -1
  };
  std::vector<Place> places;
  for (int i = 1; i < n; i++) {
    const char kind = _nodeKind[i];
    if (!_nodeJoined[i] || kind != side) continue;
    const TQ_Vec2 a = plan(_nodeFoot[i - 1]), b = plan(_nodeFoot[i]);
    const TQ_Vec2 ab = b - a;
    const double l2 = ab.SquaredLength();
    const double t = l2 > 0 ? std::fmin(std::fmax((p2 - a).Dot(ab) / l2, 0.0), 1.0) : 0;
    const TQ_Vec2 at = a + ab * t;
    const double dist = (at - p2).Length();
    if (!std::isfinite(dist)) continue;
    const int end = l2 > 0 && t <= 0 ? i - 1 : l2 > 0 && t >= 1 ? i : -1;
    places.push_back({dist, at, l2 > 0 ? unit2(TQ_Vec2(-ab.y, ab.x)) : d, a, b, end});
  }
  if (places.empty()) return 0;
  std::stable_sort(places.begin(), places.end(),
                   [](const Place& a, const Place& b) { return a.dist < b.dist; });
  // Past the node where two feet meet in a valley, on both of them, the
  // flanks overlap. In a V narrower than 60 degrees they overlap far up
  // its arms, and the snow there stays, held by the crowns: put at that
  // node, all the snow between the crowns of a 10 degree V, a release
  // lying inside it, was heaped on one point and thrown apart at the first
  // step faster than it could have fallen. The corner of a wider bend
  // reaches no farther than a flank's width or so, and is put out.
  if (places[0].end > 0 && places[0].end < n - 1) {
    const int e = places[0].end;
    const TQ_Vec2 cin = plan(_nodeCrown[e]) - plan(_nodeCrown[e - 1]);
    const TQ_Vec2 cout = plan(_nodeCrown[e + 1]) - plan(_nodeCrown[e]);
    const double l = cin.Length() * cout.Length();
    if (l > 0 && -cin.Dot(cout) > 0.5 * l)
      for (size_t j = 1; j < places.size(); j++)
        if (places[j].end == e) return 2;
  }
  // Nor into the body again: where two feet meet at a sharp angle, a
  // centimetre past one lies past the other near their meeting point, and
  // snow put out there was put back at every pass, left in the body.
  const auto put = [&](const TQ_Vec2& u, const TQ_Vec2& at) {
    const TQ_Vec to(at.x + u.x * 0.01, at.y + u.y * 0.01, p.z);
    TQ_Vec2 ignored;
    if (CrossesCrown(p, to) || bodySide(TQ_Vec2(to.x, to.y), ignored) >= 0 ||
        (accept && !accept(p, to)))
      return false;
    out = to;
    if (away) *away = TQ_Vec(u.x, u.y, 0);
    return true;
  };
  for (const Place& place : places) {
    // A centimetre past the foot: a later path into the dam crosses it.
    const TQ_Vec2 u = place.dist > 1e-9 ? (place.at - p2) / place.dist : place.normal;
    if (put(u, place.at)) return 1;
  }
  // A little farther along the foot, away from where it meets the other,
  // square off it; the nearer places first. Never far: snow that finds no
  // place near stays, as where the flanks overlap.
  for (double shift = 0.02; shift < 1.5; shift *= 2) {
    bool left = false;
    for (const Place& place : places) {
      const TQ_Vec2 ab = place.b - place.a;
      const double l = ab.Length();
      if (!(l > 0)) continue;
      TQ_Vec2 u = place.normal;
      if (u.Dot(place.at - p2) < 0) u = -u;
      for (const double sign : {-1.0, 1.0}) {
        const double t = (place.at - place.a).Dot(ab) / (l * l) + sign * shift / l;
        if (t < 0 || t > 1) continue;
        left = true;
        if (put(u, place.a + ab * t)) return 1;
      }
    }
    if (!left) break;
  }
  return 2;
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
