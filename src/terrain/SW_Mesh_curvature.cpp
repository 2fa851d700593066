// Edge flips that lower a discrete curvature of a triangulated terrain, the
// values of the derived curvature and normals fields, and two traversal
// helpers (every edge once, the outward normal of a face).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <utility>
#include <unordered_set>
#include <vector>

#include "SW_Mesh.h"
#include "SW_Mesh_files.h"
#include "TQ_Message.h"
#include "TQ_Triangulation2_predicates.h"

namespace {

inline double cross2(const TQ_Vec& u, const TQ_Vec& v) { return u.x * v.y - u.y * v.x; }

inline TQ_Vec unit(const TQ_Vec& v) {
  const double l = v.Length();
  return l > 0 ? v / l : TQ_Vec();
}

inline bool isTriangle(const IA4& c) { return c[3] < 0; }

inline uint64_t edgeKey(int a, int b) {
  return static_cast<uint64_t>(static_cast<uint32_t>(std::min(a, b))) << 32 |
         static_cast<uint32_t>(std::max(a, b));
}

// The mesh's break-line segments as edge keys.
std::unordered_set<uint64_t> segmentEdges(const SW_Mesh& m) {
  std::unordered_set<uint64_t> keys;
  for (int i = 0; i + 1 < m._segments.count; i += 2)
    keys.insert(edgeKey(m._segments.data[i], m._segments.data[i + 1]));
  return keys;
}

inline TQ_Vec2 plan(const TQ_Vec& v) { return TQ_Vec2(v.x, v.y); }

// The face of cell n that points back at t, or -1.
inline int backFace(const TQ_List<IA4>& lcc, int n, int t) {
  for (int f = 0; f < 4; f++)
    if (lcc.data[n][f] == t) return f;
  return -1;
}

}  // namespace

double SW_Mesh::TotalCurvature(int t, int i) const {
  const int n = _lcc.data[t][i];
  if (n < 0) return 0;
  const int k = backFace(_lcc, n, t);
  if (k < 0) return 0;
  auto term = [&](int c, int f) {
    const int m = _lcc.data[c][f];
    if (m < 0) return 0.0;
    const IA4& cell = _lcv.data[c];
    const int kc = isTriangle(cell) ? 3 : 4;
    const double len = (_x.data[cell[(f + 1) % kc]] - _x.data[cell[f]]).Length();
    return len * (1.0 - unit(CellNormal(c)).Dot(unit(CellNormal(m))));
  };
  // The shared face counts three times, and of the outer faces only the
  // one after it in each triangle.
  double sum = term(t, i);
  sum += term(t, i);
  sum += term(n, k);
  sum += term(t, (i + 1) % 3);
  sum += term(n, (k + 1) % 3);
  return sum;
}

int SW_Mesh::HasFlipableEdge(int t, int i) const {
  const int n = _lcc.data[t][i];
  if (n < 0 || !isTriangle(_lcv.data[t]) || !isTriangle(_lcv.data[n])) return 0;
  const int k = backFace(_lcc, n, t);
  if (k < 0 || k > 2) return 0;
  const IA4& ct = _lcv.data[t];
  const TQ_Vec& a = _x.data[ct[(i + 2) % 3]];
  const TQ_Vec& b = _x.data[ct[i]];
  const TQ_Vec& c = _x.data[ct[(i + 1) % 3]];
  const TQ_Vec& d = _x.data[_lcv.data[n][(k + 2) % 3]];
  return cross2(b - a, d - b) > 0 && cross2(c - d, a - c) > 0 ? 1 : 0;
}

