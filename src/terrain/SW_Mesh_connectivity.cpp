// The mesh's neighbour tables: the cell neighbour table _lcc, rebuilt after
// every change of the cells (by an edge hash, or straight from the index
// rules on regular grids, which keeps the peak memory of building a large
// grid low), and the vertex neighbour table _lvv, built on demand.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "SW_Mesh.h"
#include "TQ_LargeBlock.h"

namespace {

constexpr int kProgressEvery = 200000;

// The faces sorted by bucket: written at random, so a large array lies on
// huge pages (fewer page faults and page-table walks).
using FaceArray = TQ_RandomAccessArray<SW_EdgeEntry>;

}  // namespace

void SW_Mesh::ComputeConnectivity() {
  if (_x.count == 0 || _lcv.count == 0) {
    _lcc.count = 0;
    _lvv.count = 0;
    return;
  }
  if (gridLayout() == 0) {
    ComputeConnectivityByEdges();
    return;
  }
  const int n = _lcv.count;
  TQ_MSG("computing connectivity for " << n << " cells...");
  _lcc.count = 0;
  if (_lcc.capacity != n) _lcc.Redimension(n);
  _lcc.count = n;
  _lvv.count = 0;
  TQ_MSG("initializing lcc...");
  TQ_MSG("computing lcc...");
  fillGridNeighbors();
  TQ_MSG("lcc ready, " << 0.0 << " search steps per cell");
  TQ_MSG("computing connectivity done");
}

void SW_Mesh::fillGridNeighbors() {
  const int nx = _nx, ny = _ny;
  for (int ix = 0; ix < nx; ix++) {
    for (int iy = 0; iy < ny; iy++) {
      const int k = iy + ix * ny;
      const int first = _cartesian ? k : 2 * k;
      if (first % kProgressEvery == 0) TQ_MSG("cell " << first + 1);
      if (_cartesian) {
        IA4& c = _lcc.data[k];
        c[0] = iy > 0 ? k - 1 : -1;
        c[1] = ix + 1 < nx ? k + ny : -1;
        c[2] = iy + 1 < ny ? k + 1 : -1;
        c[3] = ix > 0 ? k - ny : -1;
        continue;
      }
      // Honeycomb pair: t0 holds the bottom edge, t1 the top edge; the
      // diagonal joins them. The left and right edges swap owners with the
      // row parity.
      const int t0 = 2 * k, t1 = t0 + 1;
      const int below = iy > 0 ? 2 * (k - 1) + 1 : -1;
      const int above = iy + 1 < ny ? 2 * (k + 1) : -1;
      IA4& a = _lcc.data[t0];
      IA4& b = _lcc.data[t1];
      a[3] = b[3] = -1;
      a[0] = below;
      b[0] = above;
      if (iy % 2 == 0) {
        a[1] = ix + 1 < nx ? 2 * (k + ny) + 1 : -1;  // right edge; next pair's t1
        a[2] = t1;
        b[1] = ix > 0 ? 2 * (k - ny) : -1;  // left edge; previous pair's t0
        b[2] = t0;
      } else {
        a[1] = t1;
        a[2] = ix > 0 ? 2 * (k - ny) + 1 : -1;  // left edge; previous pair's t1
        b[1] = t0;
        b[2] = ix + 1 < nx ? 2 * (k + ny) : -1;  // right edge; next pair's t0
      }
    }
  }
}

