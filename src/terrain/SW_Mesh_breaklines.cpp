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
#include <charconv>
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

// Points repeated on one spot make no segment.
bool hasSegment(const TQ_Polyline& l) {
  for (int i = 1; i < l.points.count; i++)
    if (l.points[i].x != l.points[0].x || l.points[i].y != l.points[0].y) return true;
  return false;
}

}  // namespace

bool sw_ReadLinesForMesh(const TQ_String& file, TQ_List<TQ_Polyline>& polylines) {
  TQ_List<TQ_String> layers;
  // Points that are not finite stay: the triangulation breaks its lines there.
  if (SW_ReadLineFile(file, "cannot open file ", polylines, layers, false) == 0) return true;
  sw_ReadFailed(TQ_Object::_execStatus);
  return false;
}

void SW_Mesh::LoadPolylines(const TQ_List<TQ_Polyline>& polylines, int keep) {
  TQ_List<TQ_Vec> x;
  TQ_List<int> segments;
  if (keep) {
    x = _x;
    segments = _segments;
  }
  takeLines(x, segments, polylines, "the polylines");
}

void SW_Mesh::takeLines(TQ_List<TQ_Vec>& x, TQ_List<int>& segments,
                        const TQ_List<TQ_Polyline>& polylines, const TQ_String& what,
                        bool withinCells) {
  TQ_List<IA4> cells;
  bool lent = false;  // the mesh's cell list holds the new cells
  // A drawing's single points come as lines of one point: they are no
  // polylines to the user who counts the lines of the drawing.
  int lines = 0;
  for (int i = 0; i < polylines.count; i++) lines += polylines[i].points.count >= 2;
  const TQ_String loading =
      TQ_String("loading ") + TQ_String(lines) + (lines == 1 ? " polyline" : " polylines") +
      (polylines.count > lines
           ? TQ_String(" and ") + TQ_String(polylines.count - lines) +
                 (polylines.count - lines == 1 ? " single point" : " single points")
           : TQ_String());
  const auto triangulate = [&]() {
    TQ_MSG(loading << "...");
    // A point that is not finite is left out and its line broken there: it
    // has no place in the plane and would spoil the extent for every other.
    int skipped = 0;
    for (int l = 0; l < polylines.count; l++) {
      const TQ_List<TQ_Vec>& points = polylines.data[l].points;
      bool joined = false;
      for (int k = 0; k < points.count; k++) {
        const TQ_Vec& q = points.data[k];
        if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) {
          if (skipped++ == 0)
            TQ_MSG("WARNING: " << what << ": point " << k + 1 << " of polyline " << l + 1
                               << " is not finite: skipped");
          joined = false;
          continue;
        }
        x.Append(q);
        if (joined) {
          segments.Append(x.count - 2);
          segments.Append(x.count - 1);
        }
        joined = true;
      }
    }
    if (skipped > 1) TQ_MSG("WARNING: " << skipped << " points that are not finite skipped in " << what);

    // The triangulation keeps pointers to these: a deque never moves them.
    std::deque<NumberedVec2> xProj;
    for (int i = 0; i < x.count; i++) xProj.emplace_back(x.data[i].x, x.data[i].y, i);
    TQ_Vec2 min, max;
    sw_PlaneBox(x, min, max);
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
    for (int i = 0; i < segments.count; i++) {
      const int v = segments.data[i];
      if (v >= 0 && v < static_cast<int>(alias.size())) segments.data[i] = alias[v];
    }
    int k = tri._nInserted;
    const int nPoints = x.count, nKept = k;
    TQ_MSG("inserted " << k << " of " << x.count << " points into Delaunay triangulation");
    TQ_MSG(tri._triangles.count << " triangles (including auxiliary triangles)");
    const auto refused = [&](int cellCount) {
      const TQ_String why = sw_TriangulationFault(nPoints, nKept, cellCount, min, max, tri, x);
      if (why.Length() == 0) return false;
      sw_ReadFailed("cannot triangulate " + what + ": " + why + "; the mesh is unchanged");
      return true;
    };
    // Recovery cannot bring back points the triangulation merged.
    if (2 * nKept < nPoints && refused(1)) return;

    const double dx = max.x - min.x, dy = max.y - min.y;
    const double L2 = (dx * dx + dy * dy) * 5e-5 / (tri._triangles.count + 1);
    TQ_MSG("min edge length for splitting:" << std::sqrt(L2));

    if (k != 0) {
      segments.count -= segments.count % 2;
      int p = k;
      for (;;) {
        int nSegs2 = segments.count;
        int splits = 0;
        TQ_MSG("recovering " << nSegs2 / 2 << " segments...");
        int i = 0;
        while (i < nSegs2) {
          TQ_ASSERT(nSegs2 <= segments.Size());
          const int a = segments.data[i], b = segments.data[i + 1];
          if (a < 0 || b < 0 || a >= x.count || b >= x.count || a == b) {
            removePair(segments, i, nSegs2);
            continue;
          }
          const NumberedVec2* pa = &xProj[a];
          const NumberedVec2* pb = &xProj[b];
          const double ex = pa->x - pb->x, ey = pa->y - pb->y;
          if (ex * ex + ey * ey < L2) {
            removePair(segments, i, nSegs2);
            continue;
          }
          TQ_Tri2* t = tri.Referencer(pa, nullptr);
          if (!t || !tri.Referencer(pb, t)) {
            removePair(segments, i, nSegs2);
            continue;
          }
          if (tri.Referencer(pa, pb, t)) {
            i += 2;
            continue;
          }
          if (const TQ_Vec2* on = vertexOnSegment(tri, t, pa, pb)) {
            segments.data[i + 1] = num(on);
            pushPair(segments, num(on), b, nSegs2);
            splits++;
            i += 2;
            continue;
          }
          const int m = x.count;
          const TQ_Vec& va = x.data[a];
          const TQ_Vec& vb = x.data[b];
          xProj.emplace_back((va.x + vb.x) * 0.5, (va.y + vb.y) * 0.5, m);
          const TQ_Vec2* existing = nullptr;
          if (!tri.Insert(&xProj.back(), &existing)) {
            xProj.pop_back();
            // The midpoint is a vertex already (the crossing of two lines
            // split there before): the pieces run through that vertex.
            const int e = existing ? num(existing) : -1;
            if (e < 0 || e == a || e == b) {
              removePair(segments, i, nSegs2);
              continue;
            }
            segments.data[i + 1] = e;
            pushPair(segments, e, b, nSegs2);
            splits++;
            i += 2;
            continue;
          }
          segments.data[i + 1] = m;
          pushPair(segments, m, b, nSegs2);
          x.Append(TQ_Vec(xProj.back().x, xProj.back().y, (va.z + vb.z) * 0.5));
          TQ_ASSERT(xProj.back().Num() == x.Size() - 1);
          splits++;
          i += 2;
        }
        segments.count = nSegs2;
        k = tri._nInserted;
        TQ_MSG(k - p << " new points...");
        if (splits == 0) break;
        p = k;
      }
    }

    // The cells are gathered in the mesh's own list, lent for the call, so
    // that the mesh keeps its cells until the triangulation is known to hold.
    sw_SwapLists(_lcv, cells);
    lent = true;
    const int discarded = cellsFromTriangles(tri, [&](const TQ_Tri2* t, int j) {
      const int n = num(t->Pt(j));
      TQ_ASSERT(n >= 0 && n < x.Size());
      return n;
    });
    sw_SwapLists(_lcv, cells);
    lent = false;
    if (withinCells && _lcv.count > 0) {
      // The triangulation covers the hull of all points; the terrain was
      // only where the mesh had cells.
      if (_lcc.count != _lcv.count) ComputeConnectivity();
      int kept = 0, near = -1, dropped = 0;
      for (int c = 0; c < cells.count; c++) {
        const IA4& v = cells.data[c];
        const TQ_Vec &p = x.data[v[0]], &q = x.data[v[1]], &r = x.data[v[2]];
        const TQ_Vec2 centre((p.x + q.x + r.x) / 3, (p.y + q.y + r.y) / 3);
        int in = near >= 0 ? locateClosed(centre, near) : -1;
        if (in < 0) in = locateClosed(centre, -1);
        if (in < 0) {
          dropped++;
          continue;
        }
        near = in;
        cells.data[kept++] = v;
      }
      cells.count = kept;
      if (dropped > 0)
        TQ_MSG(dropped << " triangles outside the terrain's cells (no-data holes, notches) left out");
    }
    if (refused(cells.count)) return;
    TQ_MSG(loading << " done, " << cells.count << " cells");
    if (discarded > 0)
      TQ_MSG(discarded << " triangles discarded because of zero or negative area!");
    if (!sw_ReplaceByCells(*this, x, cells, true)) {
      sw_ReadFailed("not enough memory for the mesh of " + what + "; the mesh is unchanged");
      return;
    }
    sw_SwapLists(_segments, segments);
  };
  try {
    triangulate();
  } catch (const std::bad_alloc&) {
    if (lent) sw_SwapLists(_lcv, cells);
    sw_ReadFailed("not enough memory to triangulate " + what + "; the mesh is unchanged");
  }
}

