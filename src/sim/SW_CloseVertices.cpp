#include "SW_CloseVertices.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "SW_Mesh.h"

int sw_GatherCloseVertices(const SW_Mesh& mesh, const int nv, TQ_List<int>& first,
                           TQ_List<int>& next) {
  // Two survey points a few centimetres apart (or the points of a densely
  // drawn line) share the ground one point of the mesh would hold: each
  // keeps a sliver of it, a few particles make all of its depth and flow,
  // and the fields there read a particle rather than the snow. The flow on
  // such a survey ran with peaks a fifth higher than on the same ground as
  // a raster. So a vertex far nearer to a neighbour than its edges are
  // long joins it, and the fields hold one value over the area the group
  // gathers. A group holds every point joined to its first by close edges
  // within half the first's ordinary edge: a cluster of points is gathered
  // whole (its points need not all share an edge with the first), and a
  // line of close points in pieces about as long as the edges across it.
  // Pieces of only the points next to the first kept slivers, and a
  // cluster or a break line of points a decimetre apart still ran with
  // peaks half as high again.
  constexpr double kClose = 1.0 / 3;  // of the mean edge at both ends
  constexpr double kReach = 0.5;      // of the first's mean edge that is not close
  first.count = 0;
  next.count = 0;
  const TQ_Vec* x = mesh._x.data;
  const auto planLength = [&](int i, int j) {
    return std::hypot(x[i].x - x[j].x, x[i].y - x[j].y);
  };
  // Points of a survey read in another order are the same ground, with the
  // same cells numbered otherwise: every choice below goes by place, never
  // by number, and every sum adds its terms in an order of their own, so
  // that the groups do not hang on the order of the file (on contour lines
  // one group in two hundred did).
  const auto before = [&](int a, int b) {
    return x[a].x != x[b].x ? x[a].x < x[b].x : x[a].y != x[b].y ? x[a].y < x[b].y : a < b;
  };
  const auto eachEdge = [&](auto visit) {
    for (int c = 0; c < mesh._lcv.count; c++) {
      const IA4& cv = mesh._lcv.data[c];
      const int corners = cv.v[3] < 0 ? 3 : 4;
      for (int j = 0; j < corners; j++) {
        const int a = cv.v[j], b = cv.v[(j + 1) % corners];
        if (a >= 0 && b >= 0 && a < nv && b < nv && a != b) visit(a, b);
      }
    }
  };
  // A mesh whose shortest edge is well over a third of its longest (a
  // raster) has none close, as no mean exceeds the longest: told by
  // squares alone. A run's first step waited for the test below on a
  // large raster.
  {
    double shortest = INFINITY, longest = 0;
    bool finite = true;
    eachEdge([&](int a, int b) {
      const double dx = x[a].x - x[b].x, dy = x[a].y - x[b].y;
      const double l2 = dx * dx + dy * dy;
      finite = finite && std::isfinite(l2);
      shortest = std::min(shortest, l2);
      longest = std::max(longest, l2);
    });
    constexpr double kClear = 0.34;  // over kClose, past any rounding of the sums
    if (finite && longest > 0 && shortest > kClear * kClear * longest) return 0;
  }
  // A mesh none of whose edges comes near being close (most surveys) is
  // told in one pass over the cells, with the sums in their order, which
  // can differ from the exact ones only far below the margin.
  {
    std::vector<double> sum(nv, 0.0);
    std::vector<int> count(nv, 0);
    eachEdge([&](int a, int b) {
      const double l = planLength(a, b);
      sum[a] += l;
      sum[b] += l;
      count[a]++;
      count[b]++;
    });
    bool any = false;
    eachEdge([&](int a, int b) {
      any = any || planLength(a, b) < (1 + 1e-9) * kClose * std::min(sum[a] / count[a],
                                                                          sum[b] / count[b]);
    });
    if (!any) return 0;
  }
  // Each vertex's edges, shortest first (each edge of each cell, so an
  // inner edge twice); their sums are then the same however the cells are
  // numbered.
  struct Edge {
    double length;
    int to;
    char kind;  // 'c' close, 'n' close at the other end only, 'f' neither
  };
  std::vector<std::size_t> from(nv + 1, 0);
  eachEdge([&](int a, int b) {
    from[a + 1]++;
    from[b + 1]++;
  });
  for (int k = 0; k < nv; k++) from[k + 1] += from[k];
  std::vector<Edge> edges(from[nv]);
  {
    std::vector<std::size_t> at(from.begin(), from.end() - 1);
    eachEdge([&](int a, int b) {
      const double l = planLength(a, b);
      edges[at[a]++] = Edge{l, b, 'f'};
      edges[at[b]++] = Edge{l, a, 'f'};
    });
  }
  std::vector<double> mean(nv, 0.0);
  for (int k = 0; k < nv; k++) {
    const auto begin = edges.begin() + from[k], end = edges.begin() + from[k + 1];
    std::sort(begin, end, [&](const Edge& a, const Edge& b) {
      return a.length != b.length ? a.length < b.length : before(a.to, b.to);
    });
    double sum = 0;
    for (auto e = begin; e != end; ++e) sum += e->length;
    if (end > begin) mean[k] = sum / static_cast<double>(end - begin);
  }
  // Close at one end only: a point inside a cluster, all of whose edges
  // are short.
  std::vector<double> farMean(nv, 0.0);
  bool anyClose = false;
  for (int k = 0; k < nv; k++) {
    double sum = 0;
    int count = 0;
    for (std::size_t e = from[k]; e < from[k + 1]; e++) {
      Edge& edge = edges[e];
      const double l = edge.length, m = mean[edge.to];
      if (l < kClose * std::min(mean[k], m)) {
        edge.kind = 'c';
        anyClose = true;
        continue;
      }
      if (l < kClose * std::max(mean[k], m)) edge.kind = 'n';
      sum += l;
      count++;
    }
    farMean[k] = count > 0 ? sum / count : mean[k];
  }
  if (!anyClose) return 0;
  next.SetCount(nv);
  first.SetCount(nv);
  for (int k = 0; k < nv; k++) {
    next.data[k] = -1;
    first.data[k] = -1;
  }
  std::vector<int> last(nv, -1);  // of each group, at its first
  const auto grouped = [&](int j) {
    return first.data[j] >= 0 && !(first.data[j] == j && last[j] == j);
  };
  const auto join = [&](int g, int k) {
    first.data[k] = g;
    next.data[last[g]] = k;
    last[g] = k;
  };
  std::vector<int> queue;
  // Groups start from the points in the order of their place.
  std::vector<int> seeds(nv);
  for (int k = 0; k < nv; k++) seeds[k] = k;
  std::sort(seeds.begin(), seeds.end(), before);
  for (const int k : seeds) {
    if (first.data[k] >= 0) continue;
    bool hasClose = false;
    for (std::size_t e = from[k]; e < from[k + 1] && !hasClose; e++) hasClose = edges[e].kind == 'c';
    if (!hasClose) continue;
    const double reach = kReach * farMean[k];
    first.data[k] = k;
    last[k] = k;
    queue.assign(1, k);
    for (std::size_t q = 0; q < queue.size(); q++)
      for (std::size_t e = from[queue[q]]; e < from[queue[q] + 1]; e++) {
        const int j = edges[e].to;
        if (edges[e].kind != 'c' || first.data[j] >= 0 || !(planLength(k, j) < reach)) continue;
        join(k, j);
        queue.push_back(j);
      }
  }
  // A point left alone (its close neighbours all gathered into groups that
  // reach no further) joins the group of its nearest close neighbour, and
  // so does one inside a cluster, whose edges are all short: to it no edge
  // is close, to its gathered neighbours it is. Each round reads the groups
  // as the round before left them, so a point's choice does not hang on
  // which points chose before it.
  std::vector<int> pending, still;
  std::vector<std::pair<int, int>> joins;
  for (int k = 0; k < nv; k++) {
    if (grouped(k)) continue;
    for (std::size_t e = from[k]; e < from[k + 1]; e++)
      if (edges[e].kind != 'f') {
        pending.push_back(k);
        break;
      }
  }
  while (!pending.empty()) {
    joins.clear();
    still.clear();
    for (const int k : pending) {
      // Its edges run shortest first: the first to a grouped point is to
      // the nearest, and among equals to the first in place.
      int nearest = -1;
      for (std::size_t e = from[k]; e < from[k + 1] && nearest < 0; e++)
        if (edges[e].kind != 'f' && grouped(edges[e].to)) nearest = edges[e].to;
      if (nearest >= 0)
        joins.emplace_back(k, nearest);
      else
        still.push_back(k);
    }
    if (joins.empty()) break;
    for (const auto& [k, j] : joins) join(first.data[j], k);
    pending.swap(still);
  }
  // Each group's members after its first in the order of their place, so
  // that sums over a group add in the same order however it was found.
  int groups = 0;
  std::vector<int> members;
  for (int k = 0; k < nv; k++) {
    if (first.data[k] != k) continue;
    if (last[k] == k) {  // alone after all
      first.data[k] = -1;
      continue;
    }
    groups++;
    members.clear();
    for (int j = next.data[k]; j >= 0; j = next.data[j]) members.push_back(j);
    std::sort(members.begin(), members.end(), before);
    int at = k;
    for (const int j : members) at = next.data[at] = j;
    next.data[at] = -1;
  }
  if (groups == 0) {
    first.count = 0;
    next.count = 0;
  }
  return groups;
}
