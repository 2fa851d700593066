// Shared set-up of the terrain tests: the class files, a message collector,
// and small meshes built by hand (a jittered grid split into triangles, a
// grid of distorted quads).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SW_Mesh.h"
#include "TQ_Message.h"
#include "tq_framework_test_support.h"
#include "tq_test_support.h"

namespace mesh_test {

inline void UseAttributeDirs() { tq_fw_test::UseAttributeDirs(tq_test::TestDir()); }

// Collects every message while alive instead of printing it.
class Messages {
 public:
  Messages() : saved_(tq_msg_func) {
    texts().clear();
    tq_msg_func = [](const char* m, const char*) { texts().push_back(m); };
  }
  ~Messages() { tq_msg_func = saved_; }
  const std::vector<std::string>& all() const { return texts(); }
  int count(const std::string& part) const {
    int n = 0;
    for (const auto& t : texts()) n += t.find(part) != std::string::npos;
    return n;
  }

 private:
  static std::vector<std::string>& texts() {
    static std::vector<std::string> t;
    return t;
  }
  void (*saved_)(const char*, const char*);
};

// A tiny deterministic generator for test geometry.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  double uniform() {  // [0, 1)
    s_ = s_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(s_ >> 11) / 9007199254740992.0;
  }

 private:
  uint64_t s_;
};

inline std::unique_ptr<SW_Mesh> NewMesh() {
  UseAttributeDirs();
  return std::make_unique<SW_Mesh>("m", nullptr);
}

// A generated grid: kind 'c' Cartesian, 'h' honeycomb, of spacing dx from
// (x0, y0) towards (x1, y1).
inline std::unique_ptr<SW_Mesh> Grid(char kind, double dx, double x0, double y0, double x1,
                                     double y1) {
  auto m = NewMesh();
  m->Dx = dx;
  m->Xll = TQ_Vec2(x0, y0);
  m->Xor = TQ_Vec2(x1, y1);
  if (kind == 'h') m->SetToHoneyCombGrid(""); else m->SetToCartesianGrid("");
  return m;
}

// nx by ny grid cells of size h from (x0, y0), inner vertices moved by up to
// jitter * h, heights z = f(x, y); each cell split into two triangles along
// alternating diagonals, or kept as a quad. Cells counter-clockwise.
template <class F>
void BuildJittered(SW_Mesh& m, int nx, int ny, double h, double jitter, bool quads, uint64_t seed,
                   F f, double x0 = 0, double y0 = 0) {
  Rng rng(seed);
  m.Clear();
  for (int i = 0; i <= nx; i++)
    for (int j = 0; j <= ny; j++) {
      double x = x0 + i * h, y = y0 + j * h;
      if (i > 0 && i < nx && j > 0 && j < ny) {
        x += (rng.uniform() - 0.5) * 2 * jitter * h;
        y += (rng.uniform() - 0.5) * 2 * jitter * h;
      }
      m.AddVertex(TQ_Vec(x, y, f(x, y)));
    }
  auto v = [ny](int i, int j) { return j + i * (ny + 1); };
  for (int i = 0; i < nx; i++)
    for (int j = 0; j < ny; j++) {
      const int a = v(i, j), b = v(i + 1, j), c = v(i + 1, j + 1), d = v(i, j + 1);
      if (quads) {
        m._lcv.Append({{a, b, c, d}});
      } else if ((i + j) % 2 == 0) {
        m._lcv.Append({{a, b, c, -1}});
        m._lcv.Append({{a, c, d, -1}});
      } else {
        m._lcv.Append({{a, b, d, -1}});
        m._lcv.Append({{b, c, d, -1}});
      }
    }
  m.ComputeConnectivity();
  m.ComputeVertexNormals();
}

inline double Flat(double, double) { return 0; }

// Each triangle's corners (x, y, z of each), in the mesh's order of cells:
// two meshes made from the same ground compare equal only when they have
// the same cells, numbered alike.
inline std::vector<std::vector<double>> TriangleCorners(const SW_Mesh& m) {
  std::vector<std::vector<double>> cells;
  for (int c = 0; c < m.NumCells(); c++) {
    std::vector<double> cell;
    for (int j = 0; j < 3; j++) {
      const TQ_Vec& p = m._x.data[m._lcv.data[c][j]];
      cell.insert(cell.end(), {p.x, p.y, p.z});
    }
    cells.push_back(cell);
  }
  return cells;
}

}  // namespace mesh_test