namespace {

// A coordinate in full: the shortest text that reads back as the same number.
TQ_String full(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return TQ_String(buf, r.ptr);
}

}  // namespace

bool SW_Mesh::linesInsideMesh(TQ_List<TQ_Polyline>& polylines, const TQ_String& what) {
  if (_lcv.count == 0) return true;
  if (_lcc.count != _lcv.count) ComputeConnectivity();
  // A point off the border by a rounding (a border line written with nine
  // digits at map coordinates) is put on the border.
  TQ_Vec2 lo(_x.data[0].x, _x.data[0].y), hi = lo;
  for (int i = 1; i < _x.count; i++) {
    lo.x = std::fmin(lo.x, _x.data[i].x), lo.y = std::fmin(lo.y, _x.data[i].y);
    hi.x = std::fmax(hi.x, _x.data[i].x), hi.y = std::fmax(hi.y, _x.data[i].y);
  }
  const double scale = std::fmax(std::fmax(std::fabs(lo.x), std::fabs(hi.x)),
                                 std::fmax(std::fabs(lo.y), std::fabs(hi.y))) +
                       std::hypot(hi.x - lo.x, hi.y - lo.y);
  const double tolerance = 1e-8 * scale;
  // The nearest point of the mesh border to q, when it is within tolerance.
  const auto ontoBorder = [&](TQ_Vec& q) {
    double best = tolerance * tolerance;
    bool found = false;
    TQ_Vec2 at;
    for (int c = 0; c < _lcv.count; c++) {
      const IA4& v = _lcv.data[c];
      const int n = v.v[3] < 0 ? 3 : 4;
      for (int i = 0; i < n; i++) {
        if (_lcc.data[c][i] >= 0) continue;
        const TQ_Vec& a = _x.data[v.v[i]];
        const TQ_Vec& e = _x.data[v.v[i + 1 < n ? i + 1 : 0]];
        const double ex = e.x - a.x, ey = e.y - a.y, l2 = ex * ex + ey * ey;
        double t = l2 > 0 ? ((q.x - a.x) * ex + (q.y - a.y) * ey) / l2 : 0;
        t = std::fmin(1, std::fmax(0, t));
        const TQ_Vec2 p(a.x + t * ex, a.y + t * ey);
        const double d2 = (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y);
        if (d2 <= best) {
          best = d2;
          at = p;
          found = true;
        }
      }
    }
    if (found) q.x = at.x, q.y = at.y;
    return found;
  };
  // A line running past the mesh would add a vertex in no cell and a
  // segment that is no edge: the terrain is not extended by a line.
  int start = -1;
  for (int l = 0; l < polylines.count; l++) {
    TQ_List<TQ_Vec>& points = polylines.data[l].points;
    for (int k = 0; k < points.count; k++) {
      TQ_Vec& q = points.data[k];
      if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) continue;
      const auto locate = [&]() {
        const TQ_Vec2 at(q.x, q.y);
        int cell = locateClosed(at, start);
        // The walk stops at the border of a mesh that is not convex (the
        // triangulation leaves notches along its hull) although the point may
        // lie in a cell beyond it.
        for (int c = 0; cell < 0 && c < _lcv.count; c++)
          if (IndexOfCellFaceSeeingPoint(at, c) < 0) cell = c;
        return cell;
      };
      int cell = locate();
      const TQ_Vec given = q;
      if (cell < 0 && ontoBorder(q)) cell = locate();
      if (cell >= 0) {
        start = cell;
        continue;
      }
      q = given;
      const TQ_String name = polylines.data[l].HeaderValue("name");
      sw_ReadFailed("cannot insert break lines from " + what + ": point " + TQ_String(k + 1) +
                    " of polyline " + TQ_String(l + 1) +
                    (name.Length() > 0 ? " (" + name + ")" : TQ_String()) + " at " + full(q.x) +
                    " " + full(q.y) + " lies outside the mesh; the mesh is unchanged");
      return false;
    }
  }
  return true;
}

