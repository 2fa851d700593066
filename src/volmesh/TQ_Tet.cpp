// Topology tables and geometric queries of the tetrahedron record.
#include "TQ_Tet.h"

#include <cmath>
#include <ostream>

// Fixes the numbering of a tetrahedron's corners, edges and faces and answers topological and
// geometric queries from it. Face k lies opposite corner k, and the remaining tables follow from
// that choice, so a change to one table has to be carried through the others. The topological
// queries first turn global indices into local numbers 0 to 3. The geometric ones read coordinates
// through the corner indices from the point list passed in, which must be the list the indices
// refer to.
const int TQ_Tet::vertexOfFace[4][3] = {{1, 2, 3}, {2, 0, 3}, {3, 0, 1}, {0, 2, 1}};
const int TQ_Tet::vertexOfEdge[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
const int TQ_Tet::edge[4][4] = {{-1, 0, 1, 2}, {0, -1, 3, 4}, {1, 3, -1, 5}, {2, 4, 5, -1}};
const int TQ_Tet::edgeBetweenVertices[4][4] = {
    {-1, 0, 1, 2}, {0, -1, 3, 4}, {1, 3, -1, 5}, {2, 4, 5, -1}};
// Entry i is the edge opposite the i-th corner listed in vertexOfFace: face 1 is {2, 0, 3}, so its
// entry 0 is edge 2, between corners 0 and 3.
const int TQ_Tet::edgeOfFace[4][3] = {{5, 4, 3}, {2, 5, 1}, {0, 4, 2}, {3, 0, 1}};
const int TQ_Tet::faceAtEdge[6][2] = {{2, 3}, {1, 3}, {1, 2}, {0, 3}, {0, 2}, {0, 1}};
const int TQ_Tet::edgeBetweenFaces[4][4] = {
    {-1, 5, 4, 3}, {5, -1, 2, 1}, {4, 2, -1, 0}, {3, 1, 0, -1}};
// Opposite edges have numbers that add up to 5: edge 1 (corners 0, 2) lies opposite edge 4
// (corners 1, 3).
const int TQ_Tet::oppositeEdge[6] = {5, 4, 3, 2, 1, 0};
// Swapping the two indices gives the other face at the same edge: [0][1] is 2 and [1][0] is 3, the
// pair in faceAtEdge[0].
const int TQ_Tet::nextFaceRoundVertices[4][4] = {
    {-1, 2, 3, 1}, {3, -1, 0, 2}, {1, 3, -1, 0}, {2, 0, 1, -1}};

TQ_Tri TQ_Tet::Face(int k) const {
  return TQ_Tri(vertex[vertexOfFace[k][0]], vertex[vertexOfFace[k][1]],
                vertex[vertexOfFace[k][2]], 0);
}

TQ_Vec TQ_Tet::Center(const TQ_List<TQ_Vec>& p) const {
  return (p[vertex[0]] + p[vertex[1]] + p[vertex[2]] + p[vertex[3]]) * 0.25;
}

TQ_Vec TQ_Tet::Circumcenter(const TQ_List<TQ_Vec>& p) const {
  return TQ_Vec::Circumcenter(p[vertex[0]], p[vertex[1]], p[vertex[2]], p[vertex[3]]);
}

double TQ_Tet::Vol6(const TQ_List<TQ_Vec>& p) const {
  const TQ_Vec& p0 = p[vertex[0]];
  return (p[vertex[1]] - p0).Cross(p[vertex[2]] - p0).Dot(p[vertex[3]] - p0);
}

double TQ_Tet::RelativeVolume(const TQ_List<TQ_Vec>& p) const {
  const TQ_Vec& p0 = p[vertex[0]];
  const TQ_Vec& p1 = p[vertex[1]];
  const TQ_Vec& p2 = p[vertex[2]];
  const TQ_Vec& p3 = p[vertex[3]];
  double a = (p2 - p1).Cross(p3 - p1).Length() + (p1 - p0).Cross(p2 - p0).Length() +
             (p2 - p0).Cross(p3 - p0).Length() + (p3 - p0).Cross(p1 - p0).Length();
  // Both terms grow with the cube of the length, so the quotient depends on shape alone: three
  // unit edges at right angles give 1 / 4.732^1.5, about 0.097.
  return Vol6(p) / std::pow(a, 1.5);
}

int TQ_Tet::IndexOf(int v) const {
  for (int k = 0; k < 4; k++)
    if (vertex[k] == v) return k;
  return -1;
}

int TQ_Tet::NeighIndex(int t) const {
  for (int k = 0; k < 4; k++)
    if (neighbour[k] == t) return k;
  return -1;
}

int TQ_Tet::IndexAround(int a, int b) const {
  int i = IndexOf(a);
  int j = IndexOf(b);
  // Must precede the lookup, since -1 would index outside the table.
  if (i < 0 || j < 0) return -1;
  return nextFaceRoundVertices[i][j];
}

int TQ_Tet::NeighAround(int a, int b) const {
  int k = IndexAround(a, b);
  // A result of -1 can mean a hull face as well as a pair that is no edge of this cell.
  return k < 0 ? -1 : neighbour[k];
}

int TQ_Tet::IndexOfFaceSeenBy(const TQ_List<TQ_Vec>& p, const TQ_Vec& q, double s) const {
  // Each corner takes part in three face tests: snap it once.
  const TQ_Vec::GridPoint g[4] = {p[vertex[0]].Snapped(s), p[vertex[1]].Snapped(s),
                                  p[vertex[2]].Snapped(s), p[vertex[3]].Snapped(s)};
  const TQ_Vec::GridPoint gq = q.Snapped(s);
  for (int k = 0; k < 4; k++) {
    const int* f = vertexOfFace[k];
    if (TQ_Vec::AboveOnGrid(gq, g[f[0]], g[f[1]], g[f[2]])) return k;
  }
  return -1;
}

int TQ_Tet::HasInSphere(const TQ_List<TQ_Vec>& p, const TQ_Vec& q, double s) const {
  return q.InSphere(p[vertex[0]], p[vertex[1]], p[vertex[2]], p[vertex[3]], s) ? 1 : 0;
}

int TQ_Tet::SharedFace(const TQ_Tet& other) const {
  int missing = -1;
  int nMissing = 0;
  for (int k = 0; k < 4; k++) {
    if (other.IndexOf(vertex[k]) >= 0) continue;
    if (++nMissing == 2) return -1;
    missing = k;
  }
  // The one corner that other lacks names the shared face: (4, 7, 9, 2) against (7, 9, 2, 5) gives
  // 0. Four common corners leave nMissing at 0 and give -1.
  return nMissing == 1 ? missing : -1;
}

std::ostream& operator<<(std::ostream& os, const TQ_Tet& t) {
  os << "v:";
  for (int v : t.vertex) os << "\t" << v;
  os << ", n:";
  for (int n : t.neighbour) os << "\t" << n;
  return os;
}
