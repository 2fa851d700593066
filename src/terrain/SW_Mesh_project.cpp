// Projection of a mesh onto a base terrain mesh: every vertex takes the
// height of the base surface below it; vertices beyond the base are filled
// (Cartesian grids) or cut away with their cells. The simulation grid and
// the coarse display copy get their heights this way.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "SW_Mesh.h"
#include "SW_Polyline.h"
#include "TQ_Message.h"

namespace {

// Second chance for a point that the walk could not reach on an irregular
// base: the walk gives up at the first boundary face, so behind a notch of
// a concave base (a terrain whose no-data areas were cut out, the hull of a
// point cloud) it would call a point outside that lies on the base. A
// bucket grid of the cells' boxes answers those points; it is built on the
// first miss only, once per projection.
class CellBuckets {
 public:
  explicit CellBuckets(const SW_Mesh& m) : m_(m) {
    const int n = m._lcv.count;
    lo_ = hi_ = TQ_Vec2(m._x.data[0].x, m._x.data[0].y);
    for (int i = 1; i < m._x.count; i++) {
      const TQ_Vec& v = m._x.data[i];
      lo_ = TQ_Vec2(std::min(lo_.x, v.x), std::min(lo_.y, v.y));
      hi_ = TQ_Vec2(std::max(hi_.x, v.x), std::max(hi_.y, v.y));
    }
    // About two cells a bucket.
    side_ = std::max(1, static_cast<int>(std::sqrt(n / 2.0)));
    sx_ = (hi_.x - lo_.x) / side_;
    sy_ = (hi_.y - lo_.y) / side_;
    if (!(sx_ > 0 && sy_ > 0) || !std::isfinite(sx_) || !std::isfinite(sy_)) return;
    first_.assign(static_cast<size_t>(side_) * side_ + 1, 0);
    // Counts first; long slivers spanning many buckets would make the index
    // grow without bound, and then there is none.
    int64_t total = 0;
    for (int c = 0; c < n; c++) total += forBuckets(c, [&](size_t b) { first_[b + 1]++; });
    if (total > 16LL * n + 1000000) {
      first_.clear();
      return;
    }
    for (size_t b = 1; b < first_.size(); b++) first_[b] += first_[b - 1];
    cells_.resize(static_cast<size_t>(total));
    std::vector<int64_t> next(first_.begin(), first_.end() - 1);
    for (int c = 0; c < n; c++) forBuckets(c, [&](size_t b) { cells_[next[b]++] = c; });
  }

  int find(const TQ_Vec2& p) const {
    if (first_.empty()) return -1;
    const int i = index((p.x - lo_.x) / sx_), j = index((p.y - lo_.y) / sy_);
    if (i < 0 || j < 0) return -1;
    const size_t b = static_cast<size_t>(j) * side_ + i;
    for (int64_t k = first_[b]; k < first_[b + 1]; k++)
      if (m_.IndexOfCellFaceSeeingPoint(p, cells_[k]) < 0) return cells_[k];
    return -1;
  }

 private:
  // Bucket of a coordinate in bucket units; the upper edge joins the last.
  int index(double f) const {
    if (!(f >= 0 && f <= side_)) return -1;
    return std::min(static_cast<int>(f), side_ - 1);
  }

  template <class F>
  int64_t forBuckets(int c, F&& f) const {
    const IA4& cell = m_._lcv.data[c];
    TQ_Vec2 a(m_._x.data[cell.v[0]].x, m_._x.data[cell.v[0]].y), z = a;
    for (int k = 1; k < 4 && cell.v[k] >= 0; k++) {
      const TQ_Vec& v = m_._x.data[cell.v[k]];
      a = TQ_Vec2(std::min(a.x, v.x), std::min(a.y, v.y));
      z = TQ_Vec2(std::max(z.x, v.x), std::max(z.y, v.y));
    }
    const int i0 = index((a.x - lo_.x) / sx_), i1 = index((z.x - lo_.x) / sx_);
    const int j0 = index((a.y - lo_.y) / sy_), j1 = index((z.y - lo_.y) / sy_);
    if (i0 < 0 || i1 < 0 || j0 < 0 || j1 < 0) return 0;
    for (int j = j0; j <= j1; j++)
      for (int i = i0; i <= i1; i++) f(static_cast<size_t>(j) * side_ + i);
    return static_cast<int64_t>(i1 - i0 + 1) * (j1 - j0 + 1);
  }

  const SW_Mesh& m_;
  TQ_Vec2 lo_, hi_;
  int side_ = 1;
  double sx_ = 0, sy_ = 0;
  std::vector<int64_t> first_;  // bucket b holds cells_[first_[b] .. first_[b + 1])
  std::vector<int> cells_;
};

bool isIrregular(const SW_Mesh& m) {
  const int64_t cells = static_cast<int64_t>(m._nx) * m._ny;
  if (m._nx <= 0) return true;
  return !(m._cartesian && cells == m._lcv.count) && !(m._honeyComb && 2 * cells == m._lcv.count);
}

}  // namespace

