// Particles from per-cell release depths: each cell gets one of the two
// whole counts next to its expected count (so the count is right on
// average), scattered over the cell, all with the same share of the cell's
// mass. A release thinner than a particle a cell is tiled instead, one
// particle a part of its snow. The seeds 942 (counts) and 1 (positions)
// make equal input give equal particles.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <new>
#include <utility>

#include "SW_Particles.h"
#include "TQ_Message.h"
#include "TQ_System.h"

void SW_Particles::CreateFromDepthField(const SW_ScalarField* depth,
                                        const SW_VectorField* velocity,
                                        const SW_ScalarField* enthalpy,
                                        const TQ_List<unsigned char>& flags, float density,
                                        float massPerParticle) {
  if (!_baseMesh) return;
  if (!depth || !velocity || !enthalpy) {
    TQ_MSG("ERROR: release depth, velocity or enthalpy field missing; no particles generated");
    _execStatus = IdAbs() + ": release fields missing";
    return;
  }
  CreateFromDepthValues(depth->values, velocity->values, enthalpy->values, flags, density,
                        massPerParticle);
}

namespace {

// After an allocation for n particles failed: the set emptied and its
// memory given back, a message naming the count and the memory, a status.
void noMemoryFor(SW_Particles& set, long long n) {
  set.Clear();
  set._position->_x.Redimension(1);
  set._cells.Redimension(1);
  set._flags.Redimension(1);
  set.ForEachWorkList([](auto& list) {
    list.count = 0;
    list.Redimension(1);
  });
  const double mb =
      static_cast<double>(n) * static_cast<double>(set._runBytesPerParticle) / 1048576.0;
  char text[160];
  std::snprintf(text, sizeof text, "not enough memory for %lld particles (about %.0f MB to run them)",
                n, mb);
  TQ_MSG("ERROR: " << set.IdAbs().c_str() << ": " << text << "; no particles generated");
  TQ_Object::_execStatus = set.IdAbs() + ": " + text;
}

}  // namespace

long long SW_Particles::DrawCounts(const SW_Mesh& mesh, const TQ_List<float>& depth,
                                   float density, float massPerParticle, TQ_List<int>& counts,
                                   int& badCell, double& badCount,
                                   const TQ_List<float>* cellSize) {
  const int C = mesh.NumCells();
  counts.Redimension(C);
  counts.count = C;
  for (int c = 0; c < C; c++) counts.data[c] = 0;
  TQ_System::srand(942);
  badCell = -1;
  badCount = 0;
  if (!(massPerParticle > 0)) return 0;
  long long N = 0;
  const bool sized = cellSize && cellSize->count >= C;
  for (int c = 0; c < C; c++) {
    const float size =
        sized && cellSize->data[c] > 0 ? cellSize->data[c] : massPerParticle;
    const double u = mesh.CellNormal(c).Length() * static_cast<double>(depth.data[c]) *
                     static_cast<double>(density) / static_cast<double>(size);
    // A negative or non-finite depth (or density) would give a count that
    // does not match the particles written from it.
    if (!(u >= 0) || !std::isfinite(u) || u > static_cast<double>(maxParticles)) {
      badCell = c;
      badCount = u;
      return -1;
    }
    int k = static_cast<int>(u);
    const double r = static_cast<double>(TQ_System::rand()) / TQ_System::rand_max;
    if (u - k > r) k++;
    counts.data[c] = k;
    N += k;
    if (N > maxParticles) return -2;
  }
  return N;
}

namespace {

// A cell's snow, or the share of it a part of a tiled release holds: its
// centre, the particles it gives (w) and its mass (kg).
struct Piece {
  double x, y, w, m;
  int cell;
};

// Cuts pieces into n parts of equal count across their longer side, the
// piece at the cut shared between both, and adds a spot for each part.
class Tiler {
 public:
  Tiler(const SW_Mesh& mesh, const std::vector<int>& group, const TQ_List<float>& depth,
        std::vector<SW_Particles::Spot>& spots)
      : mesh_(mesh), group_(group), depth_(depth), spots_(spots) {}

