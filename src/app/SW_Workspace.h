// SW_Workspace: the project object "Project" under the terminal controller.
// Everything a user builds lives below it, in the containers that the
// classes of the other subsystems add here; saving it saves the project.
// Also the program entry: the command line, the attributes directories, the
// controller "Viewer" with the workspace, and the main loop.
#pragma once

#include "TQ_Object.h"

class SW_Workspace : public TQ_Object {
  TQ_CLASS_WITH_ROWS(SW_Workspace, TQ_Object)

 public:
  SW_Workspace(const TQ_String& id, TQ_Object* parent);
  ~SW_Workspace() override;

  // ---- soft-sphere chute (SW_Workspace_chute.cpp) ----
  // A new chute with that id, owned by the workspace.
  void CreateSoftSphereSim2D(const TQ_String& id);
};

// Runs the program with its command line: options "-offscreen <macro>",
// "-macro <macro>" and "-files <attributes directory>". Answers the exit
// status: 1 when the program ran offscreen and its macro stopped with an
// error; 0 after "-h" or "--help" (the usage text); 2 for any other argument
// or an option without its value (the usage text, nothing run); else 0.
int kovirMain(int argc, char** argv);
