// The inside / outside split of the Delaunay cells (reordering, hidden
// links, slivers at the hull, two-manifold correction) and the boundary
// layer points: rows of points along the inward direction of every boundary
// point, with geometrically growing spacing, for refining a mesh near its
// boundary.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "TQ_DelaunayTriangulation.h"
#include "TQ_Message.h"
#include "TQ_Trace.h"

namespace {

// A row also ends once its spacing has shrunk to this fraction of the first
// one: with growth below 1 the spacings sum to a finite depth, and a row
// bounded only by a huge layer count would not end in useful time.
constexpr double kMinSpacingRatio = 1e-6;

}  // namespace

// Sorts the cells in place so that unmarked ones come first, then renumbers and hides links. The
// marks go by the old cell order. With 5 cells and marks on 1 and 3, cells 1 and 4 change places
// and _nInside becomes 3.
void TQ_DelaunayTriangulation::SetMarkedTetsOutside(const TQ_BitArray& marks) {
  TQ_ASSERT(marks.size == _t.count);
  // Hidden links are negative and would be passed over by the renumbering below, keeping old cell
  // numbers.
  RestoreHiddenConnections();
  const int n = _t.count;
  TQ_List<int> map(n);
  map.count = n;
  // Starts as the identity. Cells only move in pairs, so the same table maps old to new and new to
  // old.
  for (int i = 0; i < n; i++) map[i] = i;
  int i = 0, j = n - 1;
  for (;;) {
    while (i < n && !marks.Test(i)) i++;
    while (j >= 0 && marks.Test(j)) j--;
    if (i >= j) break;
    const TQ_Tet tmp = _t[i];
    _t[i] = _t[j];
    _t[j] = tmp;
    map[i] = j;
    map[j] = i;
    // Both ends step past the swapped pair, so the marks, which are not swapped, are never read
    // for a cell that has moved.
    i++;
    j--;
  }
  int nUnmarked = 0;
  for (int k = 0; k < n; k++) nUnmarked += !marks.Test(k);
  for (int k = 0; k < n; k++)
    for (int& nb : _t[k].neighbour)
      if (nb >= 0) nb = map[nb];
  // Must be set before the links are hidden, since HideBndConnections tells the sides apart by it.
  // The close-tet hints need no renumbering: the cell count is unchanged and they only choose
  // where a walk starts.
  _nInside = nUnmarked;
  HideBndConnections();
}

void TQ_DelaunayTriangulation::SetBndSliversOutside(const TQ_String& threshold) {
  // Text that holds no number gives a limit of 0.
  const double limit = std::strtod(threshold.c_str(), nullptr);
  TQ_BitArray marks(_t.count);
  // Cells already outside are marked again, because the new split is made from these marks alone.
  for (int t = _nInside; t < _t.count; t++) marks.Set(t);
  int nSlivers = 0;
  for (int t = 0; t < _nInside; t++) {
    // Only cells with a face on the hull qualify. Hidden links are -2 or lower, so a cell that
    // merely borders an outside cell is passed over.
    if (_t[t].NeighIndex(-1) < 0) continue;
    if (_t[t].RelativeVolume(_p) < limit) {
      marks.Set(t);
      nSlivers++;
    }
  }
  TQ_TRACE("nSlivers", nSlivers);
  SetMarkedTetsOutside(marks);
}

// Looks for edges where the surface between marked and unmarked cells meets itself, and clears the
// marks of all cells round such an edge. Makes one pass and returns the number of rings cleared.
// Hidden links are skipped like the hull, so the links should be plain when this runs.
int TQ_DelaunayTriangulation::CorrectMarksForTwoManifold(TQ_List<char>& marks) {
  TQ_ASSERT(marks.count == _t.count);
  int nNonTwoMani = 0;
  TQ_List<int> ring(16);
  for (int t = 0; t < _t.count; t++) {
    for (int k = 0; k < 4; k++) {
      const int u = _t[t].neighbour[k];
      if (u < 0 || (marks[u] != 0) == (marks[t] != 0)) continue;
      const TQ_Tri f = _t[t].Face(k);
      const int edges[3][2] = {{f.vertex[1], f.vertex[2]},
                               {f.vertex[2], f.vertex[0]},
                               {f.vertex[0], f.vertex[1]}};
      for (const auto& e : edges) {
        int open = 0;
        // The ring is given only from its lowest-numbered cell, which avoids handling it again
        // from the others. An open ring, at the hull, has no closed cycle to count changes on.
        if (!GetTetsRoundEdge(t, e[0], e[1], ring, open) || open) continue;
        int nTrans = 0;
        // Compares each cell with the one before it, the first with the last. Marks 1 0 0 1 1 0
        // give 4 changes, two separate marked wedges; a plain surface through the edge gives 2.
        for (int r = 0; r < ring.count; r++)
          nTrans += (marks[ring[r]] != 0) != (marks[ring[(r + ring.count - 1) % ring.count]] != 0);
        TQ_ASSERT(nTrans % 2 == 0);
        if (nTrans <= 2) continue;
        nNonTwoMani++;
        for (int r = 0; r < ring.count; r++) marks[ring[r]] = 0;
      }
    }
  }
  TQ_TRACE("nNonTwoMani", nNonTwoMani);
  return nNonTwoMani;
}

