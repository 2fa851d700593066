// TQ_OctreeN<T, N>: an adaptive 2^N-tree of objects (the surfaces keep
// triangle indices in TQ_OctreeN<int,3>), with its strategy interfaces for
// "does the object meet this box" and "split this leaf", a leaf iterator in
// depth-first order and the face-neighbour lookup by child-index paths.
//
// Child i covers, on axis j, the upper half [mid, max] when bit j of i is
// set, else [min, mid], mid computed in float. Point containment is half
// open (min <= p < max), box intersection closed.
#pragma once

#include "TQ_List.h"

template <class T, int N>
class TQ_OctreeN;

template <class T, int N>
class TQ_OctreeInBoxCriterion {
 public:
  // Whether obj meets the closed box [min, max].
  virtual int Applies(const T& obj, const float* min, const float* max) const = 0;

 protected:
  ~TQ_OctreeInBoxCriterion() = default;  // criteria are plain caller-owned objects
};

template <class T, int N>
class TQ_OctreeRefinementCriterion {
 public:
  // Whether the leaf is to be split.
  virtual int Applies(const TQ_OctreeN<T, N>* leaf) const = 0;

 protected:
  ~TQ_OctreeRefinementCriterion() = default;
};

template <class T, int N>
class TQ_SimpleOctreeRefinementCriterion : public TQ_OctreeRefinementCriterion<T, N> {
 public:
  int _minDepth;
  int _maxDepth;
  int _maxObjects;

  TQ_SimpleOctreeRefinementCriterion(int minDepth, int maxDepth, int maxObjects)
      : _minDepth(minDepth), _maxDepth(maxDepth), _maxObjects(maxObjects) {}

  int Applies(const TQ_OctreeN<T, N>* leaf) const override {
    int depth = leaf->Depth();
    if (depth < _minDepth) return 1;
    if (depth >= _maxDepth) return 0;
    return leaf->NumberOfObjects() > _maxObjects ? 1 : 0;
  }
};

template <class T, int N>
class TQ_OctreeN {
 public:
  static constexpr int nChildren = 1 << N;
  // No split below this depth, whatever a criterion answers: a float box
  // halved this often has collapsed, and recursion stays bounded.
  static constexpr int maxDepth = 40;

  float _min[N];
  float _max[N];
  TQ_OctreeN* _parent;
  TQ_OctreeN* _children;  // nChildren nodes allocated together; null for a leaf
  TQ_List<T>* _objects;   // a leaf's objects; null until the first one
  int _number;            // free for the tree's user; -1 initially
  int _index;             // index among the parent's children; 0 for the root

  TQ_OctreeN() : _parent(nullptr), _children(nullptr), _objects(nullptr), _number(-1), _index(0) {
    for (int j = 0; j < N; j++) {
      _min[j] = 0;
      _max[j] = 1;
    }
  }
  TQ_OctreeN(const TQ_OctreeN&) = delete;
  TQ_OctreeN& operator=(const TQ_OctreeN&) = delete;

  virtual void Clear() {
    if (_children) {
      delete[] _children;
      _children = nullptr;
    } else {
      delete _objects;
      _objects = nullptr;
    }
  }
  virtual ~TQ_OctreeN() {
    delete[] _children;
    delete _objects;
  }
  // A new default node owned by the caller.
  virtual TQ_OctreeN* NewChild(int) { return new TQ_OctreeN(); }

  int Number() const { return _number; }
  TQ_List<T>* Objects() const { return _objects; }
  bool IsLeaf() const { return _children == nullptr; }
  int Depth() const {
    int d = 0;
    for (const TQ_OctreeN* n = _parent; n; n = n->_parent) d++;
    return d;
  }

  // Inserts obj into every leaf it meets (refining them); answers how many.
  int AddObject(const T& obj, const TQ_OctreeInBoxCriterion<T, N>* inBox,
                const TQ_OctreeRefinementCriterion<T, N>* refine) {
    if (!inBox->Applies(obj, _min, _max)) return 0;
    if (_children) {
      int n = 0;
      for (int i = 0; i < nChildren; i++) n += _children[i].AddObject(obj, inBox, refine);
      return n;
    }
    if (!_objects) _objects = new TQ_List<T>(1);
    _objects->Append(obj);
    Refine(inBox, refine);
    return 1;
  }

  // Splits the leaves the criterion selects, recursively; 1 when any split.
  int Refine(const TQ_OctreeInBoxCriterion<T, N>* inBox,
             const TQ_OctreeRefinementCriterion<T, N>* refine) {
    if (_children) {
      int any = 0;
      for (int i = 0; i < nChildren; i++)
        if (_children[i].Refine(inBox, refine)) any = 1;
      return any;
    }
    if (!refine || !refine->Applies(this) || Depth() >= maxDepth) return 0;
    _children = new TQ_OctreeN[nChildren];
    for (int i = 0; i < nChildren; i++) {
      TQ_OctreeN& c = _children[i];
      c._parent = this;
      c._index = i;
      for (int j = 0; j < N; j++) {
        float mid = (_min[j] + _max[j]) * 0.5f;
        c._min[j] = (i >> j) & 1 ? mid : _min[j];
        c._max[j] = (i >> j) & 1 ? _max[j] : mid;
      }
      if (!_objects) continue;
      for (int k = 0; k < _objects->count; k++) {
        if (!inBox->Applies(_objects->data[k], c._min, c._max)) continue;
        if (!c._objects) c._objects = new TQ_List<T>(1);
        c._objects->Append(_objects->data[k]);
      }
    }
    delete _objects;
    _objects = nullptr;
    Refine(inBox, refine);
    return 1;
  }

