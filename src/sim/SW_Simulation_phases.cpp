// What the particle phases read of a simulation besides its particle lists
// and step constants: the mesh and the per-vertex fields of the last field
// update, checked once per step on the main thread.
#include "SW_Mesh.h"
#include "SW_ScalarField.h"
#include "SW_Simulation.h"
#include "SW_SimulationPhases.h"
#include "SW_VectorField.h"

void ComputeParticleWeights(const SW_Mesh& mesh, const TQ_Vec* x, const int* cell, int begin,
                            int end, double* w) {
  const bool grid = mesh.IsGrid();
  for (int i = begin; i < end; i++)
    if (cell[i] >= 0) mesh.GetWeights(cell[i], TQ_Vec2(x[i].x, x[i].y), w + 4 * i, grid);
}

int SW_Simulation::FillPhaseFields(SW_PhaseFields& f) const {
  if (!_mesh || !_flowDepth->HoldValues()) return 1;
  const int nv = _mesh->NumVertices();
  // The phases read a value per vertex of each, and the vertex normals.
  if (_flowDepth->values.count != nv || _velocity->values.count != nv ||
      _bottomPressure->values.count != nv || _mesh->_vertexNormals.count != nv)
    return 1;
  f.mesh = _mesh;
  f.flowDepth = _flowDepth->values.data;
  f.velocity = &_velocity->values;
  f.bottomPressure = _bottomPressure->values.data;
  return 0;
}
