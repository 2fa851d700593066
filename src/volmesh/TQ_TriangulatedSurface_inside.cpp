// Point queries against a closed surface through its octree of triangles:
// the octree is built and every leaf classified inside or outside once (two
// floods from the octree's boundary, on explicit stacks), so that the inside
// test costs one leaf lookup and a local ray test; plus the nearest triangle
// and the nearest surface point by a widening box search.
#include <cmath>

#include "TQ_Message.h"
#include "TQ_TriangulatedSurface.h"

namespace {

using Node = TQ_OctreeN<int, 3>;
using LeafList = TQ_List<const Node*>;

// A widening search gives up after this many doublings of its radius.
constexpr int kMaxWideningSteps = 100;

// Triangles that overlap (a face given twice, a fan folded onto itself) keep
// every leaf over the overlap above the object limit down to the depth
// limit: some 4^15 leaves. A budget of splits per triangle bounds the tree;
// a surface without overlaps stays far below it, and queries only get
// slower where it is reached, never different.
class BudgetedRefinement : public TQ_SimpleOctreeRefinementCriterion<int, 3> {
 public:
  BudgetedRefinement(int minDepth, int maxDepth, int maxObjects, long budget)
      : TQ_SimpleOctreeRefinementCriterion<int, 3>(minDepth, maxDepth, maxObjects),
        _budget(budget) {}
  int Applies(const Node* leaf) const override {
    if (_splits >= _budget || !TQ_SimpleOctreeRefinementCriterion<int, 3>::Applies(leaf)) return 0;
    ++_splits;
    return 1;
  }
  bool Exhausted() const { return _splits >= _budget; }

