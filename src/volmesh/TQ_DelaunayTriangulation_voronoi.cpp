// The Voronoi mesh of the inside cells of a Delaunay triangulation: one cell
// per Delaunay point, one inner face per inner Delaunay edge (the ring of
// circumcentres around it, nearly coincident ones merged), and boundary
// faces assembled from the segments that the open rings leave on each cell,
// split at sharp boundary edges and corners; plus its defect count.
#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>

#include "TQ_DelaunayTriangulation.h"
#include "TQ_Grf.h"
#include "TQ_Message.h"
#include "TQ_Trace.h"

namespace {

// Drops cyclically consecutive equal entries; answers how many.
int removeConsecutiveRepeats(TQ_List<int>& poly) {
  // The position does not advance after a removal, so longer runs shrink completely. The last
  // entry is also compared with the first: in 4 6 4 the third entry equals the first, the first is
  // dropped and 6 4 remains. One entry is left at the least, so 7 7 7 becomes 7 with two removed.
  int removed = 0;
  int i = 0;
  while (poly.count > 1 && i < poly.count) {
    const int next = (i + 1) % poly.count;
    if (poly[i] == poly[next]) {
      for (int m = next; m < poly.count - 1; m++) poly[m] = poly[m + 1];
      poly.count--;
      removed++;
    } else {
      i++;
    }
  }
  return removed;
}

void prepend(TQ_List<int>& list, int v) {
  // Appending first makes room; the value written at the end is then overwritten by the shift.
  list.Append(v);
  for (int m = list.count - 1; m > 0; m--) list[m] = list[m - 1];
  list[0] = v;
}

void reverse(TQ_List<int>& list) {
  for (int i = 0, j = list.count - 1; i < j; i++, j--) {
    const int s = list[i];
    list[i] = list[j];
    list[j] = s;
  }
}

template <class T>
void removeAt(TQ_List<T>& list, int i) {
  // The last entry fills the gap, so order is lost and index i holds an entry not looked at yet: a
  // loop must not advance after calling this. Parallel lists stay matched only if each gets the
  // same call.
  list[i] = list[list.count - 1];
  list.count--;
}

// Runs merge passes until one merges nothing (each merge lowers an index, so
// they end), tracing each pass's count and the total; answers the total.
int repeatMergePasses(const std::function<int()>& pass) {
  int total = 0;
  for (;;) {
    const int nMerged = pass();
    TQ_TRACE("nMerged", nMerged);
    total += nMerged;
    if (nMerged == 0) break;
  }
  TQ_TRACE("nMergedTot", total);
  return total;
}

// A merged point and the line to the point it joined, when the file is open.
void drawMerge(std::ofstream& grf, const TQ_Vec& given, const TQ_Vec& kept, const char* label) {
  if (!grf) return;
  GrfPoint(grf, given, label, TQ_GRF_NO_NUMBER);
  GrfLine(grf, given, kept, label);
}

}  // namespace

void drawVoroFace(const TQ_List<int>& face, const TQ_List<TQ_Vec>& x, const char* label,
                  std::ofstream& out) {
  const int n = face.count;
  for (int i = 0; i < n; i++) {
    GrfLine(out, x[face[i]], x[face[(i + 1) % n]], label);
    GrfPoint(out, x[face[i]], label, TQ_GRF_NO_NUMBER);
  }
}

void TQ_DelaunayTriangulation::DrawGrfFace(int t, int k, std::ofstream& out,
                                           const char* label) const {
  _t[t].Face(k).DrawGrf(_p, out, label);
}