// Makes one row of points for each boundary point of the inside and hands each to sink as step
// number, position and size. The direction, the first spacing and the room available all come from
// the star of cells round the point.
template <class Sink>
void TQ_DelaunayTriangulation::layerPoints(double first, double growth, int maxLayers,
                                           bool layered, Sink sink) const {
  // Holds inside cells only and is indexed by cell number. Stars stay within it because they
  // follow links >= 0, which requires the links to outside cells to be hidden.
  TQ_List<TQ_Vec> c(_nInside > 0 ? _nInside : 1);
  for (int t = 0; t < _nInside; t++) c.Append(_t[t].Circumcenter(_p));
  TQ_List<int> star(64), nbPts(64);
  TQ_List<TQ_Vec> feet(16);
  TQ_List<double> radii(16);
  for (int t = 0; t < _nInside; t++) {
    if (t % 1000 == 0)
      TQ_MSG(static_cast<int>(t * 100.0 / _t.count) << " % layer points generated");
    for (int k = 0; k < 4; k++) {
      const int v = _t[t].vertex[k];
      // Points 0 to 7 are the box corners, not inserted points.
      if (v < 8) continue;
      star.count = 0;
      GetConnectedTets(t, k, star);
      // The point is handled from the lowest cell of its star only, or each cell of the star would
      // repeat the row.
      bool lowest = true;
      for (int i = 0; i < star.count && lowest; i++) lowest = star[i] >= t;
      if (!lowest) continue;
      const TQ_Vec pv = _p[v];
      nbPts.count = 0;
      feet.count = 0;
      radii.count = 0;
      TQ_Vec sumN, sumD;
      double area = 0;
      for (int i = 0; i < star.count; i++) {
        const TQ_Tet& st = _t[star[i]];
        for (int cnr : st.vertex) {
          if (cnr == v) continue;
          bool known = false;
          for (int m = 0; m < nbPts.count && !known; m++) known = nbPts[m] == cnr;
          if (!known) nbPts.Append(cnr);
        }
        for (int f = 0; f < 4; f++) {
          const int nb = st.neighbour[f];
          if (f == st.IndexOf(v)) continue;  // the face opposite v does not hold it
          // What remains are boundary faces: on the hull, or with the other side hidden or
          // outside.
          if (nb >= 0 && (star[i] < _nInside) == (nb < _nInside)) continue;
          const TQ_Tri face = st.Face(f);
          const TQ_Vec n = face.Normal(_p);
          const double len = n.Length();
          sumN += n;
          area += len;
          sumD += face.Center(_p) - pv;
          // The face's circumcentre: the cell's circumcentre projected onto it.
          const TQ_Vec cc = c[star[i]];
          // The normal need not have unit length, hence the division by len squared: with n =
          // (0,0,2) and a centre 3 above the face, 6/4 times n moves it down by 3. A face without
          // area keeps the cell's centre.
          const TQ_Vec foot = len > 0 ? cc - n * ((cc - _p[face.vertex[0]]).Dot(n) / (len * len)) : cc;
          feet.Append(foot);
          radii.Append((foot - pv).Length());
        }
      }
      // No boundary face in the star means an interior point, which gets no row.
      if (feet.count == 0) continue;
      if (layered) TQ_ASSERT(area == area);
      const double sLen = sumN.Length();
      // Normals that cancel (a sheet of zero thickness) give no direction.
      if (!(sLen > 0)) continue;
      // sLen / area is 1 when all normals agree and drops as they spread. Where the faces also
      // fall back from the normal, a ratio below 0.866 gives no row: three equal faces at right
      // angles have 0.577.
      if (sumD.Dot(sumN) < 0 && sLen / area < 0.8660254037844386) continue;
      const TQ_Vec d = sumN * (-1 / sLen);
      // first is relative to the size of the faces: first = 0.5 with area = 12 gives h = 1.
      double h = first * std::sqrt(area / 3);
      double depth = 1e30;
      for (int m = 0; m < nbPts.count; m++) {
        const TQ_Vec e = _p[nbPts[m]] - pv;
        const double o = d.Dot(e);
        // The distance along d at which a point is as far from this neighbour as from v: e =
        // (0,0,2) and d = (0,0,1) give 1. The smallest is where the row leaves the Voronoi cell of
        // v. In the layered form a neighbour behind v gives a negative depth, which the next test
        // turns into no row.
        if (layered ? std::fabs(o) > 1e-10 : o > 0) depth = std::fmin(depth, 0.5 * e.SquaredLength() / o);
      }
      // The same test as at the loop's end, for the first point, since the loop body runs before
      // its condition.
      if (!(depth > 1.5 * h) || maxLayers <= 0) continue;
      const double h0 = h;
      double s = h;
      int steps = 0;
      // s is the sum of the spacings so far. With h = 1, growth 2 and depth 5, points fall at 1
      // and 3; the next, at 7, is beyond the depth.
      do {
        const TQ_Vec y = pv + d * s;
        if (layered) TQ_ASSERT(std::isfinite(y.x) && std::isfinite(y.y) && std::isfinite(y.z));
        bool encroaches = false;
        for (int m = 0; m < feet.count && !encroaches; m++)
          encroaches = (y - feet[m]).Length() < 1.1 * radii[m];
        // A point too near a boundary face's circle is left out, but the row goes on and the step
        // number still advances.
        if (!encroaches) sink(steps, y, static_cast<float>(0.9 * h));
        h *= growth;
        s += h;
        steps++;
      } while (depth > s + 0.5 * h && steps < maxLayers && h > kMinSpacingRatio * h0);
    }
  }
  TQ_MSG("100 % layer points generated");
}

