// Break lines: polylines along which the terrain triangulation must have
// edges. Their points join the vertices, their segments the mesh's segment
// list, and every segment that the Delaunay triangulation does not bring out
// as an edge is split at its midpoint, pass after pass, until its pieces are
// edges or shorter than a split length drawn from the data (conforming
// recovery: no triangle is ever forced).
//
// A point that repeats a vertex already inserted (the shared end of two
// lines, the closing point of a ring) is not inserted again; its segments
// are moved onto that vertex, so lines that meet keep every segment.
#include <charconv>
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <deque>
#include <iomanip>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "SW_Mesh.h"
#include "SW_MeshCellSquares.h"
#include "SW_Mesh_files.h"
#include "SW_Polyline.h"
#include "TQ_Message.h"
#include "TQ_Polyline.h"
#include "TQ_Triangulation2.h"
#include "TQ_Triangulation2_predicates.h"

namespace {

// Map coordinates run to millions of metres: a point is named to the
// millimetre, or two points a few metres apart read the same.
std::string planPoint(const TQ_Vec& p) {
  std::ostringstream s;
  s << std::fixed << std::setprecision(3) << "(" << p.x << ", " << p.y << ")";
  return s.str();
}

// The places among plan points: a point nearer than the split length (its
// square l2) to a place already counted is that place.
int distinctPlaces(const std::vector<std::pair<double, double>>& points, double l2) {
  if (!(l2 > 0) || !std::isfinite(l2)) return static_cast<int>(points.size());
  const double d = std::sqrt(l2);
  // Places by the square of side d they lie in; a shared key of two
  // squares only costs a distance more.
  std::unordered_map<uint64_t, std::vector<std::pair<double, double>>> places;
  const auto key = [](long long sx, long long sy) {
    return static_cast<uint64_t>(sx) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(sy);
  };
  int count = 0;
  for (const auto& [x, y] : points) {
    const long long sx = static_cast<long long>(std::floor(x / d)),
                    sy = static_cast<long long>(std::floor(y / d));
    bool seen = false;
    for (long long ax = sx - 1; ax <= sx + 1 && !seen; ax++)
      for (long long ay = sy - 1; ay <= sy + 1 && !seen; ay++) {
        const auto it = places.find(key(ax, ay));
        if (it == places.end()) continue;
        for (const auto& [px, py] : it->second)
          if ((px - x) * (px - x) + (py - y) * (py - y) < l2) {
            seen = true;
            break;
          }
      }
    if (seen) continue;
    places[key(sx, sy)].emplace_back(x, y);
    count++;
  }
  return count;
}

}  // namespace

namespace {

// Removes the pair at i of the active range [0, nSegs2): the last active
// pair takes its place, so that it is examined next.
// kinds holds one entry per pair (1: a piece of the terrain's border, kept
// as an edge only while the lines go in) and moves with its pair.
void removePair(TQ_List<int>& segments, std::vector<char>& kinds, int i, int& nSegs2) {
  nSegs2 -= 2;
  segments.data[i] = segments.data[nSegs2];
  segments.data[i + 1] = segments.data[nSegs2 + 1];
  kinds[static_cast<size_t>(i / 2)] = kinds[static_cast<size_t>(nSegs2 / 2)];
}

// Puts the pair (a, b) at the end of the active range, over a pair removed
// earlier in the pass or appended.
void pushPair(TQ_List<int>& segments, std::vector<char>& kinds, int a, int b, char kind,
              int& nSegs2) {
  if (kinds.size() <= static_cast<size_t>(nSegs2 / 2)) kinds.resize(static_cast<size_t>(nSegs2 / 2) + 1);
  kinds[static_cast<size_t>(nSegs2 / 2)] = kind;
  if (nSegs2 + 2 <= segments.count) {
    segments.data[nSegs2] = a;
    segments.data[nSegs2 + 1] = b;
  } else {
    segments.count = nSegs2;
    segments.Append(a);
    segments.Append(b);
  }
  nSegs2 += 2;
}

int num(const TQ_Vec2* p) { return static_cast<const NumberedVec2*>(p)->Num(); }

// A vertex joined to pa (t is a triangle at pa) that lies exactly on the
// open segment pa-pb, or null. Midpoints never reach such a vertex, so the
// segment is split there.
const TQ_Vec2* vertexOnSegment(const TQ_Triangulation2& tri, const TQ_Tri2* t, const TQ_Vec2* pa,
                               const TQ_Vec2* pb) {
  const TQ_Tri2* r = t;
  for (int steps = 0; r && steps < tri._triangles.count; steps++) {
    const int k = (r->Index(pa) + 1) % 3;
    const TQ_Vec2* v = r->Pt(k);
    const bool corner = v >= &tri._corners[0] && v < &tri._corners[4];
    if (!corner && orient2Sign(*pa, *pb, *v) == 0 &&
        (v->x - pa->x) * (pb->x - pa->x) + (v->y - pa->y) * (pb->y - pa->y) > 0 &&
        (v->x - pb->x) * (pa->x - pb->x) + (v->y - pb->y) * (pa->y - pb->y) > 0)
      return v;
    r = r->Nb(k);
    if (r == t) break;
  }
  return nullptr;
}

// Points repeated on one spot make no segment.
bool hasSegment(const TQ_Polyline& l) {
  for (int i = 1; i < l.points.count; i++)
    if (l.points[i].x != l.points[0].x || l.points[i].y != l.points[0].y) return true;
  return false;
}

// New vertices in no cell (a line point on an existing vertex, points over
// a no-data hole) go, and segments that are no cell edge (across a hole
// left out) with them: the mesh keeps what its cells use.
void dropStrays(TQ_List<TQ_Vec>& x, TQ_List<IA4>& cells, TQ_List<int>& segments, int given) {
  std::vector<int> renumber(static_cast<size_t>(x.count), -1);
  for (int c = 0; c < cells.count; c++)
    for (int k = 0; k < 4 && cells.data[c][k] >= 0; k++) renumber[cells.data[c][k]] = 1;
  int next = 0;
  for (int i = 0; i < x.count; i++) {
    if (i >= given && renumber[i] < 0) continue;
    x.data[next] = x.data[i];
    renumber[i] = next++;
  }
  const int removed = x.count - next;
  x.count = next;
  if (removed > 0)
    for (int c = 0; c < cells.count; c++)
      for (int k = 0; k < 4 && cells.data[c][k] >= 0; k++)
        cells.data[c][k] = renumber[cells.data[c][k]];
  // The cell edges between segment vertices: few, however large the mesh.
  std::vector<char> onSegment(static_cast<size_t>(x.count), 0);
  for (int i = 0; i < segments.count; i++) {
    const int v = segments.data[i];
    if (v >= 0 && v < static_cast<int>(renumber.size()) && renumber[v] >= 0)
      onSegment[static_cast<size_t>(renumber[v])] = 1;
  }
  std::unordered_set<uint64_t> edges;
  const auto key = [](int a, int b) {
    return static_cast<uint64_t>(static_cast<uint32_t>(std::min(a, b))) << 32 |
           static_cast<uint32_t>(std::max(a, b));
  };
  for (int c = 0; c < cells.count; c++)
    for (int k = 0; k < 3; k++) {
      const int a = cells.data[c][k], b = cells.data[c][(k + 1) % 3];
      if (onSegment[static_cast<size_t>(a)] && onSegment[static_cast<size_t>(b)]) edges.insert(key(a, b));
    }
  int kept = 0;
  for (int i = 0; i + 1 < segments.count; i += 2) {
    const int a = segments.data[i], b = segments.data[i + 1];
    if (a < 0 || b < 0 || a >= static_cast<int>(renumber.size()) ||
        b >= static_cast<int>(renumber.size()))
      continue;
    const int na = renumber[a], nb = renumber[b];
    if (na < 0 || nb < 0 || !edges.count(key(na, nb))) continue;
    segments.data[kept++] = na;
    segments.data[kept++] = nb;
  }
  const int strays = (segments.count - kept) / 2;
  segments.count = kept;
  if (strays > 0) TQ_MSG(strays << " break-line segments over no cell (a no-data hole) left out");
}

}  // namespace