int SW_Mesh::FlipEdge(int t, int i) {
  const int n = _lcc.data[t][i];
  if (n < 0 || !isTriangle(_lcv.data[t]) || !isTriangle(_lcv.data[n])) return 0;
  const int k = backFace(_lcc, n, t);
  if (k < 0 || k > 2) return 0;
  const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, k1 = (k + 1) % 3, k2 = (k + 2) % 3;
  IA4& ct = _lcv.data[t];
  IA4& cn = _lcv.data[n];
  const int vb = ct[i], vc = ct[i1], va = ct[i2], vd = cn[k2];
  const int tAB = _lcc.data[t][i2], tCA = _lcc.data[t][i1];
  const int nBD = _lcc.data[n][k1], nDC = _lcc.data[n][k2];
  ct[i] = va, ct[i1] = vd, ct[i2] = vc;
  cn[k] = vd, cn[k1] = va, cn[k2] = vb;
  IA4& lt = _lcc.data[t];
  IA4& ln = _lcc.data[n];
  lt[i] = n, lt[i1] = nDC, lt[i2] = tCA;
  ln[k] = t, ln[k1] = tAB, ln[k2] = nBD;
  // The two cells that changed sides now look at the other triangle (all
  // four entries: a quad neighbour may hold the link in its last one).
  if (tAB >= 0)
    for (int f = 0; f < 4; f++)
      if (_lcc.data[tAB][f] == t) _lcc.data[tAB][f] = n;
  if (nDC >= 0)
    for (int f = 0; f < 4; f++)
      if (_lcc.data[nDC][f] == n) _lcc.data[nDC][f] = t;
  _lvv.count = 0;
  // Cells no longer follow the honeycomb index rule (even a flip undone
  // leaves the two triangles exchanged): locate and save as irregular.
  _honeyComb = 0;
  return 1;
}

int SW_Mesh::MinimizeCurvature() {
  TQ_MSG("minimizing curvature iteration...");
  if (_lcc.count != _lcv.count) ComputeConnectivity();
  constexpr double kFlatCurvature = 1e-12;
  // The perimeters of the two triangles that share face j of cell c.
  const auto patchSize = [&](int c, int j) {
    double sum = 0;
    for (int cell : {c, _lcc.data[c][j]}) {
      const IA4& v = _lcv.data[cell];
      for (int k = 0; k < 3; k++) sum += (_x.data[v[(k + 1) % 3]] - _x.data[v[k]]).Length();
    }
    return sum;
  };
  // A break line must stay an edge: its segments are never flipped away.
  const std::unordered_set<uint64_t> lines = segmentEdges(*this);
  int kept = 0;
  for (int c = 0; c < _lcv.count; c++) {
    if (!isTriangle(_lcv.data[c])) continue;
    for (int j = 0; j < 3; j++) {
      const int m = _lcc.data[c][j];
      if (m < 0 || !isTriangle(_lcv.data[m])) continue;
      if (!lines.empty() && lines.count(edgeKey(_lcv.data[c][j], _lcv.data[c][(j + 1) % 3])))
        continue;
      const double before = TotalCurvature(c, j);
      if (!HasFlipableEdge(c, j)) continue;
      // On a flat patch the curvature is rounding of the normals (about
      // 1e-16 of the edge lengths), which a flip lowers as often as not: it
      // counts as zero below a fraction of the patch's size.
      if (before <= kFlatCurvature * patchSize(c, j)) continue;
      FlipEdge(c, j);
      const double after = TotalCurvature(c, j);
      if (after >= 0.99 * before)
        FlipEdge(c, j);
      else
        kept++;
    }
  }
  TQ_MSG(kept << " edges flipped");
  return kept;
}

void SW_Mesh::MinimizeCurvature(const TQ_String&) {
  // Each pass must keep fewer flips than the one before, so the loop ends.
  long long limit = 4LL * _lcv.count;
  while (true) {
    const int kept = MinimizeCurvature();
    if (kept >= limit) break;
    limit = kept;
  }
  ComputeVertexNormals();
  (void)ComputeContourLines();
}

int SW_Mesh::NextFace(int& cell, int& face) const {
  TQ_ASSERT(_lcc.count > 0);
  while (true) {
    face += 1;
    if (face > 3 || _lcv.data[cell][face] < 0) {
      cell++;
      face = 0;
    }
    if (cell >= _lcv.count) return 0;
    const int m = _lcc.data[cell][face];
    if (!(m >= 0 && m < cell)) return 1;
  }
}

