// Set-up shared by the simulation tests: the class files (the test
// directory is the user attributes directory, so rheology scripts written
// below it are found), a simulation inside a small workspace-like tree with
// terrain containers, and rheology files.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

#include "SW_Mesh.h"
#include "SW_Simulation.h"
#include "TQ_Container.h"
#include "mesh_test_support.h"
#include "tq_framework_test_support.h"
#include "tq_test_support.h"

namespace sim_test {

using tq_fw_test::S;

inline void UseAttributeDirs() { tq_fw_test::UseAttributeDirs(tq_test::TestDir()); }

// Writes rheology/<name>.cint below the user attributes directory.
inline void WriteRheology(const std::string& name, const std::string& text) {
  mkdir("rheology", 0777);
  tq_test::WriteFile("rheology/" + name + ".cint", text);
}

// "Project" with a "DHMs" container holding a plane mesh "plane_simulation"
// (10 x 4 cells, 100 m x 40 m) and a "Simulations" container with one
// simulation "s" on that mesh.
struct Tree {
  std::unique_ptr<TQ_Object> project;
  TQ_Object* dhms = nullptr;
  TQ_Object* sims = nullptr;
  SW_Mesh* mesh = nullptr;
  SW_Simulation* sim = nullptr;

  Tree() {
    UseAttributeDirs();
    project = std::make_unique<TQ_Object>("Project", nullptr);
    dhms = new TQ_Container("DHMs", project.get());
    project->AddComponent(dhms);
    mesh = new SW_Mesh("plane_simulation", dhms);
    dhms->AddComponent(mesh);
    mesh->Set("Nx", "10");
    mesh->Set("Ny", "4");
    mesh->Set("Length", "100");
    mesh->Set("Width", "40");
    mesh->Set("Inclination", "0");
    mesh->Set("SetToPlane", "");
    sims = new TQ_Container("Simulations", project.get());
    project->AddComponent(sims);
    sim = new SW_Simulation("s", sims);
    sims->AddComponent(sim);
  }
};

}  // namespace sim_test
