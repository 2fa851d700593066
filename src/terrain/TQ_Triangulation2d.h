// TQ_Triangulation2d: the Delaunay triangulation of a plain array of plane
// points held in flat int arrays, for callers that work with plain arrays:
// centres, point location, iso-lines of per-point values, trimming of long
// outer triangles and smoothing. The plain functions below reach it through an
// opaque handle.
//
// The object keeps no coordinates: every operation that needs them takes the
// caller's array again (xy: x and y of point i at 2i and 2i+1), which must be
// the array given at construction. A vertex entry is a point index, or -1 - k
// for the auxiliary corner k (0..3) of the enlarged box.
#pragma once

#include "TQ_Vec2.h"

class TQ_Triangulation2d {
 public:
  static const double sep;  // separates the iso-lines of CreateIsolines

  int _nPts;          // input points
  int _nTris;         // triangles, including those at the auxiliary corners
  int* _triPts;       // 3 per triangle, counter-clockwise; C allocator
  int* _triNeighs;    // 3 per triangle, across the edge opposite vertex i, or -1
  char* _out;         // 1 for a triangle outside the data (corner or trimmed)
  TQ_Vec2 _cornerPoints[4];

  // Triangulates the nPts points of xy (nPts > 2, else fatal). Points that are
  // not finite or repeat an earlier one are no vertex.
  TQ_Triangulation2d(int nPts, const double* xy);
  TQ_Triangulation2d(const TQ_Triangulation2d&) = delete;
  TQ_Triangulation2d& operator=(const TQ_Triangulation2d&) = delete;
  ~TQ_Triangulation2d();

  void GetCenter(const double* xy, int t, double out[2]) const;
  // Not finite for a triangle whose vertices lie on one line.
  void GetCircumcenter(const double* xy, int t, double out[2]) const;
  double Circumradius(const double* xy, int t) const;
  // The first edge, in the order 2, 1, 0, along which the values rise across
  // level (entry), resp. fall below it (exit); -1 when none.
  int IsoEntryEdge(const double* values, double level, int t) const;
  int IsoExitEdge(const double* values, double level, int t) const;
  // Where level lies along edge e of t, by linear interpolation.
  void GetIsoPoint(const double* xy, const double* values, double level, int t, int e,
                   double out[2]) const;
  // The edge of t across which p lies outside, or -1.
  int IndexOfVisibleEdge(const double* xy, int t, const double p[2]) const;
  // The triangle holding p, walking from start (< 0: from the nearest of a
  // sample); -1 when p lies outside the enlarged box.
  int TriContaining(const double* xy, const double p[2], int start) const;
  // Iso-lines of level as (x, y) pairs, each line ended by a pair (sep, sep)
  // and the array by one more; mode 0 all lines, 1 closed, 2 open ones. The
  // array comes from malloc; the caller frees it.
  double* CreateIsolines(const double* xy, const double* values, double level, int mode) const;
  // Marks out, from the outside inward, triangles whose circumradius exceeds
  // maxRadius; answers how many.
  int Trim(const double* xy, double maxRadius);
  // Each point of a triangle that is not out becomes the mean of the means of
  // its triangles (taken from the values before smoothing).
  void SmoothValues(double* values) const;

 private:
  TQ_Vec2 vertex(const double* xy, int v) const;
};

extern "C" {
extern const double TQ_Triangulation2d_sep;

void* TQ_Triangulation2d_Construct(int nPts, const double* xy);
void TQ_Triangulation2d_Destroy(void* handle);
int TQ_Triangulation2d_NumPts(void* handle);
int TQ_Triangulation2d_NumTris(void* handle);
int TQ_Triangulation2d_TriPt(void* handle, int t, int i);
int TQ_Triangulation2d_TriNeigh(void* handle, int t, int i);
int TQ_Triangulation2d_TriOut(void* handle, int t);
void TQ_Triangulation2d_GetCenter(void* handle, const double* xy, int t, double* out);
void TQ_Triangulation2d_GetCircumcenter(void* handle, const double* xy, int t, double* out);
int TQ_Triangulation2d_TriContaining(void* handle, const double* xy, const double* p, int start);
double* TQ_Triangulation2d_CreateIsolines(void* handle, const double* xy, const double* values,
                                          double level, int mode);
int TQ_Triangulation2d_Trim(void* handle, const double* xy, double maxRadius);
void TQ_Triangulation2d_SmoothValues(void* handle, double* values);
}