TQ_Vec SW_Mesh::FaceNormal(int cell, int face) const {
  TQ_ASSERT(_lcc.count > 0);
  TQ_Vec n = CellNormal(cell);
  const int m = _lcc.data[cell][face];
  if (m >= 0) n += CellNormal(m);
  n = unit(n);
  const IA4& c = _lcv.data[cell];
  const int k = isTriangle(c) ? 3 : 4;
  const TQ_Vec e = _x.data[c[(face + 1) % k]] - _x.data[c[face]];
  return e.Cross(n);
}

void SW_Mesh::CurvatureValues(TQ_List<float>& out) {
  if (_vertexNormals.count != _x.count) ComputeVertexNormals();
  out.count = 0;
  out.Redimension(_lcv.count);
  for (int i = 0; i < _lcv.count; i++) {
    const TQ_Vec centre = CellCenter(i);
    const TQ_Vec nc = unit(CellNormal(i));
    double value = 0;
    for (int j = 0; j < 4; j++) {
      const int v = _lcv.data[i][j];
      if (v < 0) continue;
      const TQ_Vec nv = unit(_vertexNormals.data[v]);
      const double d = (_x.data[v] - centre).Length();
      // A vertex without a normal or at the centre has no term.
      if (nv.Length() == 0 || !(d > 0)) continue;
      const double s = std::sqrt(std::fmax(0.0, (1.0 - nc.Dot(nv)) / 2));
      value = std::fmax(value, 2 * s / d);
    }
    out.Append(static_cast<float>(value));
  }
}

void SW_Mesh::UnitVertexNormals(TQ_List<TQ_Vec>& out) {
  if (_vertexNormals.count != _x.count) ComputeVertexNormals();
  out.count = 0;
  out.Redimension(_x.count);
  for (int v = 0; v < _x.count; v++) out.Append(unit(_vertexNormals.data[v]));
}

