// Smoothing of the terrain mesh's vertex positions and vertex normals, and
// normal directions taken over from another mesh.
#include <algorithm>
#include <cmath>
#include <vector>

#include "SW_Mesh.h"
#include "SW_Polyline.h"
#include "TQ_Message.h"
#include "TQ_Triangulation2_predicates.h"

int SW_Mesh::SmoothVectorsAtVertices(TQ_List<TQ_Vec>& vectors, int passes) const {
  const int n = _x.count;
  if (vectors.count != n) return 1;
  if (passes <= 0) return 0;
  TQ_List<TQ_Vec> sum(n);
  TQ_List<int> count(n);
  sum.count = count.count = n;
  for (int pass = 0; pass < passes; pass++) {
    for (int v = 0; v < n; v++) {
      sum.data[v] = TQ_Vec();
      count.data[v] = 0;
    }
    for (int c = 0; c < _lcv.count; c++) {
      const IA4& cell = _lcv.data[c];
      const int k = cell[3] < 0 ? 3 : 4;
      TQ_Vec mean;
      for (int j = 0; j < k; j++) mean += vectors.data[cell[j]];
      mean = mean / k;
      for (int j = 0; j < k; j++) {
        sum.data[cell[j]] += mean;
        count.data[cell[j]]++;
      }
    }
    // A vertex in no cell keeps its vector.
    for (int v = 0; v < n; v++)
      if (count.data[v] > 0) vectors.data[v] = sum.data[v] / count.data[v];
  }
  return 0;
}

void SW_Mesh::SmoothVertexNormals(int passes) {
  TQ_MSG("smoothing vertex normals of " << _id.c_str() << " " << passes << " times");
  if (_lcv.count == 0) {
    TQ_MSG("ERROR: " << _id.c_str() << " has no cells: no vertex normals to smooth");
    _execStatus = IdAbs() + ": no vertex normals to smooth (the mesh has no cells)";
    return;
  }
  if (_vertexNormals.count != _x.count) ComputeVertexNormals();
  (void)SmoothVectorsAtVertices(_vertexNormals, passes);
}

void SW_Mesh::SmoothVertexNormals(const TQ_String&) { SmoothVertexNormals(SmootherIterations); }

