// The mesh's data block in the project's <Type>.dat file and in the
// simulation's time-step files: "SW_Mesh:v1" written, "SW_Mesh:v0" (grid
// reals as float32) also read. Regular grids store no cells; the reader
// rebuilds them from the grid parameters.
//
// The reader trusts nothing in the block: every count and index is checked
// before it is used, and the block is read into fresh lists that replace the
// mesh's own only when the whole block was sound, so a bad block leaves the
// mesh as it was.
#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <unordered_set>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "SW_ContourLines.h"

#include "SW_Mesh.h"
#include "SW_Mesh_files.h"
#include "TQ_Message.h"
#include "TQ_Stream.h"

#define SW_MESH_IO_FAIL() ioFailure(*this, __FILE__, __LINE__)

namespace {

constexpr int kTagLength = 10;

int ioFailure(const SW_Mesh& m, const char* file, int line) {
  TQ_Object::_execStatus = m.IdAbs() + ": IO error at " + tq_location(file, line).c_str();
  return 1;
}

int outOfMemory(const SW_Mesh& m, int points) {
  TQ_Object::_execStatus =
      m.IdAbs() + ": not enough memory for a mesh of " + TQ_String(points) + " points";
  TQ_MSG(TQ_Object::_execStatus);
  return 1;
}

bool validIndex(int v, int n) { return v >= 0 && v < n; }

bool finiteVertex(const TQ_Vec& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// A cell that names a vertex twice has no area and no orientation.
bool distinctCorners(const IA4& c) {
  if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) return false;
  return c[3] == -1 || (c[3] != c[0] && c[3] != c[1] && c[3] != c[2]);
}

// Whether the grid values (Dx, dy, Xll as reals) place the vertices of x,
// vertex iy + ix * (ny + 1) at column ix and row iy. Smoothing moves border
// vertices inward by up to several cells, by design, but never out of the
// grid's extent, and it keeps a Cartesian grid's vertex mean at the grid's
// centre (the grid is point-symmetric; a honeycomb nearly): a block whose grid values
// contradict its vertices (swapped counts, a wrong spacing or corner) fails
// one of the two.
bool gridMatchesVertices(const TQ_List<TQ_Vec>& x, int nx, int ny, bool honeyComb,
                         const double* reals) {
  const double dx = reals[0], dy = honeyComb ? reals[1] : reals[0];
  const double tolerance = 0.25 * std::min(dx, dy);
  const double shift = honeyComb ? 0.5 * dx : 0.0;
  const double x0 = reals[2] - shift - tolerance, x1 = reals[2] + nx * dx + tolerance;
  const double y0 = reals[3] - tolerance, y1 = reals[3] + ny * dy + tolerance;
  double sx = 0, sy = 0, ex = 0, ey = 0;
  for (int ix = 0; ix <= nx; ix++)
    for (int iy = 0; iy <= ny; iy++) {
      const TQ_Vec& p = x.data[iy + static_cast<int64_t>(ix) * (ny + 1)];
      if (!(p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1)) return false;
      sx += p.x - reals[2];
      sy += p.y - reals[3];
      ex += ix * dx - (honeyComb && iy % 2 ? shift : 0.0);
      ey += iy * dy;
    }
  // A honeycomb grid is not quite point-symmetric: its mean may drift a little.
  const double n = static_cast<double>(x.count), off = (honeyComb ? 4 : 1) * tolerance * n;
  return std::isfinite(ex) && std::isfinite(ey) && std::isfinite(off) &&
         std::fabs(sx - ex) <= off && std::fabs(sy - ey) <= off;
}

// Why the cells of an irregular mesh cannot be a terrain, or "": a cell
// without positive plane area (corners clockwise, as a swapped corner or a
// vertex moved far off leaves them), a cell given twice; missing counts the
// break-line segments that are no cell edge.
std::string damagedCells(const TQ_List<TQ_Vec>& x, const TQ_List<IA4>& cells,
                         TQ_List<int>& segments, int& dropped) {
  dropped = 0;
  std::unordered_set<uint64_t> edges;
  std::set<std::array<int, 4>> seen;
  for (int c = 0; c < cells.count; c++) {
    const IA4& v = cells.data[c];
    const int n = v[3] < 0 ? 3 : 4;
    double twice = 0;
    for (int i = 0; i < n; i++) {
      const TQ_Vec& a = x.data[v[i]];
      const TQ_Vec& b = x.data[v[(i + 1) % n]];
      twice += (a.x - x.data[v[0]].x) * (b.y - x.data[v[0]].y) -
               (b.x - x.data[v[0]].x) * (a.y - x.data[v[0]].y);
      const uint64_t lo = static_cast<uint32_t>(std::min(v[i], v[(i + 1) % n]));
      const uint64_t hi = static_cast<uint32_t>(std::max(v[i], v[(i + 1) % n]));
      edges.insert(lo << 32 | hi);
    }
    if (!(twice > 0))
      return "cell " + std::to_string(c) + " has no positive area (its corners run clockwise)";
    std::array<int, 4> key = {v[0], v[1], v[2], v[3]};
    std::sort(key.begin(), key.begin() + n);
    if (!seen.insert(key).second) return "cell " + std::to_string(c) + " repeats an earlier cell";
  }
  // Cells over each other (a vertex moved far) count their ground twice.
  int other = -1;
  std::string overlap;
  const int bad = sw_CellFault(x, cells, other, overlap);
  if (bad >= 0)
    return "cell " + std::to_string(bad) + " " + overlap +
           (other >= 0 ? " cell " + std::to_string(other) : std::string());
  // Segments that are no cell edge (flipped away by an earlier build) are
  // counted: the caller makes them edges again. Pairs naming no vertex go.
  int kept = 0;
  for (int i = 0; i + 1 < segments.count; i += 2) {
    const int a = segments.data[i], b = segments.data[i + 1];
    if (a < 0 || b < 0 || a >= x.count || b >= x.count || a == b) continue;
    const uint64_t lo = static_cast<uint32_t>(std::min(a, b));
    const uint64_t hi = static_cast<uint32_t>(std::max(a, b));
    if (!edges.count(lo << 32 | hi)) dropped++;
    segments.data[kept++] = a;
    segments.data[kept++] = b;
  }
  segments.count = kept;
  return "";
}

}  // namespace