int TQ_DelaunayTriangulation::ComputeMergedVoroVerts(const TQ_List<TQ_Vec>& c, double tol,
                                                     TQ_List<int>& ic) const {
  // Entry i of c must be the circumcentre of tet i, since the same index is used for _t, c and ic.
  // The result only redirects indices; c keeps its points, including those no longer referred to.
  std::ofstream grf("merged_pts.grf");
  ic.Redimension(c.count);
  ic.count = c.count;
  for (int i = 0; i < c.count; i++) ic[i] = i;
  // Several passes are needed because a tet may pass on its index before its own is lowered. With
  // close centres and neighbours in the chain 0-3-1-2, the first pass gives tet 2 index 1 and only
  // later gives tet 1 index 0; the second pass brings tet 2 to 0, and the third merges nothing.
  return repeatMergePasses([&]() {
    int nMerged = 0;
    for (int i = 0; i < c.count; i++) {
      for (int j = 0; j < 4; j++) {
        const int n = _t[i].neighbour[j];
        // Only the lower index is handed on; the opposite case is met when the loop visits the
        // neighbour. Neighbours outside the list have no centre to merge.
        if (n < 0 || n >= c.count || !(ic[i] < ic[n])) continue;
        const double a = _t[i].Face(j).Normal(_p).Length();
        // The normal's length grows with the face area, so the tolerance scales with the size of
        // the shared face. Distances are taken between the current representatives, not the tets'
        // own centres.
        if (!(a * tol * tol > (c[ic[n]] - c[ic[i]]).SquaredLength())) continue;
        const int old = ic[n];
        ic[n] = ic[i];
        nMerged++;
        drawMerge(grf, c[old], c[ic[i]], "red");
      }
    }
    return nMerged;
  });
}

void TQ_DelaunayTriangulation::AddBndFaceIntPt(BFIPTable& table, int tet, int face,
                                               TQ_List<TQ_Vec>& x) const {
  // Needs x[tet] to be the tet's circumcentre. The new point is reached from there along the face
  // normal, with s measured in lengths of n.
  const TQ_Tri f = _t[tet].Face(face);
  const TQ_Vec n = f.Normal(_p);
  const TQ_Vec a = _p[f.vertex[0]];
  const TQ_Vec c = x[tet];
  const double n2 = n.SquaredLength();
  double s = n.Dot(a - c) / n2;
  const double u = 0.125 * (a - c).Length() / std::sqrt(n2);
  // The point must lie at least an eighth of the centre-to-corner distance along the normal, even
  // when the centre is beyond the face. With n = (0,0,2) and a - c = (4,0,3), s is 1.5 and the
  // point lies on the face plane; with a - c = (4,0,-3), s is -1.5 and is raised to 0.3125, which
  // puts the point 0.625 from the centre.
  if (s < u) {
    _nBndOut++;
    s = u;
  }
  const int idx = x.Append(c + n * s);
  table[tet % table.count].Append(TQ_BFIPHE{tet, face, idx});
}

TQ_DelaunayTriangulation::TQ_BFIPHE& TQ_DelaunayTriangulation::BndFaceIntPtHe(
    BFIPTable& table, int tet, int face) const {
  // Tets that share a bucket are told apart by the stored tet and face. The entry is returned by
  // reference so that merging can redirect its point; the face must have been added beforehand.
  TQ_List<TQ_BFIPHE>& bucket = table[tet % table.count];
  for (int i = 0; i < bucket.count; i++)
    if (bucket[i].tet == tet && bucket[i].face == face) return bucket[i];
  TQ_ASSERT(!"valid BndFaceIntPt");
  return bucket[0];  // not reached
}

int TQ_DelaunayTriangulation::BndFaceIntPt(BFIPTable& table, int tet, int face) const {
  return BndFaceIntPtHe(table, tet, face).point;
}

