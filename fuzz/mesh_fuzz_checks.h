// What a terrain mesh read from a fuzzed grid or tile set must hold: a
// regular grid has the cells and vertices its sizes give, and every cell
// has a neighbour entry and names vertices that exist.
#pragma once

#include <cstdlib>

#include "SW_Mesh.h"

namespace tq_fuzz {

inline void CheckMeshWhole(const SW_Mesh& mesh) {
  if (mesh._cartesian) {
    if (mesh.NumVertices() != (mesh._nx + 1) * (mesh._ny + 1) || mesh.NumCells() != mesh._nx * mesh._ny)
      std::abort();
  }
  if (mesh._lcc.count != mesh.NumCells()) std::abort();
  for (int c = 0; c < mesh.NumCells(); c++)
    for (int k = 0; k < 4; k++)
      if (mesh._lcv[c][k] >= mesh.NumVertices()) std::abort();
}

}  // namespace tq_fuzz