bool sw_ReadLinesForMesh(const TQ_String& file, TQ_List<TQ_Polyline>& polylines) {
  TQ_List<TQ_String> layers;
  // Points that are not finite stay: the triangulation breaks its lines there.
  if (SW_ReadLineFile(file, "cannot open file ", polylines, layers, false) == 0) return true;
  sw_ReadFailed(TQ_Object::_execStatus);
  return false;
}

void SW_Mesh::LoadPolylines(const TQ_List<TQ_Polyline>& polylines, int keep) {
  TQ_List<TQ_Vec> x;
  TQ_List<int> segments;
  if (keep) {
    x = _x;
    segments = _segments;
  }
  takeLines(x, segments, polylines, "the polylines");
}

void SW_Mesh::takeLines(TQ_List<TQ_Vec>& x, TQ_List<int>& segments,
                        const TQ_List<TQ_Polyline>& polylines, const TQ_String& what,
                        bool withinCells) {
  TQ_List<IA4> cells;
  bool lent = false;  // the mesh's cell list holds the new cells
  // A drawing's single points come as lines of one point: they are no
  // polylines to the user who counts the lines of the drawing.
  int lines = 0, singles = 0;
  for (int i = 0; i < polylines.count; i++) {
    lines += polylines[i].points.count >= 2;
    singles += polylines[i].points.count == 1;
  }
  const TQ_String loading =
      TQ_String("loading ") + TQ_String(lines) + (lines == 1 ? " polyline" : " polylines") +
      (singles > 0 ? TQ_String(" and ") + TQ_String(singles) +
                         (singles == 1 ? " single point" : " single points")
                   : TQ_String());
  const auto triangulate = [&]() {
    TQ_MSG(loading << "...");
    const int given = x.count;  // vertices the mesh had before these lines
    // A point that is not finite is left out and its line broken there: it
    // has no place in the plane and would spoil the extent for every other.
    int skipped = 0;
    // Per new vertex its polyline and its plan distance along it; per
    // polyline that returns to its start, its length around.
    std::vector<int> lineOf;
    std::vector<double> along;
    std::vector<double> around(static_cast<size_t>(polylines.count), 0.0);
    for (int l = 0; l < polylines.count; l++) {
      const TQ_List<TQ_Vec>& points = polylines.data[l].points;
      bool joined = false;
      double s = 0;
      const int start = x.count;
      for (int k = 0; k < points.count; k++) {
        const TQ_Vec& q = points.data[k];
        if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) {
          if (skipped++ == 0)
            TQ_MSG("WARNING: " << what << ": point " << k + 1 << " of polyline " << l + 1
                               << " is not finite: skipped");
          joined = false;
          continue;
        }
        if (!lineOf.empty() && lineOf.back() == l)
          s += std::hypot(q.x - x.data[x.count - 1].x, q.y - x.data[x.count - 1].y);
        lineOf.push_back(l);
        along.push_back(s);
        x.Append(q);
        if (joined) {
          segments.Append(x.count - 2);
          segments.Append(x.count - 1);
        }
        joined = true;
      }
      if (x.count - start >= 3 && x.data[start].x == x.data[x.count - 1].x &&
          x.data[start].y == x.data[x.count - 1].y)
        around[static_cast<size_t>(l)] = s;
    }
    if (skipped > 1) TQ_MSG("WARNING: " << skipped << " points that are not finite skipped in " << what);
    // The terrain's border goes in as edges to recover too: the Delaunay
    // cells over the box may cut a corner off it (a notch), and only cells
    // over the old ones are kept, so the terrain would lose that ground.
    segments.count -= segments.count % 2;
    std::vector<char> kinds(static_cast<size_t>(segments.count / 2), 0);
    if (withinCells && _lcv.count > 0 && _lcc.count == _lcv.count)
      for (int c = 0; c < _lcv.count; c++) {
        const IA4& v = _lcv.data[c];
        const int n = v.v[3] < 0 ? 3 : 4;
        for (int f = 0; f < n; f++) {
          if (_lcc.data[c][f] >= 0) continue;
          segments.Append(v.v[f]);
          segments.Append(v.v[(f + 1) % n]);
          kinds.push_back(1);
        }
      }

    // The triangulation keeps pointers to these: a deque never moves them.
    std::deque<NumberedVec2> xProj;
    for (int i = 0; i < x.count; i++) xProj.emplace_back(x.data[i].x, x.data[i].y, i);
    TQ_Vec2 min, max;
    sw_PlaneBox(x, min, max);
    std::vector<const TQ_Vec2*> order(xProj.size());
    for (size_t i = 0; i < xProj.size(); i++) order[i] = &xProj[i];
    // From the order of their place, as for points alone: lines read in
    // another order give the same cells, and where two of them meet the
    // same point's height holds.
    sw_OrderByPlace(order, [&](const TQ_Vec2* p) { return x.data[num(p)].z; });
    sw_SeededShuffle(order, 444);

    TQ_MSG("performing Delaunay triangulation...");
    TQ_Triangulation2 tri(min, max);
    std::vector<int> alias(xProj.size());
    for (size_t i = 0; i < alias.size(); i++) alias[i] = static_cast<int>(i);
    for (const TQ_Vec2* p : order) {
      const TQ_Vec2* existing = nullptr;
      if (!tri.Insert(p, &existing) && existing) alias[num(p)] = num(existing);
    }
    // A line point on a vertex of the mesh is that vertex, whichever of the
    // two the shuffled order inserted first: where the line point went in,
    // it stands for the old vertex until the cells are made, and the old
    // vertex keeps its place but takes the line's height, so that the line
    // does not sag to the terrain there.
    std::vector<int> survivor(xProj.size());
    for (size_t i = 0; i < survivor.size(); i++) survivor[i] = static_cast<int>(i);
    // Vertices whose height a break line set: a line split at one of them
    // leaves it alone (where two lines cross, the first one's height holds).
    std::vector<char> lineHeight(static_cast<size_t>(x.count), 0);
    for (int i = 0; i < segments.count; i++) {
      const int v = segments.data[i];
      if (v >= 0 && v < x.count && !kinds[static_cast<size_t>(i / 2)])
        lineHeight[static_cast<size_t>(v)] = 1;
    }
    // Where lines meet or cross at heights that differ, the mesh can hold
    // only one of them: the user learns where and which, or a contour
    // crossed by a road reads as if both held. Differences below a
    // centimetre are a survey's rounding.
    constexpr double kClash = 0.01;  // m
    // One place can be seen by several checks (a line's end that overshoots
    // another line is near its segment and crosses it): places are counted
    // once the split length that makes them one is known.
    std::vector<std::pair<double, double>> clashPlaces;
    TQ_Vec clashAt;
    double clashDropped = 0;
    const auto clash = [&](double px, double py, double kept, double dropped) {
      if (!(std::fabs(kept - dropped) > kClash)) return;
      if (clashPlaces.empty()) clashAt = TQ_Vec(px, py, kept), clashDropped = dropped;
      clashPlaces.emplace_back(px, py);
    };
    for (int i = given; i < x.count; i++) lineHeight[static_cast<size_t>(i)] = 1;
    for (int o = 0; o < given; o++) {
      const int n = alias[static_cast<size_t>(o)];
      if (n < given) continue;
      survivor[static_cast<size_t>(n)] = o;
      if (lineHeight[static_cast<size_t>(o)]) clash(x.data[o].x, x.data[o].y, x.data[n].z, x.data[o].z);
      x.data[o].z = x.data[n].z;
      lineHeight[static_cast<size_t>(o)] = 1;
    }
    for (int n = given; n < static_cast<int>(alias.size()); n++) {
      const int o = alias[static_cast<size_t>(n)];
      if (o == n) continue;
      if (o >= given || lineHeight[static_cast<size_t>(o)])
        clash(x.data[o].x, x.data[o].y, o >= given ? x.data[o].z : x.data[n].z,
              o >= given ? x.data[n].z : x.data[o].z);
      if (o >= given) continue;
      x.data[o].z = x.data[n].z;
      lineHeight[static_cast<size_t>(o)] = 1;
    }
    // A line that runs through a vertex it did not bring (a grid node, the
    // crossing of another line) gives it the line's height there.
    const auto takeLineHeight = [&](int v, int a, int b, char kind) {
      if (kind || v < 0 || v >= x.count) return;
      const TQ_Vec &pa = x.data[a], &pb = x.data[b], &pv = x.data[v];
      const double ex = pb.x - pa.x, ey = pb.y - pa.y, l2 = ex * ex + ey * ey;
      double t = l2 > 0 ? ((pv.x - pa.x) * ex + (pv.y - pa.y) * ey) / l2 : 0;
      t = std::fmin(1, std::fmax(0, t));
      const double z = pa.z + t * (pb.z - pa.z);
      if (lineHeight[static_cast<size_t>(v)]) {
        clash(pv.x, pv.y, pv.z, z);
        return;
      }
      x.data[v].z = z;
      lineHeight[static_cast<size_t>(v)] = 1;
    };
    // Pieces of lines the recovery gives up: counted and the first named.
    int givenUp = 0;
    TQ_Vec givenUpFrom, givenUpTo;
    std::vector<std::pair<int, int>> givenUpPieces;
    const auto giveUp = [&](int i, int& nSegs2) {
      const int a = segments.data[i], b = segments.data[i + 1];
      if (!kinds[static_cast<size_t>(i / 2)] && a >= 0 && b >= 0 && a < x.count && b < x.count &&
          a != b) {
        if (givenUp++ == 0) givenUpFrom = x.data[a], givenUpTo = x.data[b];
        givenUpPieces.emplace_back(a, b);
      }
      removePair(segments, kinds, i, nSegs2);
    };
    // Per break-line segment its polyline (-1: of an earlier insertion),
    // taken while the segments still name the points their lines brought.
    std::vector<int> segmentLine(static_cast<size_t>(segments.count / 2), -1);
    for (int i = 0; i + 1 < segments.count; i += 2) {
      const int a = segments.data[i];
      if (a >= given && a < x.count) segmentLine[static_cast<size_t>(i / 2)] = lineOf[static_cast<size_t>(a - given)];
    }
    // Segments of a repeated point continue from the vertex it repeats; pairs
    // naming no vertex (an older list) are dropped by the recovery below.
    for (int i = 0; i < segments.count; i++) {
      const int v = segments.data[i];
      if (v >= 0 && v < static_cast<int>(alias.size())) segments.data[i] = alias[v];
    }
    int k = tri._nInserted;
    const int nPoints = x.count, nKept = k;
    TQ_MSG("inserted " << k << " of " << x.count << " points into Delaunay triangulation");
    TQ_MSG(tri._triangles.count << " triangles (including auxiliary triangles)");
    const auto refused = [&](int cellCount) {
      const TQ_String why = sw_TriangulationFault(nPoints, nKept, cellCount, min, max, tri, x);
      if (why.Length() == 0) return false;
      sw_ReadFailed("cannot triangulate " + what + ": " + why + "; the mesh is unchanged");
      return true;
    };
    // Recovery cannot bring back points the triangulation merged.
    if (2 * nKept < nPoints && refused(1)) return;

    const double dx = max.x - min.x, dy = max.y - min.y;
    const double L2 = (dx * dx + dy * dy) * 5e-5 / (tri._triangles.count + 1);
    TQ_MSG("min edge length for splitting:" << std::sqrt(L2));

    // Line points nearer to each other than the split length are one place
    // to the mesh, which joins no break line over such a gap: two lines
    // whose ends stop short of each other there, at other heights, meet
    // there as crossing lines do. Points of one line close along it are
    // its own slope.
    if (L2 > 0 && std::isfinite(L2)) {
      const double d = std::sqrt(L2);
      std::vector<int> group(static_cast<size_t>(x.count), -1);
      std::vector<double> at(static_cast<size_t>(x.count), 0.0);
      for (int v = given; v < x.count; v++) {
        group[static_cast<size_t>(v)] = lineOf[static_cast<size_t>(v - given)];
        at[static_cast<size_t>(v)] = along[static_cast<size_t>(v - given)];
      }
      for (int n = given; n < static_cast<int>(alias.size()); n++) {
        const int o = alias[static_cast<size_t>(n)];
        if (o != n && o < given) {
          group[static_cast<size_t>(o)] = group[static_cast<size_t>(n)];
          at[static_cast<size_t>(o)] = at[static_cast<size_t>(n)];
        }
      }
      const auto pairKey = [](int a, int b) {
        return static_cast<uint64_t>(static_cast<uint32_t>(std::min(a, b))) << 32 |
               static_cast<uint32_t>(std::max(a, b));
      };
      std::unordered_set<uint64_t> joinedPairs;
      for (int i = 0; i + 1 < segments.count; i += 2)
        if (!kinds[static_cast<size_t>(i / 2)]) joinedPairs.insert(pairKey(segments.data[i], segments.data[i + 1]));
      struct Near {
        long long cx, cy;
        int v;
        bool operator<(const Near& o) const {
          return cx != o.cx ? cx < o.cx : cy != o.cy ? cy < o.cy : v < o.v;
        }
      };
      std::vector<Near> squares;
      for (int v = 0; v < x.count; v++) {
        if (!lineHeight[static_cast<size_t>(v)] || alias[static_cast<size_t>(v)] != v) continue;
        squares.push_back({static_cast<long long>(std::floor((x.data[v].x - min.x) / d)),
                           static_cast<long long>(std::floor((x.data[v].y - min.y) / d)), v});
      }
      std::sort(squares.begin(), squares.end());
      for (const Near& p : squares) {
        const int a = p.v;
        for (long long sx = p.cx - 1; sx <= p.cx + 1; sx++)
          for (long long sy = p.cy - 1; sy <= p.cy + 1; sy++) {
            auto it = std::lower_bound(squares.begin(), squares.end(), Near{sx, sy, a + 1});
            for (; it != squares.end() && it->cx == sx && it->cy == sy; ++it) {
              const int b = it->v;
              const TQ_Vec &pa = x.data[a], &pb = x.data[b];
              const double gx = pa.x - pb.x, gy = pa.y - pb.y, g2 = gx * gx + gy * gy;
              if (!(g2 < L2) || g2 == 0) continue;
              const int ga = group[static_cast<size_t>(a)], gb = group[static_cast<size_t>(b)];
              if (ga < 0 && gb < 0) continue;  // lines of an earlier insertion, seen then
              if (ga == gb) {
                // A closed line's points on either side of its start are
                // neighbours along it.
                double apart = std::fabs(at[static_cast<size_t>(a)] - at[static_cast<size_t>(b)]);
                const double loop = around[static_cast<size_t>(ga)];
                if (loop > 0) apart = std::min(apart, loop - apart);
                if (apart <= 2 * d) continue;
              }
              if (joinedPairs.count(pairKey(a, b))) continue;
              clash(pa.x, pa.y, pa.z, pb.z);
            }
          }
      }
      // A line's end as near to the middle of another line's segment (a T
      // that stops short or overshoots) is that place too; one near the
      // segment's points was compared with them above.
      std::vector<int> degree(static_cast<size_t>(x.count), 0);
      for (int i = 0; i + 1 < segments.count; i += 2) {
        if (kinds[static_cast<size_t>(i / 2)]) continue;
        for (int j = 0; j < 2; j++) {
          const int v = segments.data[i + j];
          if (v >= 0 && v < x.count) degree[static_cast<size_t>(v)]++;
        }
      }
      std::vector<std::pair<double, int>> ends;  // plan x, vertex
      for (int v = 0; v < x.count; v++)
        if (degree[static_cast<size_t>(v)] == 1 && group[static_cast<size_t>(v)] >= 0 &&
            alias[static_cast<size_t>(v)] == v)
          ends.emplace_back(x.data[v].x, v);
      std::sort(ends.begin(), ends.end());
      for (int i = 0; i + 1 < segments.count && !ends.empty(); i += 2) {
        if (kinds[static_cast<size_t>(i / 2)]) continue;
        const int a = segments.data[i], b = segments.data[i + 1];
        if (a < 0 || b < 0 || a >= x.count || b >= x.count || a == b) continue;
        const TQ_Vec &pa = x.data[a], &pb = x.data[b];
        const double ex = pb.x - pa.x, ey = pb.y - pa.y, l2 = ex * ex + ey * ey;
        if (!(l2 > 0)) continue;
        const int line = segmentLine[static_cast<size_t>(i / 2)];
        auto it = std::lower_bound(ends.begin(), ends.end(), std::make_pair(std::fmin(pa.x, pb.x) - d, -1));
        for (; it != ends.end() && it->first <= std::fmax(pa.x, pb.x) + d; ++it) {
          const int e = it->second;
          const TQ_Vec& pe = x.data[e];
          const auto apart2 = [&](const TQ_Vec& q) {
            return (pe.x - q.x) * (pe.x - q.x) + (pe.y - q.y) * (pe.y - q.y);
          };
          if (!(apart2(pa) >= L2) || !(apart2(pb) >= L2)) continue;
          const double t = ((pe.x - pa.x) * ex + (pe.y - pa.y) * ey) / l2;
          if (!(t > 0 && t < 1)) continue;
          const double fx = pa.x + t * ex, fy = pa.y + t * ey;
          const double g2 = (pe.x - fx) * (pe.x - fx) + (pe.y - fy) * (pe.y - fy);
          if (!(g2 < L2) || g2 == 0) continue;
          const int ge = group[static_cast<size_t>(e)];
          if (ge == line) {
            // Its own line only where the segment lies far along it.
            const double near = std::fmin(std::fabs(at[static_cast<size_t>(e)] - at[static_cast<size_t>(a)]),
                                           std::fabs(at[static_cast<size_t>(e)] - at[static_cast<size_t>(b)]));
            if (near <= 2 * d) continue;
          }
          clash(pe.x, pe.y, pe.z, pa.z + t * (pb.z - pa.z));
        }
      }
    }

    if (k != 0) {
      segments.count -= segments.count % 2;
      // A triangle at each segment vertex, found the pass before: every pass
      // checks every segment, and looking there first spares a walk from
      // afar. Triangles are only ever rewritten, never freed, so an old
      // hint is still a place to walk from.
      std::vector<TQ_Tri2*> at(xProj.size(), nullptr);
      const auto locate = [&](int v, TQ_Tri2* near) {
        if (static_cast<size_t>(v) >= at.size()) at.resize(xProj.size(), nullptr);
        TQ_Tri2*& hint = at[static_cast<size_t>(v)];
        TQ_Tri2* t = tri.Referencer(&xProj[static_cast<size_t>(v)], hint ? hint : near);
        if (t) hint = t;
        return t;
      };
      int p = k;
      for (;;) {
        int nSegs2 = segments.count;
        int splits = 0;
        TQ_MSG("recovering " << nSegs2 / 2 << " segments...");
        int i = 0;
        while (i < nSegs2) {
          TQ_ASSERT(nSegs2 <= segments.Size());
          const int a = segments.data[i], b = segments.data[i + 1];
          if (a < 0 || b < 0 || a >= x.count || b >= x.count || a == b) {
            removePair(segments, kinds, i, nSegs2);
            continue;
          }
          const NumberedVec2* pa = &xProj[a];
          const NumberedVec2* pb = &xProj[b];
          TQ_Tri2* t = locate(a, nullptr);
          if (!t || !locate(b, t)) {
            giveUp(i, nSegs2);
            continue;
          }
          if (tri.Referencer(pa, pb, t)) {
            i += 2;
            continue;
          }
          const double ex = pa->x - pb->x, ey = pa->y - pb->y;
          if (ex * ex + ey * ey < L2) {
            giveUp(i, nSegs2);
            continue;
          }
          if (const TQ_Vec2* on = vertexOnSegment(tri, t, pa, pb)) {
            takeLineHeight(num(on), a, b, kinds[static_cast<size_t>(i / 2)]);
            segments.data[i + 1] = num(on);
            pushPair(segments, kinds, num(on), b, kinds[static_cast<size_t>(i / 2)], nSegs2);
            splits++;
            i += 2;
            continue;
          }
          const int m = x.count;
          const TQ_Vec& va = x.data[a];
          const TQ_Vec& vb = x.data[b];
          xProj.emplace_back((va.x + vb.x) * 0.5, (va.y + vb.y) * 0.5, m);
          const TQ_Vec2* existing = nullptr;
          if (!tri.Insert(&xProj.back(), &existing)) {
            xProj.pop_back();
            // The midpoint is a vertex already (the crossing of two lines
            // split there before): the pieces run through that vertex.
            const int e = existing ? num(existing) : -1;
            if (e < 0 || e == a || e == b) {
              giveUp(i, nSegs2);
              continue;
            }
            takeLineHeight(e, a, b, kinds[static_cast<size_t>(i / 2)]);
            segments.data[i + 1] = e;
            pushPair(segments, kinds, e, b, kinds[static_cast<size_t>(i / 2)], nSegs2);
            splits++;
            i += 2;
            continue;
          }
          segments.data[i + 1] = m;
          pushPair(segments, kinds, m, b, kinds[static_cast<size_t>(i / 2)], nSegs2);
          x.Append(TQ_Vec(xProj.back().x, xProj.back().y, (va.z + vb.z) * 0.5));
          lineHeight.push_back(1);
          TQ_ASSERT(xProj.back().Num() == x.Size() - 1);
          splits++;
          i += 2;
        }
        segments.count = nSegs2;
        kinds.resize(static_cast<size_t>(nSegs2 / 2));
        k = tri._nInserted;
        TQ_MSG(k - p << " new points...");
        if (splits == 0) break;
        p = k;
      }
    }

    // A piece given up where it crosses another line: the cell it crosses
    // there, all of whose corners lie on lines, holds the other line.
    for (const auto& [a, b] : givenUpPieces) {
      const NumberedVec2 m((x.data[a].x + x.data[b].x) * 0.5, (x.data[a].y + x.data[b].y) * 0.5, -1);
      const TQ_Tri2* t = tri.Container(&m, nullptr, 0);
      if (!t || tri.HasBoundingTriangle(t)) continue;
      int corner[3];
      bool onLines = true;
      for (int j = 0; j < 3 && onLines; j++) {
        corner[j] = num(t->Pt(j));
        onLines = corner[j] >= 0 && corner[j] < x.count && lineHeight[static_cast<size_t>(corner[j])];
      }
      if (!onLines) continue;
      const TQ_Vec &p = x.data[corner[0]], &q = x.data[corner[1]], &r = x.data[corner[2]];
      const double area = (q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y);
      if (!(std::fabs(area) > 0)) continue;
      const double u = ((m.x - p.x) * (r.y - p.y) - (r.x - p.x) * (m.y - p.y)) / area;
      const double w = ((q.x - p.x) * (m.y - p.y) - (m.x - p.x) * (q.y - p.y)) / area;
      clash(m.x, m.y, p.z + u * (q.z - p.z) + w * (r.z - p.z), (x.data[a].z + x.data[b].z) * 0.5);
    }
    const int clashes = distinctPlaces(clashPlaces, L2);
    if (clashes > 0) {
      std::ostringstream heights;
      heights << std::setprecision(10) << clashAt.z << " m and a line " << clashDropped << " m";
      // Where a crossing's piece was given up the place is that piece's
      // middle and the mesh holds a blend there: neither is the crossing's.
      TQ_MSG("WARNING: " << what << ": break lines cross or meet other lines or points at "
                         << (clashes == 1 ? TQ_String("1 place") : TQ_String(clashes) + " places")
                         << " of another height; the first near " << planPoint(clashAt)
                         << ", where the mesh holds " << heights.str());
    }
    if (givenUp > 0)
      TQ_MSG("WARNING: " << what << ": " << givenUp
                         << (givenUp == 1 ? " break-line piece is" : " break-line pieces are")
                         << " no cell edge and given up (shorter than " << std::sqrt(L2)
                         << " m, or on no vertex), the first from " << planPoint(givenUpFrom) << " to "
                         << planPoint(givenUpTo));
    // The hull's sides become edges (no Delaunay flips afterwards: they
    // could take the lines' edges away).
    double hullArea = 0;
    const int openSides = tri.FillHull(false, &hullArea);
    if (openSides > 0) TQ_MSG("WARNING: " << openSides << " sides of the points' hull are no cell edge");
    // The cells are gathered in the mesh's own list, lent for the call, so
    // that the mesh keeps its cells until the triangulation is known to hold.
    sw_SwapLists(_lcv, cells);
    lent = true;
    for (int i = 0; i < segments.count; i++) {
      const int v = segments.data[i];
      if (v >= 0 && v < static_cast<int>(survivor.size())) segments.data[i] = survivor[static_cast<size_t>(v)];
    }
    const int discarded = cellsFromTriangles(tri, [&](const TQ_Tri2* t, int j) {
      int n = num(t->Pt(j));
      TQ_ASSERT(n >= 0 && n < x.Size());
      if (n < static_cast<int>(survivor.size())) n = survivor[static_cast<size_t>(n)];
      return n;
    });
    sw_SwapLists(_lcv, cells);
    lent = false;
    if (withinCells && _lcv.count > 0) {
      // The triangulation covers the hull of all points; the terrain was
      // only where the mesh had cells.
      // Each centre is looked up in squares of the old cells: the new cells
      // come in the triangulation's order, scattered over the mesh, so a
      // walk from the previous one would cross half the mesh each time.
      if (_lcc.count != _lcv.count) ComputeConnectivity();
      const SW_MeshCellSquares squares(*this);
      int kept = 0, dropped = 0;
      for (int c = 0; c < cells.count; c++) {
        const IA4& v = cells.data[c];
        const TQ_Vec &p = x.data[v[0]], &q = x.data[v[1]], &r = x.data[v[2]];
        const TQ_Vec2 centre((p.x + q.x + r.x) / 3, (p.y + q.y + r.y) / 3);
        const int in = squares.Usable() ? squares.Find(centre) : locateClosed(centre, -1);
        if (in < 0) {
          dropped++;
          continue;
        }
        cells.data[kept++] = v;
      }
      cells.count = kept;
      if (dropped > 0)
        TQ_MSG(dropped << " triangles outside the terrain's cells (no-data holes, notches) left out");
    }
    if (refused(cells.count)) return;
    if (!withinCells) {
      const TQ_String why = sw_CoverageFault(x.count, cells, x, hullArea);
      if (why.Length() > 0) {
        sw_ReadFailed("cannot triangulate " + what + ": " + why + "; the mesh is unchanged");
        return;
      }
    }
    // The border's pieces were edges to keep, not break lines.
    {
      int kept = 0;
      for (int i = 0; i + 1 < segments.count; i += 2) {
        if (static_cast<size_t>(i / 2) < kinds.size() && kinds[static_cast<size_t>(i / 2)]) continue;
        segments.data[kept++] = segments.data[i];
        segments.data[kept++] = segments.data[i + 1];
      }
      segments.count = kept;
    }
    dropStrays(x, cells, segments, given);
    TQ_MSG(loading << " done, " << cells.count << " cells");
    if (discarded > 0)
      TQ_MSG(discarded << " triangles discarded because of zero or negative area!");
    if (!sw_ReplaceByCells(*this, x, cells, true)) {
      sw_ReadFailed("not enough memory for the mesh of " + what + "; the mesh is unchanged");
      return;
    }
    sw_SwapLists(_segments, segments);
  };
  try {
    triangulate();
  } catch (const std::bad_alloc&) {
    if (lent) sw_SwapLists(_lcv, cells);
    sw_ReadFailed("not enough memory to triangulate " + what + "; the mesh is unchanged");
  }
}