int TQ_DelaunayTriangulation::ComputeMergedBndIntPts(BFIPTable& table, const TQ_List<TQ_Vec>& x,
                                                     double tol) const {
  std::ofstream grf("merged_bnd_int_pts.grf");
  TQ_List<int> ring(16);
  // Works on table entries rather than on x: the higher point index is replaced by the lower and
  // the point itself stays in x. Other faces still holding the replaced index are caught through
  // their own edges, if close enough, in this or a later pass.
  return repeatMergePasses([&]() {
    int nMerged = 0;
    for (int t = 0; t < _nInside; t++) {
      for (int e = 0; e < 6; e++) {
        const int a = _t[t].vertex[TQ_Tet::vertexOfEdge[e][0]];
        const int b = _t[t].vertex[TQ_Tet::vertexOfEdge[e][1]];
        int open = 0;
        if (!GetTetsRoundEdge(t, a, b, ring, open) || !open || ring.count == 0) continue;
        const int first = ring[0], last = ring[ring.count - 1];
        // An open ring starts and ends at a boundary face. The swapped edge ends pick the face on
        // the outer side of the first and of the last tet.
        TQ_BFIPHE& eF = BndFaceIntPtHe(table, first, _t[first].IndexAround(b, a));
        TQ_BFIPHE& eL = BndFaceIntPtHe(table, last, _t[last].IndexAround(a, b));
        if (eF.point == eL.point) continue;
        // The tolerance is relative to the length of the Delaunay edge, so the merging does not
        // depend on the mesh's scale.
        if (!((x[eF.point] - x[eL.point]).SquaredLength() <
              tol * tol * (_p[b] - _p[a]).SquaredLength()))
          continue;
        TQ_BFIPHE& gives = eF.point > eL.point ? eF : eL;
        const int kept = eF.point > eL.point ? eL.point : eF.point;
        drawMerge(grf, x[gives.point], x[kept], "blue");
        gives.point = kept;
        nMerged++;
      }
    }
    return nMerged;
  });
}

void TQ_DelaunayTriangulation::AddBndEdgeSeg(BESTable& segments, int cell, int from,
                                             int to) const {
  segments[cell % segments.count].Append(TQ_BES{cell, from, to});
}