int SW_Mesh::SaveData(TQ_Stream& s) const {
  if (_skipData) return 0;
  const int v = _x.count, c = _lcv.count;
  s << kTagLength;
  s.status |= TQ_write_c(kTagV1, kTagLength, s.file) != kTagLength;
  s << v;
  if (s.status) return SW_MESH_IO_FAIL();
  if (v == 0) return 0;
  if ((s << _cartesian).status) return SW_MESH_IO_FAIL();
  if ((s << _honeyComb).status) return SW_MESH_IO_FAIL();
  if ((s << _x).status) return SW_MESH_IO_FAIL();
  if ((s << c).status) return SW_MESH_IO_FAIL();
  if (c == 0) return 0;
  if ((s << _vertexNormals).status) return SW_MESH_IO_FAIL();
  if (_cartesian || _honeyComb) {
    const double reals[6] = {Dx, _dy, Xll.x, Xll.y, Xor.x, Xor.y};
    int failed = (s << _nx).status;
    failed |= (s << _ny).status;
    for (double r : reals) failed |= (s << r).status;
    if (failed) return SW_MESH_IO_FAIL();
    return 0;
  }
  s << c;
  int failed = s.status;
  for (int i = 0; i < c; i++)
    for (int k = 0; k < 4; k++) failed |= (s << _lcv.data[i][k]).status;
  if (failed) return SW_MESH_IO_FAIL();
  if ((s << _segments).status) return SW_MESH_IO_FAIL();
  return 0;
}

