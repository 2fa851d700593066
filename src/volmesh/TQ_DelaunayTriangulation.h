// TQ_DelaunayTriangulation: the Delaunay tetrahedralisation of points in an
// axis-aligned box by incremental (Bowyer-Watson) insertion, every decision
// taken by the exact predicates of TQ_Vec on an integer grid of 10^5 steps
// across the box's largest extent (inserted points are stored snapped). The
// same object splits its cells into inside and outside, builds boundary
// layer points and a Voronoi mesh clipped to the inside, and carries checks,
// dumps and self-tests.
//
// Points 0..7 are the box corners (0 the lower, 6 the upper corner). All
// cells are positively oriented; links follow the encoding of TQ_Tet.
// Single-threaded: insertion shares working lists and counters class-wide.
#pragma once

#include <fstream>
#include <vector>

#include "TQ_List.h"
#include "TQ_String.h"
#include "TQ_Tet.h"
#include "TQ_Vec.h"

class TQ_DelaunayTriangulation {
 public:
  // An open half-edge of an insertion: the edge as seen from new cell tet,
  // whose local face (1..3) contains the edge and the new point.
  struct ConnInfo {
    int edgeStart;
    int edgeEnd;
    int tet;
    int face;
  };
  // A boundary face's intersection point (index into the Voronoi vertices).
  struct TQ_BFIPHE {
    int tet;
    int face;
    int point;
  };
  // A boundary edge segment of a Voronoi cell.
  struct TQ_BES {
    int cell;
    int from;
    int to;
  };
  using BFIPTable = TQ_List<TQ_List<TQ_BFIPHE> >;
  using BESTable = TQ_List<TQ_List<TQ_BES> >;

  TQ_List<TQ_Vec> _p;
  double _gridFactor;  // s: 10^5 over the largest box extent
  TQ_List<TQ_Tet> _t;
  int _nCells;  // close-tet grid cells per axis
  double _cellsPerUnit[3];
  TQ_List<int> _closeTet;  // (_nCells + 1)^3 start hints
  int _nInside;            // cells 0.._nInside-1 are inside

  static int _nTetsSearched;  // point-location steps, over the program's life
  static int _nBndOut;        // boundary points pushed outward by the last Voronoi build

  TQ_DelaunayTriangulation();
  TQ_DelaunayTriangulation(const TQ_DelaunayTriangulation&) = delete;
  TQ_DelaunayTriangulation& operator=(const TQ_DelaunayTriangulation&) = delete;

  void Clear();
  // Starts a triangulation of the box a..b for about n points. Answers 0; 1
  // with a message and an empty triangulation when the box has no positive
  // finite extent on every axis or its grid coordinates leave the 32-bit range.
  [[nodiscard]] int Init(const TQ_Vec& a, const TQ_Vec& b, int n);
  // Inserts p (stored snapped); answers its index, or -1 when nothing was
  // inserted (not strictly inside the box on the grid, not finite, or on the
  // grid position of an existing corner of its cell).
  int Insert(const TQ_Vec& p);
  // Rearranges a random insertion order into rounds of doubling size (the
  // last holds half the points), each sorted along a Hilbert curve over the
  // box [lo, hi]: the rounds keep the expected cost of a random order, and
  // within one the walks are short and stay in cache. Equal curve positions
  // keep their order, so the result depends on the order given alone.
  static void BiasedRandomOrder(std::vector<const TQ_Vec*>& order, const TQ_Vec& lo,
                                const TQ_Vec& hi);
  // A cell containing p, or -1 when the walk leaves the box.
  int TetContaining(const TQ_Vec& p) const;
  int CloseTetIndex(const TQ_Vec& p) const;
  int CloseTet(const TQ_Vec& p) const;
  void SetCloseTet(int t);
  int HasInSphere(int t, int i) const;
  void ConnectTets(int i, int j);
  int ClosestVertex(int t, const TQ_Vec& p, double& d2) const;
  double Dist2ToClosestVertex(const TQ_Vec& p, int& t, int& k) const;
  void GetConnectedTets(int t, int k, TQ_List<int>& tets) const;
  void GetConnectedPts(int t, int k, TQ_List<int>& pts) const;
  double Depth(const TQ_Vec& p, const TQ_Vec& d, int& t) const;
  // The cells around edge (a, b) of cell t in the turning sense of
  // NeighAround(a, b); answers 1 only from the ring's lowest-indexed cell.
  int GetTetsRoundEdge(int t, int a, int b, TQ_List<int>& ring, int& open) const;
  void HideBndConnections();
  void RestoreHiddenConnections();
  int BoundingBox(float* lo, float* hi) const;
  int NumNodes() const { return _p.count; }