void TQ_DelaunayTriangulation::AppendBndFaces(int nV, BESTable& segments, TQ_List<TQ_Vec>& x,
                                              TQ_List<int>& ic0s, TQ_List<int>& ic1s,
                                              TQ_List<TQ_List<int> >& faces,
                                              TQ_List<int>& kinds) const {
  TQ_MSG("collecting boundary faces...");
  int nRemoved = 0;
  TQ_List<TQ_BES> s(16);
  TQ_List<int> loop(16), face(16);
  for (int bi = 0; bi < segments.count; bi++) {
    TQ_List<TQ_BES>& bucket = segments[bi];
    // Each round takes all segments of one cell out of the bucket, which may hold several cells,
    // so the table is empty afterwards.
    while (bucket.count > 0) {
      const int cell = bucket[0].cell;
      s.count = 0;
      s.Append(bucket[0]);
      removeAt(bucket, 0);
      for (int i = 0; i < bucket.count;) {
        if (bucket[i].cell == cell) {
          s.Append(bucket[i]);
          removeAt(bucket, i);
        } else {
          i++;
        }
      }
      // Chains the segments head to tail by their end points. For 5-7, 9-5 and 7-9 the loop grows
      // 7, 9, 5 and closes because 5 is where the first segment starts. A missing successor or
      // another last point means the boundary is not one loop.
      loop.count = 0;
      loop.Append(s[0].to);
      bool ok = s.count > 1;
      while (ok && loop.count < s.count) {
        int found = -1;
        for (int m = 1; m < s.count && found < 0; m++)
          if (s[m].from == loop[loop.count - 1]) found = m;
        if (found < 0) ok = false;
        else loop.Append(s[found].to);
      }
      ok = ok && loop[loop.count - 1] == s[0].from;

      if (!ok) {
        // The cell's boundary is not one closed loop: it leaves the mesh.
        nRemoved++;
        for (int i = 0; i < ic0s.count;) {
          if (ic1s[i] == cell) {
            ic1s[i] = -1;
          } else if (ic0s[i] == cell && ic1s[i] >= 0) {
            // The remaining cell moves into ic0s, which must always hold a valid cell, and the
            // corner order is reversed to keep the orientation relative to it. A face 4|9 thus
            // becomes 9|-1 when cell 4 goes; if 9 goes later, the face is dropped.
            ic0s[i] = ic1s[i];
            ic1s[i] = -1;
            reverse(faces[i]);
          } else if (ic0s[i] == cell) {
            removeAt(ic0s, i);
            removeAt(ic1s, i);
            removeAt(faces, i);
            removeAt(kinds, i);
            continue;
          }
          i++;
        }
        continue;
      }

      int k = 0, start = -1;
      for (int i = 0; i < loop.count; i++) {
        // Points from nV on are the midpoints of sharp edges, as these are appended after nV is
        // taken.
        if (loop[i] < nV) continue;
        if (start < 0) start = i;
        k++;
      }
      auto emit = [&](int kind) {
        // A loop that runs there and back (two segments between the same
        // two points) or a part without inner entries encloses no area.
        int distinct = 0;
        for (int i = 0; i < face.count && distinct < 3; i++) {
          bool seen = false;
          for (int m = 0; m < i && !seen; m++) seen = face[m] == face[i];
          distinct += !seen;
        }
        if (distinct < 3) return;
        ic0s.Append(cell);
        ic1s.Append(-1);
        faces.Append(face);
        kinds.Append(kind);
      };
      if (k >= 2) {
        // Parts between consecutive marked entries; at a corner (k > 2) each
        // part is closed through the cell's own point.
        const int cp = k > 2 ? x.Append(_p[cell]) : -1;
        int i = start;
        for (int part = 0; part < k; part++) {
          face.count = 0;
          if (cp >= 0) face.Append(cp);
          face.Append(loop[i]);
          int j = (i + 1) % loop.count;
          while (loop[j] < nV) {
            face.Append(loop[j]);
            j = (j + 1) % loop.count;
          }
          face.Append(loop[j]);
          // Kind 0 is a whole loop with fewer than two midpoints, 1 a side of a loop cut at two, 2
          // a part at a corner. With nV = 100 the loop 100 20 21 103 30 gives 100 20 21 103 and
          // 103 30 100, both of kind 1.
          emit(k > 2 ? 2 : 1);
          i = j;
        }
      } else {
        face = loop;
        emit(0);
      }
    }
  }
  TQ_TRACE("nBndCellsRemoved", nRemoved);
}