int SW_Mesh::locateClosed(const TQ_Vec2& p, int start) const {
  const int64_t cells = static_cast<int64_t>(_nx) * _ny;
  if (!_cartesian || _nx <= 0 || cells != _lcv.count) return CellContainingPoint(p, start);
  const double fx = (p.x - Xll.x) / Dx;
  const double fy = (p.y - Xll.y) / Dx;
  // A few ulps of the coordinates, not a fraction of a cell.
  const double tx = 1e-12 * (1 + _nx + std::fabs(Xll.x) / Dx);
  const double ty = 1e-12 * (1 + _ny + std::fabs(Xll.y) / Dx);
  if (!(fx >= -tx && fx <= _nx + tx && fy >= -ty && fy <= _ny + ty)) return -1;
  const int ix = std::min(std::max(static_cast<int>(fx), 0), _nx - 1);
  const int iy = std::min(std::max(static_cast<int>(fy), 0), _ny - 1);
  return iy + ix * _ny;
}

SW_Mesh* SW_Mesh::resolveBaseMesh(const char* command) {
  TQ_Object* o = FindObject(BaseMesh);
  const bool bad = !o || o == this || !o->IsOfType("DHM");
  if (bad) {
    const TQ_String why = o == this ? "'" + BaseMesh + "' names the mesh itself"
                                    : SW_PathRefusal(*this, BaseMesh, o, "terrain mesh");
    _execStatus = IdAbs() + ": " + command + ": BaseMesh " + why;
    TQ_MSG("ERROR: " << _execStatus);
    return nullptr;
  }
  SW_Mesh* base = static_cast<SW_Mesh*>(o);
  // Point location on an irregular base walks its neighbour table.
  if (base->_lcv.count > 0 && base->_lcc.count != base->_lcv.count) base->ComputeConnectivity();
  return base;
}

void SW_Mesh::ProjectOnto(const TQ_String&) {
  if (const SW_Mesh* base = resolveBaseMesh("ProjectOnto")) ProjectOnto(base);
}

void SW_Mesh::ProjectOnto(const SW_Mesh* base) {
  if (!base || base == this) return;
  TQ_MSG("projecting mesh " << _id << " onto mesh " << base->_id << "...");
  if (base->_lcv.count > 0 && base->_lcc.count != base->_lcv.count) {
    _execStatus = IdAbs() + ": base mesh " + base->_id + " has no neighbour table";
    TQ_MSG("ERROR: " << _execStatus);
    return;
  }
  // Heights go to a list first, so that a mesh of which no vertex lies on
  // the base keeps its own.
  TQ_List<double> z(_x.count);
  z.count = _x.count;
  // Each vertex starts its search in the cell of the one before, a step or
  // two away. A grid's vertices come column by column: the first of a
  // column starts from the first of the column before, not from the far
  // end of that column.
  const int column = (_cartesian || _honeyComb) && (_nx + 1LL) * (_ny + 1) == _x.count ? _ny + 1 : 0;
  int hint = -1, columnHint = -1, found = 0;
  const bool irregular = base->_lcv.count > 0 && isIrregular(*base);
  std::unique_ptr<CellBuckets> buckets;
  for (int i = 0; i < _x.count; i++) {
    TQ_Vec p = _x.data[i];
    const bool first = column > 0 && i % column == 0;
    const TQ_Vec2 q(p.x, p.y);
    hint = base->locateClosed(q, first && columnHint >= 0 ? columnHint : hint);
    if (hint < 0 && irregular) {
      if (!buckets) buckets = std::make_unique<CellBuckets>(*base);
      hint = buckets->find(q);
    }
    if (first) columnHint = hint;
    if (hint >= 0) {
      base->ProjectOntoCell(p, hint);
      z.data[i] = p.z;
      found++;
    } else {
      z.data[i] = kProjectionNoData;
    }
  }
  if (found == 0 && _x.count > 0) {
    _execStatus = IdAbs() + ": no vertex lies on base mesh " + base->_id;
    TQ_MSG("ERROR: " << _execStatus);
    return;
  }
  for (int i = 0; i < _x.count; i++) _x.data[i].z = z.data[i];
  if (_cartesian && NumNoDataValueInterpolationIterations != 0)
    InterpolateNoDataValuesMultigrid(kProjectionNoData);
  // Whatever the fill could not reach (a grid flag whose sizes no longer
  // match the vertices) goes, rather than stay at the marker's height.
  RemoveNoDataAreas(kProjectionNoData);
  if (_lcv.count > 0) ComputeVertexNormals();
  _contourLines.reset();
  _coarseMesh.reset();
  // Line objects on this mesh follow it; what a component answers does not
  // decide this command.
  const TQ_String status = _execStatus;
  for (int i = 0; i < _components.count; i++) {
    TQ_Object* c = _components.data[i];
    c->Set("ProjectOnto", base->IdAbs(c));
  }
  _execStatus = status;
  TQ_MSG("projecting mesh " << _id << " onto mesh " << base->_id << " done");
}
