// Tests of the tetrahedron record: topology tables checked against their
// definitions, geometry of reference cells, and the turning walk.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "TQ_Tet.h"

namespace {

// Cells and faces store only vertex indices, so the geometry tests pass the same corner list to
// each call that needs coordinates. One list is a right-angled corner cell whose values can be
// worked out by hand, the other a regular cell of any size. Local numbering ties it together: face
// k omits corner k, and neighbour k lies across face k. The ring test depends on this, since it
// fills the neighbours through SharedFace before NeighAround can walk them.
TQ_List<TQ_Vec> unitCorners() {
  TQ_List<TQ_Vec> p(4);
  p.Append(TQ_Vec(0, 0, 0));
  p.Append(TQ_Vec(1, 0, 0));
  p.Append(TQ_Vec(0, 1, 0));
  p.Append(TQ_Vec(0, 0, 1));
  return p;
}

TQ_List<TQ_Vec> regularCorners(double size) {
  TQ_List<TQ_Vec> p(4);
  p.Append(TQ_Vec(1, 1, 1) * size);
  p.Append(TQ_Vec(1, -1, -1) * size);
  p.Append(TQ_Vec(-1, 1, -1) * size);
  p.Append(TQ_Vec(-1, -1, 1) * size);
  return p;
}

}  // namespace

TEST(TQ_Tet, TablesAgreeWithTheirDefinitions) {
  for (int e = 0; e < 6; e++) {
    int a = TQ_Tet::vertexOfEdge[e][0], b = TQ_Tet::vertexOfEdge[e][1];
    EXPECT_EQ(TQ_Tet::edge[a][b], e);
    EXPECT_EQ(TQ_Tet::edge[b][a], e);
    EXPECT_EQ(TQ_Tet::edgeBetweenVertices[a][b], e);
    int o = TQ_Tet::oppositeEdge[e];
    // Opposite edges have no corner in common: if e joins corners 0 and 1, its opposite must join
    // 2 and 3.
    for (int v : TQ_Tet::vertexOfEdge[o]) EXPECT_TRUE(v != a && v != b);
    for (int f : TQ_Tet::faceAtEdge[e]) EXPECT_TRUE(f != a && f != b);  // face k omits vertex k
    EXPECT_EQ(TQ_Tet::edgeBetweenFaces[TQ_Tet::faceAtEdge[e][0]][TQ_Tet::faceAtEdge[e][1]], e);
  }
  for (int k = 0; k < 4; k++) {
    for (int m = 0; m < 3; m++) {
      int e = TQ_Tet::edgeOfFace[k][m];
      int c = TQ_Tet::vertexOfFace[k][m];
      // Edge m of face k lies opposite the face's corner m. Face 3 lists corners 0, 2, 1, so its
      // edge 0 joins 2 and 1.
      for (int v : TQ_Tet::vertexOfEdge[e]) EXPECT_TRUE(v != c && v != k);
    }
  }
  // Turning about i->j leaves through a face containing both i and j.
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      if (i == j) continue;
      int f = TQ_Tet::nextFaceRoundVertices[i][j];
      EXPECT_NE(f, i);
      EXPECT_NE(f, j);
      // The two directions must use different faces. For i = 0, j = 1 only faces 2 and 3 contain
      // both corners, so one direction gets 2 and the other 3.
      EXPECT_NE(f, TQ_Tet::nextFaceRoundVertices[j][i]);
    }
}

TEST(TQ_Tet, FacesVolumeAndText) {
  // Leaving out index 2 makes a mix-up of local corner numbers and vertex indices show: local
  // corner 2 is vertex 3 here.
  TQ_Tet t(0, 1, 3, 4);
  for (int n : t.neighbour) EXPECT_EQ(n, -1);
  TQ_Tri f0 = t.Face(0), f3 = t.Face(3);
  EXPECT_EQ(f0.vertex[0], 1);
  EXPECT_EQ(f0.vertex[1], 3);
  EXPECT_EQ(f0.vertex[2], 4);
  EXPECT_EQ(f3.vertex[0], 0);
  EXPECT_EQ(f3.vertex[1], 3);
  EXPECT_EQ(f3.vertex[2], 1);
  EXPECT_EQ(f0.patch, 0);
  std::ostringstream os;
  os << t;
  EXPECT_EQ(os.str(), "v:\t0\t1\t3\t4, n:\t-1\t-1\t-1\t-1");

  TQ_List<TQ_Vec> p = unitCorners();
  TQ_Tet u(0, 1, 2, 3);
  EXPECT_DOUBLE_EQ(u.Vol6(p), 1);
  // Swapping two corners mirrors the cell, so the sign flips while the size, six times the volume
  // 1/6, stays 1.
  EXPECT_DOUBLE_EQ(TQ_Tet(1, 0, 2, 3).Vol6(p), -1);
  TQ_Vec c = u.Center(p);
  EXPECT_DOUBLE_EQ(c.x, 0.25);
  EXPECT_DOUBLE_EQ(c.z, 0.25);
  // The normal is not scaled to unit length: its length is twice the face's area, here sqrt(3) for
  // an area of sqrt(3)/2.
  TQ_Vec n = u.Face(0).Normal(p);
  EXPECT_DOUBLE_EQ(n.x, 1);
  EXPECT_DOUBLE_EQ(n.y, 1);
  EXPECT_DOUBLE_EQ(n.z, 1);
  // Every face normal of a positive cell points away from its opposite corner.
  for (int k = 0; k < 4; k++) {
    TQ_Tri f = u.Face(k);
    EXPECT_LT(f.Normal(p).Dot(p[k] - f.Center(p)), 0) << k;
  }
  TQ_Vec cc = u.Circumcenter(p);
  for (int k = 0; k < 4; k++) EXPECT_NEAR((p[k] - cc).Length(), std::sqrt(0.75), 1e-12);
}

