// The ground polygons cover on the cells of a mesh, each cell clipped
// exactly, and which polygon holds the ground that several cover.
//
// A long outline is first cut into small parts by halving its box until a
// part has few vertices or is no larger than a cell: a cell then clips only
// the parts near it, so the cost grows with the vertices times the depth of
// the halving, not with the vertices times the cells. Clipping a closed
// outline by a half plane keeps its winding on the kept side, so the parts
// wind around each point as the outline does.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "SW_Mesh.h"
#include "SW_Polygon.h"

namespace {

struct Pt {
  double x, y;
};

struct Part {
  std::vector<Pt> corners;
  double x0, x1, y0, y1;
  int owner;
};

double signedArea(const std::vector<Pt>& p) {
  double sum = 0;
  for (size_t i = 0, n = p.size(); i < n; i++) {
    const Pt& a = p[i];
    const Pt& b = p[(i + 1) % n];
    sum += a.x * b.y - b.x * a.y;
  }
  return 0.5 * sum;
}

// Keeps the points of a closed outline where side(p) >= 0, with a point
// where an edge crosses the line (place() may set it on the line exactly).
template <class Side, class Place>
void keepSide(const std::vector<Pt>& in, std::vector<Pt>& out, Side side, Place place) {
  out.clear();
  for (size_t i = 0, n = in.size(); i < n; i++) {
    const Pt& s = in[i];
    const Pt& t = in[(i + 1) % n];
    const double ss = side(s), st = side(t);
    if (ss >= 0) out.push_back(s);
    if ((ss >= 0) != (st >= 0)) {
      const double f = ss / (ss - st);
      Pt q{s.x + f * (t.x - s.x), s.y + f * (t.y - s.y)};
      place(q);
      out.push_back(q);
    }
  }
}

// Keeps the side of the line (axis 0: x = at, 1: y = at) below it (or
// above it); points made on the line lie on it exactly.
void clipAxis(const std::vector<Pt>& in, std::vector<Pt>& out, int axis, double at, bool below) {
  keepSide(
      in, out,
      [&](const Pt& p) {
        const double v = axis == 0 ? p.x : p.y;
        return below ? at - v : v - at;
      },
      [&](Pt& q) { (axis == 0 ? q.x : q.y) = at; });
  if (out.size() < 3) out.clear();
}

void addPart(std::vector<Pt>&& corners, int owner, std::vector<Part>& parts) {
  if (corners.size() < 3 || signedArea(corners) == 0) return;  // no ground
  Part part{std::move(corners), HUGE_VAL, -HUGE_VAL, HUGE_VAL, -HUGE_VAL, owner};
  for (const Pt& q : part.corners) {
    part.x0 = std::min(part.x0, q.x), part.x1 = std::max(part.x1, q.x);
    part.y0 = std::min(part.y0, q.y), part.y1 = std::max(part.y1, q.y);
  }
  parts.push_back(std::move(part));
}

// Halves the outline's box (across its longer side) until a part has few
// vertices or is no larger than minSize.
void split(std::vector<Pt>& poly, double x0, double y0, double x1, double y1, double minSize,
           int depth, int owner, std::vector<Part>& parts) {
  if (poly.size() < 3) return;
  constexpr size_t kFewVertices = 16;
  if (poly.size() <= kFewVertices || depth >= 60 || std::max(x1 - x0, y1 - y0) <= minSize) {
    addPart(std::move(poly), owner, parts);
    return;
  }
  const int axis = x1 - x0 >= y1 - y0 ? 0 : 1;
  const double at = axis == 0 ? 0.5 * (x0 + x1) : 0.5 * (y0 + y1);
  std::vector<Pt> lo, hi;
  clipAxis(poly, lo, axis, at, true);
  clipAxis(poly, hi, axis, at, false);
  std::vector<Pt>().swap(poly);
  if (axis == 0) {
    split(lo, x0, y0, at, y1, minSize, depth + 1, owner, parts);
    split(hi, at, y0, x1, y1, minSize, depth + 1, owner, parts);
  } else {
    split(lo, x0, y0, x1, at, minSize, depth + 1, owner, parts);
    split(hi, x0, at, x1, y1, minSize, depth + 1, owner, parts);
  }
}

// The part of a closed outline inside the convex cell; the outline need not
// be convex (the bridges clipping leaves along the cell's sides hold no
// ground and wind around nothing).
void clipToCell(const std::vector<Pt>& polygon, const std::vector<Pt>& cell, std::vector<Pt>& a,
                std::vector<Pt>& b) {
  const double orientation = signedArea(cell) > 0 ? 1 : -1;
  a = polygon;
  for (size_t e = 0, m = cell.size(); e < m && !a.empty(); e++) {
    const Pt p = cell[e], q = cell[(e + 1) % m];
    auto side = [&](const Pt& x) {
      return orientation * ((q.x - p.x) * (x.y - p.y) - (q.y - p.y) * (x.x - p.x));
    };
    keepSide(a, b, side, [](Pt&) {});
    a.swap(b);
  }
  if (a.size() < 3) a.clear();
}

struct Clip {
  int local;          // the owner's place among the owners in this cell
  size_t begin, end;  // its corners in the cell's pool
};

// Within one cell: the plan area each owner holds, the last owner (by list
// order, which is local order) that winds around a place holding it. The
// cell is swept in slabs between the heights of the vertices and the
// crossings, where edges keep their order.
// With shapes, per owner the trapezoids it holds, four corners each.
void holdInCell(const std::vector<Clip>& clips, const std::vector<Pt>& pool, int owners,
                std::vector<double>& held, std::vector<std::vector<Pt>>* shapes = nullptr) {
  struct E {
    double xl, yl, xh, yh;  // low and high end
    int dir, local;
    double at(double y) const { return xl + (xh - xl) * ((y - yl) / (yh - yl)); }
  };
  std::vector<E> edges;
  std::vector<double> heights;
  for (const Clip& c : clips)
    for (size_t i = c.begin; i < c.end; i++) {
      const Pt& s = pool[i];
      const Pt& t = pool[i + 1 < c.end ? i + 1 : c.begin];
      if (s.y == t.y) continue;  // a level edge bounds no slab
      if (t.y > s.y)
        edges.push_back({s.x, s.y, t.x, t.y, 1, c.local});
      else
        edges.push_back({t.x, t.y, s.x, s.y, -1, c.local});
      heights.push_back(s.y);
    }
  std::sort(edges.begin(), edges.end(), [](const E& a, const E& b) { return a.yl < b.yl; });
  {
    std::vector<int> active;
    for (int i = 0; i < static_cast<int>(edges.size()); i++) {
      const E& e = edges[i];
      size_t kept = 0;
      for (int j : active)
        if (edges[j].yh > e.yl) active[kept++] = j;
      active.resize(kept);
      for (int j : active) {
        const E& f = edges[j];
        const double ya = std::max(e.yl, f.yl), yb = std::min(e.yh, f.yh);
        if (!(yb > ya)) continue;
        const double da = e.at(ya) - f.at(ya), db = e.at(yb) - f.at(yb);
        if ((da < 0 && db > 0) || (da > 0 && db < 0))
          heights.push_back(std::clamp(ya + (yb - ya) * (da / (da - db)), ya, yb));
      }
      active.push_back(i);
    }
  }
  std::sort(heights.begin(), heights.end());
  heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
  std::vector<int> active, winding(owners);
  struct Cut {
    double x;
    int edge;
  };
  std::vector<Cut> cut;
  size_t next = 0;
  for (size_t s = 0; s + 1 < heights.size(); s++) {
    const double y0 = heights[s], y1 = heights[s + 1], ym = 0.5 * (y0 + y1);
    size_t kept = 0;
    for (int j : active)
      if (edges[j].yh > ym) active[kept++] = j;
    active.resize(kept);
    for (; next < edges.size() && edges[next].yl < ym; next++)
      if (edges[next].yh > ym) active.push_back(static_cast<int>(next));
    cut.clear();
    for (int j : active) cut.push_back({edges[j].at(ym), j});
    std::sort(cut.begin(), cut.end(), [](const Cut& a, const Cut& b) { return a.x < b.x; });
    std::fill(winding.begin(), winding.end(), 0);
    for (size_t i = 0; i + 1 < cut.size(); i++) {
      const E& e = edges[cut[i].edge];
      winding[e.local] += e.dir;
      int holder = owners - 1;
      while (holder >= 0 && winding[holder] == 0) holder--;
      if (holder < 0) continue;
      const E& f = edges[cut[i + 1].edge];
      const double w0 = f.at(y0) - e.at(y0), w1 = f.at(y1) - e.at(y1);
      held[holder] += std::max(0.0, 0.5 * (w0 + w1) * (y1 - y0));
      if (shapes && w0 + w1 > 0)
        (*shapes)[holder].insert((*shapes)[holder].end(), {{e.at(y0), y0},
                                                           {f.at(y0), y0},
                                                           {f.at(y1), y1},
                                                           {e.at(y1), y1}});
    }
  }
}

// A Cartesian grid whose vertices lie where its origin and cell size put
// them: its corners are checked, so that a grid whose attributes no longer
// describe it is swept cell by cell.
bool cartesianGrid(const SW_Mesh& mesh) {
  const int nx = mesh._nx, ny = mesh._ny;
  if (!mesh._cartesian || mesh._honeyComb || nx <= 0 || ny <= 0 ||
      static_cast<int64_t>(nx) * ny != mesh._lcv.count ||
      static_cast<int64_t>(nx + 1) * (ny + 1) != mesh._x.count || !(mesh.Dx > 0) ||
      !std::isfinite(mesh.Dx) || !std::isfinite(mesh.Xll.x) || !std::isfinite(mesh.Xll.y))
    return false;
  const auto at = [&](int ix, int iy) {
    const TQ_Vec& p = mesh._x.data[ix * (ny + 1) + iy];
    return std::fabs(p.x - (mesh.Xll.x + ix * mesh.Dx)) < 0.25 * mesh.Dx &&
           std::fabs(p.y - (mesh.Xll.y + iy * mesh.Dx)) < 0.25 * mesh.Dx;
  };
  return at(0, 0) && at(nx, 0) && at(0, ny) && at(nx, ny);
}

}  // namespace

