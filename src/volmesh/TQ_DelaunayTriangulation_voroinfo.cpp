// Precision and shape statistics of the Voronoi faces of a triangulation:
// circumcentres that do not fit their spheres, faces that are not planar
// and face parts that turn the wrong way, each defective face drawn.
#include <cmath>
#include <fstream>
#include <sstream>

#include "TQ_DelaunayTriangulation.h"
#include "TQ_Grf.h"
#include "TQ_Message.h"
#include "TQ_Trace.h"

// Measures how far the Voronoi faces of the inside tets are from ideal and changes nothing in the
// triangulation. Circumcentres are computed per tet, tested against their four corners and merged.
// Each closed ring of tets round an edge then becomes a polygon of merged centres, which is tested
// for collapse, planarity and orientation in that order, a failed test ending the work on that
// face. Counts go to the trace and the closing message, drawings to voro_info.grf.
void TQ_DelaunayTriangulation::DisplayVoroInfo() const {
  TQ_MSG("computing circumcenters...");
  TQ_List<TQ_Vec> c(_nInside > 0 ? _nInside : 1);
  for (int t = 0; t < _nInside; t++) c.Append(_t[t].Circumcenter(_p));

  TQ_MSG("checking circumcenters...");
  int nUnprecise = 0;
  for (int t = 0; t < _nInside; t++) {
    double dist[4], r = 0;
    for (int k = 0; k < 4; k++) {
      dist[k] = (_p[_t[t].vertex[k]] - c[t]).Length();
      r += dist[k] * 0.25;
    }
    // The mean corner distance stands in for the radius. Every corner beyond it by more than 1e-7
    // of its length counts separately, so one tet can add up to three.
    for (double d : dist) nUnprecise += (d - r) / r > 1e-7;
  }
  TQ_TRACE("nUnpreciseCenters", nUnprecise);

  TQ_MSG("merging close circumcenters...");
  TQ_List<int> ic(c.count > 0 ? c.count : 1);
  // The tolerance is ten times tighter than the 0.001 of ComputeVoroMesh, so fewer centres merge
  // here. The call also rewrites merged_pts.grf.
  ComputeMergedVoroVerts(c, 1e-4, ic);

  std::ofstream grf("voro_info.grf");
  TQ_MSG("checking faces for negative part tets...");
  int nNeg = 0, nNonPlanar = 0, nCollapsedFaces = 0, nCollapsedEdges = 0;
  TQ_List<int> ring(16), poly(16);
  for (int t = 0; t < _nInside; t++) {
    for (int e = 0; e < 6; e++) {
      const int a = _t[t].vertex[TQ_Tet::vertexOfEdge[e][0]];
      const int b = _t[t].vertex[TQ_Tet::vertexOfEdge[e][1]];
      int open = 0;
      if (!GetTetsRoundEdge(t, a, b, ring, open) || open) continue;
      poly.count = 0;
      for (int i = 0; i < ring.count; i++) poly.Append(ic[ring[i]]);
      // The index stays put after a removal because the entry that moved up may repeat as well.
      for (int i = 0; poly.count > 1 && i < poly.count;) {
        if (poly[i] == poly[(i + 1) % poly.count]) {
          for (int m = (i + 1) % poly.count; m < poly.count - 1; m++) poly[m] = poly[m + 1];
          poly.count--;
          nCollapsedEdges++;
        } else {
          i++;
        }
      }
      if (poly.count <= 2) {
        nCollapsedFaces++;
        continue;
      }
      const TQ_Vec P = _p[a], Q = _p[b], d = Q - P;
      const double scale = d.Length();
      TQ_Vec m;
      for (int i = 0; i < poly.count; i++) m += c[poly[i]];
      m /= poly.count;
      TQ_Vec n;
      // The cross products sum to twice the polygon's area vector, so the test below skips faces
      // that are tiny against the squared edge length.
      for (int i = 0; i < poly.count; i++)
        n += (c[poly[i]] - m).Cross(c[poly[(i + 1) % poly.count]] - m);
      if (n.Length() / (scale * scale) < 1e-8) continue;
      bool planar = true;
      // Offsets from the mean cancel out, so a corner below the plane forces another above it and
      // testing one sign is enough.
      for (int i = 0; i < poly.count && planar; i++)
        planar = !((c[poly[i]] - m).Dot(d) / scale / scale > 1e-8);
      if (!planar) {
        nNonPlanar++;
        continue;
      }
      auto report = [&](const TQ_Vec& v, const TQ_Vec& w, const TQ_Vec& side) {
        nNeg++;
        TQ_TRACE("a", v);
        TQ_TRACE("b", w);
        TQ_TRACE("(a-b).Length()/scale", (v - w).Length() / scale);
        TQ_TRACE("n.Length()/(scale*scale)", n.Length() / (scale * scale));
        TQ_TRACE("tets.Size()", poly.count);
        drawVoroFace(poly, c, "red", grf);
        GrfLine(grf, side, m, "green");
        GrfPoint(grf, side, "green", TQ_GRF_NO_NUMBER);
        GrfPoint(grf, m, "green", TQ_GRF_NO_NUMBER);
      };
      for (int i = 0; i < poly.count; i++) {
        const TQ_Vec v = c[poly[i]], w = c[poly[(i + 1) % poly.count]];
        if ((v - w).Length() / scale < 1e-6) continue;
        // The sign tells whether the part spanned by P, v, w and the centre m is turned over; for
        // Q the two corners swap because Q looks at the face from the other side.
        if ((v - P).Cross(w - P).Dot(m - P) < 0) report(v, w, P);
        if ((w - Q).Cross(v - Q).Dot(m - Q) < 0) report(v, w, Q);
      }
    }
  }
  TQ_TRACE("nNegPartTets", nNeg);
  grf.close();
  TQ_MSG("INFO:Voronoi diagram info\n"
         << nUnprecise << " unprecise circumcenters\n"
         << nNeg << " negative part tets\n"
         << nNonPlanar << " non-planar faces\n"
         << nCollapsedFaces << " collapsed faces\n"
         << nCollapsedEdges << " collapsed edges\n");
}
