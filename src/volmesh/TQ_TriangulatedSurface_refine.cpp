// Refinement of the triangulated surface by longest-edge bisection along the
// longest-edge propagation path, and the grouping of triangles into patches
// (relative: neighbour against neighbour) and sub-patches (absolute: against
// the region's first triangle).
#include <cmath>

#include "TQ_Message.h"
#include "TQ_Trace.h"
#include "TQ_TriangulatedSurface.h"

namespace {

// A refinement driver stops after this many passes, or once it has added
// this many vertices per vertex it started with (plus a fixed allowance),
// even when the last pass still split: on degenerate or open input the
// passes need not end, and each pass may double the triangles it touches.
constexpr int kMaxRefinementPasses = 100;
constexpr long long kMaxAddedPerVertex = 16;
constexpr long long kAddedAllowance = 1000;

int neighbourIndexOf(const TQ_Tri& t, int other) {
  for (int w = 0; w < 3; w++)
    if (t.neighbour[w] == other) return w;
  return -1;
}

}  // namespace

int TQ_TriangulatedSurface::refinementPassAllowed(int pass, int vertexCountAtStart) const {
  const long long added = _vertices.count - vertexCountAtStart;
  if (pass < kMaxRefinementPasses &&
      added <= kMaxAddedPerVertex * vertexCountAtStart + kAddedAllowance)
    return 1;
  TQ_MSG("WARNING: refinement stopped after " << pass << " passes and " << added
                                              << " new vertices");
  return 0;
}

double TQ_TriangulatedSurface::LongestEdgeLength(int t) const {
  const TQ_Tri& tri = _triangles[t];
  return tri.EdgeLength(_vertices, tri.LongestEdge(_vertices));
}

void TQ_TriangulatedSurface::GetLocallyLongestEdge(int t, double, int& tri, int& edge) const {
  tri = t;
  if (_triangles.count == 0) return;
  for (int step = 0; step < _triangles.count; step++) {
    edge = _triangles[tri].LongestEdge(_vertices);
    int nb = _triangles[tri].neighbour[edge];
    if (nb < 0) return;
    const TQ_Tri& n = _triangles[nb];
    if (n.neighbour[n.LongestEdge(_vertices)] == tri) return;
    tri = nb;
  }
}

void TQ_TriangulatedSurface::Split(int t, int k) {
  const int e = _triangles[t].vertex[k];
  const int g = _triangles[t].vertex[(k + 1) % 3];
  const int l = _triangles[t].vertex[(k + 2) % 3];
  const int na = _triangles[t].neighbour[(k + 1) % 3];  // across l-e
  const int nc = _triangles[t].neighbour[(k + 2) % 3];  // across e-g
  int nb = _triangles[t].neighbour[k];
  int w = nb >= 0 ? neighbourIndexOf(_triangles[nb], t) : -1;
  // A neighbour that does not name t back is a broken link: the edge is
  // split as a boundary edge rather than corrupting the neighbour.
  if (w < 0) nb = -1;
  int o = -1, nbOL = -1, nbGO = -1;
  if (nb >= 0) {
    o = _triangles[nb].vertex[w];
    // nb runs l -> g: edge w+1 goes from g to o, edge w+2 from o to l.
    nbGO = _triangles[nb].neighbour[(w + 1) % 3];
    nbOL = _triangles[nb].neighbour[(w + 2) % 3];
  }
  const int m = _vertices.Append(_triangles[t].EdgeCenter(_vertices, k));

  auto appendLike = [&](int src, int a, int b, int c) {
    const int patch = _triangles[src].patch;
    const int idx = _triangles.Append(TQ_Tri(a, b, c, patch));
    // The open flags run parallel to the triangles.
    _open.Append(_open.count > src ? _open[src] : 0);
    if (_subPatch.count > 0) _subPatch.Append(_subPatch[src]);
    return idx;
  };

  TQ_Tri& tt = _triangles[t];
  tt = TQ_Tri(m, e, g, tt.patch);
  const int a = appendLike(t, m, l, e);
  Link(t, a);
  if (nc >= 0) Link(t, nc);
  if (na >= 0) Link(a, na);
  if (nb < 0) return;

  TQ_Tri& tn = _triangles[nb];
  tn = TQ_Tri(m, o, l, tn.patch);
  const int b = appendLike(nb, m, g, o);
  Link(nb, b);
  if (nbOL >= 0) Link(nb, nbOL);
  if (nbGO >= 0) Link(b, nbGO);
  Link(t, b);
  Link(nb, a);
}

int TQ_TriangulatedSurface::RefineMarkedTrisByLocallyLongestEdgeBisection(TQ_BitArray& marks) {
  const int nV0 = _vertices.count;
  for (int pass = 0; refinementPassAllowed(pass, nV0); pass++) {
    int nSplits = 0;
    for (int j = 0; j < marks.size; j++) {
      if (!marks.Test(j)) continue;
      int tri = j, edge = 0;
      GetLocallyLongestEdge(j, 0, tri, edge);
      const int nb = _triangles[tri].neighbour[edge];
      if (tri < marks.size) marks.Clear(tri);
      if (nb >= 0 && nb < marks.size) marks.Clear(nb);
      Split(tri, edge);
      nSplits++;
    }
    TQ_TRACE("nSplits", nSplits);
    if (nSplits == 0) return _vertices.count - nV0;
  }
  return _vertices.count - nV0;
}

