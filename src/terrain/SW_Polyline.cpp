// The line object: class start-up, ids, vertex editing, distances and
// lengths, projection onto the base mesh and the draw pass.
#include "SW_Polyline.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <functional>
#include <sstream>

#include "SW_Mesh.h"
#include "TQ_IdRow.h"
#include "TQ_Text2d.h"

namespace {

using O = SW_Polyline;
using R = TQ_IdRow<O>;

// The "BaseMeshName" row writes the bare name and projects nothing, so a restored project keeps
// the heights it was saved with. "UnselectVertex" stores -1, the index that the vertex edits take
// as no selection.
const R kRows[] = {
    R::Command<&O::Import>("Import"),
    R::Command<&O::Export>("Export"),
    R::Command("ProjectOnto",
               [](O& o, const TQ_String& v) {
                 // The type check on "DHM" inside SW_CommandObject is what the static_cast below
                 // relies on. A null result has already set the failed status, so the line is left
                 // as it was.
                 if (TQ_Object* m = SW_CommandObject(o, "ProjectOnto", v, "DHM", "terrain mesh"))
                   o.ProjectOnto(static_cast<const SW_Mesh*>(m));
               }),
    R::Command<&O::ListPoints>("ListPoints"),
    R::Command<&O::AppendPoint>("AppendPoint"),
    R::GetSet(
        "SelectedVertex", [](const O& o) { return o.SelectedVertex(); },
        [](O& o, const TQ_String& v) { o.SelectedVertex(v); }),
    R::Command("UnselectVertex", [](O& o, const TQ_String&) { o._selectedVertex = -1; }),
    R::Command<&O::MoveVertex>("MoveVertex"),
    R::Command<&O::InsertPoint>("InsertPoint"),
    R::Command<&O::RemoveVertex>("RemoveVertex"),
    R::Int<&O::_drawResampled>("DrawResampled"),
    R::Command<&O::Reverse>("Reverse"),
    R::Command<&O::Clear>("Clear"),
    R::Int<&O::_vertexLabels>("VertexLabels"),
    R::Text<&O::_labelFont>("LabelFont"),
    R::Command<&O::CopyCoordsOf>("CopyCoordsOf"),
    R::Command<&O::ProjectedDistance>("ProjectedDistance"),
    R::GetSet(
        "Annotations", [](const O& o) { return o._polyline.header; },
        [](O& o, const TQ_String& v) { o._polyline.header = v; }),
    R::Text<&O::_baseMeshName>("BaseMeshName"),  // set only to restore a saved project
    R::Get<&O::MeshNamesList>("MeshNamesList"),
    R::Get<&TQ_Text2d::GetFontList>("FontList"),
    R::Get<&O::PolylinesList>("PolylinesList"),
    R::Get<&O::ProjectedLength>("ProjectedLength"),
    R::Get("NumVertices", [](const O& o) { return TQ_String(o.NumVertices()); }),
    R::Get<&O::CoordsOfSelectedVertex>("CoordsOfSelectedVertex"),
};

// The three numbers of a point text; those not given are 0.
TQ_Vec pointOf(const TQ_String& text) {
  // Read quietly: "x y" is a point at z 0, and a text that is no point is
  // refused by name by the command.
  double v[3] = {0, 0, 0};
  (void)std::sscanf(text.c_str(), " %lf %lf %lf", &v[0], &v[1], &v[2]);
  // Scanning stops at the first text that is no number, so "1040,2140,0" comes out as (1040, 0,
  // 0). The result is usable only once refuseNotFinite has passed the same text.
  return TQ_Vec(v[0], v[1], v[2]);
}

// The plan length of the vertex chain and, for a closed line, its area:
// what the line answers and what its users measure.
bool measuresFinite(const TQ_List<TQ_Vec>& v, int closed) {
  double length = 0;
  // hypot does not overflow while squaring, so an edge of 1e200 still counts as finite. Heights
  // play no part, and the stretch from the last vertex back to the first is not added.
  for (int i = 1; i < v.count; i++) length += std::hypot(v[i].x - v[i - 1].x, v[i].y - v[i - 1].y);
  return std::isfinite(length) && (!closed || std::isfinite(SW_PlanArea(v)));
}

// How many blank-separated words text holds (its numbers, once
// TQ_NumbersRefusal has passed it).
int numberCount(const TQ_String& text) {
  int count = 0;
  for (const char* p = text.c_str(); *p;) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
    // Ends the count at trailing blanks, which would otherwise add a word: "1040 2140 " holds 2.
    if (!*p) break;
    count++;
    while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') p++;
  }
  return count;
}

