// TQ_TriangulatedSurface: a closed, consistently oriented triangle surface
// (vertices, linked triangles, patches and sub-patches, open flags, a stored
// bounding box and an octree of its triangles built on demand), with its
// mass properties, hard-edge tests, surface files, refinement, patches and
// the inside / closest-point / projection queries.
//
// The mass properties assume unit density and a closed, outward-oriented
// surface; "inside" means below the oriented surface (opposite the normals).
#pragma once

#include <cstddef>

#include "TQ_AffTrafo.h"
#include "TQ_List.h"
#include "TQ_Mat3x3.h"
#include "TQ_OctreeN.h"
#include "TQ_String.h"
#include "TQ_Tri.h"
#include "TQ_Vec.h"

class TQ_TriangulatedSurface;

// An edge k of a triangle while the whole surface is linked; _t points at the
// triangle list being linked (one linking at a time).
struct TQ_TriangulatedSurfaceEdge {
  int tri;
  int edge;
  static const TQ_List<TQ_Tri>* _t;
  int From() const { return (*_t)[tri].vertex[(edge + 1) % 3]; }
  int To() const { return (*_t)[tri].vertex[(edge + 2) % 3]; }
};

// Sorts triangle indices of a surface into octree cells.
class TQ_TriInBox : public TQ_OctreeInBoxCriterion<int, 3> {
 public:
  const TQ_TriangulatedSurface* _surface;
  explicit TQ_TriInBox(const TQ_TriangulatedSurface* s) : _surface(s) {}
  int Applies(const int& t, const float* min, const float* max) const override;
};

class TQ_TriangulatedSurface {
 public:
  TQ_List<TQ_Vec> _vertices;
  TQ_List<TQ_Tri> _triangles;
  TQ_List<char> _open;  // one flag per triangle
  int _nPatches;
  TQ_Vec _min, _max;  // stored bounding box
  int _nSubPatches;   // 0: sub-patch data not valid
  TQ_List<int> _subPatch;
  TQ_List<TQ_List<int> > _subPatchNeighbours;
  TQ_OctreeN<int, 3>* _octree;  // owned, or null
  int _inverted;  // 1: the octree was built with negative volume (or Invert since)

  TQ_TriangulatedSurface();
  TQ_TriangulatedSurface(const TQ_TriangulatedSurface&) = delete;
  TQ_TriangulatedSurface& operator=(const TQ_TriangulatedSurface&) = delete;
  ~TQ_TriangulatedSurface();

  // Empties the lists and counts and deletes the octree; box and _inverted stay.
  void Clear();
  int AddVertex(const TQ_Vec& p);
  // Appends an unlinked triangle with an open flag 0; invalidates sub-patches.
  int AddTriangle(int a, int b, int c, int patch);
  // Links i and j across their one shared edge; otherwise nothing.
  void Link(int i, int j);
  // Links every triangle with the triangles that run its edges the other way.
  void Link();
  // Reverses every triangle; keeps an existing octree's classification true.
  void Invert();

  void UpdateBoundingBox();
  // 0 without triangles (outputs untouched); else the stored box and 1.
  int BoundingBox(float* min, float* max) const;
  void Transform(const TQ_AffTrafo& t);
  void ReTransform(const TQ_AffTrafo& t);
  // Area-weighted, unnormalised vertex normals.
  void ComputeNodeNormals(TQ_List<TQ_Vec>& normals) const;

  double Volume() const;
  double Area() const;
  // The centroid of the enclosed solid; the undivided weighted sum when the
  // volume is not positive.
  TQ_Vec CenterOfGravity() const;
  TQ_Mat3x3 InertiaTensor(const TQ_Vec& c) const;
  void DisplayInfo() const;

  int HasHardEdgeAt(int t, int k, double cosMin) const;
  int HasHardVertexAt(int t, int k, double cosMin) const;
  int ContainsNonAdjacentTris(const TQ_List<int>& tris) const;
  // Marks open every triangle of the patch of the triangle whose centre is
  // nearest to the point given as text.
  void Open(const TQ_String& point);

  // Surface files: "tbs" (name ends in ".tbs") or "tbp" (with patches).
  // Both answer 0 on success; on failure a message, 1, and for Import an
  // unchanged surface.
  [[nodiscard]] int Export(const char* name) const;
  [[nodiscard]] int Import(const char* name);
  // Import from text already in memory; name serves the messages.
  [[nodiscard]] int ImportText(const char* text, size_t length, bool tbs, const char* name);

  double LongestEdgeLength(int t) const;
  void GetLocallyLongestEdge(int t, double, int& tri, int& edge) const;
  void Split(int t, int k);
  int RefineMarkedTrisByLocallyLongestEdgeBisection(TQ_BitArray& marks);
  int RefineLongHardEdges(double cosMin);
  void PatchifyRel(double cosMin);
  void PatchifyAbs(double cosMin);

  void ConstructOctree();
  int HasInside(const TQ_Vec& p);
  int HasAbove(const TQ_Vec& p, const TQ_List<int>& tris) const;
  const TQ_Tri* Closest(const TQ_Vec& p) const;
  TQ_Vec Projection(const TQ_Vec& p, TQ_Vec* normal) const;

 private:
  TQ_Vec unitNormal(int t) const;
  int refinementPassAllowed(int pass, int vertexCountAtStart) const;
  // Leaves whose closed boxes meet [p - r, p + r].
  void collectLeavesNear(const TQ_Vec& p, double r,
                         TQ_List<const TQ_OctreeN<int, 3>*>& leaves) const;
  const TQ_OctreeN<int, 3>* leafContaining(const float* p) const;
};
