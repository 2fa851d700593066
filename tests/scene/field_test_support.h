// Shared set-up of the field tests: the class files and small meshes built
// by hand.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>

#include "SW_Mesh.h"
#include "TQ_Object.h"
#include "tq_framework_test_support.h"
#include "tq_test_support.h"

namespace field_test {

using tq_fw_test::S;

inline void UseAttributeDirs() { tq_fw_test::UseAttributeDirs(tq_test::TestDir()); }

// Two triangles (0, 1, 2) and (1, 3, 2) over the rectangle [x0, x1] x [y0, y1].
inline std::unique_ptr<SW_Mesh> Rectangle(double x0, double y0, double x1, double y1) {
  UseAttributeDirs();
  auto m = std::make_unique<SW_Mesh>("m", nullptr);
  for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}) m->AddVertex(TQ_Vec(x, y, 0));
  m->_lcv.Append({{0, 1, 2, -1}});
  m->_lcv.Append({{1, 3, 2, -1}});
  m->ComputeConnectivity();
  m->ComputeVertexNormals();
  return m;
}

inline std::unique_ptr<SW_Mesh> TwoTriangles() { return Rectangle(0, 0, 1, 1); }

// A flat Cartesian grid of cell size dx over [0, w] x [0, h].
inline std::unique_ptr<SW_Mesh> FlatGrid(double dx, double w, double h) {
  UseAttributeDirs();
  auto m = std::make_unique<SW_Mesh>("grid", nullptr);
  m->Dx = dx;
  m->Xll = TQ_Vec2(0, 0);
  m->Xor = TQ_Vec2(w, h);
  m->SetToCartesianGrid("");
  m->ComputeConnectivity();
  m->ComputeVertexNormals();
  return m;
}

// Loads class script text into the namespace slot ns for the life of the
// guard, so that each test sees only its own script.
class ClassScript {
 public:
  ClassScript(void*& slot, TQ_Object& loader, const std::string& text) : slot_(slot) {
    slot_ = loader.Load_ORX_SCI_code(TQ_String(("//orx_sci\n" + text).c_str()));
  }
  ~ClassScript() { slot_ = nullptr; }

 private:
  void*& slot_;
};

}  // namespace field_test
