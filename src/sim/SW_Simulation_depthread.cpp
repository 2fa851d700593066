// The friction depth of a particle lighter than its cell's snow, read so
// that it does not hang on how the particles happen to lie. The cell's mean
// of the depth field holds the cell's own particles by their mass alone,
// wherever in the cell they lie: where each cell holds the share of the
// flow its neighbours say (a release drawn cell by cell, a layer that has
// not sheared) the mean is the layer's depth. Where the flow has sheared
// the particles into a random scatter a cell's count is chance, and every
// particle of a crowded cell reads the crowd it makes: over the flow each
// particle read the snow deeper by about a quarter of its own depth per
// particle, the default particles felt less turbulent drag than fine ones
// and ran out further. So a cell's own particles count in the read by the
// mean of what the cell and its face neighbours hold of their own: the
// same for an even layer and for a straight slope of the depth, a fifth of
// a crowd's chance, and nothing of snow the push moved between them (the
// neighbours alone read a crowded cell's surroundings emptied by it, and
// shallow flows ran short). Gathered serially in the particles' order: the
// same on every thread count. Mesh mode only.
#include <algorithm>

#include "SW_Footprint.h"
#include "SW_Mesh.h"
#include "SW_PhaseSupport.h"
#include "SW_Simulation.h"
#include "SW_SimulationPhases.h"

namespace {

bool lighterThanItsCell(const SW_StepParams& p, const SW_PhaseFields& f, int c, double m) {
  double side = 0;
  return sw_footprint::pointsASide(*f.mesh, c, m, p.friction.rho, p.footprintDepth,
                                   p.footprintMass, p.h0, side, f.planShare) == 1;
}

// What particle i (mass m, weights w in cell c) adds to its cell's mean
// of the depth field, m.
double ownPartOfMean(const SW_Mesh& mesh, const SW_PhaseFields& f, int c, const double w[4],
                     double m, double rho) {
  const IA4& cv = mesh._lcv.data[c];
  const double* cm = sw_phase::cornerMean(cv.v[3] < 0);
  double own = 0;
  for (int j = 0; j < 4; j++) {
    const int v = cv.v[j];
    if (v < 0) continue;
    const double A = f.vertexArea ? f.vertexArea[v] : mesh._vertexNormals.data[v].Length();
    if (A > 0) own += cm[j] * m * w[j] / (rho * A);
  }
  return own;
}

}  // namespace

double SpreadDepthRead(const SW_StepParams& p, const SW_PhaseFields& f, const SW_ParticleArrays& a,
                       int i, const double w[4], double h) {
  if (!f.cellOwnRead) return h;
  const SW_Mesh& mesh = *f.mesh;
  const int c = a.cell[i];
  const double mine = f.cellOwnRead[c];
  double around = mine;
  int n = 1;
  for (int k = 0; k < 4; k++) {
    const int q = mesh.NeighborCell(c, k);
    if (q < 0) continue;
    around += f.cellOwnRead[q];
    n++;
  }
  const double read = h - mine + around / n;
  // The cell's own particles hold at least the particle's part: a read
  // above them needs no floor.
  if (read >= mine) return read;
  // A particle alone in its snow reads itself: the flow it stands for.
  const double own = ownPartOfMean(mesh, f, c, w, a.m[i], p.friction.rho);
  return std::max(read, std::min(own, h));
}

void GatherCellOwnReads(const SW_StepParams& p, const SW_PhaseFields& f,
                        const SW_ParticleArrays& a, double* at, TQ_List<int>& cells) {
  for (int j = 0; j < cells.count; j++) at[cells.data[j]] = 0;
  cells.count = 0;
  const SW_Mesh& mesh = *f.mesh;
  const double rho = p.friction.rho;
  for (int i = 0; i < a.n; i++) {
    if ((a.flag && a.flag[i]) || a.cell[i] < 0) continue;
    const int c = a.cell[i];
    const double m = a.m[i];
    if (!lighterThanItsCell(p, f, c, m)) continue;
    double formed[4];
    const double* w = formed;
    if (a.site && a.siteKnown >= 1)
      w = a.site[i].w;
    else
      mesh.GetWeights(c, TQ_Vec2(a.x[i].x, a.x[i].y), formed);
    const double own = ownPartOfMean(mesh, f, c, w, m, rho);
    if (!(own > 0)) continue;
    if (at[c] == 0) cells.Append(c);
    at[c] += own;
  }
}

void SW_Simulation::gatherCellOwnReads(const SW_StepParams& p, SW_PhaseFields& f,
                                       const SW_ParticleArrays& a) {
  f.cellOwnRead = nullptr;
  if (p.sphMode != 0 || p.compat2017 || !f.mesh) return;
  const int nc = f.mesh->NumCells();
  if (_cellOwnRead.count != nc) {
    _cellOwnRead.Redimension(nc);
    _cellOwnRead.count = nc;
    std::fill(_cellOwnRead.data, _cellOwnRead.data + nc, 0.0);
    _ownReadCells.count = 0;
  }
  GatherCellOwnReads(p, f, a, _cellOwnRead.data, _ownReadCells);
  f.cellOwnRead = _cellOwnRead.data;
}
