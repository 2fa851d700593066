// Run checks of the simulation's wall and source lines: a line the run
// cannot use (no terrain under it, values that are no numbers, a negative
// or pointless mass flow) is refused by name before anything changes, so
// that no run ends "finished" as if the dam or the source were there.
#include <cmath>

#include "SW_GroupMembers.h"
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

// 1 when a segment of the plan line from a to b crosses a cell of mesh.
bool crossesMesh(const SW_Mesh& mesh, const TQ_Vec2& a, const TQ_Vec2& b) {
  TQ_List<int> cells;
  mesh.GetCellsAlongLine(a, b, cells, nullptr);
  return cells.count > 0;
}

int checkWall(const SW_Simulation& s, const SW_WallLine& wall) {
  const char* kind = "wall line";
  // Its foot line, where particles meet it, lies on the terrain it names.
  if (wall._baseMeshName.Length() == 0)
    return refuseLine(s, kind, wall, "has no base mesh (BaseMeshName)");
  const auto* base = dynamic_cast<const SW_Mesh*>(wall.ObjectById(wall._baseMeshName.c_str()));
  if (!base || base->NumCells() == 0)
    return refuseLine(s, kind, wall,
                      "names the base mesh \"" + wall._baseMeshName + "\", which is no mesh with cells");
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
  bool onMesh = false;
  for (int i = 1; i < n && !onMesh; i++) {
    const TQ_Vec &a = wall.Vertex(i - 1), &b = wall.Vertex(i);
    onMesh = crossesMesh(*s._mesh, TQ_Vec2(a.x, a.y), TQ_Vec2(b.x, b.y));
  }
  if (!onMesh) return refuseLine(s, kind, wall, "lies off the mesh " + s._mesh->_id);
  return 0;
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