  void cut(std::vector<Piece> pieces, long long n) {
    if (pieces.empty() || n <= 0) return;
    if (n == 1) {
      place(pieces);
      return;
    }
    double x0 = pieces[0].x, x1 = x0, y0 = pieces[0].y, y1 = y0, W = 0;
    for (const Piece& p : pieces) {
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
      W += p.w;
    }
    const bool alongX = x1 - x0 >= y1 - y0;
    const auto first = [&](const Piece& a, const Piece& b) {
      const double ua = alongX ? a.x : a.y, ub = alongX ? b.x : b.y;
      if (ua != ub) return ua < ub;
      const double va = alongX ? a.y : a.x, vb = alongX ? b.y : b.x;
      if (va != vb) return va < vb;
      return a.cell < b.cell;
    };
    const long long n1 = n / 2;
    const double target = W * static_cast<double>(n1) / static_cast<double>(n);
    // The piece in whose count the cut falls, found by halving the pieces
    // in the cut's order (no full sort: a release may have millions of
    // cells): the pieces before it end in front of it, the others behind.
    size_t lo = 0, hi = pieces.size();
    double before = 0;
    while (hi - lo > 1) {
      const size_t mid = lo + (hi - lo) / 2;
      const auto at = [&](size_t q) { return pieces.begin() + static_cast<std::ptrdiff_t>(q); };
      std::nth_element(at(lo), at(mid), at(hi), first);
      double w = 0;
      for (size_t q = lo; q < mid; q++) w += pieces[q].w;
      if (before + w >= target) {
        hi = mid;
      } else {
        before += w;
        lo = mid;
      }
    }
    const Piece p = pieces[lo];
    // Shares of a piece below rounding are none: no part of nothing.
    const double f = std::clamp((target - before) / p.w, 0.0, 1.0);
    const double tiny = 1e-12;
    std::vector<Piece> left(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(lo)),
        right;
    if (f > tiny) left.push_back({p.x, p.y, p.w * f, p.m * f, p.cell});
    if (f < 1 - tiny) right.push_back({p.x, p.y, p.w * (1 - f), p.m * (1 - f), p.cell});
    right.insert(right.end(), pieces.begin() + static_cast<std::ptrdiff_t>(lo) + 1, pieces.end());
    std::vector<Piece>().swap(pieces);
    if (left.empty() || right.empty()) {
      // Rounding left one side with nothing: the parts share its cells.
      spread(left.empty() ? right : left, n);
      return;
    }
    cut(std::move(left), n1);
    cut(std::move(right), n - n1);
  }

 private:
  // The part's particle at its snow's centre where that lies on its own
  // snow; a part that is a share of one cell (several particles a cell),
  // or whose centre lies off its snow (an outline bending round it),
  // anywhere in its heaviest cell.
  void place(const std::vector<Piece>& part) {
    double m = 0, mx = 0, my = 0;
    const Piece* heaviest = &part[0];
    for (const Piece& p : part) {
      m += p.m;
      mx += p.m * p.x;
      my += p.m * p.y;
      if (p.m > heaviest->m) heaviest = &p;
    }
    SW_Particles::Spot spot;
    spot.cell = heaviest->cell;
    spot.mass = m;
    const double none = std::numeric_limits<double>::quiet_NaN();
    spot.x = TQ_Vec2(none, none);
    if (part.size() > 1 && m > 0) {
      const TQ_Vec2 q(mx / m, my / m);
      const int c = mesh_.CellContainingPoint(q, heaviest->cell);
      if (c >= 0 && group_[c] == group_[heaviest->cell] && depth_.data[c] > 0) {
        spot.x = q;
        spot.cell = c;
      }
    }
    spots_.push_back(spot);
  }

  void spread(const std::vector<Piece>& part, long long n) {
    const Piece* heaviest = &part[0];
    double m = 0;
    for (const Piece& p : part) {
      m += p.m;
      if (p.m > heaviest->m) heaviest = &p;
    }
    const double none = std::numeric_limits<double>::quiet_NaN();
    for (long long k = 0; k < n; k++)
      spots_.push_back({TQ_Vec2(none, none), heaviest->cell, m / static_cast<double>(n)});
  }

  const SW_Mesh& mesh_;
  const std::vector<int>& group_;
  const TQ_List<float>& depth_;
  std::vector<SW_Particles::Spot>& spots_;
};

}  // namespace

