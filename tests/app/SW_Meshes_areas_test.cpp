// A terrain import loads the release and resistance area files stored beside
// the terrain file into the project's area containers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SW_AreaContainers.h"
#include "SW_Meshes.h"
#include "TQ_Message.h"
#include "TQ_System.h"
#include "tq_framework_test_support.h"
#include "tq_test_support.h"

using tq_fw_test::S;
using tq_test::WriteFile;

namespace {

using Quiet = tq_fw_test::QuietMessages;

struct Project {
  std::unique_ptr<TQ_Container> project;
  SW_Meshes* meshes;
  SW_InitialConditions* release;
  SW_ResistanceAreas* resistance;
  Project() {
    tq_fw_test::UseAttributeDirs(tq_test::TestDir());
    project = std::make_unique<TQ_Container>("Project", nullptr);
    meshes = new SW_Meshes("DHMs", nullptr);
    project->AddComponent(meshes);
    release = new SW_InitialConditions("ReleaseAreas", nullptr);
    project->AddComponent(release);
    resistance = new SW_ResistanceAreas("ResistanceAreas", nullptr);
    project->AddComponent(resistance);
  }
};

const char kGrid[] = "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 5\nNODATA_value -9999\n"
                     "1 2\n3 4\n";

std::string ids(const TQ_Object& c) {
  std::string s;
  for (int i = 0; i < c._components.count; i++) s += S(c._components[i]->_id) + " ";
  return s;
}

}  // namespace

TEST(SW_Meshes, ImportLoadsTheAreaFilesBesideTheTerrain) {
  Quiet quiet;
  const std::string dir = tq_test::TestDir() + "/maps.v2";
  TQ_System::CreateDir(dir.c_str());
  WriteFile(dir + "/dem.asc", kGrid);
  WriteFile(dir + "/dem.rel", "0.8 200 0\n3 0 0 5 0 5 5\n\n1.2 150\n3 0 0 1 0 1 1\n");
  WriteFile(dir + "/dem.res", "10 0.3 1.5 0.04 0 0\r\n3 0 0 5 0 5 5\r\n");

  Project p;
  p.meshes->Set("Import", (dir + "/dem.asc").c_str());
  EXPECT_EQ(ids(*p.release), "dem_0001 dem_0002 ");
  EXPECT_EQ(ids(*p.resistance), "dem_0001 ");
  EXPECT_EQ(S(p.resistance->_components[0]->Get("PsaSpacing")), "5");
  // A second import of the same terrain brings its areas again, renamed.
  p.meshes->Set("Import", (dir + "/dem.asc").c_str());
  EXPECT_EQ(p.release->_components.count, 4);

  // Without the containers, or without a parent, the import only makes the mesh.
  SW_Meshes alone("DHMs", nullptr);
  alone.Set("Import", (dir + "/dem.asc").c_str());
  EXPECT_EQ(alone._components.count, 1);
}
