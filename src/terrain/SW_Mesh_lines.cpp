// Line queries of the terrain mesh: the cells a straight segment crosses in
// the plane, with the points where it leaves them, and the mesh edges a
// segment or polyline crosses, with the fraction along each edge. Source
// lines spread their mass over the cells, profiles sample per-vertex values
// at the edge crossings. The walk goes from cell to cell through the
// neighbour table, so consecutive cells always share a face.
#include "SW_Mesh.h"
#include "SW_Polyline.h"
#include "TQ_Message.h"

namespace {

inline int cornerCount(const IA4& c) { return c.v[3] < 0 ? 3 : 4; }

// The walk from a to b: visit.cell(c) for every cell passed, in order, and
// visit.exit(va, vb) for the face (vertices in the cell's order) through
// which the line leaves it.
template <class Visit>
void walkAlongLine(const SW_Mesh& m, const TQ_Vec2& a, const TQ_Vec2& b, Visit& visit) {
  const TQ_List<IA4>& lcv = m._lcv;
  const TQ_List<IA4>& lcc = m._lcc;
  const TQ_String& id = m._id;
  if (lcv.count == 0) return;
  // The walk steps through the neighbour table; without it there is no way
  // across a face (a grid is located without it, so check here).
  if (lcc.count != lcv.count) {
    if (m._lineWalkWarned.exchange(1, std::memory_order_relaxed) == 0)
      TQ_MSG("WARNING: mesh " << id << " has no neighbour table: no line query answered");
    return;
  }
  // A start beyond a Cartesian grid is outside, however close.
  int c = m.locateClosed(a, -1);
  // Every cell once, plus one: a straight line cannot enter a convex cell
  // twice, so only a mesh with folded or clockwise cells reaches the bound.
  long budget = static_cast<long>(lcv.count) + 1;
  while (c >= 0) {
    if (budget-- <= 0) {
      if (m._lineWalkWarned.exchange(1, std::memory_order_relaxed) == 0)
        TQ_MSG("WARNING: line walk on mesh " << id << " gave up after " << lcv.count + 1
                                             << " steps");
      return;
    }
    visit.cell(c);
    if (m.IndexOfCellFaceSeeingPoint(b, c) < 0) return;
    const int f = m.IndexOfExitFaceAlongLine(c, a, b);
    if (f < 0) return;
    const IA4& cell = lcv.data[c];
    const int va = cell.v[f], vb = cell.v[(f + 1) % cornerCount(cell)];
    visit.exit(va, vb);
    c = lcc.data[c][f];
  }
}

}  // namespace

void SW_Mesh::GetCellsAlongLine(const TQ_Vec2& a, const TQ_Vec2& b, TQ_List<int>& cells,
                                TQ_List<TQ_Vec2>* points) const {
  struct {
    const SW_Mesh& m;
    const TQ_Vec2 &a, &b;
    TQ_List<int>& cells;
    TQ_List<TQ_Vec2>* points;
    void cell(int c) { cells.Append(c); }
    void exit(int va, int vb) {
      if (!points) return;
      const TQ_Vec& p = m._x.data[va];
      const TQ_Vec& q = m._x.data[vb];
      points->Append(TQ_Vec2::LinesIntersectionPoint(a, b, TQ_Vec2(p.x, p.y), TQ_Vec2(q.x, q.y)));
    }
  } visit{*this, a, b, cells, points};
  walkAlongLine(*this, a, b, visit);
}

void SW_Mesh::GetMeshEdgeIntersectionsAlongLine(const TQ_Vec2& a, const TQ_Vec2& b,
                                                TQ_List<SW_MeshEdgeIntersection>& out) const {
  struct {
    const SW_Mesh& m;
    const TQ_Vec2 &a, &b;
    TQ_List<SW_MeshEdgeIntersection>& out;
    void cell(int) {}
    void exit(int va, int vb) {
      const TQ_Vec& p = m._x.data[va];
      const TQ_Vec& q = m._x.data[vb];
      out.Append({va, vb,
                  TQ_Vec2::LinesIntersectionFactor(TQ_Vec2(p.x, p.y), TQ_Vec2(q.x, q.y), a, b)});
    }
  } visit{*this, a, b, out};
  walkAlongLine(*this, a, b, visit);
}

void SW_Mesh::GetMeshEdgeIntersectionsAlongPolyline(const SW_Polyline& line,
                                                    TQ_List<SW_MeshEdgeIntersection>& out) const {
  for (int i = 1; i < line.NumVertices(); i++) {
    const TQ_Vec& p = line.Vertex(i - 1);
    const TQ_Vec& q = line.Vertex(i);
    GetMeshEdgeIntersectionsAlongLine(TQ_Vec2(p.x, p.y), TQ_Vec2(q.x, q.y), out);
  }
}
