// A small project tree for the scene-object tests: root "Viewer" with
// "Project" and its "DHMs", "ReleaseDHMs" and an area container, and planes
// built by hand.
#pragma once

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "SW_Mesh.h"
#include "TQ_Container.h"
#include "mesh_test_support.h"

namespace scene_test {

using tq_fw_test::S;

const double kTan30 = std::tan(30 * 3.141592653589793 / 180);

// A mesh of nx by ny square quads of side h from the origin, heights f.
template <class F>
SW_Mesh* Plane(const char* id, int nx, int ny, double h, F f, double x0 = 0, double y0 = 0) {
  mesh_test::UseAttributeDirs();
  auto* m = new SW_Mesh(id, nullptr);
  mesh_test::BuildJittered(*m, nx, ny, h, 0, true, 1, f, x0, y0);
  return m;
}

struct Tree {
  std::unique_ptr<TQ_Container> root;
  TQ_Container* project;
  TQ_Container* dhms;
  TQ_Container* releaseDHMs;
  TQ_Container* areas;
  Tree() {
    mesh_test::UseAttributeDirs();
    root = std::make_unique<TQ_Container>("Viewer", nullptr);
    project = add(root.get(), "Project");
    dhms = add(project, "DHMs");
    releaseDHMs = add(project, "ReleaseDHMs");
    areas = add(project, "ReleaseAreas");
  }
  static TQ_Container* add(TQ_Object* to, const char* id) {
    auto* c = new TQ_Container(id, nullptr);
    to->AddComponent(c);
    return c;
  }
};

// Writes a formula file into the release_depth folder of the user
// attributes directory (the test's own directory).
inline void WriteFormula(const std::string& name, const std::string& text) {
  const std::string dir = tq_test::TestDir() + "/release_depth";
  ::mkdir(dir.c_str(), 0755);
  std::ofstream(dir + "/" + name + ".cint") << text;
}

}  // namespace scene_test
