// A simulation tree with a container "Areas" for scene objects (release,
// entrainment, resistance areas, wall and source lines) on a plane of
// nx by ny square cells.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "SW_InitialCondition.h"
#include "TQ_Container.h"
#include "TQ_Group.h"
#include "sim_test_support.h"

namespace sim_test {

using Outline = std::vector<std::pair<double, double>>;

// The simulation tree with an "Areas" container for scene objects; the
// plane is nx by ny cells of h metres.
struct World : sim_test::Tree {
  TQ_Container* areas;
  mesh_test::Messages messages;

  World(int nx = 10, int ny = 4, double h = 10) {
    areas = new TQ_Container("Areas", project.get());
    project->AddComponent(areas);
    mesh->Set("Nx", std::to_string(nx).c_str());
    mesh->Set("Ny", std::to_string(ny).c_str());
    mesh->Set("Length", std::to_string(nx * h).c_str());
    mesh->Set("Width", std::to_string(ny * h).c_str());
    mesh->Set("SetToPlane", "");
  }

  template <class T>
  T* add(const char* id, const Outline& outline) {
    auto* a = new T(id, areas);
    areas->AddComponent(a);
    a->_polyline.points.count = 0;  // a new outline is not empty
    for (auto [x, y] : outline) a->_polyline.points.Append(TQ_Vec(x, y, 0));
    a->UpdateBoundingBox();
    return a;
  }

  SW_InitialCondition* Area(TQ_Group* group, const char* id, const Outline& outline, double depth,
                            double density, double enthalpy) {
    auto* a = add<SW_InitialCondition>(id, outline);
    a->Depth = depth;
    a->Density = density;
    a->Enthalpy = enthalpy;
    group->AppendObject((std::string("Areas/") + id).c_str());
    return a;
  }

  // Hands the simulation its mesh, which sets the release up; the tests
  // read the result fields the set-up gives.
  void Run() {
    sim->Set("Mesh", "../../DHMs/plane_simulation");
    sim->HoldResultFields();
  }

  int CellAt(double x, double y) const {
    return mesh->CellContainingPoint(TQ_Vec2(x, y), -1);
  }
};

inline Outline Rect(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

}  // namespace sim_test
