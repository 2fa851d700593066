// The triangulated surface: construction, editing, linking of pairs, frames,
// mass properties, hard edges and vertices, open patches and the summary.
#include "TQ_TriangulatedSurface.h"

#include <cmath>
#include <sstream>

#include "TQ_Message.h"
#include "TQ_Tet.h"

// Stores a surface as index-linked vertices and triangles, edits it and derives measures from it.
// It is filled with AddVertex and AddTriangle and then linked, because the hard-edge and
// hard-vertex tests move through the neighbour fields. Volume, centre of gravity and inertia add
// up signed tetrahedra, one per triangle, so they depend on consistent orientation but not on
// links. Code that changes vertices directly has to call UpdateBoundingBox before BoundingBox is
// read.
const TQ_List<TQ_Tri>* TQ_TriangulatedSurfaceEdge::_t = nullptr;

int TQ_TriInBox::Applies(const int& t, const float* min, const float* max) const {
  return _surface->_triangles[t].IntersectsBox(_surface->_vertices, TQ_Vec(min[0], min[1], min[2]),
                                               TQ_Vec(max[0], max[1], max[2]));
}

TQ_TriangulatedSurface::TQ_TriangulatedSurface()
    : _vertices(1), _triangles(1), _open(1), _nPatches(0), _min(0, 0, 0), _max(0, 0, 0),
      _nSubPatches(0), _subPatch(1), _subPatchNeighbours(1), _octree(nullptr), _inverted(0) {}

TQ_TriangulatedSurface::~TQ_TriangulatedSurface() { Clear(); }

void TQ_TriangulatedSurface::Clear() {
  _vertices.count = 0;
  _triangles.count = 0;
  _open.count = 0;
  _subPatch.count = 0;
  _subPatchNeighbours.count = 0;
  _nPatches = 0;
  _nSubPatches = 0;
  // The octree holds triangle indices, which mean nothing once the lists are empty. Resetting the
  // pointer lets Clear run again, as it does from the destructor.
  delete _octree;
  _octree = nullptr;
}

int TQ_TriangulatedSurface::AddVertex(const TQ_Vec& p) { return _vertices.Append(p); }

int TQ_TriangulatedSurface::AddTriangle(int a, int b, int c, int patch) {
  // Keeps _open the same length as _triangles, since both are indexed by triangle number.
  _open.Append(0);
  // The count is the highest patch number plus one: patch 4 on an empty surface makes it 5, and
  // patch -1 leaves it unchanged.
  if (patch >= _nPatches) _nPatches = patch + 1;
  _nSubPatches = 0;
  return _triangles.Append(TQ_Tri(a, b, c, patch));
}

void TQ_TriangulatedSurface::Link(int i, int j) {
  int ki = _triangles[i].SharedEdge(_triangles[j]);
  int kj = _triangles[j].SharedEdge(_triangles[i]);
  // Both sides are checked before either is written, so a link made here is mutual. A neighbour
  // already stored at that edge is replaced.
  if (ki < 0 || kj < 0) return;
  _triangles[i].neighbour[ki] = j;
  _triangles[j].neighbour[kj] = i;
}

void TQ_TriangulatedSurface::Invert() {
  for (int i = 0; i < _triangles.count; i++) _triangles[i].Reverse();
  if (!_octree) return;
  _inverted = 1 - _inverted;
  int next = 0;
  TQ_OctreeLeafIterator<int, 3> it(_octree);
  while (const TQ_OctreeN<int, 3>* leaf = it.Next()) {
    auto* l = const_cast<TQ_OctreeN<int, 3>*>(leaf);
    // Swaps the two classes of leaves: those at -1 receive consecutive numbers from 0, the others
    // become -1. Leaves numbered -1, 0, -1, 1 end up as 0, -1, 1, -1.
    l->_number = l->_number == -1 ? next++ : -1;
  }
}

void TQ_TriangulatedSurface::UpdateBoundingBox() {
  // Without vertices the previous box stays in place.
  if (_vertices.count > 0) TQ_Vec::GetBoundingBox(_vertices, _min, _max);
}

int TQ_TriangulatedSurface::BoundingBox(float* min, float* max) const {
  if (_triangles.count == 0) return 0;
  for (int j = 0; j < 3; j++) {
    min[j] = static_cast<float>(_min[j]);
    max[j] = static_cast<float>(_max[j]);
  }
  return 1;
}

void TQ_TriangulatedSurface::Transform(const TQ_AffTrafo& t) {
  for (int i = 0; i < _vertices.count; i++) _vertices[i] = t.globalToLocal * (_vertices[i] - t.origin);
  // The box has to be rebuilt from the points, because turning the old box would not give the
  // axis-parallel box of the turned surface.
  UpdateBoundingBox();
}

