// Break lines: polylines along which the terrain triangulation must have
// edges. Their points join the vertices, their segments the mesh's segment
// list, and every segment that the Delaunay triangulation does not bring out
// as an edge is split at its midpoint, pass after pass, until its pieces are
// edges or shorter than a split length drawn from the data (conforming
// recovery: no triangle is ever forced).
//
// A point that repeats a vertex already inserted (the shared end of two
// lines, the closing point of a ring) is not inserted again; its segments
// are moved onto that vertex, so lines that meet keep every segment.
#include <cmath>
#include <deque>
#include <vector>

#include "SW_Mesh.h"
#include "SW_Mesh_files.h"
#include "SW_Polyline.h"
#include "TQ_Message.h"
#include "TQ_Polyline.h"
#include "TQ_Triangulation2.h"
#include "TQ_Triangulation2_predicates.h"

namespace {

// Removes the pair at i of the active range [0, nSegs2): the last active
// pair takes its place, so that it is examined next.
void removePair(TQ_List<int>& segments, int i, int& nSegs2) {
  nSegs2 -= 2;
  segments.data[i] = segments.data[nSegs2];
  segments.data[i + 1] = segments.data[nSegs2 + 1];
}

// Puts the pair (a, b) at the end of the active range, over a pair removed
// earlier in the pass or appended.
void pushPair(TQ_List<int>& segments, int a, int b, int& nSegs2) {
  if (nSegs2 + 2 <= segments.count) {
    segments.data[nSegs2] = a;
    segments.data[nSegs2 + 1] = b;
  } else {
    segments.count = nSegs2;
    segments.Append(a);
    segments.Append(b);
  }
  nSegs2 += 2;
}

int num(const TQ_Vec2* p) { return static_cast<const NumberedVec2*>(p)->Num(); }

// A vertex joined to pa (t is a triangle at pa) that lies exactly on the
// open segment pa-pb, or null. Midpoints never reach such a vertex, so the
// segment is split there.
const TQ_Vec2* vertexOnSegment(const TQ_Triangulation2& tri, const TQ_Tri2* t, const TQ_Vec2* pa,
                               const TQ_Vec2* pb) {
  const TQ_Tri2* r = t;
  for (int steps = 0; r && steps < tri._triangles.count; steps++) {
    const int k = (r->Index(pa) + 1) % 3;
    const TQ_Vec2* v = r->Pt(k);
    const bool corner = v >= &tri._corners[0] && v < &tri._corners[4];
    if (!corner && orient2Sign(*pa, *pb, *v) == 0 &&
        (v->x - pa->x) * (pb->x - pa->x) + (v->y - pa->y) * (pb->y - pa->y) > 0 &&
        (v->x - pb->x) * (pa->x - pb->x) + (v->y - pb->y) * (pa->y - pb->y) > 0)
      return v;
    r = r->Nb(k);
    if (r == t) break;
  }
  return nullptr;
}

}  // namespace