namespace {

// The generators refuse a negative layer count and spacings that are not
// positive and finite; answers whether to go on.
bool layerParametersValid(double first, double growth, int maxLayers) {
  if (maxLayers < 0 || !(first > 0) || !std::isfinite(first) || !(growth > 0) ||
      !std::isfinite(growth)) {
    TQ_MSG("ERROR: layer points need a layer count >= 0 and a positive first spacing and growth"
           " (got " << maxLayers << ", " << first << ", " << growth << ")");
    return false;
  }
  return true;
}

}  // namespace

// Appends to both lists without clearing them; entry i of sizes belongs to entry i of pts. Refused
// parameters leave them as they were.
void TQ_DelaunayTriangulation::GetLayerPoints(TQ_List<TQ_Vec>& pts, TQ_List<float>& sizes,
                                              double first, double growth, int maxLayers) const {
  if (!layerParametersValid(first, growth, maxLayers)) return;
  layerPoints(first, growth, maxLayers, false, [&](int, const TQ_Vec& y, float size) {
    pts.Append(y);
    sizes.Append(size);
  });
}

void TQ_DelaunayTriangulation::GetLayerPoints(TQ_List<TQ_List<TQ_Vec> >& layers,
                                              TQ_List<TQ_List<float> >& sizes, double first,
                                              double growth, int maxLayers) const {
  if (!layerParametersValid(first, growth, maxLayers)) return;
  // Step k goes to layer k. Missing layers are added on the way, so a layer whose points were all
  // left out can be present but empty.
  layerPoints(first, growth, maxLayers, true, [&](int k, const TQ_Vec& y, float size) {
    while (layers.count <= k) layers.Append(TQ_List<TQ_Vec>(1));
    while (sizes.count <= k) sizes.Append(TQ_List<float>(1));
    layers[k].Append(y);
    sizes[k].Append(size);
  });
}

int TQ_DelaunayTriangulation::ExportLayerPoints(const TQ_String& name, const TQ_Vec& lo,
                                                const TQ_Vec& hi, double first, double growth,
                                                int maxLayers) const {
  if (_p.count < 8) {
    TQ_MSG("ERROR: no triangulation to take layer points from; '" << name << "' not written");
    return 1;
  }
  if (!layerParametersValid(first, growth, maxLayers)) return 1;
  TQ_List<TQ_Vec> pts(64);
  TQ_List<float> sizes(64);
  GetLayerPoints(pts, sizes, first, growth, maxLayers);
  // Opened only after all checks have passed, because mode "w" empties an existing file.
  FILE* f = std::fopen(name.c_str(), "w");
  if (!f) {
    TQ_MSG("ERROR: cannot open file '" << name << "' for writing");
    return 1;
  }
  std::fprintf(f, "%g %g %g\n", lo.x, lo.y, lo.z);
  std::fprintf(f, "%g %g %g\n", hi.x, hi.y, hi.z);
  // After the two box lines come all points of the triangulation, corners included, with size 0;
  // the layer points follow with their own sizes.
  for (int i = 0; i < _p.count; i++) std::fprintf(f, "%g %g %g %g\n", _p[i].x, _p[i].y, _p[i].z, 0.0);
  for (int i = 0; i < pts.count; i++)
    std::fprintf(f, "%g %g %g %g\n", pts[i].x, pts[i].y, pts[i].z, static_cast<double>(sizes[i]));
  // Read before closing, as the stream is gone afterwards. fclose can itself fail while flushing,
  // so it is tested first and runs in either case.
  const bool failed = std::ferror(f) != 0;
  if (std::fclose(f) != 0 || failed) {
    TQ_MSG("ERROR: writing file '" << name << "' failed");
    return 1;
  }
  return 0;
}
