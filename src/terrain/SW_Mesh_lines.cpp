// Line queries of the terrain mesh: the cells a straight segment crosses in
// the plane, with the points where it leaves them, and the mesh edges a
// segment or polyline crosses, with the fraction along each edge. Source
// lines spread their mass over the cells, profiles sample per-vertex values
// at the edge crossings. The walk goes from cell to cell through the
// neighbour table, so consecutive cells always share a face.
#include <algorithm>
#include <cmath>
#include <vector>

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
    const TQ_Vec2 a(p.x, p.y), b(q.x, q.y);
    const int before = out.count;
    const bool startOn = locateClosed(a, -1) >= 0;
    if (startOn) {
      GetMeshEdgeIntersectionsAlongLine(a, b, out);
      // Unless the walk left the mesh on the way, the segment is done.
      bool left = false;
      if (out.count > before) {
        const SW_MeshEdgeIntersection& x = out.data[out.count - 1];
        const TQ_Vec& u = _x.data[x.a];
        const TQ_Vec& v = _x.data[x.b];
        const TQ_Vec2 at(u.x + x.t * (v.x - u.x), u.y + x.t * (v.y - u.y));
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        const double step = 1e-9 * (std::fabs(at.x) + std::fabs(at.y) + len);
        const TQ_Vec2 beyond(at.x + (b.x - a.x) / len * step, at.y + (b.y - a.y) / len * step);
        left = locateClosed(beyond, -1) < 0 &&
               (beyond.x - a.x) * (b.x - a.x) + (beyond.y - a.y) * (b.y - a.y) <
                   (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
      }
      if (!left) continue;
      out.count = before;
    }
    // The segment leaves the mesh or starts off it: every part of it over
    // the mesh is sampled, from where it comes on to where it goes off.
    sampleAcrossBorder(a, b, out);
  }
}

void SW_Mesh::sampleAcrossBorder(const TQ_Vec2& a, const TQ_Vec2& b,
                                 TQ_List<SW_MeshEdgeIntersection>& out) const {
  if (_lcc.count != _lcv.count) return;
  struct Hit {
    double s;  // along a-b
    SW_MeshEdgeIntersection edge;
  };
  std::vector<Hit> hits;
  const double dx = b.x - a.x, dy = b.y - a.y;
  for (int c = 0; c < _lcv.count; c++) {
    const IA4& cell = _lcv.data[c];
    const int n = cornerCount(cell);
    for (int f = 0; f < n; f++) {
      if (_lcc.data[c][f] >= 0) continue;
      const TQ_Vec& u = _x.data[cell.v[f]];
      const TQ_Vec& v = _x.data[cell.v[(f + 1) % n]];
      const double ex = v.x - u.x, ey = v.y - u.y;
      const double den = dx * ey - dy * ex;
      if (den == 0) continue;
      const double s = ((u.x - a.x) * ey - (u.y - a.y) * ex) / den;
      const double t = ((u.x - a.x) * dy - (u.y - a.y) * dx) / den;
      if (s < 0 || s > 1 || t < 0 || t > 1) continue;
      hits.push_back({s, {cell.v[f], cell.v[(f + 1) % n], t}});
    }
  }
  std::sort(hits.begin(), hits.end(), [](const Hit& x, const Hit& y) { return x.s < y.s; });
  const auto at = [&](double s) { return TQ_Vec2(a.x + s * dx, a.y + s * dy); };
  // Parts between consecutive border crossings whose middle is on the mesh.
  double from = 0;
  const SW_MeshEdgeIntersection* entry = nullptr;
  for (size_t k = 0; k <= hits.size(); k++) {
    const double to = k < hits.size() ? hits[k].s : 1;
    if (to > from && locateClosed(at(0.5 * (from + to)), -1) >= 0) {
      if (entry) out.Append(*entry);
      GetMeshEdgeIntersectionsAlongLine(at(from), at(to), out);
      if (k < hits.size()) out.Append(hits[k].edge);
    }
    if (k < hits.size()) {
      from = hits[k].s;
      entry = &hits[k].edge;
    }
  }
}
