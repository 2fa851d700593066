// Generated grids: a Cartesian grid of square cells, a honeycomb grid of
// equilateral triangles and the synthetic trough of "SetToPlane". Counts,
// spacings and extents are checked first: a grid that cannot be built is
// refused with a message and a status, and the mesh stays as it was.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>

#include "SW_Mesh.h"
#include "TQ_WorkerPool.h"

namespace {

// Beyond this a grid is a typing error rather than a terrain (about 8 GB).
constexpr int64_t kMaxGridVertices = 100000000;
// Below this many cells a grid is filled on the calling thread alone.
constexpr int kParallelCells = 1 << 16;

int gridThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return static_cast<int>(std::min(8u, std::max(1u, n)));
}

// A count of cells along one side from a quotient, truncated toward zero;
// kLessThanACell when the quotient is a number below 1 (the side is shorter
// than a cell, or reversed), kTooMany when it is beyond any grid, and
// kNoNumber when it is no number.
constexpr int kLessThanACell = -1, kTooMany = -2, kNoNumber = -3;

int cellCount(double q) {
  if (std::isnan(q)) return kNoNumber;
  if (!(q >= 1.0)) return kLessThanACell;
  if (!(q < static_cast<double>(kMaxGridVertices))) return kTooMany;
  return static_cast<int>(q);
}

bool finite2(const TQ_Vec2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

}  // namespace

// Refuses what no grid can be made of, naming why; on success the caller
// may clear the mesh and build nx by ny cells covering area. Counts are
// those of cellCount (a plane's own counts below 1 come as 0).
static bool gridFits(SW_Mesh& m, int nx, int ny, double area, const char* what,
                     const char* from) {
  TQ_String why;
  if (nx == kNoNumber || ny == kNoNumber) {
    why = " give no grid (the spacing must be a positive number, the corners numbers)";
  } else if (nx == kTooMany || ny == kTooMany ||
             (nx >= 1 && ny >= 1 &&
              (static_cast<int64_t>(nx) + 1) * (static_cast<int64_t>(ny) + 1) > kMaxGridVertices)) {
    why = TQ_String(" give more than ") + TQ_String(static_cast<int>(kMaxGridVertices)) +
          " vertices";
  } else if (nx < 1 || ny < 1) {
    why = TQ_String(" give less than one cell along ") + (nx < 1 ? "x" : "y") +
          " (a grid needs a cell per side at least)";
  } else if (!std::isfinite(area)) {
    // Its cells' areas and every sum over them would be infinite.
    why = " give a grid whose area is beyond the numbers";
  } else {
    return true;
  }
  TQ_Object::_execStatus = TQ_String("cannot build a ") + what + " of " + m._id + ": " + from + why;
  TQ_MSG("ERROR: " << TQ_Object::_execStatus);
  return false;
}

void SW_Mesh::fillGridCells() {
  const int cells = _honeyComb ? 2 * _nx * _ny : _nx * _ny;
  _lcv.count = 0;
  if (_lcv.capacity != cells) _lcv.Redimension(cells);
  TQ_ASSERT(_lcv.data);
  _lcv.count = cells;
  // Columns of cells are independent: a large grid fills them in bands on
  // worker threads (the cells are the same whoever writes them).
  const int bands = cells < kParallelCells ? 1 : gridThreads();
  if (bands == 1) {
    fillGridCellColumns(0, _nx);
    return;
  }
  TQ_WorkerPool pool(bands);
  pool.Run([&](int i) {
    int begin, end;
    TQ_WorkerPool::ChunkRange(_nx, bands, i, begin, end);
    fillGridCellColumns(begin, end);
  });
}

void SW_Mesh::fillGridCellColumns(int first, int last) {
  const int ny = _ny;
  for (int ix = first; ix < last; ix++) {
    for (int iy = 0; iy < ny; iy++) {
      const int a = iy + ix * (ny + 1), b = a + ny + 1;
      const int k = iy + ix * ny;
      if (!_honeyComb) {
        _lcv.data[k] = {{a, b, b + 1, a + 1}};
      } else if (iy % 2 == 0) {
        _lcv.data[2 * k] = {{a, b, b + 1, -1}};
        _lcv.data[2 * k + 1] = {{b + 1, a + 1, a, -1}};
      } else {
        _lcv.data[2 * k] = {{a, b, a + 1, -1}};
        _lcv.data[2 * k + 1] = {{b + 1, a + 1, b, -1}};
      }
    }
  }
}