int sw_RestoreSegmentEdges(SW_Mesh& m, TQ_String& first) {
  if (m._segments.count < 2 || m._lcv.count == 0) return 0;
  if (m._lcc.count != m._lcv.count) m.ComputeConnectivity();
  std::unordered_set<uint64_t> edges;
  for (int c = 0; c < m._lcv.count; c++) {
    const IA4& v = m._lcv.data[c];
    const int n = isTriangle(v) ? 3 : 4;
    for (int f = 0; f < n; f++) edges.insert(edgeKey(v[f], v[(f + 1) % n]));
  }
  int failed = 0;
  std::vector<int> near;
  for (int s = 0; s + 1 < m._segments.count; s += 2) {
    const int a = m._segments.data[s], b = m._segments.data[s + 1];
    if (a < 0 || b < 0 || a >= m._x.count || b >= m._x.count || a == b) continue;
    if (edges.count(edgeKey(a, b))) continue;
    const TQ_Vec2 pa = plan(m._x.data[a]), pb = plan(m._x.data[b]);
    // Only cells over the segment's box can cross it, and flips among them
    // keep them there.
    const double x0 = std::min(pa.x, pb.x), x1 = std::max(pa.x, pb.x);
    const double y0 = std::min(pa.y, pb.y), y1 = std::max(pa.y, pb.y);
    near.clear();
    for (int c = 0; c < m._lcv.count; c++) {
      const IA4& v = m._lcv.data[c];
      const int n = isTriangle(v) ? 3 : 4;
      double cx0 = m._x.data[v[0]].x, cx1 = cx0, cy0 = m._x.data[v[0]].y, cy1 = cy0;
      for (int f = 1; f < n; f++) {
        cx0 = std::min(cx0, m._x.data[v[f]].x), cx1 = std::max(cx1, m._x.data[v[f]].x);
        cy0 = std::min(cy0, m._x.data[v[f]].y), cy1 = std::max(cy1, m._x.data[v[f]].y);
      }
      if (cx1 >= x0 && cx0 <= x1 && cy1 >= y0 && cy0 <= y1) near.push_back(c);
    }
    // Flip an edge that crosses the segment where its two triangles make
    // a convex quad, until none crosses: with no vertex on the segment
    // this always ends with the segment an edge.
    // Sloan's recovery: the edges crossing the segment wait in a queue; one
    // whose two triangles make a convex quad is flipped (its new diagonal
    // queued again when it still crosses), any other goes to the back. With
    // no vertex on the segment the queue empties and the segment is an edge.
    const auto crosses = [&](int p, int q) {
      if (p == a || p == b || q == a || q == b) return 0;
      const TQ_Vec2 pp = plan(m._x.data[p]), pq = plan(m._x.data[q]);
      const int sp = orient2Sign(pa, pb, pp), sq = orient2Sign(pa, pb, pq);
      if (sp == 0 || sq == 0) {
        const TQ_Vec2& on = sp == 0 ? pp : pq;
        const bool inside =
            (on.x - pa.x) * (pb.x - pa.x) + (on.y - pa.y) * (pb.y - pa.y) > 0 &&
            (on.x - pb.x) * (pa.x - pb.x) + (on.y - pb.y) * (pa.y - pb.y) > 0;
        return inside ? -1 : 0;
      }
      return sp != sq && orient2Sign(pp, pq, pa) != orient2Sign(pp, pq, pb) ? 1 : 0;
    };
    std::deque<std::pair<int, int>> queue;
    bool onSegment = false;
    for (int c : near) {
      const IA4& v = m._lcv.data[c];
      const int n = isTriangle(v) ? 3 : 4;
      for (int f = 0; f < n; f++) {
        const int p = v[f], q = v[(f + 1) % n];
        const int k = crosses(p, q);
        if (k < 0) onSegment = true;
        // Each inner edge is seen from both sides: queued once.
        if (k > 0 && p < q) queue.emplace_back(p, q);
      }
    }
    const auto findFace = [&](int p, int q, int& cell, int& face) {
      for (int c : near) {
        const IA4& v = m._lcv.data[c];
        if (!isTriangle(v)) continue;
        for (int f = 0; f < 3; f++)
          if ((v[f] == p && v[(f + 1) % 3] == q) || (v[f] == q && v[(f + 1) % 3] == p)) {
            cell = c, face = f;
            return true;
          }
      }
      return false;
    };
    const long long maxSteps = 8LL * static_cast<long long>(queue.size()) * queue.size() + 64;
    long long steps = 0, idle = 0;
    while (!onSegment && !queue.empty() && steps++ < maxSteps) {
      const auto [p, q] = queue.front();
      queue.pop_front();
      int c = -1, f = -1;
      if (!findFace(p, q, c, f) || m._lcc.data[c][f] < 0) break;
      if (!m.HasFlipableEdge(c, f)) {
        queue.emplace_back(p, q);
        // A full round without a flip: a quad or the border is in the way.
        if (++idle > static_cast<long long>(queue.size())) break;
        continue;
      }
      m.FlipEdge(c, f);
      idle = 0;
      // The flip keeps c and turns its face f into the new diagonal.
      const IA4& v = m._lcv.data[c];
      const int r = v[f], t = v[(f + 1) % 3];
      if (crosses(r, t) > 0) queue.emplace_back(std::min(r, t), std::max(r, t));
    }
    bool done = false;
    if (!onSegment && queue.empty()) {
      int c = -1, f = -1;
      done = findFace(a, b, c, f);
    }
    if (done) continue;
    if (failed++ == 0) {
      const TQ_Vec &va = m._x.data[a], &vb = m._x.data[b];
      first = "(" + TQ_String(va.x) + ", " + TQ_String(va.y) + ") to (" + TQ_String(vb.x) + ", " +
              TQ_String(vb.y) + ")";
    }
  }
  return failed;
}