  const TQ_OctreeN* LeafContaining(const float* p) const {
    for (int j = 0; j < N; j++)
      if (!(_min[j] <= p[j] && p[j] < _max[j])) return nullptr;
    if (!_children) return this;
    for (int i = 0; i < nChildren; i++)
      if (const TQ_OctreeN* l = _children[i].LeafContaining(p)) return l;
    return nullptr;
  }

  int NumberOfObjects() const {
    if (!_children) return _objects ? _objects->count : 0;
    int n = 0;
    for (int i = 0; i < nChildren; i++) n += _children[i].NumberOfObjects();
    return n;
  }
  int NumberOfLeaves() const {
    if (!_children) return 1;
    int n = 0;
    for (int i = 0; i < nChildren; i++) n += _children[i].NumberOfLeaves();
    return n;
  }
  int NumberOfNodes() const {
    if (!_children) return 1;
    int n = 1;
    for (int i = 0; i < nChildren; i++) n += _children[i].NumberOfNodes();
    return n;
  }

  void CollectLeavesIntersectingBox(const float* min, const float* max,
                                    TQ_List<const TQ_OctreeN*>* leaves) const {
    for (int j = 0; j < N; j++)
      if (_min[j] > max[j] || min[j] > _max[j]) return;
    if (!_children) {
      leaves->Append(this);
      return;
    }
    for (int i = 0; i < nChildren; i++) _children[i].CollectLeavesIntersectingBox(min, max, leaves);
  }

  // The leaves whose child indices i satisfy (i & mask) == side at every
  // level: with mask = 1 << axis, side 0 gives the lower face, side mask the
  // upper face.
  void GetFaceLeaves(TQ_List<const TQ_OctreeN*>* leaves, int mask, int side) const {
    if (!_children) {
      leaves->Append(this);
      return;
    }
    for (int i = 0; i < nChildren; i++)
      if ((i & mask) == side) _children[i].GetFaceLeaves(leaves, mask, side);
  }

  // Descends along path (a stack of child indices, last entry first); stops
  // early at a leaf. The path is consumed.
  const TQ_OctreeN* Cell(TQ_List<int>& path) const {
    const TQ_OctreeN* n = this;
    while (path.count > 0 && n->_children) n = &n->_children[path.data[--path.count]];
    return n;
  }

  // Face-neighbour step, called on the parent of a cell C with C's index as
  // the only path entry: the neighbour across the face (mask = 1 << axis;
  // side 0 lower, side mask upper). Answers null on the root's boundary, else
  // a leaf at least as large as C or a node of C's size with children.
  const TQ_OctreeN* Cell(TQ_List<int>& path, int mask, int side) const {
    const TQ_OctreeN* x = this;
    for (;;) {
      int& c = path.data[path.count - 1];
      c ^= mask;
      // The mirror stays inside X when C was on the side facing away.
      if ((c & mask) == (side & mask)) return x->Cell(path);
      // The mirrored position crossed X's own face: go one level up.
      if (!x->_parent) return nullptr;
      path.Append(x->_index);
      x = x->_parent;
    }
  }
};

template <class T, int N>
class TQ_OctreeLeafIterator {
 public:
  const TQ_OctreeN<T, N>* _node;
  TQ_OctreeLeafIterator* _sub;
  int _next;

  explicit TQ_OctreeLeafIterator(const TQ_OctreeN<T, N>* node)
      : _node(node), _sub(nullptr), _next(0) {
    Reset();
  }
  TQ_OctreeLeafIterator(const TQ_OctreeLeafIterator&) = delete;
  TQ_OctreeLeafIterator& operator=(const TQ_OctreeLeafIterator&) = delete;
  ~TQ_OctreeLeafIterator() { delete _sub; }

  void Reset() {
    delete _sub;
    _sub = nullptr;
    _next = 0;
    if (_node->_children) {
      _next = 1;
      _sub = new TQ_OctreeLeafIterator(&_node->_children[0]);
    }
  }

  // The next leaf in depth-first order (children 0..2^N-1), null at the end.
  const TQ_OctreeN<T, N>* Next() {
    if (!_node->_children) {
      if (_next) return nullptr;
      _next = 1;
      return _node;
    }
    const TQ_OctreeN<T, N>* leaf = _sub ? _sub->Next() : nullptr;
    while (!leaf) {
      if (_next >= TQ_OctreeN<T, N>::nChildren) return nullptr;
      delete _sub;
      _sub = new TQ_OctreeLeafIterator(&_node->_children[_next++]);
      leaf = _sub->Next();
    }
    return leaf;
  }
};
