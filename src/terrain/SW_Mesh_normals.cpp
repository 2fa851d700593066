// Cell area vectors, cell centres and the area-weighted vertex normals of
// the terrain mesh.
#include "SW_Mesh.h"

TQ_Vec SW_Mesh::CellCenter(int cell) const {
  const IA4& c = _lcv.data[cell];
  TQ_Vec sum;
  int n = 0;
  while (n < 4 && c[n] >= 0) sum += _x.data[c[n++]];
  // Plain mean of the corners; a negative fourth index marks a triangle, which divides by 3.
  return sum * (1.0 / n);
}

// Summed afresh from the cells, without reading or updating _normal.
TQ_Vec SW_Mesh::Normal() const {
  TQ_Vec sum;
  for (int c = 0; c < _lcv.count; c++) sum += CellNormal(c);
  return sum;
}

// The sums are not scaled to unit length; a vertex in no cell keeps the zero vector.
void SW_Mesh::ComputeVertexNormals() {
  _vertexNormals.SetCount(_x.count);
  for (int v = 0; v < _x.count; v++) _vertexNormals.data[v] = TQ_Vec();
  _normal = TQ_Vec();
  for (int c = 0; c < _lcv.count; c++) {
    const TQ_Vec n = CellNormal(c);
    _normal += n;
    const IA4& cell = _lcv.data[c];
    const int k = cell[3] < 0 ? 3 : 4;
    // Equal shares, a third or a quarter each, so the vertex normals add up to _normal, apart from
    // rounding.
    const TQ_Vec share = n / k;
    for (int j = 0; j < k; j++) _vertexNormals.data[cell[j]] += share;
  }
}