// Sets the failed status and logs it; the constant 1 lets a checking function return the refusal
// in one statement.
int refusePoint(const SW_Polyline& o, const char* command, const TQ_String& value,
                const char* why) {
  TQ_Object::_execStatus = o.IdAbs() + ": " + command + ": '" + value + "' " + why;
  TQ_MSG("ERROR: " << TQ_Object::_execStatus);
  return 1;
}

// After a command's edit of the vertices: 0 when the line's measures stay
// finite, or were not finite before the edit either (a line read from a file
// may be beyond measure already); else 1, with the edit undone and refused.
int refuseOverflow(SW_Polyline& o, const char* command, const TQ_String& value,
                   const std::function<void()>& undo, const std::function<void()>& redo) {
  // The edit is already in place here. Only when it gives a measure that is not finite is it
  // undone, to see whether the line was measurable before. If it was not, redo puts the edit back
  // and it stands. So undo must restore the vertices exactly, and redo must repeat the same edit.
  if (measuresFinite(o._polyline.points, o._closed)) return 0;
  undo();
  if (!measuresFinite(o._polyline.points, o._closed)) {
    redo();
    return 0;
  }
  return refusePoint(o, command, value, "makes the length or area of the line overflow");
}

// A point from a command: "x y z" or "x y" (z 0) of finite numbers
// separated by blanks, or refused; "1040", "abc", "1040,2140,0" and "" are
// no point, never a vertex at 0.
int refuseNotFinite(const SW_Polyline& o, const char* command, const TQ_String& value,
                    const TQ_Vec& p) {
  // The order matters: numberCount only counts words, so the text must first be known to hold
  // numbers. p must be what pointOf read from this same value, as the last test looks at p and not
  // at the text.
  if (const char* why = TQ_NumbersRefusal(value.c_str(), 3, false))
    return refusePoint(o, command, value,
                       (TQ_String(why) + ": a point is x y z, numbers separated by blanks").c_str());
  if (numberCount(value) < 2)
    return refusePoint(o, command, value, "is one number: a point is x y z, numbers separated by blanks");
  if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) return 0;
  return refusePoint(o, command, value, "is no finite point");
}

}  // namespace

TQ_DEFINE_CLASS_WITH_ROWS(SW_Polyline, kRows)

SW_Polyline::SW_Polyline(const TQ_String& id, TQ_Object* parent) : TQ_VisObj3d(id, parent) {
  TQ_CLASS_START_UP();
  _pointSize = 3;
  _lineWidth = 2;
  _drawResampled = 1;
  _vertexLabels = 0;
  _labelFont = "TIMES_ROMAN_10";
  _closed = 0;
  // Index 0 is set although there is no vertex yet; the vertex edits compare the index with the
  // vertex count before using it.
  _selectedVertex = 0;
  // Run after the defaults above, which would otherwise overwrite whatever these commands set.
  ExecInitializationCommands(_initializationCommands);
}

SW_Polyline::~SW_Polyline() = default;

// The mesh is looked up by name on each call and no pointer is kept, so a name that finds nothing,
// or finds an object of another class, gives null. Callers must test for it.
SW_Mesh* SW_Polyline::BaseMesh() {
  if (_baseMeshName.Length() == 0) return nullptr;
  return dynamic_cast<SW_Mesh*>(FindObject(_baseMeshName));
}

// mesh must not be null. Storing its name makes it the base mesh, onto which AppendPoint then
// projects new points.
void SW_Polyline::ProjectOnto(const SW_Mesh* mesh) {
  const int n = NumVertices();
  if (n > 100) TQ_MSG("projecting polygon " << _id << " onto mesh " << mesh->Id() << "...");
  _baseMeshName = mesh->IdAbs(this);
  int hint = -1;
  // Each projection's result is handed to the next vertex as its hint, starting from -1 for none,
  // so the vertices have to be taken in order.
  for (int i = 0; i < n; i++) hint = mesh->Project(_polyline.points[i], hint);
  UpdateBoundingBox();
  if (n > 100) TQ_MSG("projecting polygon " << _id << " onto mesh " << mesh->Id() << " done");
}

