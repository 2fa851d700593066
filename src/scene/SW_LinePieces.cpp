// Pieces of a plan segment on a terrain mesh: the segment is cut where it
// crosses a border face (a cell face without a neighbour), and every piece
// whose middle lies on the mesh is kept.
#include "SW_LinePieces.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

double cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

}  // namespace

int SW_CellOnMesh(const SW_Mesh& mesh, const TQ_Vec2& p, const TQ_Vec2& inside) {
  int c = mesh.locateClosed(p, -1);
  for (double f : {1e-9, 1e-6}) {
    if (c >= 0) break;
    c = mesh.locateClosed(TQ_Vec2(p.x + f * (inside.x - p.x), p.y + f * (inside.y - p.y)), -1);
  }
  return c;
}

SW_MeshBorder SW_BorderOf(const SW_Mesh& mesh) {
  SW_MeshBorder border;
  const int cells = mesh.NumCells();
  border.known = mesh._lcc.count == cells;
  if (!border.known) return border;
  for (int c = 0; c < cells; c++) {
    const IA4& cell = mesh._lcv.data[c];
    const int corners = cell.v[3] < 0 ? 3 : 4;
    for (int f = 0; f < corners; f++) {
      if (mesh._lcc.data[c][f] >= 0) continue;
      const TQ_Vec& p = mesh._x.data[cell.v[f]];
      const TQ_Vec& q = mesh._x.data[cell.v[(f + 1) % corners]];
      border.faces.push_back({TQ_Vec2(p.x, p.y), TQ_Vec2(q.x, q.y)});
    }
  }
  return border;
}

void SW_PiecesOnMesh(const SW_Mesh& mesh, const TQ_Vec2& a, const TQ_Vec2& b,
                     TQ_List<double>& pieces) {
  SW_PiecesOnMesh(mesh, SW_BorderOf(mesh), a, b, pieces);
}

void SW_PiecesOnMesh(const SW_Mesh& mesh, const SW_MeshBorder& border, const TQ_Vec2& a,
                     const TQ_Vec2& b, TQ_List<double>& pieces) {
  if (mesh.NumCells() == 0) return;
  if (!border.known) {
    if (mesh.locateClosed(a, -1) >= 0) {
      pieces.Append(0);
      pieces.Append(1);
    }
    return;
  }
  const double dx = b.x - a.x, dy = b.y - a.y;
  std::vector<double> cuts{0, 1};
  for (const auto& [p, q] : border.faces) {
    const double ex = q.x - p.x, ey = q.y - p.y;
    const double d = cross(dx, dy, ex, ey);
    // Along the border: no cut, the piece lies on the mesh's closed extent.
    if (!(std::fabs(d) > 1e-12 * std::hypot(dx, dy) * std::hypot(ex, ey))) continue;
    const double t = cross(p.x - a.x, p.y - a.y, ex, ey) / d;
    const double u = cross(p.x - a.x, p.y - a.y, dx, dy) / d;
    if (t > 0 && t < 1 && u >= -1e-9 && u <= 1 + 1e-9) cuts.push_back(t);
  }
  std::sort(cuts.begin(), cuts.end());
  for (size_t i = 1; i < cuts.size(); i++) {
    const double t0 = cuts[i - 1], t1 = cuts[i];
    // In metres: a line reaching far off the mesh has its part on it at a
    // tiny t.
    if (!((t1 - t0) * std::hypot(dx, dy) > 1e-9)) continue;
    if (mesh.locateClosed(SW_PointAlong(a, b, 0.5 * (t0 + t1)), -1) < 0) continue;
    // A piece that goes on where the last one ended is the same piece.
    if (pieces.count > 0 && pieces[pieces.count - 1] == t0)
      pieces[pieces.count - 1] = t1;
    else {
      pieces.Append(t0);
      pieces.Append(t1);
    }
  }
}

double SW_TypicalCellSize(const SW_Mesh& mesh) {
  const int cells = mesh.NumCells();
  double area = 0;
  for (int c = 0; c < cells; c++) {
    const int corners = mesh._lcv.data[c][3] < 0 ? 3 : 4;
    double cell = 0;
    for (int k = 0; k < corners; k++) {
      const TQ_Vec& a = mesh._x.data[mesh._lcv.data[c][k]];
      const TQ_Vec& b = mesh._x.data[mesh._lcv.data[c][(k + 1) % corners]];
      cell += 0.5 * (a.x * b.y - b.x * a.y);
    }
    area += std::fabs(cell);
  }
  return cells > 0 ? std::sqrt(area / cells) : 0;
}