bool SW_Mesh::linesInsideMesh(TQ_List<TQ_Polyline>& polylines, const TQ_String& what) {
  if (_lcv.count == 0) return true;
  if (_lcc.count != _lcv.count) ComputeConnectivity();
  // The border: every cell face without a neighbour.
  struct Face {
    TQ_Vec2 a, e;
  };
  std::vector<Face> border;
  for (int c = 0; c < _lcv.count; c++) {
    const IA4& v = _lcv.data[c];
    const int n = v.v[3] < 0 ? 3 : 4;
    for (int i = 0; i < n; i++) {
      if (_lcc.data[c][i] >= 0) continue;
      const TQ_Vec& a = _x.data[v.v[i]];
      const TQ_Vec& e = _x.data[v.v[i + 1 < n ? i + 1 : 0]];
      border.push_back({TQ_Vec2(a.x, a.y), TQ_Vec2(e.x, e.y)});
    }
  }
  // A point off the border by a rounding (a border line written with nine
  // digits at map coordinates) is put on the border.
  TQ_Vec2 lo(_x.data[0].x, _x.data[0].y), hi = lo;
  for (int i = 1; i < _x.count; i++) {
    lo.x = std::fmin(lo.x, _x.data[i].x), lo.y = std::fmin(lo.y, _x.data[i].y);
    hi.x = std::fmax(hi.x, _x.data[i].x), hi.y = std::fmax(hi.y, _x.data[i].y);
  }
  const double scale = std::fmax(std::fmax(std::fabs(lo.x), std::fabs(hi.x)),
                                 std::fmax(std::fabs(lo.y), std::fabs(hi.y))) +
                       std::hypot(hi.x - lo.x, hi.y - lo.y);
  // A point a hair inside the border (a line drawn along it, a thousandth
  // of a cell off) goes onto it too: kept where it is, the line would cut
  // the border cells into slivers far below the cell size and give up its
  // pieces between them.
  double borderLength = 0;
  for (const Face& f : border) borderLength += std::hypot(f.e.x - f.a.x, f.e.y - f.a.y);
  const double tolerance =
      std::fmax(1e-8 * scale, border.empty() ? 0 : 1e-4 * borderLength / border.size());
  const auto ontoBorder = [&](TQ_Vec& q) {
    // A border corner first: a point near the end of a face is also near
    // the next one, and only the corner lies on both.
    for (const Face& f : border) {
      if (std::fabs(f.a.x - q.x) <= tolerance && std::fabs(f.a.y - q.y) <= tolerance &&
          std::hypot(f.a.x - q.x, f.a.y - q.y) <= tolerance) {
        q.x = f.a.x, q.y = f.a.y;
        return true;
      }
    }
    double best = tolerance * tolerance;
    bool found = false;
    TQ_Vec2 at;
    for (const Face& f : border) {
      if (q.x < std::fmin(f.a.x, f.e.x) - tolerance || q.x > std::fmax(f.a.x, f.e.x) + tolerance ||
          q.y < std::fmin(f.a.y, f.e.y) - tolerance || q.y > std::fmax(f.a.y, f.e.y) + tolerance)
        continue;
      const double ex = f.e.x - f.a.x, ey = f.e.y - f.a.y, l2 = ex * ex + ey * ey;
      double t = l2 > 0 ? ((q.x - f.a.x) * ex + (q.y - f.a.y) * ey) / l2 : 0;
      t = std::fmin(1, std::fmax(0, t));
      const TQ_Vec2 p(f.a.x + t * ex, f.a.y + t * ey);
      const double d2 = (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y);
      if (d2 <= best) {
        best = d2;
        at = p;
        found = true;
      }
    }
    if (found) q.x = at.x, q.y = at.y;
    return found;
  };
  const SW_MeshCellSquares squares(*this);
  int start = -1;
  const auto onMesh = [&](const TQ_Vec2& at) {
    int cell = locateClosed(at, start);
    // The walk stops at the border of a mesh that is not convex (the
    // triangulation leaves notches along its hull) although the point may
    // lie in a cell beyond it.
    if (cell < 0 && squares.Usable()) cell = squares.Find(at);
    if (cell >= 0) start = cell;
    return cell >= 0;
  };
  // A line running past the mesh would add vertices in no cell and segments
  // that are no edges: it is cut where it crosses the border, and only its
  // parts over the mesh are inserted.
  TQ_List<TQ_Polyline> clipped;
  TQ_List<int> walked;
  double offLength = 0;
  int cutLines = 0, firstCut = -1;
  for (int l = 0; l < polylines.count; l++) {
    TQ_List<TQ_Vec>& points = polylines.data[l].points;
    std::vector<char> on(static_cast<size_t>(points.count), 0);
    for (int k = 0; k < points.count; k++) {
      TQ_Vec& q = points.data[k];
      if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) continue;
      const TQ_Vec given = q;
      (void)ontoBorder(q);
      const bool in = onMesh(TQ_Vec2(q.x, q.y));
      if (!in) q = given;
      on[static_cast<size_t>(k)] = in;
    }
    // A polyline of one point adds a vertex where it lies on the mesh.
    if (points.count == 1) {
      if (on[0]) clipped.Append(polylines.data[l]);
      continue;
    }
    TQ_Polyline piece;
    const auto flush = [&]() {
      if (piece.points.count >= 2) {
        piece.header = polylines.data[l].header;
        clipped.Append(piece);
      }
      piece.points.count = 0;
    };
    const double before = offLength;
    for (int k = 0; k < points.count; k++) {
      const TQ_Vec& q = points.data[k];
      const bool finite = std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
      if (!finite) {
        // The triangulation breaks the line there, and says so.
        piece.points.Append(q);
        continue;
      }
      if (k == 0 || !std::isfinite(points.data[k - 1].x) || !std::isfinite(points.data[k - 1].y) ||
          !std::isfinite(points.data[k - 1].z)) {
        if (on[static_cast<size_t>(k)]) piece.points.Append(q);
        continue;
      }
      const TQ_Vec& p = points.data[k - 1];
      if (on[static_cast<size_t>(k - 1)] && on[static_cast<size_t>(k)]) {
        // Both ends on the mesh: the segment is whole unless it crosses a
        // no-data hole or a bay of the outline, where the walk along it
        // leaves the mesh before its end.
        walked.count = 0;
        GetCellsAlongLine(TQ_Vec2(p.x, p.y), TQ_Vec2(q.x, q.y), walked, nullptr);
        if (walked.count > 0 &&
            IndexOfCellFaceSeeingPoint(TQ_Vec2(q.x, q.y), walked.data[walked.count - 1]) < 0) {
          if (piece.points.count == 0) piece.points.Append(p);
          piece.points.Append(q);
          continue;
        }
      }
      // The parts of p-q between its crossings of the border.
      const double dx = q.x - p.x, dy = q.y - p.y;
      // Each cut lies on its border face (taken from the face, so that a
      // straight border gets points exactly on it), at the line's height.
      struct Cut {
        double t;
        TQ_Vec at;
      };
      std::vector<Cut> cuts = {{0.0, p}, {1.0, q}};
      for (const Face& f : border) {
        const double ex = f.e.x - f.a.x, ey = f.e.y - f.a.y;
        const double den = dx * ey - dy * ex;
        if (den == 0) continue;
        const double t = ((f.a.x - p.x) * ey - (f.a.y - p.y) * ex) / den;
        const double u = ((f.a.x - p.x) * dy - (f.a.y - p.y) * dx) / den;
        if (!(t > 0 && t < 1 && u >= 0 && u <= 1)) continue;
        const TQ_Vec2 hit = u <= 0 ? f.a : u >= 1 ? f.e : TQ_Vec2(f.a.x + u * ex, f.a.y + u * ey);
        cuts.push_back({t, TQ_Vec(hit.x, hit.y, p.z + t * (q.z - p.z))});
      }
      std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.t < b.t; });
      for (size_t c = 0; c + 1 < cuts.size(); c++) {
        const double t0 = cuts[c].t, t1 = cuts[c + 1].t;
        if (!(t1 > t0)) continue;
        const double tm = 0.5 * (t0 + t1);
        if (onMesh(TQ_Vec2(p.x + tm * dx, p.y + tm * dy))) {
          if (piece.points.count == 0) piece.points.Append(cuts[c].at);
          piece.points.Append(cuts[c + 1].at);
        } else {
          flush();
          offLength += (t1 - t0) * std::hypot(dx, dy);
        }
      }
    }
    flush();
    if (offLength > before) {
      cutLines++;
      if (firstCut < 0) firstCut = l;
    }
  }
  if (clipped.count == 0) {
    sw_ReadFailed("cannot insert break lines from " + what +
                  ": no part of them lies on the mesh; the mesh is unchanged");
    return false;
  }
  if (cutLines > 0) {
    const TQ_String name = polylines.data[firstCut].HeaderValue("name");
    TQ_MSG("WARNING: " << what << ": " << offLength << " m of " << cutLines
                       << " break lines lie outside the mesh and are cut off at its border "
                          "(polyline "
                       << firstCut + 1 << (name.Length() > 0 ? " (" + name + ")" : TQ_String())
                       << " first)");
  }
  sw_SwapLists(polylines, clipped);
  return true;
}