void SW_Polyline::ProjectOnto(const TQ_String& path) {
  // Only a terrain mesh is projected onto; any other object is ignored.
  if (auto* mesh = dynamic_cast<const SW_Mesh*>(FindObject(path))) ProjectOnto(mesh);
}

// Numbers the vertices from 1, as SelectedVertex does. A number printed with %.15g takes at most
// 22 characters, so a row fits well within the buffer.
void SW_Polyline::ListPoints() {
  std::string text = "INFO:index: x y z:\n";
  char buffer[160];
  for (int i = 0; i < NumVertices(); i++) {
    const TQ_Vec& v = _polyline.points[i];
    std::snprintf(buffer, sizeof buffer, "%d:  %.15g  %.15g  %.15g\n", i + 1, v.x, v.y, v.z);
    text += buffer;
  }
  TQ_MSG(text);
}

void SW_Polyline::ProjectedDistance(const TQ_String& value) {
  double p[2] = {0, 0};
  const char* why = TQ_NumbersRefusal(value.c_str(), 2, false);
  // A lone number passes the first check, which sets only an upper count of two, and would leave y
  // at 0.
  if (!why && numberCount(value) < 2) why = "is one number";
  if (why) {
    refusePoint(*this, "ProjectedDistance", value, (TQ_String(why) + ": a point is x y").c_str());
    return;
  }
  value.f2(p);
  TQ_MSG("INFO: distance to " << value << " is " << TQ_String(Distance(TQ_Vec2(p[0], p[1]))));
}

// Signed plan distance, positive to the left of the drawing direction. The first pass takes the
// edges that have the foot of the perpendicular from p on them; the second lets a vertex win where
// it is nearer still. For the edge (0,0) to (10,0), the point (5,2) gives 2 and (5,-2) gives -2.
// Without vertices the start value -1e30 comes back.
double SW_Polyline::Distance(const TQ_Vec2& p) const {
  const int n = NumVertices();
  const TQ_List<TQ_Vec>& v = _polyline.points;
  double result = -1e30;
  for (int k = 0; k + 1 < n; k++) {
    const double dx = v[k + 1].x - v[k].x, dy = v[k + 1].y - v[k].y;
    const double l2 = dx * dx + dy * dy;
    // A repeated vertex makes an edge of no length, which would divide by zero below.
    if (!(l2 > 0)) continue;
    // s is the distance along the edge times the edge's length, so it is compared with the squared
    // length and needs no root. With the edge above and x = 5, s is 50 out of 100.
    const double s = dx * (p.x - v[k].x) + dy * (p.y - v[k].y);
    if (s < 0 || s > l2) continue;
    const double e = (dx * (p.y - v[k].y) - dy * (p.x - v[k].x)) / std::sqrt(l2);
    if (std::fabs(e) < std::fabs(result)) result = e;
  }
  for (int i = 0; i < n; i++) {
    const double r = std::hypot(p.x - v[i].x, p.y - v[i].y);
    // The strict comparison leaves a tie to the edge, whose sign comes straight from the side p
    // lies on.
    if (!(r < std::fabs(result))) continue;
    // A repeated point (the last one closing an outline) has no direction:
    // the neighbours are the nearest distinct points either way.
    const auto same = [&](int k) { return v[k].x == v[i].x && v[k].y == v[i].y; };
    // Indices wrap round at both ends. The search for a distinct neighbour stops on coming back to
    // i, so a line whose points all coincide ends the loops with a turn of 0.
    int a = (i + n - 1) % n, b = (i + 1) % n;
    while (a != i && same(a)) a = (a + n - 1) % n;
    while (b != i && same(b)) b = (b + 1) % n;
    const TQ_Vec& prev = v[a];
    const TQ_Vec& next = v[b];
    // Cross product of the edges into and out of the vertex, positive for a left turn. A point
    // nearest to such a corner lies on its outer, right side, hence the minus. For (0,0), (10,0),
    // (10,10) and p = (12,-1), both edges are passed over, turn is 100 and the result is -2.236.
    const double turn =
        (v[i].x - prev.x) * (next.y - v[i].y) - (v[i].y - prev.y) * (next.x - v[i].x);
    result = turn > 0 ? -r : r;
  }
  return result;
}