void SW_Mesh::LoadPolylines(const TQ_List<TQ_Polyline>& polylines, int keep) {
  TQ_MSG("loading " << polylines.count << " polylines...");
  if (keep) {
    TQ_List<TQ_Vec> x;
    TQ_List<int> segments;
    sw_SwapLists(x, _x);
    sw_SwapLists(segments, _segments);
    Clear();
    sw_SwapLists(x, _x);
    sw_SwapLists(segments, _segments);
  } else {
    Clear();
  }
  for (int l = 0; l < polylines.count; l++) {
    const TQ_List<TQ_Vec>& points = polylines.data[l].points;
    for (int k = 0; k < points.count; k++) {
      _x.Append(points.data[k]);
      if (k > 0) {
        _segments.Append(_x.count - 2);
        _segments.Append(_x.count - 1);
      }
    }
  }

  // The triangulation keeps pointers to these: a deque never moves them.
  std::deque<NumberedVec2> xProj;
  for (int i = 0; i < _x.count; i++) xProj.emplace_back(_x.data[i].x, _x.data[i].y, i);
  TQ_Vec2 min, max;
  sw_PlaneBox(_x, min, max);
  std::vector<const TQ_Vec2*> order(xProj.size());
  for (size_t i = 0; i < xProj.size(); i++) order[i] = &xProj[i];
  sw_SeededShuffle(order, 444);

  TQ_MSG("performing Delaunay triangulation...");
  TQ_Triangulation2 tri(min, max);
  std::vector<int> alias(xProj.size());
  for (size_t i = 0; i < alias.size(); i++) alias[i] = static_cast<int>(i);
  for (const TQ_Vec2* p : order) {
    const TQ_Vec2* existing = nullptr;
    if (!tri.Insert(p, &existing) && existing) alias[num(p)] = num(existing);
  }
  // Segments of a repeated point continue from the vertex it repeats; pairs
  // naming no vertex (an older list) are dropped by the recovery below.
  for (int i = 0; i < _segments.count; i++) {
    const int v = _segments.data[i];
    if (v >= 0 && v < static_cast<int>(alias.size())) _segments.data[i] = alias[v];
  }
  int k = tri._nInserted;
  TQ_MSG("inserted " << k << " of " << _x.count << " points into Delaunay triangulation");
  TQ_MSG(tri._triangles.count << " triangles (including auxiliary triangles)");

  const double dx = max.x - min.x, dy = max.y - min.y;
  const double L2 = (dx * dx + dy * dy) * 5e-5 / (tri._triangles.count + 1);
  TQ_MSG("min edge length for splitting:" << std::sqrt(L2));

  if (k != 0) {
    _segments.count -= _segments.count % 2;
    int p = k;
    for (;;) {
      int nSegs2 = _segments.count;
      int splits = 0;
      TQ_MSG("recovering " << nSegs2 / 2 << " segments...");
      int i = 0;
      while (i < nSegs2) {
        TQ_ASSERT(nSegs2 <= _segments.Size());
        const int a = _segments.data[i], b = _segments.data[i + 1];
        if (a < 0 || b < 0 || a >= _x.count || b >= _x.count || a == b) {
          removePair(_segments, i, nSegs2);
          continue;
        }
        const NumberedVec2* pa = &xProj[a];
        const NumberedVec2* pb = &xProj[b];
        const double ex = pa->x - pb->x, ey = pa->y - pb->y;
        if (ex * ex + ey * ey < L2) {
          removePair(_segments, i, nSegs2);
          continue;
        }
        TQ_Tri2* t = tri.Referencer(pa, nullptr);
        if (!t || !tri.Referencer(pb, t)) {
          removePair(_segments, i, nSegs2);
          continue;
        }
        if (tri.Referencer(pa, pb, t)) {
          i += 2;
          continue;
        }
        if (const TQ_Vec2* on = vertexOnSegment(tri, t, pa, pb)) {
          _segments.data[i + 1] = num(on);
          pushPair(_segments, num(on), b, nSegs2);
          splits++;
          i += 2;
          continue;
        }
        const int m = _x.count;
        const TQ_Vec& va = _x.data[a];
        const TQ_Vec& vb = _x.data[b];
        xProj.emplace_back((va.x + vb.x) * 0.5, (va.y + vb.y) * 0.5, m);
        const TQ_Vec2* existing = nullptr;
        if (!tri.Insert(&xProj.back(), &existing)) {
          xProj.pop_back();
          // The midpoint is a vertex already (the crossing of two lines
          // split there before): the pieces run through that vertex.
          const int e = existing ? num(existing) : -1;
          if (e < 0 || e == a || e == b) {
            removePair(_segments, i, nSegs2);
            continue;
          }
          _segments.data[i + 1] = e;
          pushPair(_segments, e, b, nSegs2);
          splits++;
          i += 2;
          continue;
        }
        _segments.data[i + 1] = m;
        pushPair(_segments, m, b, nSegs2);
        _x.Append(TQ_Vec(xProj.back().x, xProj.back().y, (va.z + vb.z) * 0.5));
        TQ_ASSERT(xProj.back().Num() == _x.Size() - 1);
        splits++;
        i += 2;
      }
      _segments.count = nSegs2;
      k = tri._nInserted;
      TQ_MSG(k - p << " new points...");
      if (splits == 0) break;
      p = k;
    }
  }

  const int discarded = cellsFromTriangles(tri, [&](const TQ_Tri2* t, int j) {
    const int n = num(t->Pt(j));
    TQ_ASSERT(n >= 0 && n < _x.Size());
    return n;
  });
  const int cells = _lcv.count;
  TQ_MSG("loading " << polylines.count << " polylines done, " << cells << " cells");
  if (discarded > 0)
    TQ_MSG(discarded << " triangles discarded because of zero or negative area!");
  cellsChanged();
  ComputeConnectivity();
  ComputeVertexNormals();
}

void SW_Mesh::InsertBreakLines(const TQ_String& file) {
  const TQ_String ext = sw_FileExtension(file);
  TQ_List<TQ_Polyline> polylines;
  int failed;
  if (ext == "nxyz") {
    failed = TQ_Polyline::LoadNxyzFile(file, polylines);
  } else if (ext == "dxf" || ext == "DXF") {
    TQ_List<TQ_String> layers;
    failed = TQ_Polyline::LoadDxfFile(file, polylines, layers);
  } else {
    sw_ReadFailed("cannot insert break lines from '" + file + "': no reader for the extension '" +
                  ext + "' (nxyz, dxf)");
    return;
  }
  if (failed) {
    sw_ReadFailed("cannot open file " + file);
    return;
  }
  LoadPolylines(polylines, 1);
}

void SW_Mesh::InsertBreakLine(const TQ_String& path) {
  if (path.Length() == 0) return;
  TQ_Object* found = ObjectById(path.c_str());
  if (!found) {
    sw_ReadFailed("no object " + path + " to insert as a break line");
    return;
  }
  const auto* line = dynamic_cast<const SW_Polyline*>(found);
  if (!line) {
    sw_ReadFailed(path + " is no polyline: not inserted as a break line");
    return;
  }
  TQ_List<TQ_Polyline> polylines;
  TQ_Polyline copy;
  copy.points = line->_polyline.points;
  polylines.Append(copy);
  LoadPolylines(polylines, 1);
}