int TQ_DelaunayTriangulation::CheckVoroMesh(const TQ_List<TQ_Vec>& x, const TQ_List<int>& ic0s,
                                            const TQ_List<int>& ic1s,
                                            const TQ_List<TQ_List<int> >& faces) const {
  TQ_TRACE("NumNodes()", NumNodes());
  TQ_TRACE("_t.Size()", _t.count);
  TQ_TRACE("x.Size()", x.count);
  // Cells are numbered by Delaunay point, so the highest index plus one sizes the per-cell counts,
  // and cells without faces show up in bin 0.
  int nCells = 0;
  for (int i = 0; i < ic0s.count; i++)
    if (ic0s[i] + 1 > nCells) nCells = ic0s[i] + 1;
  TQ_TRACE("nCells", nCells);
  for (int i = 0; i < ic1s.count; i++)
    if (ic1s[i] + 1 > nCells) nCells = ic1s[i] + 1;
  TQ_TRACE("nCells", nCells);
  TQ_TRACE("faces.Size()/(double)nCells", faces.count / static_cast<double>(nCells));
  TQ_List<int> perCell(nCells > 0 ? nCells : 1);
  perCell.count = nCells;
  for (int i = 0; i < nCells; i++) perCell[i] = 0;
  for (int i = 0; i < ic0s.count; i++) {
    TQ_ASSERT(ic0s[i] >= 0);
    perCell[ic0s[i]]++;
    if (ic1s[i] >= 0) perCell[ic1s[i]]++;
  }
  { std::ofstream check("check.grf"); }
  int nn[32] = {};
  // Counts of 32 and more fall outside the bins and are left out. The same array is cleared and
  // reused below for corners per face.
  for (int i = 0; i < nCells; i++)
    if (perCell[i] < 32) nn[perCell[i]]++;
  auto bins = [&nn]() {
    std::string s;
    for (int v : nn) s += " " + std::to_string(v);
    return s;
  };
  TQ_TRACE("nn", bins());
  for (int& v : nn) v = 0;
  int nDupl = 0, nNeg = 0;
  for (int i = 0; i < faces.count; i++) {
    const TQ_List<int>& f = faces[i];
    const int k = f.count;
    if (k < 32) nn[k]++;
    // Counts equal pairs, so an index that occurs three times adds three.
    for (int j = 0; j < k; j++)
      for (int m = j + 1; m < k; m++) nDupl += f[j] == f[m];
    if (ic1s[i] < 0) continue;
    for (int j = 0; j < k; j++) {
      const TQ_Vec& b = x[f[j]];
      const TQ_Vec& c = x[f[(j + k - 1) % k]];
      const TQ_Vec& a = x[f[(j + 1) % k]];
      // The normal at corner b must point away from the ic0s point and towards the ic1s point. A
      // corner that turns the wrong way can count once for each side.
      const TQ_Vec n = (b - c).Cross(a - b);
      if ((_p[ic0s[i]] - b).Dot(n) > 0) nNeg++;
      if ((_p[ic1s[i]] - b).Dot(n) < 0) nNeg++;
    }
  }
  TQ_TRACE("nDupl", nDupl);
  TQ_TRACE("nNegPartTets", nNeg);
  TQ_TRACE("nn", bins());
  // Wrongly turned corners are only traced; the result covers repeated corners and faces with
  // fewer than three.
  const int nErrors = nDupl + nn[0] + nn[1] + nn[2];
  TQ_TRACE("nErrors", nErrors);
  return nErrors;
}

