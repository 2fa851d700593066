// Areas without data: cut out of any mesh, or filled on a Cartesian grid by
// a multigrid scheme (gaps closed on coarser and coarser copies of the
// grid, the coarse values brought back level by level) or by plain
// neighbour averaging. Heights that held data are never changed.
#include <cmath>

#include "SW_Mesh.h"
#include "TQ_Message.h"

void SW_Mesh::RemoveNoDataAreas(double nodata) {
  TQ_List<int> newIndex(_x.count);
  newIndex.count = _x.count;
  int kept = 0;
  for (int i = 0; i < _x.count; i++) newIndex.data[i] = _x.data[i].z == nodata ? -1 : kept++;
  const int removed = _x.count - kept;
  if (removed == 0) return;
  const auto renumbered = [&](int v) { return v >= 0 && v < newIndex.count ? newIndex.data[v] : -1; };
  // Lists indexed by vertex follow the vertices: per-vertex normals, and
  // break-line pairs, of which those that lost a vertex go.
  const bool normals = _vertexNormals.count == _x.count;
  for (int i = 0; i < _x.count; i++) {
    const int k = newIndex.data[i];
    if (k < 0) continue;
    _x.data[k] = _x.data[i];
    if (normals) _vertexNormals.data[k] = _vertexNormals.data[i];
  }
  _x.count = kept;
  if (normals) _vertexNormals.count = kept;
  int pairs = 0;
  for (int i = 0; i + 1 < _segments.count; i += 2) {
    const int a = renumbered(_segments.data[i]), b = renumbered(_segments.data[i + 1]);
    if (a < 0 || b < 0) continue;
    _segments.data[pairs++] = a;
    _segments.data[pairs++] = b;
  }
  _segments.count = pairs;
  TQ_MSG("removed " << removed << " no-data-vertices");
  // From the last cell down, so that the cell moved into a gap is already
  // renumbered.
  int deleted = 0;
  for (int k = _lcv.count - 1; k >= 0; k--) {
    IA4& cell = _lcv.data[k];
    bool drop = false;
    for (int c = 0; c < 4 && cell[c] >= 0; c++) {
      const int v = renumbered(cell[c]);
      if (v < 0) {
        drop = true;
        break;
      }
      cell[c] = v;
    }
    if (!drop) continue;
    deleted++;
    _lcv.count--;
    if (k != _lcv.count) _lcv.data[k] = _lcv.data[_lcv.count];
  }
  if (deleted == 0) return;
  TQ_MSG("removed " << deleted << " no-data-cells");
  _cartesian = 0;
  _honeyComb = 0;
  cellsChanged();
  if (_lcc.count > 0) ComputeConnectivity();
}

namespace {

// Gather: a defined point inside the grid adds w times its value.
inline void add1(int i, int j, int n1, int n2, const double* values, const char* defined, double w,
                 double& sum, double& weight) {
  if (i < 0 || j < 0 || i >= n1 || j >= n2) return;
  const int k = j + i * n2;
  if (!defined[k]) return;
  sum += w * values[k];
  weight += w;
}

// The four edge neighbours, weight 1 each.
inline void gather4(int i, int j, int n1, int n2, const double* values, const char* defined,
                    double& sum, double& weight) {
  add1(i - 1, j, n1, n2, values, defined, 1, sum, weight);
  add1(i + 1, j, n1, n2, values, defined, 1, sum, weight);
  add1(i, j - 1, n1, n2, values, defined, 1, sum, weight);
  add1(i, j + 1, n1, n2, values, defined, 1, sum, weight);
}

// Scatter: an undefined point inside the grid receives w times the coarse value.
inline void add2(int i, int j, int n1, int n2, double* values, const char* defined, int* weights,
                 int w, double coarse) {
  if (i < 0 || j < 0 || i >= n1 || j >= n2) return;
  const int k = j + i * n2;
  if (defined[k]) return;
  values[k] += w * coarse;
  weights[k] += w;
}

// Full-weighting stencil around (2I, 2J), in its fixed order.
struct StencilPoint {
  int di, dj, w;
};
constexpr StencilPoint kStencil[9] = {{0, 0, 4},  {-1, 0, 2},  {1, 0, 2},  {0, -1, 2}, {0, 1, 2},
                                      {-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, 1, 1}};

}  // namespace

void SW_Mesh::InterpolateNoDataValuesMultigrid(double nodata) {
  if (!_cartesian) {
    TQ_MSG("cannot interpolate no data values for non-Cartesian grids");
    return;
  }
  const int n = (_nx + 1) * (_ny + 1);
  if (n != _x.count) {
    TQ_MSG("cannot interpolate no data values for non-Cartesian grids");
    return;
  }
  TQ_List<double> values(n);
  values.count = n;
  int missing = 0;
  for (int i = 0; i < n; i++) {
    values.data[i] = _x.data[i].z;
    missing += values.data[i] == nodata;
  }
  if (missing == 0) return;
  TQ_MSG("filling no-data-areas (" << missing
                                   << " grid points) with interpolated/extrapolated values...");
  if (!InterpolateNoDataValuesMultigrid(_nx, _ny, values, nodata)) return;
  for (int i = 0; i < n; i++) _x.data[i].z = values.data[i];
  TQ_MSG("filling no-data-areas with interpolated/extrapolated values done.");
}

