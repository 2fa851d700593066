// Shared set-up of the line object tests: a workspace-like tree (a root with
// "DHMs", "Polylines" and "Polygons"), an inclined plane mesh, and files
// written into the test's directory.
#pragma once

#include <cmath>
#include <fstream>
#include <memory>
#include <string>

#include "SW_Polygon.h"
#include "SW_Polygons.h"
#include "SW_Polylines.h"
#include "mesh_test_support.h"

namespace line_test {

// Root "Project" with "DHMs" (a plane mesh "plane", 100 x 40 m of 10 m
// cells, z = tan(degrees) x), "Polygons" and "Polylines".
struct Tree {
  std::unique_ptr<TQ_Object> root;
  SW_Mesh* mesh = nullptr;
  SW_Polylines* polylines = nullptr;
  SW_Polygons* polygons = nullptr;

  explicit Tree(double degrees = 30) {
    mesh_test::UseAttributeDirs();
    root = std::make_unique<TQ_Object>("Project", nullptr);
    auto* dhms = new TQ_Container("DHMs", nullptr);
    root->AddComponent(dhms);
    mesh_test::Messages quiet;
    mesh = new SW_Mesh("plane", dhms);
    dhms->AddComponent(mesh);
    mesh->Set("Dx", "10");
    mesh->Set("Xor", "100 40");
    mesh->Set("SetToCartesianGrid", "");
    const double slope = std::tan(degrees * 3.141592653589793 / 180);
    for (int i = 0; i < mesh->NumVertices(); i++) mesh->_x[i].z = slope * mesh->_x[i].x;
    mesh->ComputeVertexNormals();
    polygons = new SW_Polygons("Polygons", nullptr);
    root->AddComponent(polygons);
    polylines = new SW_Polylines("Polylines", nullptr);
    root->AddComponent(polylines);
  }
};

inline std::string WriteFile(const std::string& name, const std::string& text) {
  std::ofstream(name, std::ios::binary) << text;
  return name;
}

inline std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace line_test