std::vector<SW_GroundOnMesh> SW_GroundsOnMesh(const std::vector<const SW_Polygon*>& polygons,
                                              const SW_Mesh& mesh,
                                              const std::vector<char>* piecesOf) {
  const int K = static_cast<int>(polygons.size());
  std::vector<SW_GroundOnMesh> grounds(K);
  if (K == 0 || mesh.NumCells() == 0) return grounds;
  // Coordinates count from one point, so that map coordinates keep their
  // precision.
  double ox = 0, oy = 0;
  for (const SW_Polygon* p : polygons)
    if (p->NumVertices() > 0) {
      ox = p->_polyline.points.data[0].x, oy = p->_polyline.points.data[0].y;
      break;
    }
  // A part no larger than a cell: smaller parts would only be clipped again.
  // A grid's extent is that of its outer ring of vertices.
  const bool grid = cartesianGrid(mesh);
  double mx0 = HUGE_VAL, mx1 = -HUGE_VAL, my0 = HUGE_VAL, my1 = -HUGE_VAL;
  const auto extend = [&](int i) {
    const TQ_Vec& p = mesh._x.data[i];
    mx0 = std::min(mx0, p.x), mx1 = std::max(mx1, p.x);
    my0 = std::min(my0, p.y), my1 = std::max(my1, p.y);
  };
  if (grid) {
    const int rows = mesh._ny + 1;
    for (int iy = 0; iy < rows; iy++) extend(iy), extend(mesh._nx * rows + iy);
    for (int ix = 0; ix <= mesh._nx; ix++) extend(ix * rows), extend(ix * rows + rows - 1);
  } else {
    for (int i = 0; i < mesh._x.count; i++) extend(i);
  }
  const double cellSize = std::sqrt(std::max(0.0, (mx1 - mx0) * (my1 - my0)) / mesh.NumCells());

  std::vector<Part> parts;
  std::vector<TQ_Vec> pieces;
  for (int k = 0; k < K; k++) {
    const SW_Polygon& polygon = *polygons[k];
    if (polygon.NumVertices() < 3) continue;
    if (std::isnan(polygon.CoveredPlanArea(&pieces))) {
      SW_GroundOnMesh& g = grounds[k];
      g.plan = g.trueArea = g.heldPlan = g.heldTrue = std::nan("");
      continue;
    }
    const TQ_List<TQ_Vec>& v = polygon._polyline.points;
    if (pieces.empty()) {
      // An outline that does not cross itself winds once around its ground.
      std::vector<Pt> outline;
      double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL;
      for (int i = 0; i < v.count; i++) {
        const Pt q{v.data[i].x - ox, v.data[i].y - oy};
        outline.push_back(q);
        x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
      }
      split(outline, x0, y0, x1, y1, cellSize, 0, k, parts);
    } else {
      // The ground of an outline that crosses itself, as pieces that do not
      // overlap, each wound once (counted from the outline's first vertex).
      const double dx = v.data[0].x - ox, dy = v.data[0].y - oy;
      for (size_t i = 0; i + 3 < pieces.size(); i += 4) {
        std::vector<Pt> quad;
        for (size_t j = 0; j < 4; j++) quad.push_back({pieces[i + j].x + dx, pieces[i + j].y + dy});
        addPart(std::move(quad), k, parts);
      }
    }
  }
  if (parts.empty()) return grounds;

  // The parts by the squares of a grid that their boxes overlap.
  double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL;
  for (const Part& p : parts)
    x0 = std::min(x0, p.x0), x1 = std::max(x1, p.x1), y0 = std::min(y0, p.y0), y1 = std::max(y1, p.y1);
  // About as many squares as parts, none much smaller than a part (the
  // pieces of an outline that crosses itself are long and low).
  double wide = 0, high = 0;
  for (const Part& p : parts) wide += p.x1 - p.x0, high += p.y1 - p.y0;
  const double many = std::sqrt(static_cast<double>(parts.size()));
  const auto squares = [&](double extent, double sum) {
    const double fit = sum > 0 ? extent * static_cast<double>(parts.size()) / sum : 1;
    return static_cast<int>(std::clamp(std::min(many, fit), 1.0, 1024.0));
  };
  const int nx = squares(x1 - x0, wide), ny = squares(y1 - y0, high);
  const double sx = x1 > x0 ? nx / (x1 - x0) : 0, sy = y1 > y0 ? ny / (y1 - y0) : 0;
  const auto squareX = [nx](double v, double lo, double scale) {
    return std::clamp(static_cast<int>((v - lo) * scale), 0, nx - 1);
  };
  const auto squareY = [ny](double v, double lo, double scale) {
    return std::clamp(static_cast<int>((v - lo) * scale), 0, ny - 1);
  };
  const int side = nx;
  std::vector<size_t> first(static_cast<size_t>(nx) * ny + 1, 0);
  for (const Part& p : parts)
    for (int r = squareY(p.y0, y0, sy); r <= squareY(p.y1, y0, sy); r++)
      for (int c = squareX(p.x0, x0, sx); c <= squareX(p.x1, x0, sx); c++) first[r * side + c + 1]++;
  for (size_t i = 1; i < first.size(); i++) first[i] += first[i - 1];
  std::vector<int> inSquare(first.back());
  {
    std::vector<size_t> fill(first.begin(), first.end() - 1);
    for (int i = 0; i < static_cast<int>(parts.size()); i++) {
      const Part& p = parts[i];
      for (int r = squareY(p.y0, y0, sy); r <= squareY(p.y1, y0, sy); r++)
        for (int c = squareX(p.x0, x0, sx); c <= squareX(p.x1, x0, sx); c++)
          inSquare[fill[r * side + c]++] = i;
    }
  }

  std::vector<int> seen(parts.size(), -1);
  std::vector<Pt> cell, a, b, pool;
  std::vector<Clip> clips;
  std::vector<int> owners;        // in this cell, ascending
  std::vector<double> sums, held;  // per owner in this cell
  // and, where its pieces are asked for, its ground's moments and plan box
  std::vector<double> signedSums, mx, my, bx0, by0, bx1, by1;
  std::vector<std::vector<Pt>> shapes;  // per owner its held trapezoids
  const auto wantsPieces = [piecesOf](int k) {
    return piecesOf && k < static_cast<int>(piecesOf->size()) && (*piecesOf)[k];
  };
  // A grid's cells lie where its index rule puts them: only the columns
  // and rows about the parts' box are looked at, with two cells to spare
  // for rounding, in the order of the cells; elsewhere every cell.
  int ix0 = 0, ix1 = 0, iy0 = 0, iy1 = mesh.NumCells() - 1, rows = mesh.NumCells();
  if (grid && std::isfinite(x0 + ox) && std::isfinite(x1 + ox) && std::isfinite(y0 + oy) &&
      std::isfinite(y1 + oy)) {
    const auto index = [&](double v, double lo, int n, int spare) {
      const double f = std::floor((v - lo) / mesh.Dx) + spare;
      return static_cast<int>(std::clamp(f, 0.0, static_cast<double>(n - 1)));
    };
    rows = mesh._ny;
    ix0 = index(x0 + ox, mesh.Xll.x, mesh._nx, -2), ix1 = index(x1 + ox, mesh.Xll.x, mesh._nx, 2);
    iy0 = index(y0 + oy, mesh.Xll.y, rows, -2), iy1 = index(y1 + oy, mesh.Xll.y, rows, 2);
  }
  for (int ix = ix0, iy = iy0; ix <= ix1; iy < iy1 ? iy++ : (iy = iy0, ix++)) {
    const int c = iy + ix * rows;
    const IA4& k = mesh._lcv.data[c];
    const int m = k[3] < 0 ? 3 : 4;
    double cx0 = HUGE_VAL, cx1 = -HUGE_VAL, cy0 = HUGE_VAL, cy1 = -HUGE_VAL;
    cell.clear();
    for (int j = 0; j < m; j++) {
      const TQ_Vec& p = mesh._x.data[k[j]];
      cell.push_back({p.x - ox, p.y - oy});
      cx0 = std::min(cx0, p.x - ox), cx1 = std::max(cx1, p.x - ox);
      cy0 = std::min(cy0, p.y - oy), cy1 = std::max(cy1, p.y - oy);
    }
    if (cx1 <= x0 || cx0 >= x1 || cy1 <= y0 || cy0 >= y1) continue;
    clips.clear();
    owners.clear();
    pool.clear();
    for (int r = squareY(cy0, y0, sy); r <= squareY(cy1, y0, sy); r++)
      for (int q = squareX(cx0, x0, sx); q <= squareX(cx1, x0, sx); q++)
        for (size_t e = first[r * side + q]; e < first[r * side + q + 1]; e++) {
          const int i = inSquare[e];
          const Part& p = parts[i];
          if (seen[i] == c || p.x1 <= cx0 || p.x0 >= cx1 || p.y1 <= cy0 || p.y0 >= cy1) continue;
          seen[i] = c;
          clipToCell(p.corners, cell, a, b);
          if (a.empty()) continue;
          clips.push_back({p.owner, pool.size(), pool.size() + a.size()});
          pool.insert(pool.end(), a.begin(), a.end());
          owners.push_back(p.owner);
        }
    if (clips.empty()) continue;
    std::sort(owners.begin(), owners.end());
    owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
    sums.assign(owners.size(), 0);
    const size_t o = owners.size();
    mx.assign(o, 0), my.assign(o, 0);
    bx0.assign(o, HUGE_VAL), by0.assign(o, HUGE_VAL), bx1.assign(o, -HUGE_VAL), by1.assign(o, -HUGE_VAL);
    for (Clip& clip : clips) {
      const bool wanted = wantsPieces(clip.local);
      clip.local = static_cast<int>(std::lower_bound(owners.begin(), owners.end(), clip.local) -
                                    owners.begin());
      double twice = 0, momentX = 0, momentY = 0;
      for (size_t i = clip.begin; i < clip.end; i++) {
        const Pt& p = pool[i];
        const Pt& q = pool[i + 1 < clip.end ? i + 1 : clip.begin];
        const double w = p.x * q.y - q.x * p.y;
        twice += w;
        if (!wanted) continue;
        momentX += (p.x + q.x) * w, momentY += (p.y + q.y) * w;
        const int j = clip.local;
        bx0[j] = std::min(bx0[j], p.x), bx1[j] = std::max(bx1[j], p.x);
        by0[j] = std::min(by0[j], p.y), by1[j] = std::max(by1[j], p.y);
      }
      sums[clip.local] += 0.5 * twice;
      mx[clip.local] += momentX / 6, my[clip.local] += momentY / 6;
    }
    signedSums = sums;
    // A polygon winds around its ground with one sign: its parts' areas add.
    for (double& s : sums) s = std::fabs(s);
    // Where several polygons share the cell, a piece is the ground held,
    // as the trapezoids the sweep gives it.
    bool shaped = false;
    for (int owner : owners) shaped = shaped || wantsPieces(owner);
    shaped = shaped && owners.size() > 1;
    if (owners.size() == 1)
      held = sums;
    else {
      held.assign(owners.size(), 0);
      if (shaped) shapes.assign(owners.size(), {});
      holdInCell(clips, pool, static_cast<int>(owners.size()), held, shaped ? &shapes : nullptr);
    }
    // A cell's plan area is its area vector's z, its true area the length.
    const TQ_Vec n = mesh.CellNormal(c);
    const double slope = n.z > 0 ? n.Length() / n.z : 1;
    for (size_t j = 0; j < owners.size(); j++) {
      SW_GroundOnMesh& g = grounds[owners[j]];
      g.plan += sums[j];
      g.trueArea += sums[j] * slope;
      g.heldPlan += held[j];
      g.heldTrue += held[j] * slope;
      if (!(held[j] > 0) || !wantsPieces(owners[j])) continue;
      SW_GroundPiece piece;
      piece.cell = c;
      piece.heldTrue = held[j] * slope;
      piece.x0 = bx0[j] + ox, piece.x1 = bx1[j] + ox, piece.y0 = by0[j] + oy, piece.y1 = by1[j] + oy;
      piece.centre = signedSums[j] != 0
                         ? TQ_Vec2(mx[j] / signedSums[j] + ox, my[j] / signedSums[j] + oy)
                         : TQ_Vec2(0.5 * (piece.x0 + piece.x1), 0.5 * (piece.y0 + piece.y1));
      if (!shaped) {
        for (const Clip& clip : clips) {
          if (clip.local != static_cast<int>(j)) continue;
          piece.loops.push_back(static_cast<int>(piece.outline.size()));
          for (size_t i = clip.begin; i < clip.end; i++)
            piece.outline.push_back(TQ_Vec2(pool[i].x + ox, pool[i].y + oy));
        }
        g.pieces.push_back(piece);
        continue;
      }
      double area = 0, qx = 0, qy = 0;
      piece.x0 = piece.y0 = HUGE_VAL, piece.x1 = piece.y1 = -HUGE_VAL;
      const std::vector<Pt>& quads = shapes[j];
      for (size_t q = 0; q + 3 < quads.size(); q += 4) {
        piece.loops.push_back(static_cast<int>(piece.outline.size()));
        for (size_t i = q; i < q + 4; i++) {
          const Pt& u = quads[i];
          const Pt& v = quads[i + 1 < q + 4 ? i + 1 : q];
          const double w = u.x * v.y - v.x * u.y;
          area += 0.5 * w, qx += (u.x + v.x) * w / 6, qy += (u.y + v.y) * w / 6;
          piece.outline.push_back(TQ_Vec2(u.x + ox, u.y + oy));
          piece.x0 = std::min(piece.x0, u.x + ox), piece.x1 = std::max(piece.x1, u.x + ox);
          piece.y0 = std::min(piece.y0, u.y + oy), piece.y1 = std::max(piece.y1, u.y + oy);
        }
      }
      if (area > 0) piece.centre = TQ_Vec2(qx / area + ox, qy / area + oy);
      if (piece.loops.empty())
        piece.x0 = bx0[j] + ox, piece.x1 = bx1[j] + ox, piece.y0 = by0[j] + oy, piece.y1 = by1[j] + oy;
      g.pieces.push_back(piece);
    }
  }
  return grounds;
}

TQ_Vec2 SW_GroundPiece::OnGround(TQ_Vec2 p) const {
  const int L = static_cast<int>(loops.size()), N = static_cast<int>(outline.size());
  double best = HUGE_VAL;
  TQ_Vec2 near = p;
  for (int l = 0; l < L; l++) {
    const int b = loops[l], e = l + 1 < L ? loops[l + 1] : N;
    bool in = false;
    for (int i = b; i < e; i++) {
      const TQ_Vec2& a = outline[i];
      const TQ_Vec2& c = outline[i + 1 < e ? i + 1 : b];
      if ((a.y > p.y) != (c.y > p.y) && p.x < (c.x - a.x) * (p.y - a.y) / (c.y - a.y) + a.x)
        in = !in;
      const double dx = c.x - a.x, dy = c.y - a.y, ll = dx * dx + dy * dy;
      const double t =
          ll > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / ll, 0.0, 1.0) : 0.0;
      const TQ_Vec2 q(a.x + t * dx, a.y + t * dy);
      const double d = (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y);
      if (d < best) best = d, near = q;
    }
    if (in) return p;
  }
  return near;
}
