// Tests of the octree template: splitting rules, containment conventions,
// box and face-neighbour queries against brute force over random points,
// and the leaf order.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "TQ_OctreeN.h"

namespace {

using Octree = TQ_OctreeN<int, 3>;

// Objects are indices of points; a point meets a closed box.
class PointInBox : public TQ_OctreeInBoxCriterion<int, 3> {
 public:
  explicit PointInBox(const std::vector<std::array<float, 3>>* pts) : pts_(pts) {}
  int Applies(const int& i, const float* min, const float* max) const override {
    for (int j = 0; j < 3; j++)
      if ((*pts_)[i][j] < min[j] || (*pts_)[i][j] > max[j]) return 0;
    return 1;
  }

 private:
  const std::vector<std::array<float, 3>>* pts_;
};

// Every object meets every box.
class Everywhere : public TQ_OctreeInBoxCriterion<int, 3> {
 public:
  int Applies(const int&, const float*, const float*) const override { return 1; }
};

std::vector<std::array<float, 3>> randomPoints(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(0, 1);
  std::vector<std::array<float, 3>> pts(n);
  for (auto& p : pts) p = {u(gen), u(gen), u(gen)};
  return pts;
}

std::vector<const Octree*> allLeaves(const Octree* root) {
  std::vector<const Octree*> out;
  TQ_OctreeLeafIterator<int, 3> it(root);
  while (const Octree* l = it.Next()) out.push_back(l);
  return out;
}

bool boxesMeet(const float* amin, const float* amax, const float* bmin, const float* bmax) {
  for (int j = 0; j < 3; j++)
    if (amin[j] > bmax[j] || bmin[j] > amax[j]) return false;
  return true;
}

}  // namespace

TEST(TQ_OctreeN, FirstObjectSplitsTheRootOnce) {
  Octree root;
  Everywhere all;
  TQ_SimpleOctreeRefinementCriterion<int, 3> crit(1, 15, 15);
  EXPECT_EQ(root.AddObject(7, &all, &crit), 1);
  EXPECT_EQ(root.NumberOfNodes(), 9);
  EXPECT_EQ(root.NumberOfLeaves(), 8);
  EXPECT_EQ(root.NumberOfObjects(), 8);
  EXPECT_EQ(root.Objects(), nullptr);
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(root._children[i]._index, i);
    EXPECT_EQ(root._children[i].Depth(), 1);
    EXPECT_EQ(root._children[i].Number(), -1);
  }
  // Child boxes: bit j of the index selects the upper half on axis j.
  EXPECT_FLOAT_EQ(root._children[5]._min[0], 0.5f);
  EXPECT_FLOAT_EQ(root._children[5]._max[1], 0.5f);
  EXPECT_FLOAT_EQ(root._children[5]._min[2], 0.5f);
}

TEST(TQ_OctreeN, SplitRuleByDepthAndCount) {
  TQ_SimpleOctreeRefinementCriterion<int, 3> crit(1, 15, 15);
  struct Case {
    int depth, objects, split;
  } cases[] = {{0, 0, 1}, {14, 16, 1}, {14, 15, 0}, {15, 100, 0}, {3, 16, 1}};
  for (const Case& c : cases) {
    // A chain of single children down to the wanted depth.
    Octree root;
    Everywhere all;
    Octree* n = &root;
    std::vector<Octree*> chain;
    for (int d = 0; d < c.depth; d++) {
      n->_children = new Octree[8];
      for (int i = 0; i < 8; i++) {
        n->_children[i]._parent = n;
        n->_children[i]._index = i;
      }
      n = &n->_children[0];
    }
    n->_objects = new TQ_List<int>(1);
    for (int i = 0; i < c.objects; i++) n->_objects->Append(i);
    EXPECT_EQ(crit.Applies(n), c.split) << c.depth << " " << c.objects;
  }
}

TEST(TQ_OctreeN, RefinementStopsAtTheHardDepthBound) {
  // A criterion that splits every leaf holding an object, and an object
  // that meets only the boxes at the origin corner: without the tree's own
  // depth bound the split would recurse until the stack runs out.
  class WithObjects : public TQ_OctreeRefinementCriterion<int, 3> {
   public:
    int Applies(const Octree* l) const override { return l->Objects() != nullptr; }
  } withObjects;
  class AtOrigin : public TQ_OctreeInBoxCriterion<int, 3> {
   public:
    int Applies(const int&, const float* min, const float*) const override {
      return min[0] == 0 && min[1] == 0 && min[2] == 0;
    }
  } atOrigin;
  Octree root;
  EXPECT_EQ(root.AddObject(1, &atOrigin, &withObjects), 1);
  const Octree* n = &root;
  int depth = 0;
  while (!n->IsLeaf()) {
    n = &n->_children[0];
    depth++;
  }
  EXPECT_EQ(depth, Octree::maxDepth);
  EXPECT_EQ(root.NumberOfObjects(), 1);
}

