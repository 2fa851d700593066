// TQ_Triangulation2: the Delaunay triangulation of plane points by incremental
// insertion. A bucket grid suggests where each point's location walk starts,
// the triangle holding the point is split into three, and edge flips restore
// the empty-circle property. Four auxiliary corners just outside the points'
// box close the triangulation; callers drop the triangles that touch them.
//
// The triangulation keeps the caller's point pointers and never copies the
// points, so they must stay in place while it lives; callers turn a vertex
// pointer back into their own index by pointer arithmetic (or NumberedVec2).
// Every orientation and in-circle decision is exact, so the result depends
// only on the points and their insertion order.
#pragma once

#include <cstdlib>
#include <iosfwd>
#include <memory>
#include <vector>

#include "TQ_List.h"
#include "TQ_String.h"
#include "TQ_Vec2.h"

// One triangle: vertices counter-clockwise; neighbour i lies across the edge
// opposite vertex i (from vertex (i+1)%3 to vertex (i+2)%3), null on the hull.
class TQ_Tri2 {
 public:
  const TQ_Vec2* _pt[3];
  TQ_Tri2* _nb[3];

  TQ_Tri2() : _pt{}, _nb{} {}
  TQ_Tri2(const TQ_Vec2* a, const TQ_Vec2* b, const TQ_Vec2* c) : _pt{a, b, c}, _nb{} {}

  const TQ_Vec2* Pt(int i) const { return _pt[i]; }
  TQ_Tri2* Nb(int i) const { return _nb[i]; }

  // The first i whose neighbour is t, resp. whose vertex pointer is p; a
  // broken neighbour relation is fatal.
  int Index(const TQ_Tri2* t) const;
  int Index(const TQ_Vec2* p) const;
  // The vertex opposite the edge that p lies strictly outside of (the most
  // outside one, the lowest index on ties); -1 when p lies inside the triangle
  // or on its boundary.
  int IndexOfVisibleEdge(const TQ_Vec2& p) const;
  // Edges (edge k from vertex k to vertex (k+1)%3) that the linear
  // interpolation of the vertex values crosses at iso, with the fraction
  // along each; answers how many (0 or 2).
  int GetIsoLinePoints(const double values[3], double iso, int edges[], double fractions[]) const;
  // One line "t <label> x y 0 x y 0 x y 0" of a grf debug drawing.
  void WriteGrf(std::ostream& out, const TQ_String& label) const;
};

// A plane point that carries its vertex number, for callers that append
// points while they triangulate and read a corner's vertex back directly.
class NumberedVec2 : public TQ_Vec2 {
 public:
  NumberedVec2(double x_, double y_, int num) : TQ_Vec2(x_, y_), _num(num) {}
  int Num() const { return _num; }

 private:
  int _num;
};

// Square grid of start hints (indices into the triangle list) that refines a
// cell into a child grid once the cell has taken its share of hints.
class TQ_IndexBuckets2 {
 public:
  int* _entries = nullptr;                   // per cell the last hint stored
  int* _counts = nullptr;                    // per cell a fill count, starting at 1
  TQ_IndexBuckets2** _children = nullptr;    // per cell its child grid or null; owned
  int _n = 0;                                // cells per side
  TQ_Vec2 _origin;                           // lower-left corner
  double _cellSize = 0;                      // side of one cell
  double _scale = 0;                         // 1.0001 / _cellSize
  int _maxEntries = 0;                       // count at which a store refines the cell

  TQ_IndexBuckets2() = default;
  TQ_IndexBuckets2(const TQ_IndexBuckets2&) = delete;
  TQ_IndexBuckets2& operator=(const TQ_IndexBuckets2&) = delete;
  ~TQ_IndexBuckets2();

  void Init(const TQ_Vec2& origin, double cellSize, int n, int value, int maxEntries);
  // The hint of p's cell (of the deepest child grid holding p).
  int Entry(const TQ_Vec2& p) const;
  // Stores value as the hint of p's cell, refining a full cell first.
  void AddEntry(const TQ_Vec2& p, int value);

 private:
  // p's cell, clamped to the grid (also for points outside it).
  int cellOf(const TQ_Vec2& p) const;
};

class TQ_Triangulation2 {
 public:
  TQ_List<TQ_Tri2*> _triangles;  // all triangles, owned, appended only: indices stay valid
  TQ_Vec2 _corners[4];           // auxiliary corners of the enlarged box
  double _minDist2;              // squared minimum distance between points
  int _nInserted;                // points accepted
  mutable int _nSearchSteps;     // statistics: walk steps, flips, in-circle tests
  int _nFlips;
  mutable int _nDelaunayTests;
  TQ_IndexBuckets2 _buckets;     // start hints of the walks
  static int _reportingLevel;    // above 9 every walk step is traced