 private:
  long _budget;
  mutable long _splits = 0;
};

TQ_Vec cellCenter(const Node* n) {
  return TQ_Vec((n->_min[0] + n->_max[0]) * 0.5f, (n->_min[1] + n->_max[1]) * 0.5f,
                (n->_min[2] + n->_max[2]) * 0.5f);
}

bool touchesRootBoundary(const Node* leaf, const Node* root) {
  for (int j = 0; j < 3; j++)
    if (leaf->_min[j] == root->_min[j] || leaf->_max[j] == root->_max[j]) return true;
  return false;
}

// The face-neighbour leaves of a cell in the six directions (x, y, z; lower
// then upper side).
void faceNeighbourLeaves(const Node* cell, LeafList& out) {
  out.count = 0;
  if (!cell->_parent) return;
  TQ_List<int> path(8);
  for (int axis = 0; axis < 3; axis++) {
    const int mask = 1 << axis;
    for (int side = 0; side <= mask; side += mask) {
      path.count = 0;
      path.Append(cell->_index);
      const Node* n = cell->_parent->Cell(path, mask, side);
      if (!n) continue;
      if (n->IsLeaf()) {
        out.Append(n);
        continue;
      }
      // Children of n on the face towards the cell.
      const int facing = (~side) & mask;
      for (int i = 0; i < Node::nChildren; i++)
        if ((i & mask) == facing) n->_children[i].GetFaceLeaves(&out, mask, facing);
    }
  }
}

Node* mutableNode(const Node* n) { return const_cast<Node*>(n); }

// Projects p onto every triangle of the leaves; a strictly nearer point
// replaces best (squared distance), its triangle and the point.
void nearestOnLeaves(const TQ_TriangulatedSurface& s, const TQ_Vec& p, const LeafList& leaves,
                     double& best, const TQ_Tri*& bestTri, TQ_Vec& bestPoint) {
  for (int l = 0; l < leaves.count; l++) {
    const TQ_List<int>* objs = leaves[l]->_objects;
    if (!objs) continue;
    for (int i = 0; i < objs->count; i++) {
      const TQ_Tri& t = s._triangles[(*objs)[i]];
      int vh, eh;
      const TQ_Vec q = t.Projection(s._vertices, p, vh, eh);
      const double d = (q - p).SquaredLength();
      if (d < best) {
        best = d;
        bestTri = &t;
        bestPoint = q;
      }
    }
  }
}

float clampTo(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

const TQ_OctreeN<int, 3>* TQ_TriangulatedSurface::leafContaining(const float* p) const {
  if (!_octree) return nullptr;
  return _octree->LeafContaining(p);
}

void TQ_TriangulatedSurface::ConstructOctree() {
  delete _octree;
  _octree = nullptr;
  _inverted = 0;
  // Without triangles there is nothing to enclose and no box to span.
  if (_triangles.count == 0) return;
  UpdateBoundingBox();
  float lo[3], hi[3];
  if (!BoundingBox(lo, hi)) return;
  int boundaryMark = -1;
  if (Volume() < 0) {
    _inverted = 1;
    boundaryMark = 1;
  }
  float d = 0;
  for (int j = 0; j < 3; j++)
    if (hi[j] - lo[j] > d) d = hi[j] - lo[j];
  double h = d * 0.5 * 1.001;
  // A surface shrunk to a point still gets a cube of positive size.
  if (!(h > 0)) h = 1e-3 * (1 + std::fabs(lo[0]) + std::fabs(lo[1]) + std::fabs(lo[2]));
  _octree = new Node();
  for (int j = 0; j < 3; j++) {
    double c = (static_cast<double>(lo[j]) + hi[j]) * 0.5;
    _octree->_min[j] = static_cast<float>(c - h);
    _octree->_max[j] = static_cast<float>(c + h);
  }
  TQ_TriInBox inBox(this);
  BudgetedRefinement refine(1, 15, 15, 2L * _triangles.count + 100);
  for (int t = 0; t < _triangles.count; t++) {
    if (!inBox.Applies(t, _octree->_min, _octree->_max)) continue;
    if (!_octree->IsLeaf()) {
      for (int i = 0; i < Node::nChildren; i++) _octree->_children[i].AddObject(t, &inBox, &refine);
    } else {
      if (!_octree->_objects) _octree->_objects = new TQ_List<int>(1);
      _octree->_objects->Append(t);
      _octree->Refine(&inBox, &refine);
    }
  }
  if (refine.Exhausted())
    TQ_MSG("WARNING: overlapping triangles: octree refinement stopped at its split budget");
  TQ_MSG(_octree->NumberOfObjects() << " octree objects " << _octree->NumberOfLeaves()
                                    << " leaves " << _octree->NumberOfNodes() << " nodes");

  TQ_MSG("init inside to 'undefined' (0), setting empty cells at octree bnd to 'outside' (-1)...");
  LeafList stack(64), neighbours(32);
  TQ_OctreeLeafIterator<int, 3> it(_octree);
  while (const Node* leaf = it.Next()) {
    mutableNode(leaf)->_number = 0;
    if (!leaf->_objects && touchesRootBoundary(leaf, _octree)) {
      mutableNode(leaf)->_number = boundaryMark;
      stack.Append(leaf);
    }
  }

  TQ_MSG("spreading 'outside' up to non-empty cells (which intersect the object surface)...");
  while (stack.count > 0) {
    const Node* cell = stack[--stack.count];
    faceNeighbourLeaves(cell, neighbours);
    for (int i = neighbours.count - 1; i >= 0; i--) {
      const Node* n = neighbours[i];
      if (n->_number != 0 || n->_objects) continue;
      mutableNode(n)->_number = boundaryMark;
      stack.Append(n);
    }
  }

  TQ_MSG("determining inside/outside for centers of all intersected cells...");
  it.Reset();
  while (const Node* leaf = it.Next()) {
    if (!leaf->_objects) continue;
    mutableNode(leaf)->_number = HasAbove(cellCenter(leaf), *leaf->_objects) ? -1 : 1;
    stack.Append(leaf);
  }

  TQ_MSG("spreading inside/outside...");
  while (stack.count > 0) {
    const Node* cell = stack[--stack.count];
    TQ_ASSERT(cell->Number() != 0);
    faceNeighbourLeaves(cell, neighbours);
    for (int i = neighbours.count - 1; i >= 0; i--) {
      const Node* n = neighbours[i];
      if (n->_number != 0) continue;
      TQ_ASSERT(n->Objects() == 0);
      if (cell->_objects)
        mutableNode(n)->_number = HasAbove(cellCenter(n), *cell->_objects) ? -1 : 1;
      else
        mutableNode(n)->_number = cell->_number;
      stack.Append(n);
    }
  }

  int nOutside = 0, nInside = 0, nUndefined = 0;
  it.Reset();
  while (const Node* leaf = it.Next()) {
    Node* l = mutableNode(leaf);
    if (l->_number == 1) {
      l->_number = nInside++;
    } else if (l->_number == -1) {
      nOutside++;
    } else {
      nUndefined++;
      l->_number = -1;
    }
  }
  TQ_MSG(nOutside << " outside, " << nInside << " inside and " << nUndefined << " undefined");
}

int TQ_TriangulatedSurface::HasInside(const TQ_Vec& p) {
  if (!_octree) ConstructOctree();
  if (!_octree) return 0;
  const float fp[3] = {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
  const Node* leaf = leafContaining(fp);
  if (!leaf) return _inverted;
  if (leaf->_objects && leaf->_objects->count > 0) {
    const TQ_Vec c = cellCenter(leaf);
    double best = 1e100;
    int hits = 0;
    int above = 0;
    for (int i = 0; i < leaf->_objects->count; i++) {
      const TQ_Tri& t = _triangles[(*leaf->_objects)[i]];
      if (!t.Intersects(_vertices, p, c, 0)) continue;
      hits++;
      const double d = t.IntersectionDistance(_vertices, p, c);
      if (d < best) {
        best = d;
        above = t.HasAbove(_vertices, p);
      }
    }
    if (hits > 0) return above ? 0 : 1;
  }
  return leaf->_number >= 0 ? 1 : 0;
}

int TQ_TriangulatedSurface::HasAbove(const TQ_Vec& p, const TQ_List<int>& tris) const {
  int votes = 0;
  int recVertex = -1;                // the recorded nearest vertex, or -1
  int recEdgeA = -1, recEdgeB = -1;  // the recorded nearest edge, or -1
  double best = 1e100;
  for (int i = 0; i < tris.count; i++) {
    const TQ_Tri& t = _triangles[tris[i]];
    int vh = -1, eh = -1;
    const double d = (t.Projection(_vertices, p, vh, eh) - p).SquaredLength();
    if (recVertex >= 0 && vh >= 0 && t.vertex[vh] == recVertex) {
      votes += t.HasAbove(_vertices, p);
    } else if (recEdgeA >= 0 && eh >= 0 && t.vertex[(eh + 1) % 3] == recEdgeB &&
               t.vertex[(eh + 2) % 3] == recEdgeA) {
      votes += t.HasAbove(_vertices, p);
    } else if (d < best) {
      votes = t.HasAbove(_vertices, p);
      best = d;
      recVertex = vh >= 0 ? t.vertex[vh] : -1;
      recEdgeA = eh >= 0 ? t.vertex[(eh + 1) % 3] : -1;
      recEdgeB = eh >= 0 ? t.vertex[(eh + 2) % 3] : -1;
    }
  }
  return votes > 0 ? 1 : 0;
}

void TQ_TriangulatedSurface::collectLeavesNear(const TQ_Vec& p, double r, LeafList& leaves) const {
  leaves.count = 0;
  const float lo[3] = {static_cast<float>(p.x - r), static_cast<float>(p.y - r),
                       static_cast<float>(p.z - r)};
  const float hi[3] = {static_cast<float>(p.x + r), static_cast<float>(p.y + r),
                       static_cast<float>(p.z + r)};
  // The root answers for itself when it is a leaf, its children otherwise.
  if (_octree->IsLeaf()) {
    _octree->CollectLeavesIntersectingBox(lo, hi, &leaves);
    return;
  }
  for (int i = 0; i < Node::nChildren; i++)
    _octree->_children[i].CollectLeavesIntersectingBox(lo, hi, &leaves);
}

const TQ_Tri* TQ_TriangulatedSurface::Closest(const TQ_Vec& p) const {
  if (!_octree) return nullptr;
  const float fp[3] = {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
  const Node* root = _octree;
  const Node* leaf = leafContaining(fp);
  const TQ_Tri* bestTri = nullptr;
  double best = 1e30;
  double r;
  if (leaf) {
    r = ((leaf->_max[0] - leaf->_min[0]) + (leaf->_max[1] - leaf->_min[1]) +
         (leaf->_max[2] - leaf->_min[2])) * 0.5 / 3;
    if (leaf->_objects) {
      for (int i = 0; i < leaf->_objects->count; i++) {
        const TQ_Tri& t = _triangles[(*leaf->_objects)[i]];
        int vh, eh;
        const double d = (t.Projection(_vertices, p, vh, eh) - p).SquaredLength();
        if (d < best) {
          best = d;
          bestTri = &t;
        }
      }
      const double dist = std::sqrt(best);
      bool inside = bestTri != nullptr;
      for (int j = 0; j < 3 && inside; j++)
        inside = p[j] - leaf->_min[j] >= dist && leaf->_max[j] - p[j] >= dist;
      if (inside) return bestTri;
    }
  } else {
    r = ((root->_max[0] - root->_min[0]) + (root->_max[1] - root->_min[1]) +
         (root->_max[2] - root->_min[2])) * 0.01 / 3;
    TQ_Vec clamped;
    for (int j = 0; j < 3; j++) clamped[j] = clampTo(fp[j], root->_min[j], root->_max[j]);
    const double out = (p - clamped).Length();
    if (out > r) r = out;
    bestTri = nullptr;
    best = 1e30;
  }
  LeafList leaves(64);
  TQ_Vec nearest;
  for (int step = 0; step < kMaxWideningSteps; step++) {
    collectLeavesNear(p, r, leaves);
    nearestOnLeaves(*this, p, leaves, best, bestTri, nearest);
    if (std::sqrt(best) <= r) break;
    r *= 2;
  }
  return bestTri;
}

TQ_Vec TQ_TriangulatedSurface::Projection(const TQ_Vec& p, TQ_Vec* normal) const {
  TQ_Vec result(0, 0, 0);
  if (!_octree) return result;
  const float fp[3] = {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
  const Node* root = _octree;
  const Node* leaf = leafContaining(fp);
  double r;
  if (leaf) {
    r = (leaf->_max[0] - leaf->_min[0]) * 0.5;
  } else {
    TQ_Vec clamped;
    for (int j = 0; j < 3; j++) clamped[j] = clampTo(fp[j], root->_min[j], root->_max[j]);
    r = (p - clamped).Length() * 0.5;
  }
  // Doubling never enlarges a zero radius (a point on the cube's upper faces,
  // or a collapsed leaf): start from the floor the nearest-triangle search uses.
  const double floorR = ((root->_max[0] - root->_min[0]) + (root->_max[1] - root->_min[1]) +
                         (root->_max[2] - root->_min[2])) * 0.01 / 3;
  if (!(r > 0)) r = floorR;
  if (!(r > 0)) r = 1e-300;
  double best = 1e30;
  const TQ_Tri* bestTri = nullptr;
  LeafList leaves(64);
  for (int step = 0; step < kMaxWideningSteps && std::sqrt(best) > r; step++) {
    r *= 2;
    collectLeavesNear(p, r, leaves);
    nearestOnLeaves(*this, p, leaves, best, bestTri, result);
  }
  if (bestTri && normal) *normal = bestTri->Normal(_vertices);
  return result;
}
