// Run checks of the simulation's wall and source lines: a line the run
// cannot use (no terrain under it, values that are no numbers, a crown that
// does not stand above the ground, a negative or pointless mass flow) is
// refused by name before anything changes, so that no run ends "finished"
// as if the dam or the source were there. Switched-off lines are skipped.
#include <algorithm>
#include <cmath>

#include "SW_GroupMembers.h"
#include "SW_LinePieces.h"
#include "SW_Mesh.h"
#include "SW_Simulation.h"
#include "SW_SourceLine.h"
#include "SW_WallLine.h"
#include "TQ_Message.h"

namespace {

int refuseLine(const SW_Simulation& s, const char* kind, const TQ_Object& line,
               const TQ_String& why) {
  const TQ_String text = TQ_String(kind) + " " + line.IdAbs() + " " + why;
  TQ_MSG("ERROR: simulation " << s._id.c_str() << ": " << text.c_str() << "; run refused");
  TQ_Object::SetError((s.IdAbs() + ": " + text).c_str());
  return 1;
}

bool allFinite(const TQ_List<double>& list) {
  for (int i = 0; i < list.count; i++)
    if (!std::isfinite(list[i])) return false;
  return true;
}

// 1 when some part of the wall lies on mesh (its border included).
bool onMesh(const SW_Mesh& mesh, const SW_WallLine& wall) {
  TQ_List<double> pieces;
  const SW_MeshBorder border = SW_BorderOf(mesh);
  for (int i = 1; i < wall.NumVertices() && pieces.count == 0; i++) {
    const TQ_Vec &a = wall.Vertex(i - 1), &b = wall.Vertex(i);
    SW_PiecesOnMesh(mesh, border, TQ_Vec2(a.x, a.y), TQ_Vec2(b.x, b.y), pieces);
  }
  return pieces.count > 0;
}

// The wall's crown height at t along segment j, as its foot line takes it.
double crownAt(const SW_WallLine& wall, int j, double t) {
  const TQ_List<double>& h = wall.Heights;
  const double a = h[j % h.count], b = h[(j + 1) % h.count];
  return t == 0 ? a : t == 1 ? b : a + t * (b - a);
}

// Where on a wall the crown check looked: sample i of m along segment j.
TQ_String whereOnWall(int j, double t, int i, int m, const TQ_Vec2& p2) {
  return t == 0   ? "at vertex " + TQ_String(j)
         : t == 1 ? "at vertex " + TQ_String(j + 1)
         : i == 0 || i == m
             ? "where its segment from vertex " + TQ_String(j) + " to " + TQ_String(j + 1) +
                   " meets the mesh border"
             : "between vertex " + TQ_String(j) + " and " + TQ_String(j + 1) + " at (" +
                   TQ_String(p2.x, "%.6g") + ", " + TQ_String(p2.y, "%.6g") + ")";
}

// No avalanche dam stands taller: a crown far above the ground is a typo,
// and a body that reaches across the slope would take in the snow it
// should hold.
constexpr double kTallestDam = 50;

// A crown at or below the ground would stand the wall on its head: the
// heights are absolute elevations, and a relative height typed in would
// stop the flow far from where the wall was drawn. The ground is followed
// along each segment: a mound under its middle counts as much as one under
// a vertex.
int checkCrowns(const SW_Simulation& s, const SW_WallLine& wall, const SW_Mesh& mesh) {
  const int n = wall.NumVertices();
  const SW_MeshBorder border = SW_BorderOf(mesh);
  // A few points a cell: the ground is linear, or nearly, within one.
  const double step = 0.25 * SW_TypicalCellSize(mesh);
  int hint = -1;
  for (int j = 0; j + 1 < n; j++) {
    const TQ_Vec &a = wall.Vertex(j), &b = wall.Vertex(j + 1);
    const TQ_Vec2 a2(a.x, a.y), b2(b.x, b.y);
    const double length = std::hypot(b2.x - a2.x, b2.y - a2.y);
    TQ_List<double> pieces;
    SW_PiecesOnMesh(mesh, border, a2, b2, pieces);
    for (int k = 0; k + 1 < pieces.count; k += 2) {
      const double t0 = pieces[k], t1 = pieces[k + 1];
      const double along = (t1 - t0) * length;
      const int m =
          step > 0 && along > step ? static_cast<int>(std::min(1e5, std::ceil(along / step))) : 1;
      for (int i = 0; i <= m; i++) {
        const double t = i == 0 ? t0 : i == m ? t1 : t0 + (t1 - t0) * i / m;
        const TQ_Vec2 p2 = SW_PointAlong(a2, b2, t);
        int c = i == 0 || i == m ? SW_CellOnMesh(mesh, p2, SW_PointAlong(a2, b2, i == 0 ? t1 : t0))
                                 : mesh.locateClosed(p2, hint);
        if (c < 0) continue;
        hint = c;
        TQ_Vec ground(p2.x, p2.y, 0);
        mesh.ProjectOntoCell(ground, c);
        const double crown = crownAt(wall, j, t);
        // The ground between nodes is interpolated: a micrometre is no taller.
        if (crown > ground.z && crown - ground.z <= kTallestDam + 1e-6) continue;
        if (crown > ground.z)
          return refuseLine(s, "wall line", wall,
                            "has its crown " + whereOnWall(j, t, i, m, p2) + " at " +
                                TQ_String(crown, "%.6g") + " m, " +
                                TQ_String(crown - ground.z, "%.6g") +
                                " m above the ground there (" + TQ_String(ground.z, "%.6g") +
                                " m); a dam stands at most " + TQ_String(kTallestDam, "%g") +
                                " m above it");
        const TQ_String where = whereOnWall(j, t, i, m, p2);
        return refuseLine(s, "wall line", wall,
                          "has its crown " + where + " at " + TQ_String(crown, "%.6g") +
                              " m, not above the ground there (" + TQ_String(ground.z, "%.6g") +
                              " m); Heights are absolute elevations");
      }
    }
  }
  return 0;
}

int checkWall(const SW_Simulation& s, const SW_WallLine& wall) {
  const char* kind = "wall line";
  // The simulation skips a switched-off wall whatever else it holds.
  // (told once, as the run builds its wall map).
  if (wall.SwitchedOff(s._mesh)) return 0;
  // The wall stands on the terrain the simulation runs on, whatever mesh
  // it was drawn or projected on.
  const int n = wall.NumVertices();
  if (n < 2) return refuseLine(s, kind, wall, "has fewer than two vertices");
  for (int i = 0; i < n; i++) {
    const TQ_Vec& v = wall.Vertex(i);
    if (!std::isfinite(v.x) || !std::isfinite(v.y))
      return refuseLine(s, kind, wall, "has a vertex that is not a finite point");
  }
  if (wall.Heights.count == 0 || !allFinite(wall.Heights))
    return refuseLine(s, kind, wall, "has a height that is not a finite number");
  if (wall.Slopes.count == 0 || !allFinite(wall.Slopes))
    return refuseLine(s, kind, wall, "has a slope that is not a finite number");
  bool length = false;
  for (int i = 1; i < n && !length; i++)
    length = wall.Vertex(i).x != wall.Vertex(0).x || wall.Vertex(i).y != wall.Vertex(0).y;
  if (!length) return refuseLine(s, kind, wall, "has no length (all its vertices are one point)");
  // A wall drawn across the mesh's border acts where it lies on the mesh.
  if (!onMesh(*s._mesh, wall))
    return refuseLine(s, kind, wall, "lies off the mesh " + s._mesh->_id);
  return checkCrowns(s, wall, *s._mesh);
}

int checkSource(const SW_Simulation& s, const SW_SourceLine& line) {
  const char* kind = "source line";
  const double* a = line.StartPoint;
  const double* b = line.EndPoint;
  if (!std::isfinite(a[0]) || !std::isfinite(a[1]) || !std::isfinite(b[0]) ||
      !std::isfinite(b[1]))
    return refuseLine(s, kind, line, "has an end point that is not a finite point");
  if (!std::isfinite(line.MassFlow) || line.MassFlow < 0)
    return refuseLine(s, kind, line,
                      "has the MassFlow " + TQ_String(line.MassFlow) +
                          " kg/s; it must be a finite number of 0 or more");
  if (line.MassFlow == 0) return 0;  // switched off
  // A line without length would pour its whole flow into one point.
  if (a[0] == b[0] && a[1] == b[1])
    return refuseLine(s, kind, line, "has no length (StartPoint equals EndPoint)");
  return 0;
}

}  // namespace

int SW_Simulation::CheckWallAndSourceLines() const {
  if (!_mesh) return 0;  // refused as a run without a mesh
  TQ_List<SW_WallLine*> walls;
  SW_GroupMembers(_wallLines, walls);
  for (int i = 0; i < walls.count; i++)
    if (checkWall(*this, *walls.data[i])) return 1;
  TQ_List<SW_SourceLine*> sources;
  SW_GroupMembers(_sourceLines, sources);
  for (int i = 0; i < sources.count; i++)
    if (checkSource(*this, *sources.data[i])) return 1;
  return 0;
}