int SW_Mesh::LoadData(TQ_Stream& s) {
  if (_skipData) return 0;
  int length = -1;
  char tag[kTagLength] = {};
  if ((s >> length).status || length != kTagLength) return SW_MESH_IO_FAIL();
  if (TQ_read_c(tag, kTagLength, s.file) != kTagLength) return SW_MESH_IO_FAIL();
  const bool v0 = std::memcmp(tag, kTagV0, kTagLength) == 0;
  if (!v0 && std::memcmp(tag, kTagV1, kTagLength) != 0) return SW_MESH_IO_FAIL();
  if (v0) TQ_StreamReadOlderForm(s);

  int nv = -1;
  if ((s >> nv).status || nv < 0) return SW_MESH_IO_FAIL();
  if (nv == 0) {
    Clear();
    return 0;
  }
  int cartesian = -1, honeyComb = -1;
  s >> cartesian;
  s >> honeyComb;
  if (s.status || cartesian < 0 || cartesian > 1 || honeyComb < 0 || honeyComb > 1 ||
      cartesian + honeyComb > 1)
    return SW_MESH_IO_FAIL();
  // A block the file holds may still be more than the memory holds.
  TQ_List<TQ_Vec> x;
  TQ_List<TQ_Vec> normals;
  TQ_List<IA4> cells;
  TQ_List<int> segments;
  int nc = -1;
  int nx = 0, ny = 0;
  double reals[6] = {0, 0, 0, 0, 0, 0};  // Dx, _dy, Xll, Xor
  try {
    // The list readers refuse counts the rest of the file cannot hold.
    if ((s >> x).status || x.count != nv) return SW_MESH_IO_FAIL();
    if ((s >> nc).status || nc < 0) return SW_MESH_IO_FAIL();
    if (nc == 0) {
      Clear();
      sw_SwapLists(_x, x);
      return 0;
    }
    // A vertex of a terrain that is no number has no place in the plane:
    // the block is damaged, as a grid value that is no number would be.
    for (int i = 0; i < nv; i++)
      if (!finiteVertex(x.data[i])) return SW_MESH_IO_FAIL();
    if ((s >> normals).status || (normals.count != 0 && normals.count != nv))
      return SW_MESH_IO_FAIL();

    if (!cartesian && !honeyComb) {
      int count = -1;
      if ((s >> count).status || count != nc) return SW_MESH_IO_FAIL();
      // Four int32 per cell must still be in the file before we allocate.
      const long long rest = tq_stream_detail::remainingBytes(s.file);
      if (rest >= 0 && 16LL * nc > rest) return SW_MESH_IO_FAIL();
      if (rest >= 0) cells.Redimension(nc);
      for (int i = 0; i < nc; i++) {
        IA4 cell;
        for (int k = 0; k < 4; k++)
          if ((s >> cell.v[k]).status) return SW_MESH_IO_FAIL();
        const bool ok = validIndex(cell[0], nv) && validIndex(cell[1], nv) &&
                        validIndex(cell[2], nv) && (cell[3] == -1 || validIndex(cell[3], nv));
        if (!ok || !distinctCorners(cell)) return SW_MESH_IO_FAIL();
        cells.Append(cell);
      }
      if ((s >> segments).status || segments.count % 2 != 0) return SW_MESH_IO_FAIL();
      for (int i = 0; i < segments.count; i++)
        if (!validIndex(segments.data[i], nv)) return SW_MESH_IO_FAIL();
    } else {
      s >> nx;
      s >> ny;
      if (s.status || nx < 1 || ny < 1) return SW_MESH_IO_FAIL();
      for (double& r : reals) {
        if (v0) {
          float f = 0;
          if ((s >> f).status) return SW_MESH_IO_FAIL();
          r = f;
        } else if ((s >> r).status) {
          return SW_MESH_IO_FAIL();
        }
      }
      const int64_t gridCells = static_cast<int64_t>(nx) * ny * (honeyComb ? 2 : 1);
      const int64_t gridVertices = (static_cast<int64_t>(nx) + 1) * (static_cast<int64_t>(ny) + 1);
      const double dx = reals[0], dy = reals[1];
      const bool spacingOk =
          dx > 0 && std::isfinite(dx) && (!honeyComb || (dy > 0 && std::isfinite(dy)));
      bool cornersOk = true;
      for (int k = 2; k < 6; k++) cornersOk = cornersOk && std::isfinite(reals[k]);
      if (gridCells != nc || gridVertices != nv || !spacingOk || !cornersOk)
        return SW_MESH_IO_FAIL();
    }
  } catch (const std::bad_alloc&) {
    return outOfMemory(*this, nv);
  }

  // The whole block was sound: it replaces the mesh. The old lists are kept
  // aside until the new mesh is complete (its cells and neighbours need
  // memory too), so that the mesh stays as it was when memory runs out.
  const int oldCartesian = _cartesian, oldHoneyComb = _honeyComb, oldNx = _nx, oldNy = _ny;
  const double oldDx = Dx, oldDy = _dy;
  const TQ_Vec2 oldXll = Xll, oldXor = Xor;
  std::unique_ptr<SW_ContourLines> oldContours = std::move(_contourLines);
  TQ_List<IA4> lcc;
  auto swapLists = [&] {
    sw_SwapLists(_x, x);
    sw_SwapLists(_vertexNormals, normals);
    sw_SwapLists(_lcv, cells);
    sw_SwapLists(_segments, segments);
    sw_SwapLists(_lcc, lcc);
  };
  auto restore = [&] {
    swapLists();
    _cartesian = oldCartesian;
    _honeyComb = oldHoneyComb;
    _nx = oldNx;
    _ny = oldNy;
    Dx = oldDx;
    _dy = oldDy;
    Xll = oldXll;
    Xor = oldXor;
    _contourLines = std::move(oldContours);
    _lvv.count = 0;  // rebuilt on demand
    cellsChanged();
  };
  swapLists();
  cellsChanged();
  _cartesian = cartesian;
  _honeyComb = honeyComb;
  try {
    if (cartesian || honeyComb) {
      _nx = nx;
      _ny = ny;
      Dx = reals[0];
      _dy = reals[1];
      Xll = TQ_Vec2(reals[2], reals[3]);
      Xor = TQ_Vec2(reals[4], reals[5]);
      fillGridCells();
    }
    ComputeConnectivity();
  } catch (const std::bad_alloc&) {
    restore();
    return outOfMemory(*this, nv);
  }
  // Finite vertices far apart can still give cells whose area overflows;
  // no mesh this program makes has such cells.
  // The grid lookups find a cell from the grid values alone: they must
  // place every vertex where it is.
  const TQ_Vec normal = Normal();
  if (!std::isfinite(normal.z) ||
      ((cartesian || honeyComb) && !gridMatchesVertices(_x, nx, ny, honeyComb != 0, reals))) {
    restore();
    return SW_MESH_IO_FAIL();
  }
  if (!cartesian && !honeyComb) {
    int missing = 0;
    const std::string why = damagedCells(_x, _lcv, _segments, missing);
    if (!why.empty()) {
      restore();
      TQ_Object::_execStatus = IdAbs() + ": damaged mesh data: " + why.c_str();
      TQ_MSG("ERROR: " << TQ_Object::_execStatus);
      return 1;
    }
    if (missing > 0) {
      TQ_String first;
      const TQ_List<IA4> stored = _lcv;
      int left = sw_RestoreSegmentEdges(*this, first);
      // Only a whole, sound recovery is kept: partial flips would make the
      // next load of this mesh's save flip again and read otherwise.
      TQ_List<int> check = _segments;
      int still = 0;
      if (left > 0 || !damagedCells(_x, _lcv, check, still).empty() || still > 0) {
        _lcv = stored;
        ComputeConnectivity();
        left = missing;
      }
      TQ_MSG("WARNING: " << IdAbs() << ": " << missing
                         << (missing == 1 ? " break-line segment was" : " break-line segments were")
                         << " no cell edge; " << missing - left << " made edges again"
                         << (left > 0 ? TQ_String(", ") + TQ_String(left) +
                                            " kept as lines that are no edge (the first from " +
                                            first + ")"
                                      : TQ_String()));
      if (left < missing) _vertexNormals.count = 0;  // the flips changed the cells
    }
  }
  _normal = normal;
  // Normals are drawn from the cells: ones that are no number or point
  // down would tilt every slope the run reads. They are made again.
  int badNormals = 0;
  for (int i = 0; i < _vertexNormals.count; i++) {
    const TQ_Vec& n = _vertexNormals.data[i];
    // A vertex in no cell has the zero normal: that is no fault.
    badNormals += !(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z) && n.z >= 0);
  }
  if (badNormals > 0 || _vertexNormals.count != _x.count) {
    if (badNormals > 0)
      TQ_MSG("WARNING: " << IdAbs() << ": " << badNormals
                         << " stored vertex normals are not finite or point down: the normals "
                            "are computed again from the cells");
    ComputeVertexNormals();
  }
  return 0;
}