namespace {

double corner(const TQ_Vec& a, const TQ_Vec& b, const TQ_Vec& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Whether a corner of the cell turns the other way at the new places than
// at the old ones (or becomes flat): the cell would fold over.
bool turnsOver(const IA4& cell, const TQ_Vec* before, const TQ_List<TQ_Vec>& now) {
  const int k = cell[3] < 0 ? 3 : 4;
  for (int j = 0; j < k; j++) {
    const int a = cell[(j + k - 1) % k], b = cell[j], c = cell[(j + 1) % k];
    const double was = corner(before[a], before[b], before[c]);
    const double is = corner(now.data[a], now.data[b], now.data[c]);
    if ((was > 0 && !(is > 0)) || (was < 0 && !(is < 0))) return true;
  }
  return false;
}

// How a vertex on the border may move: the border is the mesh's outline,
// and a vertex pulled inward from it leaves ground without a cell.
enum BorderRole : char { kInner, kSlides, kStays };

// A border vertex on a straight run of the border (exactly two border faces,
// its neighbours on one line through it, on either side) slides along the
// run; one where the border turns or pinches stays put. prev and next
// receive a sliding vertex's border neighbours.
std::vector<char> borderRoles(const SW_Mesh& m, std::vector<int>& prev, std::vector<int>& next) {
  const size_t n = static_cast<size_t>(m._x.count);
  std::vector<char> role(n, kInner);
  std::vector<int> faces(n, 0);
  prev.assign(n, -1);
  next.assign(n, -1);
  for (int c = 0; c < m._lcv.count; c++) {
    const IA4& cell = m._lcv.data[c];
    const int k = cell[3] < 0 ? 3 : 4;
    for (int f = 0; f < k; f++) {
      if (m._lcc.data[c][f] >= 0) continue;
      const int a = cell[f], b = cell[(f + 1) % k];
      faces[static_cast<size_t>(a)]++;
      faces[static_cast<size_t>(b)]++;
      next[static_cast<size_t>(a)] = b;
      prev[static_cast<size_t>(b)] = a;
    }
  }
  for (size_t v = 0; v < n; v++) {
    if (faces[v] == 0) continue;
    role[v] = kStays;
    if (faces[v] != 2 || prev[v] < 0 || next[v] < 0 || prev[v] == next[v]) continue;
    const TQ_Vec& p = m._x.data[prev[v]];
    const TQ_Vec& q = m._x.data[v];
    const TQ_Vec& r = m._x.data[next[v]];
    if (orient2Sign(TQ_Vec2(p.x, p.y), TQ_Vec2(q.x, q.y), TQ_Vec2(r.x, r.y)) == 0 &&
        (p.x - q.x) * (r.x - q.x) + (p.y - q.y) * (r.y - q.y) < 0)
      role[v] = kSlides;
  }
  return role;
}

}  // namespace

void SW_Mesh::Smooth(int passes) {
  TQ_MSG("smoothing mesh " << _id.c_str() << " " << passes << " times...");
  // Break-line vertices keep their place, so that the lines stay edges
  // where they were drawn.
  std::vector<char> onLine(static_cast<size_t>(_x.count), 0);
  for (int i = 0; i < _segments.count; i++) {
    const int v = _segments.data[i];
    if (v >= 0 && v < _x.count) onLine[static_cast<size_t>(v)] = 1;
  }
  // The outline stays: a border vertex slides along a straight run of the
  // border (to the mean of its border faces' midpoints, as an inner vertex
  // goes to the mean of its cells' centres) or keeps its place.
  if (_lcv.count > 0 && _lcc.count != _lcv.count) ComputeConnectivity();
  std::vector<int> prev, next;
  const std::vector<char> role = _lcc.count == _lcv.count
                                     ? borderRoles(*this, prev, next)
                                     : std::vector<char>(static_cast<size_t>(_x.count), kInner);
  std::vector<TQ_Vec> before(static_cast<size_t>(_x.count));
  std::vector<char> moved(static_cast<size_t>(_x.count), 0);
  for (int pass = 0; pass < passes; pass++) {
    std::copy(_x.data, _x.data + _x.count, before.begin());
    (void)SmoothVectorsAtVertices(_x, 1);
    // Only cells with a corner moved in plan can fold; a regular grid moves
    // none in plan, so the check costs next to nothing there.
    bool anyMoved = false;
    for (int v = 0; v < _x.count; v++) {
      const size_t i = static_cast<size_t>(v);
      if (onLine[i] || role[i] == kStays)
        _x.data[v] = before[i];
      else if (role[i] == kSlides)
        _x.data[v] = (before[static_cast<size_t>(prev[i])] + before[i] * 2 +
                      before[static_cast<size_t>(next[i])]) /
                     4;
      const TQ_Vec& p = _x.data[v];
      const TQ_Vec& q = before[static_cast<size_t>(v)];
      moved[static_cast<size_t>(v)] = p.x != q.x || p.y != q.y;
      anyMoved = anyMoved || moved[static_cast<size_t>(v)];
    }
    // A vertex whose move would fold a cell over keeps its plan place (its
    // height is smoothed all the same); taking one back can fold another
    // cell, so this repeats until no cell folds. The mesh before the pass
    // folds none, so it ends.
    for (bool folded = anyMoved; folded;) {
      folded = false;
      for (int c = 0; c < _lcv.count; c++) {
        const IA4& cell = _lcv.data[c];
        const int k = cell[3] < 0 ? 3 : 4;
        bool touched = false;
        for (int j = 0; j < k && !touched; j++) touched = moved[static_cast<size_t>(cell[j])];
        if (!touched || !turnsOver(cell, before.data(), _x)) continue;
        for (int j = 0; j < k; j++) {
          const size_t v = static_cast<size_t>(cell[j]);
          if (!moved[v]) continue;
          _x.data[cell[j]].x = before[v].x;
          _x.data[cell[j]].y = before[v].y;
          moved[v] = 0;
          folded = true;
        }
      }
    }
  }
  ComputeVertexNormals();
  (void)ComputeContourLines();
  TQ_MSG("smoothing mesh done");
}

void SW_Mesh::Smooth(const TQ_String&) { Smooth(SmootherIterations); }

void SW_Mesh::InterpolateNormalsFrom(const SW_Mesh& source) {
  TQ_MSG("interpolationg normals of " << _id.c_str() << " from mesh " << source._id.c_str()
                                      << "...");
  ComputeVertexNormals();
  // The source's point location walks its neighbour table and its vectors
  // are indexed by its vertices: without both nothing can be taken over.
  if (source._lcv.count == 0 || source._vertexNormals.count != source._x.count ||
      source._lcc.count != source._lcv.count)
    return;
  int start = -1;
  for (int i = 0; i < _x.count; i++) {
    const TQ_Vec2 p(_x.data[i].x, _x.data[i].y);
    const int cell = source.CellContainingPoint(p, start);
    start = cell;
    if (cell < 0) continue;
    double w[4];
    source.GetWeights(cell, p, w);
    const TQ_Vec m = source.InterpolatedVector(cell, w, source._vertexNormals);
    TQ_Vec& n = _vertexNormals.data[i];
    // A source normal without z cannot be scaled to this mesh's projected
    // area: the vertex keeps its own normal.
    if (m.z == 0) continue;
    const TQ_Vec scaled = m * (n.z / m.z);
    if (std::isfinite(scaled.x) && std::isfinite(scaled.y) && std::isfinite(scaled.z)) n = scaled;
  }
}

void SW_Mesh::InterpolateNormalsFrom(const TQ_String&) {
  TQ_Object* o = FindObject(BaseMesh);
  if (!o || !o->IsOfType("DHM") || o == this) {
    const TQ_String why = o == this ? "'" + BaseMesh + "' names the mesh itself"
                                    : SW_PathRefusal(*this, BaseMesh, o, "terrain mesh");
    TQ_MSG("ERROR: BaseMesh " << why << ": no normals interpolated");
    _execStatus = IdAbs() + ": BaseMesh " + why;
    return;
  }
  SW_Mesh& source = static_cast<SW_Mesh&>(*o);
  if (source._lcv.count > 0) {
    if (source._lcc.count != source._lcv.count) source.ComputeConnectivity();
    if (source._vertexNormals.count != source._x.count) source.ComputeVertexNormals();
  }
  InterpolateNormalsFrom(source);
}