void TQ_TriangulatedSurface::ReTransform(const TQ_AffTrafo& t) {
  const TQ_Mat3x3& a = t.localToGlobal;
  for (int i = 0; i < _vertices.count; i++) {
    TQ_Vec p = _vertices[i];
    // The rows of localToGlobal serve as the images of the local axes: the local point (1, 0, 0)
    // lands at the origin of t plus row 0.
    _vertices[i] = t.origin + TQ_Vec(a(0, 0), a(0, 1), a(0, 2)) * p.x +
                   TQ_Vec(a(1, 0), a(1, 1), a(1, 2)) * p.y + TQ_Vec(a(2, 0), a(2, 1), a(2, 2)) * p.z;
  }
  UpdateBoundingBox();
}

void TQ_TriangulatedSurface::ComputeNodeNormals(TQ_List<TQ_Vec>& normals) const {
  normals.Redimension(_vertices.count);
  normals.count = _vertices.count;
  // The loop below accumulates, so each entry has to start at zero. A vertex that no triangle uses
  // keeps the zero vector.
  for (int i = 0; i < normals.count; i++) normals[i] = TQ_Vec(0, 0, 0);
  for (int i = 0; i < _triangles.count; i++) {
    const TQ_Tri& t = _triangles[i];
    TQ_Vec n = t.Normal(_vertices) * 0.3333333333333333;
    for (int v : t.vertex) normals[v] += n;
  }
}

double TQ_TriangulatedSurface::Volume() const {
  if (_triangles.count == 0) return 0;
  const TQ_Vec& v0 = _vertices[0];
  double sum = 0;
  for (int i = 0; i < _triangles.count; i++) {
    const TQ_Tri& t = _triangles[i];
    // Six times the signed volume of the tetrahedron from vertex 0 to this triangle. Triangles
    // that touch vertex 0 add nothing, and parts swept outside the solid cancel. An
    // inward-oriented surface gives a negative total.
    sum += (_vertices[t.vertex[0]] - v0).Dot(t.Normal(_vertices));
  }
  return sum / 6;
}

double TQ_TriangulatedSurface::Area() const {
  double sum = 0;
  for (int i = 0; i < _triangles.count; i++) sum += _triangles[i].Normal(_vertices).Length();
  // Each normal is twice as long as its triangle's area, hence the half.
  return sum * 0.5;
}

TQ_Vec TQ_TriangulatedSurface::CenterOfGravity() const {
  TQ_Vec sum(0, 0, 0);
  double w = 0;
  for (int i = 0; i < _triangles.count; i++) {
    const TQ_Tri& t = _triangles[i];
    // Vertex 0 is the common apex. The weights are six times the volumes, and that factor cancels
    // in the division by w.
    TQ_Tet tet(0, t.vertex[0], t.vertex[1], t.vertex[2]);
    double v = tet.Vol6(_vertices);
    sum += tet.Center(_vertices) * v;
    w += v;
  }
  return w > 0 ? sum * (1 / w) : sum;
}

TQ_Mat3x3 TQ_TriangulatedSurface::InertiaTensor(const TQ_Vec& c) const {
  // Second moments of the unit tetrahedron (corners 0, e1, e2, e3).
  static const TQ_Mat3x3 C_canonical(
      0.016666666666666666, 0.008333333333333333, 0.008333333333333333,
      0.008333333333333333, 0.016666666666666666, 0.008333333333333333,
      0.008333333333333333, 0.008333333333333333, 0.016666666666666666);
  TQ_Mat3x3 cov;
  for (int i = 0; i < _triangles.count; i++) {
    const TQ_Tri& t = _triangles[i];
    TQ_Vec r[3];
    for (int k = 0; k < 3; k++) r[k] = _vertices[t.vertex[k]] - c;
    TQ_Mat3x3 a(r[0].x, r[0].y, r[0].z, r[1].x, r[1].y, r[1].z, r[2].x, r[2].y, r[2].z);
    double det = r[0].Dot(r[1].Cross(r[2]));
    // The rows of a are the corners relative to c, so this maps the unit tetrahedron's moments
    // onto the one spanned by c and the triangle. The signed determinant scales the volume and
    // lets parts outside the solid cancel.
    TQ_Mat3x3 m = a.Transposed() * C_canonical * a;
    for (int k = 0; k < 9; k++) cov.m[k] += det * m.m[k];
  }
  double trace = cov(0, 0) + cov(1, 1) + cov(2, 2);
  TQ_Mat3x3 result;
  // Turns second moments into moments of inertia: a diagonal of 1, 2, 3 has trace 6 and gives 5,
  // 4, 3.
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) result(i, j) = (i == j ? trace : 0) - cov(i, j);
  return result;
}

namespace {

void writeRows(std::ostream& os, const TQ_Mat3x3& m) {
  for (int i = 0; i < 3; i++) os << m(i, 0) << " " << m(i, 1) << " " << m(i, 2) << "\n";
}

}  // namespace