bool SW_Mesh::InterpolateNoDataValuesMultigrid(int nx, int ny, TQ_List<double>& values,
                                               double nodata) {
  TQ_MSG("multigrid interpolation: grid size " << nx << " x " << ny << "...");
  if (nx < 0 || ny < 0 || static_cast<long long>(nx + 1) * (ny + 1) != values.count) {
    TQ_MSG("cannot interpolate no data values for non-Cartesian grids");
    return false;
  }
  const int n1 = nx + 1, n2 = ny + 1, n = n1 * n2;
  double* v = values.data;
  TQ_List<char> defined(n);
  TQ_List<int> weights(n);
  defined.count = weights.count = n;
  char* def = defined.data;
  int* wt = weights.data;
  int known = 0;
  for (int k = 0; k < n; k++) {
    const bool missing = v[k] == nodata;
    def[k] = !missing;
    wt[k] = !missing;
    if (missing) v[k] = 0;
    known += !missing;
  }
  // Without a single height there is nothing to spread, and the coarse
  // levels would never close the gaps.
  if (known == 0) {
    TQ_MSG("cannot fill no-data-areas: the grid holds no height");
    for (int k = 0; k < n; k++) v[k] = nodata;
    return false;
  }
  // Pre-fill: one-point gaps close, every hole's rim grows by one point.
  for (int i = 0; i < n1; i++) {
    for (int j = 0; j < n2; j++) {
      const int k = j + i * n2;
      if (def[k]) continue;
      double sum = 0, w = 0;
      gather4(i, j, n1, n2, v, def, sum, w);
      v[k] = 0;
      if (w > 0) {
        v[k] = sum / w;
        wt[k] = 1;
      }
    }
  }
  for (int k = 0; k < n; k++) def[k] = wt[k] != 0;
  // Restriction with full weighting.
  const int c1 = nx / 2 + 1, c2 = ny / 2 + 1;
  TQ_List<double> coarse(c1 * c2);
  coarse.count = c1 * c2;
  int undefined = 0;
  for (int I = 0; I < c1; I++) {
    for (int J = 0; J < c2; J++) {
      double sum = 0, w = 0;
      for (const StencilPoint& s : kStencil)
        add1(2 * I + s.di, 2 * J + s.dj, n1, n2, v, def, s.w, sum, w);
      if (w < 1) {
        coarse.data[J + I * c2] = nodata;
        undefined++;
      } else {
        coarse.data[J + I * c2] = sum / w;
      }
    }
  }
  TQ_MSG(undefined << " undefined points on coarse grid");
  // The coarse grid has at least one defined point, so each level halves
  // the grid and the depth stays at about log2 of its size.
  if (undefined != 0 && !InterpolateNoDataValuesMultigrid(nx / 2, ny / 2, coarse, nodata))
    return false;
  // Prolongation into the points still undefined.
  for (int k = 0; k < n; k++) wt[k] = 0;
  for (int I = 0; I < c1; I++)
    for (int J = 0; J < c2; J++)
      for (const StencilPoint& s : kStencil)
        add2(2 * I + s.di, 2 * J + s.dj, n1, n2, v, def, wt, s.w, coarse.data[J + I * c2]);
  for (int k = 0; k < n; k++)
    if (!def[k] && wt[k] > 0) v[k] /= wt[k];
  TQ_MSG("multigrid smoothing: grid size " << nx << " x " << ny << "...");
  for (int k = 0; k < n; k++) {
    wt[k] = def[k];
    def[k] = 1;
  }
  for (int i = 0; i < n1; i++) {
    for (int j = 0; j < n2; j++) {
      const int k = j + i * n2;
      if (wt[k]) continue;
      double sum = 0, w = 0;
      gather4(i, j, n1, n2, v, def, sum, w);
      v[k] = w > 0 ? sum / w : v[k];
      wt[k] = 1;
    }
  }
  return true;
}

void SW_Mesh::InterpolateNoDataValues(int sweeps, double nodata) {
  if (!_cartesian || (_nx + 1) * (_ny + 1) != _x.count) {
    TQ_MSG("cannot interpolate no data values for non-Cartesian grids");
    return;
  }
  const int n1 = _nx + 1, n2 = _ny + 1, n = n1 * n2;
  TQ_List<char> flagged(n);
  flagged.count = n;
  double lo = 1e30, hi = -1e30;
  int count = 0;
  for (int k = 0; k < n; k++) {
    double& z = _x.data[k].z;
    flagged.data[k] = z == nodata;
    if (flagged.data[k]) {
      z = 0;
      count++;
    } else {
      lo = std::fmin(lo, z);
      hi = std::fmax(hi, z);
    }
  }
  TQ_MSG("interpolating z-values at " << count << " NODATA points");
  const double range = hi - lo + 1e-30;
  for (int s = 0; s < sweeps; s++) {
    int changes = 0;
    double largest = 0;
    for (int i = 0; i < n1; i++) {
      for (int j = 0; j < n2; j++) {
        const int k = j + i * n2;
        if (!flagged.data[k]) continue;
        double sum = 0;
        int w = 0;
        const int nb[4][2] = {{i, j - 1}, {i, j + 1}, {i - 1, j}, {i + 1, j}};
        for (const auto& p : nb) {
          if (p[0] < 0 || p[1] < 0 || p[0] >= n1 || p[1] >= n2) continue;
          const int q = p[1] + p[0] * n2;
          if (flagged.data[q]) continue;
          sum += _x.data[q].z;
          w++;
        }
        if (w == 0) continue;
        const double z = sum / w;
        largest = std::fmax(largest, std::fabs(z - _x.data[k].z));
        _x.data[k].z = z;
        flagged.data[k] = 0;
        changes++;
      }
    }
    TQ_MSG(changes << " corrections, max. " << largest << " (" << largest / range * 100 << "%)");
    if (changes == 0) break;
  }
  TQ_MSG("interpolation done.");
}