// Adds up the edges in plan, heights ignored. The stretch from the last vertex to the first counts
// only where the last vertex repeats the first; fewer than two vertices give 0.
TQ_String SW_Polyline::ProjectedLength() const {
  double length = 0;
  for (int i = 1; i < NumVertices(); i++) {
    const TQ_Vec& a = _polyline.points[i - 1];
    const TQ_Vec& b = _polyline.points[i];
    length += std::hypot(b.x - a.x, b.y - a.y);
  }
  return TQ_String(length);
}

// Swaps from both ends inwards; with an odd count the middle vertex stays. Turning the direction
// round also swaps the side that Distance counts as positive.
void SW_Polyline::Reverse() {
  const int n = NumVertices();
  for (int i = 0; i < n / 2; i++) std::swap(_polyline.points[i], _polyline.points[n - 1 - i]);
  UpdateBoundingBox();
}

// Without a valid selection nothing happens. The index is kept, so the vertex that followed
// becomes the selected one.
void SW_Polyline::RemoveVertex() {
  TQ_List<TQ_Vec>& v = _polyline.points;
  const int n = v.count, s = _selectedVertex;
  if (s < 0 || s >= n) return;
  for (int i = s; i + 1 < n; i++) v[i] = v[i + 1];
  v.count = n - 1;
  // After the last vertex is removed the new last one is selected: with 4 vertices and index 3,
  // the index becomes 2. Removing the only vertex gives -1, which the next line turns into 0.
  if (_selectedVertex >= n - 1) _selectedVertex = n - 2;
  if (_selectedVertex < 0) _selectedVertex = 0;
  UpdateBoundingBox();
}

// The text is checked before the vertex is touched, and an overflow puts the old position back, so
// a refused move leaves the bounding box valid. The height is taken as given, without projection
// onto the base mesh.
void SW_Polyline::MoveVertex(const TQ_String& value) {
  if (_selectedVertex < 0 || _selectedVertex >= NumVertices()) return;
  const TQ_Vec p = pointOf(value);
  if (refuseNotFinite(*this, "MoveVertex", value, p)) return;
  TQ_Vec& v = _polyline.points[_selectedVertex];
  const TQ_Vec old = v;
  v = p;
  if (refuseOverflow(*this, "MoveVertex", value, [&] { v = old; }, [&] { v = p; })) return;
  UpdateBoundingBox();
}

// A value with a blank or a dot is a position and selects the nearest vertex, the first one on a
// tie; other text is a vertex number counted from 1. So "3" is the third vertex but "3.0" is the
// point (3, 0, 0).
void SW_Polyline::SelectedVertex(const TQ_String& value) {
  const int n = NumVertices();
  if (std::strchr(value.c_str(), ' ') || std::strchr(value.c_str(), '.')) {
    const TQ_Vec p = pointOf(value);
    // A squared distance that includes the height: vertices 1e15 or more away are not taken, and
    // the selection then stays as it was.
    double best = 1e30;
    for (int i = 0; i < n; i++) {
      const TQ_Vec& v = _polyline.points[i];
      const double d = (v.x - p.x) * (v.x - p.x) + (v.y - p.y) * (v.y - p.y) +
                       (v.z - p.z) * (v.z - p.z);
      if (d < best) {
        best = d;
        _selectedVertex = i;
      }
    }
    return;
  }
  // Compared before the subtraction: a number at the end of the range must
  // not wrap round to a vertex.
  const long k = std::strtol(value.c_str(), nullptr, 10);
  // With 5 vertices, "7" selects index 4 and "0" selects none. Text that is no number reads as 0
  // and also clears the selection; on an empty line n - 1 is -1, again none.
  if (k < 1)
    _selectedVertex = -1;
  else
    _selectedVertex = k > n ? n - 1 : static_cast<int>(k - 1);
}

// Counted from 1, so no selection reads as "0", which the setter turns back into none.
TQ_String SW_Polyline::SelectedVertex() const { return TQ_String(_selectedVertex + 1); }

TQ_String SW_Polyline::CoordsOfSelectedVertex() const {
  if (_selectedVertex < 0 || _selectedVertex >= NumVertices()) return "";
  const TQ_Vec& v = _polyline.points[_selectedVertex];
  const double xyz[3] = {v.x, v.y, v.z};
  return TQ_String(xyz, 3);
}