void TQ_TriangulatedSurface::DisplayInfo() const {
  int unconnected = 0;
  // Counts triangle sides, so a gap between two unlinked triangles contributes two.
  for (int i = 0; i < _triangles.count; i++)
    for (int n : _triangles[i].neighbour) unconnected += n == -1;
  TQ_Vec g = CenterOfGravity();
  TQ_Mat3x3 t = InertiaTensor(g);
  // The eigenvectors come as columns; E holds them as rows.
  TQ_Mat3x3 v = t.Eigenvectors();
  TQ_Mat3x3 e = v.Transposed();
  std::ostringstream os;
  os << "INFO:Geo info:" << "\nnumber of nodes:" << _vertices.count
     << "\nnumber of triangles:" << _triangles.count << "\nvolume:" << Volume()
     << "\narea:" << Area() << "\ncenter of gravity:" << g << "\ninertia tensor:\n";
  writeRows(os, t);
  os << "\ninertia eigenvectors:\n";
  writeRows(os, e);
  os << "\ninertia length:  ";
  for (int i = 0; i < 3; i++)
    os << (i ? ", " : "") << e(i, 0) * e(i, 0) + e(i, 1) * e(i, 1) + e(i, 2) * e(i, 2);
  os << "\ninertia eigen:\n";
  // With orthonormal eigenvectors this product is diagonal and shows the principal moments, so
  // entries off the diagonal reveal numerical error.
  writeRows(os, e * t * v);
  os << "\nunconnected edges:" << unconnected << "\nnumber of patches:" << _nPatches
     << "\nnumber of sub-patches:" << _nSubPatches;
  tq_msg_func(os.str().c_str(), tq_location(__FILE__, __LINE__).c_str());
}

// Needs a triangle of non-zero area, as the normal is divided by its own length.
TQ_Vec TQ_TriangulatedSurface::unitNormal(int t) const {
  TQ_Vec n = _triangles[t].Normal(_vertices);
  return n / n.Length();
}

int TQ_TriangulatedSurface::HasHardEdgeAt(int t, int k, double cosMin) const {
  int nb = _triangles[t].neighbour[k];
  // A side without a neighbour counts as hard.
  if (nb < 0) return 1;
  // With cosMin 0.5, normals more than 60 degrees apart make the edge hard; a cube edge has a dot
  // product of 0 and qualifies.
  return unitNormal(t).Dot(unitNormal(nb)) < cosMin ? 1 : 0;
}

int TQ_TriangulatedSurface::HasHardVertexAt(int t, int k, double cosMin) const {
  if (t < 0) return 0;
  const int v = _triangles[t].vertex[k];
  TQ_Vec n = unitNormal(t);
  int hard = 0;
  int cur = t;
  // A closed fan returns to t; a broken fan that never does is cut off by the
  // step bound instead of looping.
  for (int steps = 0; steps <= _triangles.count; steps++) {
    int iv = -1;
    for (int g = 0; g < 3; g++) {
      if (_triangles[cur].vertex[g] == v) {
        iv = g;
        break;
      }
    }
    TQ_ASSERT(iv >= 0);
    // The edge opposite the corner after v still contains v, so with consistent orientation the
    // walk keeps turning the same way round it. An open side ends the walk with 0.
    int next = _triangles[cur].neighbour[(iv + 1) % 3];
    if (next < 0) return 0;
    TQ_Vec nn = unitNormal(next);
    if (nn.Dot(n) < cosMin) hard++;
    n = nn;
    // Checked after the comparison, so that the edge leading back to t is counted too. A cube
    // corner has three hard edges and answers 1; a point along a cube edge has two and answers 0.
    if (next == t) return hard > 2 ? 1 : 0;
    cur = next;
  }
  return 0;
}

int TQ_TriangulatedSurface::ContainsNonAdjacentTris(const TQ_List<int>& tris) const {
  // Without valid sub-patch data adjacency cannot be shown, so the answer is 1.
  if (_nSubPatches == 0) return 1;
  for (int i = 0; i < tris.count; i++) {
    int a = _subPatch[tris[i]];
    for (int j = i + 1; j < tris.count; j++) {
      int b = _subPatch[tris[j]];
      if (a == b) continue;
      const TQ_List<int>& nbs = _subPatchNeighbours[a];
      bool found = false;
      // Looks in the list of a alone, which relies on neighbouring sub-patches listing each other.
      for (int m = 0; m < nbs.count && !found; m++) found = nbs[m] == b;
      if (!found) return 1;
    }
  }
  return 0;
}

void TQ_TriangulatedSurface::Open(const TQ_String& point) {
  // Coordinates the text does not give are taken as 0.
  double q[3] = {0, 0, 0};
  point.f3(q);
  if (_triangles.count == 0) return;
  TQ_Vec p(q[0], q[1], q[2]);
  int best = -1;
  double bestD2 = 1e30;
  for (int i = 0; i < _triangles.count; i++) {
    double d2 = (_triangles[i].Center(_vertices) - p).SquaredLength();
    if (d2 < bestD2) {
      bestD2 = d2;
      best = i;
    }
  }
  if (best < 0) return;
  int patch = _triangles[best].patch;
  // Flags set by earlier calls remain, so repeated calls open further patches. If the nearest
  // triangle has patch -1, all triangles without a patch are opened together.
  for (int i = 0; i < _triangles.count; i++)
    if (_triangles[i].patch == patch) _open[i] = 1;
}