void TQ_DelaunayTriangulation::ComputeVoroMesh(TQ_List<TQ_Vec>& x, TQ_List<int>& ic0s,
                                               TQ_List<int>& ic1s, TQ_List<int>& kinds,
                                               TQ_List<TQ_List<int> >& faces, double threshold) {
  x.count = 0;
  ic0s.count = 0;
  ic1s.count = 0;
  kinds.count = 0;
  faces.count = 0;
  std::ofstream voro("voro.grf");

  TQ_MSG("computing circumcenters...");
  for (int t = 0; t < _nInside; t++) x.Append(_t[t].Circumcenter(_p));
  TQ_MSG("merging close circumcenters...");
  TQ_List<int> ic(x.count > 0 ? x.count : 1);
  // Must run while x holds nothing but circumcentres, because its length is taken as the number of
  // tets. The boundary points appended next have no entry in ic.
  ComputeMergedVoroVerts(x, 0.001, ic);

  TQ_MSG("computing bnd intersection points...");
  _nBndOut = 0;
  BFIPTable table(bucketCount());
  table.count = bucketCount();
  for (int t = 0; t < _nInside; t++)
    for (int k = 0; k < 4; k++) {
      const int n = _t[t].neighbour[k];
      if (n < 0 || n >= _nInside) AddBndFaceIntPt(table, t, k, x);
    }
  TQ_MSG("merging close bnd intersection points...");
  ComputeMergedBndIntPts(table, x, 0.01);
  // Fixes the layout of x that AppendBndFaces relies on: circumcentres by tet index, then boundary
  // points, then from nV on the midpoints and corner points. With 50 inside tets and 12 boundary
  // faces, nV is 62.
  const int nV = x.count;
  BESTable segments(bucketCount());
  segments.count = bucketCount();
  TQ_TRACE("_nBndOut", _nBndOut);

  TQ_MSG("collecting faces...");
  int nCollapsedEdges = 0, nCollapsed = 0;
  TQ_List<int> ring(16), poly(16);
  for (int t = 0; t < _nInside; t++) {
    if (t % 10000 == 0) TQ_MSG(t * 100 / static_cast<double>(_t.count) << "%");
    for (int e = 0; e < 6; e++) {
      const int a = _t[t].vertex[TQ_Tet::vertexOfEdge[e][0]];
      const int b = _t[t].vertex[TQ_Tet::vertexOfEdge[e][1]];
      int open = 0;
      if (!GetTetsRoundEdge(t, a, b, ring, open) || ring.count == 0) continue;
      const int first = ring[0], last = ring[ring.count - 1];
      poly.count = 0;
      for (int i = 0; i < ring.count; i++) poly.Append(ic[ring[i]]);
      if (open) {
        const int fF = _t[first].IndexAround(b, a);
        const int fL = _t[last].IndexAround(a, b);
        const int pF = BndFaceIntPt(table, first, fF);
        const int pL = BndFaceIntPt(table, last, fL);
        // With both ends merged, one point closes the polygon and no boundary segment arises, so
        // the loops of cells a and b simply pass through that point.
        if (pF == pL) {
          prepend(poly, pF);
          nCollapsedEdges++;
        } else {
          prepend(poly, pF);
          poly.Append(pL);
          const TQ_Tri faceF = _t[first].Face(fF), faceL = _t[last].Face(fL);
          TQ_Vec nF = faceF.Normal(_p), nL = faceL.Normal(_p);
          nF /= nF.Length();
          nL /= nL.Length();
          int q = faceL.vertex[0];
          for (int v : faceL.vertex)
            if (v != a && v != b) q = v;
          // The dot product of the unit normals is the cosine of the angle between the faces, so
          // threshold is a cosine. The second condition requires the far corner of the last face
          // to lie on or behind the plane of the first, so an edge folding the other way is not
          // split.
          const bool sharp = nF.Dot(nL) < threshold && (_p[q] - _p[a]).Dot(nF) <= 0;
          if (!sharp) {
            // The two cells get the segment in opposite directions, which lets the segments round
            // each cell join head to tail.
            AddBndEdgeSeg(segments, a, pF, pL);
            AddBndEdgeSeg(segments, b, pL, pF);
          } else {
            const int mi = x.Append((_p[a] + _p[b]) * 0.5);
            // In the cyclic order the midpoint now sits between pL and pF, bending the face out to
            // the Delaunay edge.
            prepend(poly, mi);
            AddBndEdgeSeg(segments, a, pF, mi);
            AddBndEdgeSeg(segments, a, mi, pL);
            AddBndEdgeSeg(segments, b, pL, mi);
            AddBndEdgeSeg(segments, b, mi, pF);
          }
        }
      }
      nCollapsedEdges += removeConsecutiveRepeats(poly);
      if (poly.count > 2) {
        ic0s.Append(a);
        ic1s.Append(b);
        faces.Append(poly);
        kinds.Append(-1);
      } else {
        nCollapsed++;
      }
    }
  }
  TQ_TRACE("nCollapsedEdges", nCollapsedEdges);
  TQ_TRACE("nCollapsed", nCollapsed);
  TQ_TRACE("CheckVoroMesh(x, ic0s, ic1s, faces)", CheckVoroMesh(x, ic0s, ic1s, faces));
  TQ_MSG("collecting bnd faces...");
  // Has to come last, since it needs the segments of all open edges and may turn or drop faces
  // collected above.
  AppendBndFaces(nV, segments, x, ic0s, ic1s, faces, kinds);
  TQ_MSG("faces set up.");
  TQ_TRACE("CheckVoroMesh(x, ic0s, ic1s, faces)", CheckVoroMesh(x, ic0s, ic1s, faces));
}