int TQ_TriangulatedSurface::RefineLongHardEdges(double cosMin) {
  const int nV0 = _vertices.count;
  for (int pass = 0; refinementPassAllowed(pass, nV0); pass++) {
    int nSplits = 0;
    const int nT = _triangles.count;
    for (int j = 0; j < nT; j++) {
      if (!HasHardEdgeAt(j, _triangles[j].LongestEdge(_vertices), cosMin)) continue;
      int tri = j, edge = 0;
      GetLocallyLongestEdge(j, 0, tri, edge);
      Split(tri, edge);
      nSplits++;
    }
    TQ_TRACE("nSplits", nSplits);
    if (nSplits == 0) return _vertices.count - nV0;
  }
  return _vertices.count - nV0;
}

void TQ_TriangulatedSurface::PatchifyRel(double cosMin) {
  const int nT = _triangles.count;
  if (nT == 0) return;
  for (int i = 0; i < nT; i++) {
    _open[i] = 0;
    _triangles[i].patch = -1;
  }
  _nPatches = 0;
  TQ_List<int> seeds(16), region(16);
  seeds.Append(0);
  while (seeds.count > 0) {
    const int s = seeds[--seeds.count];
    if (_triangles[s].patch >= 0) continue;
    _triangles[s].patch = _nPatches++;
    region.Append(s);
    while (region.count > 0) {
      const int f = region[--region.count];
      const TQ_Vec n = unitNormal(f);
      for (int i = 0; i < 3; i++) {
        const int nb = _triangles[f].neighbour[i];
        if (nb < 0 || _triangles[nb].patch >= 0) continue;
        if (unitNormal(nb).Dot(n) > cosMin) {
          _triangles[nb].patch = _triangles[f].patch;
          region.Append(nb);
        } else {
          seeds.Append(nb);
        }
      }
    }
  }
  TQ_TRACE("_nPatches", _nPatches);
  int nUndef = 0;
  for (int i = 0; i < nT; i++) {
    if (_triangles[i].patch >= 0) continue;
    _triangles[i].patch = _nPatches++;
    nUndef++;
  }
  TQ_TRACE("nUndef", nUndef);
}

void TQ_TriangulatedSurface::PatchifyAbs(double cosMin) {
  const int nT = _triangles.count;
  if (nT == 0) return;
  if (_nPatches == _nSubPatches || _nPatches == 0) {
    _nPatches = 0;
    for (int i = 0; i < nT; i++) _open[i] = 0;
  }
  _nSubPatches = 0;
  _subPatch.Redimension(nT);
  _subPatch.count = nT;
  for (int i = 0; i < nT; i++) _subPatch[i] = -1;
  TQ_List<int> seeds(16), region(16);
  // Components not reached from triangle 0 are grown from their own first
  // triangle, so every triangle ends with a valid sub-patch.
  for (int start = 0; start < nT; start++) {
    if (_subPatch[start] >= 0) continue;
    seeds.Append(start);
    while (seeds.count > 0) {
      const int s = seeds[--seeds.count];
      if (_subPatch[s] >= 0) continue;
      const int sp = _nSubPatches++;
      _subPatch[s] = sp;
      const TQ_Vec n0 = unitNormal(s);
      region.Append(s);
      while (region.count > 0) {
        const int u = region[--region.count];
        for (int i = 0; i < 3; i++) {
          const int nb = _triangles[u].neighbour[i];
          if (nb < 0 || _subPatch[nb] >= 0) continue;
          if (unitNormal(nb).Dot(n0) > cosMin) {
            _subPatch[nb] = sp;
            region.Append(nb);
          } else {
            seeds.Append(nb);
          }
        }
      }
    }
  }
  _subPatchNeighbours.Redimension(_nSubPatches);
  _subPatchNeighbours.count = _nSubPatches;
  for (int i = 0; i < _nSubPatches; i++) _subPatchNeighbours[i].count = 0;
  for (int i = 0; i < nT; i++) {
    const int a = _subPatch[i];
    for (int nb : _triangles[i].neighbour) {
      if (nb < 0) continue;
      const int b = _subPatch[nb];
      if (b == a) continue;
      TQ_List<int>& la = _subPatchNeighbours[a];
      bool known = false;
      for (int m = 0; m < la.count && !known; m++) known = la[m] == b;
      if (known) continue;
      la.Append(b);
      _subPatchNeighbours[b].Append(a);
    }
  }
  if (_nPatches == 0) {
    _nPatches = _nSubPatches;
    for (int i = 0; i < nT; i++) _triangles[i].patch = _subPatch[i];
  }
}
