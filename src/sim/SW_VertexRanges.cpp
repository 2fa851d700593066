#include "SW_VertexRanges.h"

#include <algorithm>
#include <climits>

#include "SW_Mesh.h"

void SW_VertexRanges::Plan(const IA4* corners, const int* cells, int count, int vertices,
                           int ranges, int chunks) {
  std::vector<int> sample;
  const int every = std::max(1, count / 1024);
  for (int i = 0; i < count; i += every)
    if (cells[i] >= 0) sample.push_back(std::max(0, corners[cells[i]].v[0]));
  std::sort(sample.begin(), sample.end());
  ranges = std::max(ranges, 1);
  _bound.assign(1, 0);
  for (int r = 1; r < ranges; r++)
    _bound.push_back(sample.empty() ? vertices : sample[sample.size() * r / ranges]);
  _bound.push_back(vertices);
  _chunks = std::max(chunks, 1);
  const size_t lists = static_cast<size_t>(_chunks) * ranges;
  if (_lists.size() < lists) _lists.resize(lists);
  listed = 0;
}

int SW_VertexRanges::rangeOf(int vertex) const {
  return static_cast<int>(std::upper_bound(_bound.begin() + 1, _bound.end() - 1, vertex) -
                          (_bound.begin() + 1));
}

void SW_VertexRanges::List(const IA4* corners, const int* cells, int begin, int end, int chunk) {
  const int ranges = Ranges();
  std::vector<int>* lists = &_lists[static_cast<size_t>(chunk) * ranges];
  for (int r = 0; r < ranges; r++) lists[r].clear();
  for (int i = end - 1; i >= begin; i--) {
    const int c = cells[i];
    if (c < 0) continue;
    const IA4& cv = corners[c];
    int lo = INT_MAX, hi = -1;
    for (int j = 0; j < 4; j++) {
      const int v = cv.v[j];
      if (v < 0) continue;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    if (hi < 0) continue;
    // Every range between its lowest and highest corner: a range that
    // holds none of them passes the particle by. A cell's corners mostly
    // lie in one range: the second search was half a listing's work.
    const int first = rangeOf(lo);
    const int last = hi < _bound[first + 1] ? first : rangeOf(hi);
    for (int r = first; r <= last; r++) lists[r].push_back(i);
  }
}

void SW_VertexRanges::Merge(const std::vector<std::vector<FirstWrite>>& parts, int count,
                            TQ_List<int>& out) {
  // A range's writes follow one another for long stretches of the pass:
  // each is copied whole up to the next write of another range.
  std::vector<size_t> next(count, 0);
  for (;;) {
    int best = -1;
    long long second = LLONG_MAX;
    for (int r = 0; r < count; r++) {
      if (next[r] >= parts[r].size()) continue;
      const long long at = parts[r][next[r]].first;
      if (best < 0 || at < parts[best][next[best]].first) {
        if (best >= 0) second = std::min(second, parts[best][next[best]].first);
        best = r;
      } else {
        second = std::min(second, at);
      }
    }
    if (best < 0) return;
    const std::vector<FirstWrite>& part = parts[best];
    size_t& j = next[best];
    do out.Append(part[j++].second);
    while (j < part.size() && part[j].first < second);
  }
}