TEST(TQ_OctreeN, ContainmentIsHalfOpen) {
  Octree root;
  Everywhere all;
  TQ_SimpleOctreeRefinementCriterion<int, 3> crit(1, 15, 15);
  root.AddObject(0, &all, &crit);
  const float upper[3] = {1, 0.5f, 0.5f};
  EXPECT_EQ(root.LeafContaining(upper), nullptr);
  const float mid[3] = {0.5f, 0.5f, 0.5f};
  EXPECT_EQ(root.LeafContaining(mid), &root._children[7]);
  const float low[3] = {0, 0, 0};
  EXPECT_EQ(root.LeafContaining(low), &root._children[0]);
  // A query box touching a leaf's face finds it.
  TQ_List<const Octree*> found(8);
  const float bmin[3] = {0.5f, 0.1f, 0.1f}, bmax[3] = {0.6f, 0.2f, 0.2f};
  root.CollectLeavesIntersectingBox(bmin, bmax, &found);
  std::set<const Octree*> s(found.data, found.data + found.count);
  EXPECT_TRUE(s.count(&root._children[0]));
  EXPECT_TRUE(s.count(&root._children[1]));
  EXPECT_EQ(found.count, 2);
}

TEST(TQ_OctreeN, AddObjectCountsEveryLeafItMeets) {
  std::vector<std::array<float, 3>> pts = {{0.9f, 0.9f, 0.9f}, {0.5f, 0.25f, 0.25f}};
  PointInBox inBox(&pts);
  TQ_SimpleOctreeRefinementCriterion<int, 3> crit(1, 15, 15);
  Octree root;
  // A root leaf takes the first object whole (and splits).
  EXPECT_EQ(root.AddObject(0, &inBox, &crit), 1);
  EXPECT_EQ(root.NumberOfObjects(), 1);
  // On the split plane x = 0.5: the closed boxes of children 0 and 1 both meet it.
  EXPECT_EQ(root.AddObject(1, &inBox, &crit), 2);
  EXPECT_EQ(root.NumberOfObjects(), 3);
}

TEST(TQ_OctreeN, RandomPointsMatchBruteForce) {
  const int n = 3000;
  auto pts = randomPoints(n, 7);
  PointInBox inBox(&pts);
  TQ_SimpleOctreeRefinementCriterion<int, 3> crit(1, 15, 15);
  Octree root;
  for (int i = 0; i < n; i++) root.AddObject(i, &inBox, &crit);
  std::vector<const Octree*> leaves = allLeaves(&root);
  ASSERT_EQ(static_cast<int>(leaves.size()), root.NumberOfLeaves());

  // Every point sits in the leaf that contains it, and leaves hold at most 15
  // points unless at the depth limit.
  int stored = 0;
  for (const Octree* l : leaves) {
    int cnt = l->Objects() ? l->Objects()->count : 0;
    stored += cnt;
    if (l->Depth() < 15) {
      EXPECT_LE(cnt, 15);
    }
  }
  EXPECT_EQ(stored, root.NumberOfObjects());
  for (int i = 0; i < n; i += 7) {
    const Octree* l = root.LeafContaining(pts[i].data());
    ASSERT_NE(l, nullptr);
    ASSERT_NE(l->Objects(), nullptr);
    const TQ_List<int>& o = *l->Objects();
    EXPECT_NE(std::find(o.data, o.data + o.count, i), o.data + o.count);
  }

  // Box queries: the points found in the collected leaves inside the query
  // box are exactly the points in the box.
  std::mt19937 gen(11);
  std::uniform_real_distribution<float> u(0, 1);
  for (int q = 0; q < 50; q++) {
    float a[3], b[3];
    for (int j = 0; j < 3; j++) {
      float x = u(gen), y = u(gen);
      a[j] = std::min(x, y) * 0.9f;
      b[j] = a[j] + std::fabs(x - y) * 0.3f;
    }
    TQ_List<const Octree*> got(16);
    root.CollectLeavesIntersectingBox(a, b, &got);
    std::set<const Octree*> gotSet(got.data, got.data + got.count);
    std::set<const Octree*> want;
    for (const Octree* l : leaves)
      if (boxesMeet(l->_min, l->_max, a, b)) want.insert(l);
    EXPECT_EQ(gotSet, want);
    std::set<int> inBoxFound, inBoxAll;
    for (int g = 0; g < got.count; g++) {
      const Octree* l = got[g];
      if (l->Objects())
        for (int k = 0; k < l->Objects()->count; k++) {
          int i = (*l->Objects())[k];
          if (inBox.Applies(i, a, b)) inBoxFound.insert(i);
        }
    }
    for (int i = 0; i < n; i++)
      if (inBox.Applies(i, a, b)) inBoxAll.insert(i);
    EXPECT_EQ(inBoxFound, inBoxAll);
  }
}