void SW_Mesh::ComputeConnectivityByEdges() {
  if (_x.count == 0 || _lcv.count == 0) return;
  const int n = _lcv.count;
  TQ_MSG("computing connectivity for " << n << " cells...");
  const int buckets = TQ_Vec::NextPrimeNumber(_x.count / 7 + 13);
  // u + v < 2^32 and buckets < 2^31: the remainder by one multiplication.
  const uint64_t inverse = ~0ull / static_cast<uint64_t>(buckets) + 1;
  auto bucketOf = [inverse, buckets](int u, int v) {
    const uint64_t low = inverse * (static_cast<uint64_t>(u) + static_cast<uint64_t>(v));
    return static_cast<size_t>((static_cast<unsigned __int128>(low) * static_cast<uint64_t>(buckets)) >> 64);
  };
  _lcc.count = 0;
  if (_lcc.capacity != n) _lcc.Redimension(n);
  _lcc.count = n;
  _lvv.count = 0;
  TQ_MSG("initializing lcc...");
  for (int c = 0; c < n; c++)
    for (int i = 0; i < 4; i++) _lcc.data[c][i] = -1;
  // Each bucket's matching depends only on the order of its own faces: the
  // faces are sorted into their buckets (counted first, one array, cell order
  // kept within a bucket), then each bucket is matched in one piece, with its
  // unmatched faces at its front. This gives the growing per-bucket lists'
  // links and step count, without their allocations and scattered reads.
  std::vector<size_t> first(static_cast<size_t>(buckets) + 1, 0);
  for (int c = 0; c < n; c++) {
    const IA4& cell = _lcv.data[c];
    for (int i = 0; i < 4 && cell[i] >= 0; i++) {
      const int v = cell[(i + 1) % 4];
      first[bucketOf(cell[i], v < 0 ? cell[0] : v) + 1]++;
    }
  }
  for (int b = 0; b < buckets; b++) first[b + 1] += first[b];
  FaceArray faces(first[buckets]);
  std::vector<size_t> next(first.begin(), first.end() - 1);
  TQ_MSG("computing lcc...");
  for (int c = 0; c < n; c++) {
    if (c % kProgressEvery == 0) TQ_MSG("cell " << c + 1);
    const IA4& cell = _lcv.data[c];
    for (int i = 0; i < 4 && cell[i] >= 0; i++) {
      const int u = cell[i];
      int v = cell[(i + 1) % 4];
      if (v < 0) v = cell[0];
      faces[next[bucketOf(u, v)]++] = {u, v, c, i};
    }
  }
  int64_t steps = 0;
  for (int b = 0; b < buckets; b++) {
    SW_EdgeEntry* bucket = faces.data() + first[b];
    const size_t m = first[b + 1] - first[b];
    int count = 0;  // unmatched faces, at the front
    for (size_t k = 0; k < m; k++) {
      const SW_EdgeEntry f = bucket[k];
      int j = 0;
      while (j < count && !(bucket[j].a == f.b && bucket[j].b == f.a)) j++;
      if (j < count) {
        const SW_EdgeEntry& e = bucket[j];
        _lcc.data[f.cell][f.face] = e.cell;
        _lcc.data[e.cell][e.face] = f.cell;
        bucket[j] = bucket[count - 1];
        count--;
        steps += j + 1;
      } else {
        steps += count;
        bucket[count++] = f;
      }
    }
  }
  TQ_MSG("lcc ready, " << static_cast<double>(steps) / n << " search steps per cell");
  TQ_MSG("computing connectivity done");
}

void SW_Mesh::ComputeLvv() {
  _lvv.count = 0;
  if (_lvv.capacity < _x.count) _lvv.Redimension(_x.count);
  for (int v = 0; v < _x.count; v++) _lvv.data[v].count = 0;
  _lvv.count = _x.count;
  auto add = [](TQ_List<int>& list, int v) {
    for (int i = 0; i < list.count; i++)
      if (list.data[i] == v) return;
    list.Append(v);
  };
  for (int c = 0; c < _lcv.count; c++) {
    const IA4& cell = _lcv.data[c];
    const int k = cell[3] < 0 ? 3 : 4;
    for (int j = 0; j < k; j++) {
      TQ_List<int>& list = _lvv.data[cell[j]];
      add(list, cell[(j + 1) % k]);
      add(list, cell[(j + k - 1) % k]);
    }
  }
}

void SW_Mesh::GetNeighborVertices(int vertex, TQ_List<int>& out) {
  // Rebuilt also when the vertices changed without new cells (a vertex store).
  if (_lvv.count == 0 || _lvv.count != _x.count) ComputeLvv();
  out = _lvv.data[vertex];
}
