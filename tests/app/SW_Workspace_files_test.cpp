// Every command that reads a user's file names why the file cannot be
// opened (missing, a directory, no permission) with the path as typed, and
// adds nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "SW_Workspace.h"
#include "TQ_Message.h"
#include "TQ_TerminalController.h"
#include "tq_framework_test_support.h"
#include "tq_test_support.h"

using tq_fw_test::S;
using tq_test::WriteFile;

namespace {

using Quiet = tq_fw_test::QuietMessages;

// Gives import commands files that cannot be read and checks that the status names the path and
// the reason. Nested loops combine each route with its extensions and with each kind of bad file;
// the file is made, handed to the command and removed again. One project serves all combinations,
// so the number of objects below it, counted recursively without the project itself, must be the
// same after each command as before the loops.
int count(TQ_Object* o) {
  int n = o->_components.count;
  for (int i = 0; i < o->_components.count; i++) n += count(o->_components[i]);
  return n;
}

}  // namespace

TEST(SW_Workspace, EveryFileReaderNamesWhyItCannotOpenTheFile) {
  Quiet quiet;
  tq_fw_test::UseAttributeDirs(tq_test::TestDir());
  auto viewer = std::make_unique<TQ_TerminalController>("Viewer", nullptr);
  viewer->AddComponent(new SW_Workspace("Project", nullptr));
  TQ_Object* project = viewer->ObjectById("Project");
  ASSERT_NE(project, nullptr);
  WriteFile("ground.asc",
            "ncols 3\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -9999\n"
            "1 2 3\n4 5 6\n7 8 9\n");
  // The import has to succeed: it provides DHMs/ground, which a route below uses as its target.
  ASSERT_EQ(project->ObjectById("DHMs")->Set("Import", "ground.asc"), 1);
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_EQ(project->ObjectById("WallLines")->Set("AddWallLine", "w"), 1);

  // The object is a path below the project, and an empty one means the project itself.
  struct Route {
    const char* object;
    const char* command;
    std::vector<const char*> extensions;
  };
  const std::vector<Route> routes = {
      {"DHMs", "Import", {"asc", "txt", "e00", "xyz", "tbp", "nxyz", "dxf"}},
      {"DHMs", "TilesLoad", {"asc"}},  // the file as the second tile
      {"DHMs/ground", "InsertBreakLines", {"nxyz", "dxf"}},
      {"Polylines", "Import", {"xy", "xyz", "nxyz", "dxf", "ano"}},
      {"Polylines", "ImportSet", {"nxyz", "dxf", "ano"}},
      {"Polygons", "Import", {"nxyz", "dxf"}},
      {"ReleaseAreas", "Import", {"rel", "nxyz", "dxf"}},
      {"ReleaseAreas", "LoadRelFile", {"rel"}},
      {"EntrainmentAreas", "Import", {"nxyz", "dxf"}},
      {"ResistanceAreas", "Import", {"res", "nxyz"}},
      {"ResistanceAreas", "LoadResFile", {"res"}},
      {"WallLines/w", "Import", {"xy", "nxyz", "dxf"}},
      {"", "ExecMacro", {"macro"}},
  };
  // The reasons are the system's own error texts, except "not a regular file", which covers a path
  // that could be opened.
  struct Kind {
    const char* stem;
    const char* reason;
  };
  // A device named like a file (a link to /dev/zero) would be read without
  // end.
  std::vector<Kind> kinds = {{"missing", "No such file or directory"},
                             {"adir", "Is a directory"},
                             {"device", "not a regular file"}};
  // Root reads any file: the permission row means nothing then.
  if (geteuid() != 0) kinds.push_back({"locked", "Permission denied"});

  // Counted after the set-up, so the imported terrain and the wall line are included.
  const int before = count(project);
  for (const Route& r : routes)
    for (const char* ext : r.extensions)
      for (const Kind& k : kinds) {
        const std::string file = std::string(k.stem) + "." + ext;
        std::filesystem::remove_all(file);
        if (std::string(k.stem) == "adir") std::filesystem::create_directory(file);
        if (std::string(k.stem) == "device") std::filesystem::create_symlink("/dev/zero", file);
        if (std::string(k.stem) == "locked") {
          // Written first, as mode 0 then shuts out the owner too. Removing it later needs rights
          // on the directory, not on the file.
          WriteFile(file, "1 2 3\n");
          ASSERT_EQ(chmod(file.c_str(), 0), 0);
        }
        SCOPED_TRACE(std::string(r.object) + " " + r.command + " " + file);
        TQ_Object* target = r.object[0] ? project->ObjectById(r.object) : project;
        ASSERT_NE(target, nullptr);
        TQ_Object::_execStatus = "";
        if (std::string(r.command) == "TilesLoad") {
          // The first tile is readable, so the error must come from the second one.
          target->Set("Tiles", ("ground.asc%TQ_SEP%" + file).c_str());
          target->Set("TilesLoad", "");
        } else {
          target->Set(r.command, file.c_str());
        }
        const std::string status = S(TQ_Object::_execStatus);
        // For "missing" and "asc" the status must contain 'missing.asc': No such file or
        // directory; other text may surround it.
        EXPECT_NE(status.find("'" + file + "': " + k.reason), std::string::npos) << status;
        EXPECT_EQ(count(project), before);
        // For the device kind this removes the link, not the device it points to.
        std::filesystem::remove_all(file);
      }
  // The status is static and would otherwise carry the last error into the next test.
  TQ_Object::_execStatus = "";
  tq_test::CaptureStdout([&] { viewer.reset(); });
}
