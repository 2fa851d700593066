// SW_Workspace: the project object "Project" under the terminal controller.
// Everything a user builds lives below it, in the containers that the
// classes of the other subsystems add here; saving it saves the project.
// Also the program entry: the command line, the attributes directories, the
// controller "Viewer" with the workspace, and the main loop.
#pragma once

#include <string>

#include "TQ_Object.h"

class SW_Workspace : public TQ_Object {
  TQ_CLASS_WITH_ROWS(SW_Workspace, TQ_Object)

 public:
  SW_Workspace(const TQ_String& id, TQ_Object* parent);
  ~SW_Workspace() override;
  // Not deleted, with its folder, under a run of another process in it.
  int RefusesDeletion(const TQ_String& action) const override;
  // It and its fixed containers keep their ids: projects, start macros and
  // the simulations' paths to their meshes name them.
  int RefusesRenaming(const TQ_Object& renamed, const TQ_String& action) const override;
  // The objects its commands make (user objects, chutes), found saved below
  // it. Any other kind is not made: a message and the status name it.
  TQ_Object* CreateComponent(const TQ_String& id, const TQ_String& type) override;

  // ---- soft-sphere chute (SW_Workspace_chute.cpp) ----
  // A new chute with that id, owned by the workspace.
  void CreateSoftSphereSim2D(const TQ_String& id);
};

// Runs the program with its command line: options "-offscreen <macro>",
// "-macro <macro>" and "-files <attributes directory>". Answers the exit
// status: 1 when the program ran offscreen and its macro stopped with an
// error; 0 after "-h" or "--help" (the usage text); 2 for any other argument
// or an option without its value (the usage text, nothing run), and 2 when
// no attributes directory was given and none is found (said why); else 0.
int kovirMain(int argc, char** argv);

// The attributes directory when none is given: "../files/TQ_Attributes"
// from the working directory, else "files/TQ_Attributes" in programDir or
// the nearest directory above it, else, for a program inside buildDir (a
// build made out of its source tree), sourceDir's "files/TQ_Attributes".
// Only a directory that holds the class files counts; "" when none does.
std::string sw_FindAttributesDirectory(const std::string& programDir, const std::string& buildDir,
                                       const std::string& sourceDir);
