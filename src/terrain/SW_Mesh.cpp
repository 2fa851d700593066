// The terrain mesh's construction, its contents as a whole (clearing, the
// vertex store of particle sets) and its bounding box.
#include "SW_Mesh.h"

#include <algorithm>

#include "TQ_Message.h"

// Builds a mesh with default grid and display parameters but no vertices or cells, and manages its
// contents as a whole. Clear resets the list counts, and SetVertexMesh builds on it; AddVertex and
// RemoveVertex touch the vertex list alone. None of these four asks RefusesVertexChange, so a
// command has to ask it first.
SW_Mesh::SW_Mesh(const TQ_String& id, TQ_Object* parent)
    : TQ_VisObj3d(id, parent),
      _nx(50),
      _ny(20),
      Length(1000),
      Width(200),
      Inclination(20),
      DisplayFaces(1),
      SmoothShading(1),
      DisplayConnectivity(0),
      DisplayNodeLabels(0),
      DisplayContourLines(1),
      ContourLinesMinorStep(20),
      ContourLinesMajorStep(100),
      ContourLinesMinorWidth(1),
      ContourLinesMajorWidth(2),
      ContourLinesLabelled(1),
      ContourLinesLabelDistance(500),
      ContourLinesLabelsFont("TIMES_ROMAN_10"),
      DrawGrid(0),
      GridSize(100),
      BreakLinesAngle(0),
      Dx(5),
      Xll(0, 0),
      Xor(1000, 1000),
      ShadeIncl(0),
      InclMin(30),
      InclMax(60),
      SmootherIterations(10),
      DrawCoarsened(0),
      NumNoDataValueInterpolationIterations(1000),
      _skipData(0),
      XActive(0, 0),
      _cartesian(0),
      _honeyComb(0),
      _dy(0),
      _displayList(0),
      _degenerateWarned(0),
      _walkWarned(0) {
  TQ_CLASS_START_UP();
  _color[0] = 0.98f;
  _color[1] = 0.92f;
  _color[2] = 0.84f;
  _polygonsFilled = 1;
  _shaded = 1;
  _polygonOffsetFill = 1;
  _polygonOffsetFactors[0] = _polygonOffsetFactors[1] = 10;
  // Runs after the defaults above, so that they cannot overwrite what these commands set.
  ExecInitializationCommands(_initializationCommands);
}

SW_Mesh::~SW_Mesh() = default;

int SW_Mesh::RefusesVertexChange() const {
  // A run, or a loop that projects onto the mesh, walks its cells.
  if (RefusedWhileHeld(this, "change the vertices of")) return 1;
  if (!_verticesHeldBy) return 0;
  _execStatus = IdAbs() + ": its vertices are the items of " + _verticesHeldBy->IdAbs() +
                " and cannot be replaced, added or dropped";
  TQ_MSG("ERROR: " << _execStatus.c_str());
  return 1;
}

// Unlike RefusesVertexChange, this looks only at the vertex holder, not at a run or loop.
int SW_Mesh::RefusesDeletion(const TQ_String& action) const {
  if (!_verticesHeldBy) return 0;
  _execStatus = action + " refused: the vertices of " + IdAbs() + " are the items of " +
                _verticesHeldBy->IdAbs();
  TQ_MSG("ERROR: " << _execStatus.c_str());
  return 1;
}

// Re-arms both warn-once flags, so that the new cells can warn again. Relaxed order is enough
// because the flags guard no other data.
void SW_Mesh::cellsChanged() {
  _degenerateWarned.store(0, std::memory_order_relaxed);
  _walkWarned.store(0, std::memory_order_relaxed);
}

// _normal and _coarseMesh also keep their old contents here.
void SW_Mesh::Clear() {
  _x.count = 0;
  _lcv.count = 0;
  _lcc.count = 0;
  _vertexNormals.count = 0;
  _segments.count = 0;
  _cartesian = 0;
  _honeyComb = 0;
  _contourLines.reset();
  cellsChanged();
}

void SW_Mesh::SetVertexMesh(int n) {
  Clear();
  if (n < 0) n = 0;
  if (_x.capacity < n) _x.Redimension(n);
  // Clear only reset the count, so these slots may still hold old vertices.
  for (int i = 0; i < n; i++) _x.data[i] = TQ_Vec();
  _x.count = n;
}

void SW_Mesh::AddVertex(const TQ_Vec& p) { _x.Append(p); }

// With 5 vertices, removing 1 copies vertex 4 into slot 1 and leaves 4. A caller looping upward
// must look at the same index again.
void SW_Mesh::RemoveVertex(int index) {
  if (index < 0 || index >= _x.count) return;
  _x.count--;
  if (index != _x.count) _x.data[index] = _x.data[_x.count];
}

int SW_Mesh::BoundingBox(float* min, float* max) const {
  if (_x.count == 0) return 0;
  // Starting from a vertex rather than zero keeps the origin out of the box.
  TQ_Vec lo = _x.data[0], hi = _x.data[0];
  for (int i = 1; i < _x.count; i++) {
    const TQ_Vec& p = _x.data[i];
    lo = TQ_Vec(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
    hi = TQ_Vec(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
  }
  for (int k = 0; k < 3; k++) {
    min[k] = static_cast<float>(lo[k]);
    max[k] = static_cast<float>(hi[k]);
  }
  UpdateBoundingBox(min, max);
  return 1;
}

TQ_String SW_Mesh::MeshNamesList() const { return Root()->ObjectsOfTypeList("DHM", this, nullptr); }