TEST(TQ_Tet, RelativeVolumeIsScaleFree) {
  for (double size : {1e-3, 1.0, 1e4}) {
    TQ_List<TQ_Vec> p = regularCorners(size);
    // In list order these corners give a negative cell, hence the swapped 1, 0. Vol6 is 16 at size
    // 1 and grows with the cube of the size, while the relative volume has to stay put.
    ASSERT_GT(TQ_Tet(1, 0, 2, 3).Vol6(p), 0);
    EXPECT_NEAR(TQ_Tet(1, 0, 2, 3).RelativeVolume(p), 0.1097, 1e-4) << size;
    EXPECT_NEAR(TQ_Tet(0, 1, 2, 3).RelativeVolume(p), -0.1097, 1e-4) << size;
  }
}

TEST(TQ_Tet, IndexLookupsAndSharedFaces) {
  // Vertex 5 and neighbour 3 are both entered twice on purpose: the lookups must return the first
  // position, 0, and not 2.
  TQ_Tet t(5, 7, 5, 9);
  t.neighbour[0] = 3;
  t.neighbour[1] = -1;
  t.neighbour[2] = 3;
  t.neighbour[3] = 8;
  EXPECT_EQ(t.IndexOf(5), 0);
  EXPECT_EQ(t.IndexOf(4), -1);
  EXPECT_EQ(t.NeighIndex(3), 0);
  EXPECT_EQ(t.NeighIndex(8), 3);
  EXPECT_EQ(t.NeighIndex(42), -1);

  TQ_Tet a(0, 1, 2, 3), b(1, 2, 3, 4), c(0, 1, 5, 6);
  // The answer is numbered in the calling cell. Both cells hold 1, 2, 3; a omits its corner 0 and
  // b its corner 3. Sharing only an edge, or all four corners, gives -1.
  EXPECT_EQ(a.SharedFace(b), 0);
  EXPECT_EQ(b.SharedFace(a), 3);
  EXPECT_EQ(a.SharedFace(c), -1);
  EXPECT_EQ(a.SharedFace(a), -1);
}

TEST(TQ_Tet, TurningAboutAnEdgeVisitsTheRing) {
  // Four cells around the edge (0,1) on the z axis, each positive, linked
  // by hand across the faces that contain the edge.
  TQ_List<TQ_Vec> p(6);
  p.Append(TQ_Vec(0, 0, -1));
  p.Append(TQ_Vec(0, 0, 1));
  p.Append(TQ_Vec(1, 0, 0));
  p.Append(TQ_Vec(0, 1, 0));
  p.Append(TQ_Vec(-1, 0, 0));
  p.Append(TQ_Vec(0, -1, 0));
  TQ_List<TQ_Tet> ring(4);
  int around[5] = {2, 3, 4, 5, 2};
  for (int i = 0; i < 4; i++) {
    TQ_Tet t(0, 1, around[i], around[i + 1]);
    if (t.Vol6(p) < 0) t = TQ_Tet(1, 0, around[i], around[i + 1]);
    ASSERT_GT(t.Vol6(p), 0);
    ring.Append(t);
  }
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      if (i == j) continue;
      // Cells on opposite sides of the ring, such as 0 and 2, share only the edge and get -1, so
      // their entries stay unlinked. Both orders of a pair are visited, which sets the link on
      // each side.
      int k = ring[i].SharedFace(ring[j]);
      if (k >= 0) ring[i].neighbour[k] = j;
    }
  for (int i = 0; i < 4; i++) {
    int fwd = ring[i].IndexAround(0, 1), back = ring[i].IndexAround(1, 0);
    EXPECT_NE(fwd, back);
    // The index names the face to leave through and also the corner which that face omits. If that
    // corner were 0 or 1, the face would not contain the edge.
    EXPECT_NE(ring[i].vertex[fwd], 0);
    EXPECT_NE(ring[i].vertex[fwd], 1);
  }
  // Forward turning visits all four cells and comes back; backward reverses it.
  int order[5], u = 0;
  for (int s = 0; s < 5; s++) {
    order[s] = u;
    u = ring[u].NeighAround(0, 1);
    // A missing link would give -1, which must stop the test before it is used as an index into
    // the ring.
    ASSERT_GE(u, 0);
  }
  EXPECT_EQ(order[4], 0);
  for (int s = 1; s < 4; s++) EXPECT_NE(order[s], 0);
  EXPECT_EQ(ring[order[1]].NeighAround(1, 0), 0);
}
