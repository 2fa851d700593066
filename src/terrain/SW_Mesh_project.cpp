// Projection of a mesh onto a base terrain mesh: every vertex takes the
// height of the base surface below it; vertices beyond the base are filled
// (Cartesian grids) or cut away with their cells. The simulation grid and
// the coarse display copy get their heights this way.
#include <cmath>
#include <cstdint>

#include "SW_Mesh.h"
#include "TQ_Message.h"

namespace {

// The cell of the base that holds p, or -1. A Cartesian base counts its
// closed extent: the grid's own index rule would put a point up to a cell
// left of or below the grid into the first column or row (and give it an
// extrapolated height), and would leave out the northern and eastern edge,
// so that a grid laid over its own base could not reproduce it.
int locateOnBase(const SW_Mesh& base, const TQ_Vec2& p, int hint) {
  const int64_t cells = static_cast<int64_t>(base._nx) * base._ny;
  if (!base._cartesian || base._nx <= 0 || cells != base._lcv.count)
    return base.CellContainingPoint(p, hint);
  const double fx = (p.x - base.Xll.x) / base.Dx;
  const double fy = (p.y - base.Xll.y) / base.Dx;
  // A few ulps of the coordinates, not a fraction of a cell.
  const double tx = 1e-12 * (1 + base._nx + std::fabs(base.Xll.x) / base.Dx);
  const double ty = 1e-12 * (1 + base._ny + std::fabs(base.Xll.y) / base.Dx);
  if (!(fx >= -tx && fx <= base._nx + tx && fy >= -ty && fy <= base._ny + ty)) return -1;
  const int ix = std::min(std::max(static_cast<int>(fx), 0), base._nx - 1);
  const int iy = std::min(std::max(static_cast<int>(fy), 0), base._ny - 1);
  return iy + ix * base._ny;
}

}  // namespace

SW_Mesh* SW_Mesh::resolveBaseMesh(const char* command) {
  TQ_Object* o = ObjectById(BaseMesh.c_str());
  const char* why = !o                     ? "names nothing"
                    : o == this            ? "names the mesh itself"
                    : !o->IsOfType("DHM") ? "names no terrain mesh"
                                           : nullptr;
  if (why) {
    _execStatus = IdAbs() + ": " + command + ": BaseMesh '" + BaseMesh + "' " + why;
    TQ_MSG("ERROR: " << _execStatus);
    return nullptr;
  }
  SW_Mesh* base = static_cast<SW_Mesh*>(o);
  // Point location on an irregular base walks its neighbour table.
  if (base->_lcv.count > 0 && base->_lcc.count != base->_lcv.count) base->ComputeConnectivity();
  return base;
}

void SW_Mesh::ProjectOnto(const TQ_String&) {
  if (const SW_Mesh* base = resolveBaseMesh("ProjectOnto")) ProjectOnto(base);
}

void SW_Mesh::ProjectOnto(const SW_Mesh* base) {
  if (!base || base == this) return;
  TQ_MSG("projecting mesh " << _id << " onto mesh " << base->_id << "...");
  if (base->_lcv.count > 0 && base->_lcc.count != base->_lcv.count) {
    _execStatus = IdAbs() + ": base mesh " + base->_id + " has no neighbour table";
    TQ_MSG("ERROR: " << _execStatus);
    return;
  }
  // Heights go to a list first, so that a mesh of which no vertex lies on
  // the base keeps its own.
  TQ_List<double> z(_x.count);
  z.count = _x.count;
  // Each vertex starts its search in the cell of the one before, a step or
  // two away. A grid's vertices come column by column: the first of a
  // column starts from the first of the column before, not from the far
  // end of that column.
  const int column = (_cartesian || _honeyComb) && (_nx + 1LL) * (_ny + 1) == _x.count ? _ny + 1 : 0;
  int hint = -1, columnHint = -1, found = 0;
  for (int i = 0; i < _x.count; i++) {
    TQ_Vec p = _x.data[i];
    const bool first = column > 0 && i % column == 0;
    hint = locateOnBase(*base, TQ_Vec2(p.x, p.y), first && columnHint >= 0 ? columnHint : hint);
    if (first) columnHint = hint;
    if (hint >= 0) {
      base->ProjectOntoCell(p, hint);
      z.data[i] = p.z;
      found++;
    } else {
      z.data[i] = kProjectionNoData;
    }
  }
  if (found == 0 && _x.count > 0) {
    _execStatus = IdAbs() + ": no vertex lies on base mesh " + base->_id;
    TQ_MSG("ERROR: " << _execStatus);
    return;
  }
  for (int i = 0; i < _x.count; i++) _x.data[i].z = z.data[i];
  if (_cartesian && NumNoDataValueInterpolationIterations != 0)
    InterpolateNoDataValuesMultigrid(kProjectionNoData);
  // Whatever the fill could not reach (a grid flag whose sizes no longer
  // match the vertices) goes, rather than stay at the marker's height.
  RemoveNoDataAreas(kProjectionNoData);
  if (_lcv.count > 0) ComputeVertexNormals();
  _contourLines.reset();
  _coarseMesh.reset();
  // Line objects on this mesh follow it; what a component answers does not
  // decide this command.
  const TQ_String status = _execStatus;
  for (int i = 0; i < _components.count; i++) {
    TQ_Object* c = _components.data[i];
    c->Set("ProjectOnto", base->IdAbs(c));
  }
  _execStatus = status;
  TQ_MSG("projecting mesh " << _id << " onto mesh " << base->_id << " done");
}