// Finds the object a command names and checks its type, so that callers may cast the result. On
// null the status and message are already set. kind is only the wording for the message, while
// type decides.
TQ_Object* SW_CommandObject(const TQ_Object& obj, const char* command, const TQ_String& path,
                            const char* type, const char* kind) {
  TQ_Object* o = obj.FindObject(path);
  if (o && o->IsOfType(type)) return o;
  TQ_Object::_execStatus = obj.IdAbs() + ": " + command + ": " + SW_PathRefusal(obj, path, o, kind);
  TQ_MSG("ERROR: " << TQ_Object::_execStatus);
  return nullptr;
}

// found is the object the path led to, or null. An object of the wrong kind gives "names no" and
// the kind; a path that leads nowhere gives "names nothing" and may add the hint about renamed
// rasters.
TQ_String SW_PathRefusal(const TQ_Object& obj, const TQ_String& path, const TQ_Object* found,
                         const char* kind) {
  return "'" + path + "' names " + (found ? "no " + TQ_String(kind) : TQ_String("nothing")) +
         " " + obj.LookedUpFrom() + (found ? TQ_String() : SW_RenamedRasterHint(obj, path));
}

TQ_String SW_RenamedRasterHint(const TQ_Object& obj, const TQ_String& path) {
  static const char kSuffix[] = "_simulation";
  // An empty path would look up the bare suffix. The empty answer adds nothing to the message this
  // text is appended to.
  if (path.Length() == 0 || path.Length() > 4096) return "";
  const TQ_String renamed = path + kSuffix;
  const TQ_Object* mesh = obj.FindObject(renamed);
  if (!mesh || !mesh->IsOfType("DHM")) return "";
  return "; a raster of the simulation cell size is named after its file with \"" +
         TQ_String(kSuffix) + "\" added when imported: '" + renamed + "' names " + mesh->IdAbs();
}

void SW_Polyline::CopyCoordsOf(const TQ_String& path) {
  auto* other = static_cast<SW_Polyline*>(
      SW_CommandObject(*this, "CopyCoordsOf", path, "Polyline", "polyline or polygon"));
  // Null means the refusal is already reported. A line copied onto itself stays as it is.
  if (!other || other == this) return;
  _polyline.points = other->_polyline.points;
  _polyline.header = other->_polyline.header;
  // A line taking a polygon's outline goes round it: a ring dam drawn as
  // an area's outline had a gap on the side the polygon closes by itself.
  if ((other->_closed || other->_polyline.closed) && !_closed) SW_CloseLine(_polyline.points);
  UpdateBoundingBox();
}

// The bounding box keeps its old values, but BoundingBox answers 0 while there are no vertices.
// The base mesh name stays, so points appended later are still projected onto it.
void SW_Polyline::Clear() {
  _polyline.points.count = 0;
  _selectedVertex = -1;
  _polyline.header = "";
}

// Adds the distances of the vertices from the origin: (3, 4, 0) adds 5. An empty line gives 0.
double SW_Polyline::CheckSum() const {
  double sum = 0;
  for (int i = 0; i < NumVertices(); i++) {
    const TQ_Vec& v = _polyline.points[i];
    sum += std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  }
  return sum;
}

// Has to follow each change of the vertices, because BoundingBox and the polygon's Contains rely
// on the stored box. An empty line leaves the box as it was.
void SW_Polyline::UpdateBoundingBox() {
  const int n = NumVertices();
  if (n == 0) return;
  _bboxMin = _bboxMax = _polyline.points[0];
  for (int i = 1; i < n; i++) {
    const TQ_Vec& v = _polyline.points[i];
    _bboxMin = TQ_Vec(std::min(_bboxMin.x, v.x), std::min(_bboxMin.y, v.y), std::min(_bboxMin.z, v.z));
    _bboxMax = TQ_Vec(std::max(_bboxMax.x, v.x), std::max(_bboxMax.y, v.y), std::max(_bboxMax.z, v.z));
  }
}

// Both arrays need room for three floats; they stay untouched when the result is 0. Narrowing to
// float coarsens large map coordinates: near 2,600,000 neighbouring floats lie 0.25 apart.
int SW_Polyline::BoundingBox(float* min, float* max) const {
  if (NumVertices() == 0) return 0;
  min[0] = static_cast<float>(_bboxMin.x);
  min[1] = static_cast<float>(_bboxMin.y);
  min[2] = static_cast<float>(_bboxMin.z);
  max[0] = static_cast<float>(_bboxMax.x);
  max[1] = static_cast<float>(_bboxMax.y);
  max[2] = static_cast<float>(_bboxMax.z);
  TQ_VisObj3d::UpdateBoundingBox(min, max);
  return 1;
}