static void sizeVertices(TQ_List<TQ_Vec>& x, int n) {
  x.count = 0;
  if (x.capacity != n) x.Redimension(n);
  x.count = n;
}

void SW_Mesh::SetToCartesianGrid(const TQ_String& /*unused*/) {
  const bool ok = Dx > 0 && std::isfinite(Dx) && finite2(Xll) && finite2(Xor);
  const int nx = ok ? cellCount((Xor.x - Xll.x) / Dx) : kNoNumber;
  const int ny = ok ? cellCount((Xor.y - Xll.y) / Dx) : kNoNumber;
  if (!gridFits(*this, nx, ny, nx * Dx * (ny * Dx), "Cartesian grid", "Dx, Xll and Xor")) return;
  Clear();
  _nx = nx;
  _ny = ny;
  sizeVertices(_x, (nx + 1) * (ny + 1));
  for (int ix = 0; ix <= nx; ix++)
    for (int iy = 0; iy <= ny; iy++)
      _x.data[iy + ix * (ny + 1)] = TQ_Vec(ix * Dx + Xll.x, iy * Dx + Xll.y, 0);
  _cartesian = 1;
  fillGridCells();
  ComputeConnectivity();
  ComputeVertexNormals();
}

void SW_Mesh::SetToHoneyCombGrid(const TQ_String& /*unused*/) {
  const bool ok = Dx > 0 && std::isfinite(Dx) && finite2(Xll) && finite2(Xor);
  const double dy = Dx * kHoneyCombRowFactor;
  const int nx = ok ? cellCount((Xor.x - Xll.x) / Dx + 1.499) : kNoNumber;
  const int ny = ok ? cellCount((Xor.y - Xll.y) / dy + 0.999) : kNoNumber;
  if (!gridFits(*this, nx, ny, nx * Dx * (ny * dy), "honeycomb grid", "Dx, Xll and Xor")) return;
  Clear();
  _dy = dy;
  _nx = nx;
  _ny = ny;
  sizeVertices(_x, (nx + 1) * (ny + 1));
  for (int ix = 0; ix <= nx; ix++)
    for (int iy = 0; iy <= ny; iy++)
      _x.data[iy + ix * (ny + 1)] =
          TQ_Vec(ix * Dx - (iy % 2) * 0.5 * Dx + Xll.x, iy * _dy + Xll.y, 0);
  _honeyComb = 1;
  fillGridCells();
  ComputeConnectivity();
  ComputeVertexNormals();
}

void SW_Mesh::SetToPlane(const TQ_String& /*unused*/) {
  if (!(std::isfinite(Length) && Length > 0 && std::isfinite(Width) && Width > 0 &&
        std::isfinite(Inclination))) {
    _execStatus = TQ_String("cannot build the plane mesh of ") + _id +
                  ": Length and Width must be positive numbers, Inclination a number";
    TQ_MSG("ERROR: " << _execStatus);
    return;
  }
  if (!gridFits(*this, std::max(_nx, 0), std::max(_ny, 0), Length * Width, "plane mesh",
                "Nx, Ny, Length and Width"))
    return;
  Clear();
  TQ_MSG("setting to plane mesh of dimension " << _nx << " x " << _ny);
  const int nx = _nx, ny = _ny;
  Xll = TQ_Vec2(0, 0);
  Xor = TQ_Vec2(Length, Width);
  sizeVertices(_x, (nx + 1) * (ny + 1));
  const double r = Inclination;
  for (int ix = 0; ix <= nx; ix++) {
    const double x = ix * Length / nx;
    const float d = static_cast<float>(Length * 0.5 - x);
    const double d2 = static_cast<double>(d * d);
    // Beyond the trough's radius the circle has no height: the surface stays
    // at the rim's height there.
    const double z = r - std::sqrt(d2 < r * r ? r * r - d2 : 0.0);
    for (int iy = 0; iy <= ny; iy++) _x.data[iy + ix * (ny + 1)] = TQ_Vec(x, iy * Width / ny, z);
  }
  // The grid lookups step by Dx both ways; only square cells can use them.
  // Other cells keep the same layout as an irregular mesh.
  const double sx = Length / nx, sy = Width / ny;
  _cartesian = 1;
  fillGridCells();
  if (sx == sy) {
    Dx = sx;
  } else {
    _cartesian = 0;
  }
  ComputeConnectivity();
  ComputeVertexNormals();
}