TEST(TQ_OctreeN, FaceNeighboursMatchGeometricAdjacency) {
  auto pts = randomPoints(800, 3);
  PointInBox inBox(&pts);
  TQ_SimpleOctreeRefinementCriterion<int, 3> crit(1, 15, 4);
  Octree root;
  for (int i = 0; i < static_cast<int>(pts.size()); i++) root.AddObject(i, &inBox, &crit);
  std::vector<const Octree*> leaves = allLeaves(&root);
  for (const Octree* c : leaves) {
    for (int axis = 0; axis < 3; axis++) {
      const int mask = 1 << axis;
      for (int side = 0; side <= mask; side += mask) {
        // Brute force: leaves whose opposite face lies on c's face and whose
        // face overlaps c's face with positive area.
        std::set<const Octree*> want;
        float plane = side ? c->_max[axis] : c->_min[axis];
        for (const Octree* l : leaves) {
          float lp = side ? l->_min[axis] : l->_max[axis];
          if (lp != plane) continue;
          bool overlap = true;
          for (int j = 0; j < 3 && overlap; j++)
            if (j != axis) overlap = l->_min[j] < c->_max[j] && c->_min[j] < l->_max[j];
          if (overlap) want.insert(l);
        }
        std::set<const Octree*> got;
        TQ_List<int> path(4);
        path.Append(c->_index);
        const Octree* nb = c->_parent->Cell(path, mask, side);
        if (nb && nb->IsLeaf()) {
          got.insert(nb);
        } else if (nb) {
          TQ_List<const Octree*> fl(8);
          int facing = (~side) & mask;
          for (int i = 0; i < 8; i++)
            if ((i & mask) == facing) nb->_children[i].GetFaceLeaves(&fl, mask, facing);
          got.insert(fl.data, fl.data + fl.count);
        }
        ASSERT_EQ(got, want) << "axis " << axis << " side " << side;
      }
    }
  }
  // Across the root's face: none; across an inner face: the mirrored sibling.
  TQ_List<int> path(2);
  path.Append(0);
  EXPECT_EQ(root.Cell(path, 1, 0), nullptr);
  path.count = 0;
  path.Append(0);
  const Octree* sib = root.Cell(path, 1, 1);
  EXPECT_EQ(sib, &root._children[1]);
}

TEST(TQ_OctreeN, LeafIteratorOrderAndReset) {
  Octree single;
  TQ_OctreeLeafIterator<int, 3> it(&single);
  EXPECT_EQ(it.Next(), &single);
  EXPECT_EQ(it.Next(), nullptr);
  it.Reset();
  EXPECT_EQ(it.Next(), &single);

  Everywhere all;
  TQ_SimpleOctreeRefinementCriterion<int, 3> crit(2, 15, 15);
  Octree root;
  root.AddObject(0, &all, &crit);
  std::vector<const Octree*> leaves = allLeaves(&root);
  ASSERT_EQ(leaves.size(), 64u);
  // Depth first: all of child 0's leaves, then child 1's, in index order.
  for (int i = 0; i < 64; i++) EXPECT_EQ(leaves[i], &root._children[i / 8]._children[i % 8]);
}

TEST(TQ_OctreeN, ClearKeepsTheBoxAndDropsTheContents) {
  Everywhere all;
  TQ_SimpleOctreeRefinementCriterion<int, 3> crit(2, 15, 15);
  Octree root;
  root._min[0] = -4;
  root._number = 9;
  root.AddObject(0, &all, &crit);
  ASSERT_FALSE(root.IsLeaf());
  root.Clear();
  EXPECT_TRUE(root.IsLeaf());
  EXPECT_EQ(root.NumberOfNodes(), 1);
  EXPECT_EQ(root.NumberOfObjects(), 0);
  EXPECT_EQ(root._min[0], -4);
  EXPECT_EQ(root._number, 9);
  Octree leaf;
  leaf.AddObject(3, &all, nullptr);  // no criterion: stays a leaf
  ASSERT_EQ(leaf.NumberOfObjects(), 1);
  leaf.Clear();
  EXPECT_EQ(leaf.Objects(), nullptr);
  Octree* child = leaf.NewChild(5);
  EXPECT_EQ(child->_parent, nullptr);
  EXPECT_EQ(child->_index, 0);
  EXPECT_EQ(child->_number, -1);
  delete child;
}