// Compares the first three letters, case included: "release1" turns red, while "Release1" matches
// nothing and keeps its colour.
void SW_Polyline::SetNameSpecificColor() {
  static const struct {
    const char* prefix;
    float rgb[3];
  } kColors[] = {{"rel", {1, 0, 0}}, {"sec", {1, 0, 1}}, {"ent", {1, 0.67f, 0}}, {"res", {0, 0.67f, 0}}};
  for (const auto& c : kColors) {
    if (std::strncmp(_id.c_str(), c.prefix, 3) == 0) {
      for (int k = 0; k < 3; k++) _color[k] = c.rgb[k];
      return;
    }
  }
}

TQ_String SW_Polyline::MeshNamesList() const { return Root()->ObjectsOfTypeList("DHM", this, nullptr); }

TQ_String SW_Polyline::PolylinesList() const {
  return Root()->ObjectsOfTypeList("Polyline", nullptr, nullptr);
}

// Puts the point before the selected vertex. The index stays, so the new point is then the
// selected one. Its height is taken as given.
void SW_Polyline::InsertPoint(const TQ_String& value) {
  TQ_List<TQ_Vec>& v = _polyline.points;
  const int s = _selectedVertex;
  if (s < 0 || s >= v.count) return;
  const TQ_Vec p = pointOf(value);
  if (refuseNotFinite(*this, "InsertPoint", value, p)) return;
  const auto insert = [&] {
    // Appending a copy of the last vertex makes room, then the tail moves up from the back so that
    // nothing is overwritten early. For A B C with s = 1: A B C C, then A B B C, then A P B C.
    v.Append(v[v.count - 1]);
    for (int i = v.count - 1; i > s; i--) v[i] = v[i - 1];
    v[s] = p;
  };
  // The exact inverse of insert, as refuseOverflow needs: it closes the gap at s and drops the
  // spare last entry.
  const auto remove = [&] {
    for (int i = s; i + 1 < v.count; i++) v[i] = v[i + 1];
    v.count--;
  };
  insert();
  if (refuseOverflow(*this, "InsertPoint", value, remove, insert)) return;
  UpdateBoundingBox();
}

void SW_Polyline::AppendPoint(const TQ_String& value) {
  TQ_Vec p = pointOf(value);
  if (refuseNotFinite(*this, "AppendPoint", value, p)) return;
  // Done after the typed text is checked and before the point is stored, so redo appends the
  // projected point too. Without a base mesh the point is kept as typed.
  if (const SW_Mesh* mesh = BaseMesh()) mesh->Project(p, -1);
  TQ_List<TQ_Vec>& v = _polyline.points;
  v.Append(p);
  const auto undo = [&] { v.count--; };
  const auto redo = [&] { v.Append(p); };
  if (refuseOverflow(*this, "AppendPoint", value, undo, redo)) return;
  // Set only once the point is accepted; a refused one leaves the selection alone.
  _selectedVertex = NumVertices() - 1;
  UpdateBoundingBox();
}

void SW_Polyline::Update() {
  // A line without a base mesh is projected onto the first mesh listed under "DHMs". This comes
  // before the visibility test, so hidden lines get one as well; once the name is set, later calls
  // skip it.
  if (_baseMeshName.Length() == 0 && _parent && _parent->_parent) {
    if (TQ_Object* dhms = _parent->_parent->Component("DHMs")) {
      TQ_List<TQ_String> paths;
      dhms->ObjectsOfTypeList("DHM", this, nullptr).Split("%TQ_SEP%", paths);
      if (paths.count > 0 && paths[0].Length() > 0) ProjectOnto(paths[0]);
    }
  }
  if (!_active || _visibility == 0) return;
  // Nothing is drawn in this build; the base pass keeps its side effects.
  TQ_VisObj3d::Update();
}

// The base mesh is held as a path, which would no longer lead to it after the mesh or an object
// above it is renamed. The execution time is set only when the path really changes.
void SW_Polyline::FollowRenaming(const TQ_Object& renamed, const TQ_String& oldId) {
  TQ_VisObj3d::FollowRenaming(renamed, oldId);
  const TQ_String now = PathAfterRenaming(_baseMeshName, renamed, oldId);
  if (now == _baseMeshName) return;
  _baseMeshName = now;
  SetExecTime("BaseMeshName");
}