void SW_Mesh::InsertBreakLines(const TQ_String& file) {
  const TQ_String ext = sw_FileExtension(file);
  if (ext != "nxyz" && ext != "dxf" && ext != "DXF") {
    sw_ReadFailed("cannot insert break lines from '" + file + "': no reader for the extension '" +
                  ext + "' (nxyz, dxf)");
    return;
  }
  // A file that gives no line (empty, a directory, no block that reads)
  // must not triangulate the mesh anew.
  TQ_List<TQ_Polyline> polylines;
  if (!sw_ReadLinesForMesh(file, polylines)) return;
  if (!linesInsideMesh(polylines, file)) return;
  TQ_List<TQ_Vec> x = _x;
  TQ_List<int> segments = _segments;
  takeLines(x, segments, polylines, file, true);
}

void SW_Mesh::InsertBreakLine(const TQ_String& path) {
  if (path.Length() == 0) return;
  TQ_Object* found = FindObject(path);
  if (!found) {
    sw_ReadFailed("InsertBreakLine: " + SW_PathRefusal(*this, path, nullptr, "polyline"));
    return;
  }
  const auto* line = dynamic_cast<const SW_Polyline*>(found);
  if (!line) {
    sw_ReadFailed("InsertBreakLine: " + SW_PathRefusal(*this, path, found, "polyline"));
    return;
  }
  // Without a segment there is no break line, and triangulating anew would
  // only turn a grid into triangles.
  if (line->_polyline.points.count < 2) {
    sw_ReadFailed("InsertBreakLine: " + line->IdAbs() + " has " +
                  TQ_String(line->_polyline.points.count) +
                  " points; a break line needs two; the mesh is unchanged");
    return;
  }
  if (!hasSegment(line->_polyline)) {
    sw_ReadFailed("InsertBreakLine: " + line->IdAbs() + " has all its " +
                  TQ_String(line->_polyline.points.count) +
                  " points on one spot; a break line needs two; the mesh is unchanged");
    return;
  }
  TQ_List<TQ_Polyline> polylines;
  TQ_Polyline copy;
  copy.points = line->_polyline.points;
  polylines.Append(copy);
  if (!linesInsideMesh(polylines, path)) return;
  TQ_List<TQ_Vec> x = _x;
  TQ_List<int> segments = _segments;
  takeLines(x, segments, polylines, path, true);
}
