// Value conversion of the scalar field (class script or smoothing), the
// change between per-vertex and per-cell form, and the gradient child.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "SW_FieldSupport.h"
#include "SW_ScalarField.h"
#include "SW_VectorField.h"
#include "TQ_ScriptBinding.h"

int SW_ScalarField::Convert() const {
  if (_convertDepth == 0) HoldValues();
  if (_convertDepth++ > 0) return _convertResult;
  _convertResult = 0;
  sw_field::HoldWhileConverted(*this, mesh);
  sw_field::Conversion conv;
  if (conv.Find(*this, _orx_sci_namespace)) {
    _convertResult = 1;
    // Positions come from the mesh, so values that do not fit it stay raw.
    // Its result is read as a double.
    if (conv.fn && TQ_ScriptBinding::ResultTypeRefused(conv.fn, "double", IdAbs())) {
      _conversionFailures++;
    } else if (conv.fn && (!mesh || ExpectedCount() == values.count)) {
      backup = values;
      // The positions are read from the mesh between calls, and the values
      // are written back in place: the hold above keeps both.
      _curObj.Append(const_cast<SW_ScalarField*>(this));
      // A failed start leaves the values raw.
      const int initFailed = conv.RunInit(*this);
      if (initFailed) _conversionFailures++;
      for (int i = 0; i < values.count && !initFailed; i++) {
        double v = values[i];
        double pos[3] = {0, 0, 0};
        if (mesh) {
          const TQ_Vec x = perVertex ? mesh->_x[i] : mesh->CellCenter(i);
          pos[0] = x.x, pos[1] = x.y, pos[2] = x.z;
        }
        void* args[2] = {&v, pos};
        const int64_t room[2] = {1, 3};
        uint64_t bits = 0;
        if (conv.Call(2, args, room, &bits)) {  // reported; the rest stays raw
          _conversionFailures++;
          break;
        }
        double out;
        std::memcpy(&out, &bits, sizeof out);
        values[i] = static_cast<float>(out);
      }
      _curObj.count--;
    }
    conv.Leave();
    return _convertResult;
  }
  if (!perVertex) return 0;
  const TQ_String passes = Get("$smooth");
  if (passes == "") return 0;
  long n = std::strtol(passes.c_str(), nullptr, 10);
  // Every query and export converts: a huge count from a typed value or a
  // project file would make each of them take hours.
  if (n > kMaxSmoothPasses) {
    if (!(passes == _smoothBoundTold))
      TQ_MSG("WARNING: " << IdAbs() << ": $smooth " << passes << " is more than "
                         << kMaxSmoothPasses << " passes; smoothing " << kMaxSmoothPasses
                         << " times");
    _smoothBoundTold = passes;
    n = kMaxSmoothPasses;
  }
  // A count below 0 smooths nothing; cut to int it could become a huge one.
  if (n < 0) n = 0;
  smooth(static_cast<int>(n));
  return 0;
}

int SW_ScalarField::Reconvert() const {
  return sw_field::Restore(_convertDepth, values, backup, *this);
}

void SW_ScalarField::smooth(int passes) const {
  // Smoothing indexes the values by vertex: a field that does not fit its
  // mesh is left raw.
  if (!mesh || !perVertex || values.count != mesh->NumVertices()) return;
  backup = values;
  TQ_List<float> work(values);
  TQ_List<int> count(values.count);
  count.count = values.count;
  for (int p = 0; p < passes; p++) {
    for (int i = 0; i < values.count; i++) values[i] = 0, count[i] = 0;
    for (int c = 0; c < mesh->NumCells(); c++) {
      const IA4& cell = mesh->_lcv[c];
      const int k = sw_field::Corners(cell);
      double m = 0;
      for (int j = 0; j < k; j++) m += work[cell[j]];
      m /= k;
      for (int j = 0; j < k; j++) {
        values[cell[j]] = static_cast<float>(values[cell[j]] + m);
        count[cell[j]]++;
      }
    }
    // A vertex of no cell keeps its value.
    for (int i = 0; i < values.count; i++)
      values[i] = count[i] ? values[i] / static_cast<float>(count[i]) : work[i];
    work = values;
  }
}

void SW_ScalarField::ConvertTopo() {
  HoldValues();
  sw_field::ConvertTopo(mesh, perVertex, values, 0.0f, [](float sum, int k) { return sum / static_cast<float>(k); });
}

void SW_ScalarField::ComputeGradient(SW_VectorField* g) const {
  if (!g || !mesh || !ValuesFitMesh()) return;
  g->perVertex = perVertex;
  g->SetMesh(mesh);
  const int n = values.count;
  const bool haveNormals = mesh->_vertexNormals.count == mesh->NumVertices();
  TQ_List<int> neighbours;
  for (int i = 0; i < n; i++) {
    TQ_Vec normal(0, 0, 1);
    if (!perVertex)
      normal = mesh->CellNormal(i);
    else if (haveNormals)
      normal = mesh->_vertexNormals[i];
    const double len = normal.Length();
    if (!(len > 0)) continue;
    normal /= len;
    TQ_Vec t1(normal.z, 0, -normal.x);
    const double l1 = t1.Length();
    if (!(l1 > 0)) continue;  // a normal along y has no frame here
    t1 /= l1;
    TQ_Vec t2 = normal.Cross(t1);
    t2 /= t2.Length();

    TQ_Vec at;
    neighbours.count = 0;
    if (perVertex) {
      at = mesh->_x[i];
      // The neighbour table is a cache the mesh fills on demand.
      const_cast<SW_Mesh*>(mesh)->GetNeighborVertices(i, neighbours);
    } else {
      at = mesh->CellCenter(i);
      const int k = sw_field::Corners(mesh->_lcv[i]);
      for (int f = 0; f < k; f++) {
        const int nb = mesh->NeighborCell(i, f);
        if (nb >= 0) neighbours.Append(nb);
      }
    }
    double saa = 0, sab = 0, sbb = 0, sfa = 0, sfb = 0;
    for (int q = 0; q < neighbours.count; q++) {
      const int j = neighbours[q];
      const TQ_Vec d = (perVertex ? mesh->_x[j] : mesh->CellCenter(j)) - at;
      const double a = t1.Dot(d), b = t2.Dot(d);
      const double f = static_cast<float>(values[j] - values[i]);
      saa += a * a, sab += a * b, sbb += b * b, sfa += f * a, sfb += f * b;
    }
    const double det = saa * sbb - sab * sab;
    if (neighbours.count == 0 || std::fabs(det) < 1e-30) continue;
    const double ga = (sbb * sfa - sab * sfb) / det;
    const double gb = (saa * sfb - sab * sfa) / det;
    g->values[i] = ga * t1 + gb * t2;
  }
  for (int k = 0; k < 4; k++) g->ConvertTopo();
}