void SW_Mesh::InsertBreakLines(const TQ_String& file) {
  const TQ_String ext = sw_FileExtension(file);
  if (ext != "nxyz" && ext != "dxf") {
    sw_ReadFailed("cannot insert break lines from '" + file + "': no reader for the extension '" +
                  ext + "' (nxyz, dxf)");
    return;
  }
  // A file that gives no line (empty, a directory, no block that reads)
  // must not triangulate the mesh anew.
  TQ_List<TQ_Polyline> polylines;
  if (!sw_ReadLinesForMesh(file, polylines)) return;
  if (!linesInsideMesh(polylines, file)) return;
  TQ_List<TQ_Vec> x = _x;
  TQ_List<int> segments = _segments;
  takeLines(x, segments, polylines, file, true);
}

void SW_Mesh::InsertBreakLine(const TQ_String& path) {
  if (path.Length() == 0) return;
  TQ_Object* found = FindObject(path);
  if (!found) {
    sw_ReadFailed("InsertBreakLine: " + SW_PathRefusal(*this, path, nullptr, "polyline"));
    return;
  }
  const auto* line = dynamic_cast<const SW_Polyline*>(found);
  if (!line) {
    sw_ReadFailed("InsertBreakLine: " + SW_PathRefusal(*this, path, found, "polyline"));
    return;
  }
  // Without a segment there is no break line, and triangulating anew would
  // only turn a grid into triangles.
  if (line->_polyline.points.count < 2) {
    sw_ReadFailed("InsertBreakLine: " + line->IdAbs() + " has " +
                  TQ_String(line->_polyline.points.count) +
                  " points; a break line needs two; the mesh is unchanged");
    return;
  }
  if (!hasSegment(line->_polyline)) {
    sw_ReadFailed("InsertBreakLine: " + line->IdAbs() + " has all its " +
                  TQ_String(line->_polyline.points.count) +
                  " points on one spot; a break line needs two; the mesh is unchanged");
    return;
  }
  TQ_List<TQ_Polyline> polylines;
  TQ_Polyline copy;
  copy.points = line->_polyline.points;
  polylines.Append(copy);
  if (!linesInsideMesh(polylines, path)) return;
  TQ_List<TQ_Vec> x = _x;
  TQ_List<int> segments = _segments;
  takeLines(x, segments, polylines, path, true);
}