long long SW_Particles::TileRelease(const SW_Mesh& mesh, const TQ_List<float>& depth,
                                    float density, float massPerParticle,
                                    const std::vector<int>& group, std::vector<Spot>& spots,
                                    int& badCell, double& badCount,
                                    const TQ_List<float>* cellSize) {
  spots.clear();
  badCell = -1;
  badCount = 0;
  const int C = mesh.NumCells();
  if (!(massPerParticle > 0) || static_cast<int>(group.size()) < C || depth.count < C) return 0;
  const bool sized = cellSize && cellSize->count >= C;
  std::map<int, std::vector<Piece>> groups;
  std::map<int, double> expected;
  for (int c = 0; c < C; c++) {
    const float size = sized && cellSize->data[c] > 0 ? cellSize->data[c] : massPerParticle;
    const double m = mesh.CellNormal(c).Length() * static_cast<double>(depth.data[c]) *
                     static_cast<double>(density);
    const double u = m / static_cast<double>(size);
    if (!(u >= 0) || !std::isfinite(u) || u > static_cast<double>(maxParticles)) {
      badCell = c;
      badCount = u;
      return -1;
    }
    if (!(u > 0)) continue;
    const TQ_Vec x = mesh.CellCenter(c);
    groups[group[c]].push_back({x.x, x.y, u, m, c});
    expected[group[c]] += u;
  }
  std::map<int, long long> count;
  long long N = 0;
  for (const auto& [g, e] : expected) {
    N += count[g] = static_cast<long long>(std::floor(e + 0.5));
    if (N > maxParticles) return -2;
  }
  // A group worth less than half a particle beside others that give some
  // (a small area next to the main one) still releases its snow, as one
  // lighter particle: rounded away, it was not released at all.
  if (N > 0)
    for (auto& [g, n] : count)
      if (n == 0) n = 1, N++;
  if (N > maxParticles) return -2;
  spots.reserve(static_cast<size_t>(N));
  Tiler tiler(mesh, group, depth, spots);
  for (auto& [g, pieces] : groups) tiler.cut(std::move(pieces), count[g]);
  std::stable_sort(spots.begin(), spots.end(),
                   [](const Spot& a, const Spot& b) { return a.cell < b.cell; });
  return static_cast<long long>(spots.size());
}