  // A triangulation for points inside the box [min, max].
  TQ_Triangulation2(const TQ_Vec2& min, const TQ_Vec2& max);
  TQ_Triangulation2(const TQ_Triangulation2&) = delete;
  TQ_Triangulation2& operator=(const TQ_Triangulation2&) = delete;
  ~TQ_Triangulation2();

  // Sizes the triangle storage for points more insertions at once (each
  // adds two triangles), instead of growing it block by block.
  void Reserve(int points);
  // Inserts p, kept by pointer: 1 when accepted, 0 when refused (outside the
  // box, not finite, not located, or closer than the minimum distance to a
  // vertex of the triangle holding it); a refused point changes nothing. When
  // a point is refused for its distance and existing is given, *existing is
  // the inserted vertex it coincides with (else null), so that callers can map
  // a repeated point onto the vertex already there.
  int Insert(const TQ_Vec2* p, const TQ_Vec2** existing = nullptr);
  // The triangle holding p, found by a walk from start (null: from the bucket
  // hint); null when the walk leaves the enlarged box or runs out of steps,
  // and with checkDistance when p is too close to one of its vertices.
  TQ_Tri2* Container(const TQ_Vec2* p, TQ_Tri2* start, int checkDistance) const;
  // The triangle that Container finds when p itself is one of its vertices.
  TQ_Tri2* Referencer(const TQ_Vec2* p, TQ_Tri2* start) const;
  // The triangle holding the directed edge p->q (q follows p counter-
  // clockwise); null when p is no vertex or p and q share no edge.
  TQ_Tri2* Referencer(const TQ_Vec2* p, const TQ_Vec2* q, TQ_Tri2* start) const;
  // 0 when the edge opposite vertex i of t must be flipped.
  int IsDelaunay(TQ_Tri2* t, int i) const;
  void Split(TQ_Tri2* t, const TQ_Vec2* p, TQ_List<TQ_Tri2*>& stack);
  void Flip(TQ_Tri2* t, int i, TQ_List<TQ_Tri2*>& stack);
  // Rearranges a random insertion order into rounds of doubling size (the
  // last holds half the points), each sorted along a Hilbert curve over the
  // box [min, max]: the rounds keep the expected cost of a random order,
  // and within one the walks are short and stay in cache.
  static void BiasedRandomOrder(std::vector<const TQ_Vec2*>& order, const TQ_Vec2& min,
                                const TQ_Vec2& max);
  // 1 when a vertex of t is an auxiliary corner.
  int HasBoundingTriangle(const TQ_Tri2* t) const;
  // Makes every side of the points' convex hull an edge, by flips, so that
  // the triangles without a corner cover the whole hull: near the hull the
  // corners, only a little outside the box, can win the empty-circle test
  // over points on a flat curve or a thin strip and leave notches or
  // nothing. With delaunay the triangles inside the hull that the flips
  // changed are made Delaunay again (the hull's sides kept). Answers the
  // number of hull sides that could not be made edges; hullArea, when
  // given, receives the hull's area.
  int FillHull(bool delaunay, double* hullArea = nullptr);
  void PrintStatistics() const;
  // The triangles without an auxiliary corner as a grf debug drawing.
  void WriteGrf(std::ostream& out, const TQ_String& label) const;

 private:
  TQ_Tri2* newTriangle(const TQ_Vec2* a, const TQ_Vec2* b, const TQ_Vec2* c);
  // Makes p-q an edge by flipping the edges across it (changed triangles go
  // on touched); false when it cannot.
  bool recoverEdge(const TQ_Vec2* p, const TQ_Vec2* q, TQ_List<TQ_Tri2*>& touched, int depth);
  // One try at p-q: 1 an edge now, 0 cannot, -1 a vertex lies exactly on
  // p-q (on receives the one nearest p) and the parts are to be recovered.
  int recoverPiece(const TQ_Vec2* p, const TQ_Vec2* q, TQ_List<TQ_Tri2*>& touched,
                   const TQ_Vec2*& on);
  bool isCorner(const TQ_Vec2* p) const;

  TQ_Vec2 _min, _max;   // the box points must lie in
  bool _usable;         // the box has a positive, finite size
  // Triangles live in blocks, allocated in list order and freed together;
  // a slot is constructed when it is taken, so a large block is written
  // once, not cleared first.
  struct BlockFree {
    void operator()(TQ_Tri2* p) const { std::free(p); }
  };
  std::vector<std::unique_ptr<TQ_Tri2[], BlockFree>> _blocks;
  void newBlock(int size);
  int _blockUsed;        // triangles taken from the last block
  int _blockSize;        // its size
  TQ_List<TQ_Tri2*> _stack;  // flip stack, kept between insertions
};