  // Checks, dumps and self-tests.
  int NumWrongConnections(int iTet) const;
  int NumWrongConnections() const;
  int NumNegVols() const;
  int NumInSphere() const;
  void Dump() const;
  void ReadDtFile(const TQ_String& name);
  int WriteGrd(const TQ_String& name) const;
  void TestRandom(const TQ_String& n);
  void TestGrid(const TQ_String& n);

  // Inside / outside split and boundary layer points.
  void SetMarkedTetsOutside(const TQ_BitArray& marks);
  void SetBndSliversOutside(const TQ_String& threshold);
  int CorrectMarksForTwoManifold(TQ_List<char>& marks);
  void GetLayerPoints(TQ_List<TQ_Vec>& pts, TQ_List<float>& sizes, double first, double growth,
                      int maxLayers) const;
  void GetLayerPoints(TQ_List<TQ_List<TQ_Vec> >& layers, TQ_List<TQ_List<float> >& sizes,
                      double first, double growth, int maxLayers) const;
  // Writes the layer point file; 0 on success, 1 with a message when the
  // parameters are refused, there is no triangulation or the file fails.
  [[nodiscard]] int ExportLayerPoints(const TQ_String& name, const TQ_Vec& lo, const TQ_Vec& hi,
                                      double first, double growth, int maxLayers) const;

  // Voronoi mesh.
  void ComputeVoroMesh(TQ_List<TQ_Vec>& x, TQ_List<int>& ic0s, TQ_List<int>& ic1s,
                       TQ_List<int>& kinds, TQ_List<TQ_List<int> >& faces, double threshold);
  int ComputeMergedVoroVerts(const TQ_List<TQ_Vec>& c, double tol, TQ_List<int>& ic) const;
  void AddBndFaceIntPt(BFIPTable& table, int tet, int face, TQ_List<TQ_Vec>& x) const;
  TQ_BFIPHE& BndFaceIntPtHe(BFIPTable& table, int tet, int face) const;
  int BndFaceIntPt(BFIPTable& table, int tet, int face) const;
  int ComputeMergedBndIntPts(BFIPTable& table, const TQ_List<TQ_Vec>& x, double tol) const;
  void AddBndEdgeSeg(BESTable& segments, int cell, int from, int to) const;
  void AppendBndFaces(int nV, BESTable& segments, TQ_List<TQ_Vec>& x, TQ_List<int>& ic0s,
                      TQ_List<int>& ic1s, TQ_List<TQ_List<int> >& faces, TQ_List<int>& kinds) const;
  int CheckVoroMesh(const TQ_List<TQ_Vec>& x, const TQ_List<int>& ic0s, const TQ_List<int>& ic1s,
                    const TQ_List<TQ_List<int> >& faces) const;
  void DisplayVoroInfo() const;
  void DrawGrfFace(int t, int k, std::ofstream& out, const char* label) const;

 private:
  // Shared by every triangulation; empty between insertions.
  static TQ_List<int> destroyedTets;
  static TQ_List<ConnInfo> connInfo;

  TQ_Vec snapped(const TQ_Vec& p) const;
  void linkNewTet(const TQ_Tet& t);
  void compact();
  int bucketCount() const { return _nInside / 77 + 7; }
  // One point's row of layer points; the two public forms differ in details.
  template <class Sink>
  void layerPoints(double first, double growth, int maxLayers, bool layered, Sink sink) const;
};

// "l" lines around the polygon face (indices into x), then its "p" lines.
void drawVoroFace(const TQ_List<int>& face, const TQ_List<TQ_Vec>& x, const char* label,
                  std::ofstream& out);