void SW_Particles::CreateFromDepthValues(const TQ_List<float>& depth,
                                         const TQ_List<TQ_Vec>& velocity,
                                         const TQ_List<float>& enthalpy,
                                         const TQ_List<unsigned char>& flags, float density,
                                         float massPerParticle, const TQ_List<double>* cellScale,
                                         const TQ_List<float>* cellSize,
                                         const std::vector<Spot>* spots,
                                         const TQ_List<int>* drawn) {
  if (!_baseMesh) return;
  const int C = _baseMesh->NumCells();
  // No velocities: the snow starts at rest (a set-up then holds no list of
  // zeroes the size of the terrain).
  if (depth.count < C || (velocity.count > 0 && velocity.count < C) || enthalpy.count < C ||
      (flags.count > 0 && flags.count < C) || (cellScale && cellScale->count < C)) {
    TQ_MSG("ERROR: release values for " << C << " cells needed, got " << depth.count << " depths, "
                                        << velocity.count << " velocities, " << enthalpy.count
                                        << " enthalpies, " << flags.count
                                        << " flags; no particles generated");
    _execStatus = IdAbs() + ": release values do not cover the mesh";
    return;
  }
  TQ_List<int> counts;
  const int* perCell = nullptr;  // the particles of each cell
  int badCell = -1;
  double badCount = 0;
  long long N = 0;
  if (spots) {
    // The set-up's tiling: its spots are the particles.
    counts.Redimension(C);
    counts.count = C;
    for (int c = 0; c < C; c++) counts.data[c] = 0;
    for (const Spot& s : *spots) {
      if (s.cell < 0 || s.cell >= C || !(s.mass > 0) || !std::isfinite(s.mass)) {
        TQ_MSG("ERROR: a tiled particle of " << s.mass << " kg in cell " << s.cell
                                             << " is no particle; no particles generated");
        _execStatus = IdAbs() + ": invalid tiled release";
        return;
      }
      counts.data[s.cell]++;
    }
    N = static_cast<long long>(spots->size());
    if (N > maxParticles) N = -2;
  } else if (drawn && drawn->count >= C) {
    // The set-up's draw, as it amended it: read in place unless a count
    // is negative (no list the size of the terrain is made for it).
    bool negative = false;
    for (int c = 0; c < C; c++) {
      if (drawn->data[c] < 0)
        negative = true;
      else
        N += drawn->data[c];
    }
    if (negative) {
      counts.Redimension(C);
      counts.count = C;
      for (int c = 0; c < C; c++) counts.data[c] = std::max(0, drawn->data[c]);
    }
    perCell = negative ? counts.data : drawn->data;
    if (N > maxParticles) N = -2;
  } else {
    N = DrawCounts(*_baseMesh, depth, density, massPerParticle, counts, badCell, badCount,
                   cellSize);
  }
  if (!perCell) perCell = counts.data;
  if (N == -1) {
    TQ_MSG("ERROR: cell " << badCell << " (depth " << depth.data[badCell] << " m, density "
                          << density << " kg/m3) asks for " << badCount
                          << " particles; no particles generated");
    _execStatus = IdAbs() + ": invalid release depth";
    return;
  }
  if (N == -2) {
    TQ_MSG("ERROR: the release asks for more than " << maxParticles
                                                    << " particles; no particles generated");
    _execStatus = IdAbs() + ": too many particles";
    return;
  }
  if (N <= 0) return;

  TQ_MSG("generating " << N << " particles...");
  const int n = static_cast<int>(N);
  // A count the memory cannot hold is refused here, before any particle or
  // step: the set stays empty and the run is not started. A field whose
  // values the memory could not hold is left empty by its SetMesh.
  bool allocated = true;
  try {
    _position->SetVertexMesh(n);
    attachFields();
    _cells.count = 0;
    _cells.Redimension(n);
    _flags.count = 0;
    if (flags.count > 0) _flags.Redimension(n);
  } catch (const std::bad_alloc&) {
    allocated = false;
  }
  if (!allocated || _massValues.count != n || _velocityValues.count != n ||
      _totalEnthalpyValues.count != n) {
    noMemoryFor(*this, n);
    return;
  }

  TQ_System::srand(1);
  int i = 0;
  int held = 0;
  double total = 0;
  if (spots) {
    for (const Spot& s : *spots) {
      const int c = s.cell;
      TQ_Vec p;
      if (std::isfinite(s.x.x) && std::isfinite(s.x.y)) {
        // On the ground where the snow it stands for lies.
        double w[4];
        _baseMesh->GetWeights(c, s.x, w);
        const IA4& corners = _baseMesh->_lcv.data[c];
        for (int j = 0; j < 4; j++)
          if (corners.v[j] >= 0) p = p + _baseMesh->_x.data[corners.v[j]] * w[j];
      } else {
        p = _baseMesh->RandomPointInCell(c);
      }
      const float mass = static_cast<float>(s.mass);
      _position->_x.data[i] = p;
      _cells.Append(c);
      _massValues.data[i] = mass;
      _velocityValues.data[i] = velocity.count > 0 ? velocity.data[c] : TQ_Vec(0, 0, 0);
      _totalEnthalpyValues.data[i] = static_cast<float>(p.z * grav + enthalpy.data[c]);
      if (flags.count > 0) {
        _flags.Append(flags.data[c]);
        if (flags.data[c] != 0) held++;
      }
      total += static_cast<double>(mass);
      i++;
    }
  }
  for (int c = 0; c < C && !spots; c++) {
    const int m = perCell[c];
    if (m <= 0) continue;
    const double cellMass = _baseMesh->CellNormal(c).Length() * static_cast<double>(depth.data[c]) *
                            static_cast<double>(density);
    float mass = static_cast<float>(cellMass / m);
    if (cellScale) mass = static_cast<float>(static_cast<double>(mass) * cellScale->data[c]);
    const double h = enthalpy.data[c];
    for (int k = 0; k < m; k++, i++) {
      const TQ_Vec p = _baseMesh->RandomPointInCell(c);
      _position->_x.data[i] = p;
      _cells.Append(c);
      _massValues.data[i] = mass;
      _velocityValues.data[i] = velocity.count > 0 ? velocity.data[c] : TQ_Vec(0, 0, 0);
      _totalEnthalpyValues.data[i] = static_cast<float>(p.z * grav + h);
      if (flags.count > 0) {
        _flags.Append(flags.data[c]);
        if (flags.data[c] != 0) held++;
      }
      total += static_cast<double>(mass);
    }
  }
  TQ_MSG(i << " particles generated");
  TQ_MSG("total mass:" << total << " kg");
  if (flags.count > 0) TQ_MSG(held << " particles in secondary release areas");
}
