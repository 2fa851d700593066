// The workspace class and the program entry that builds the object tree
// ("Viewer" with "Project" below it) and hands over to the main loop.
#include "SW_Workspace.h"

#include <cstdlib>
#include <cstring>

#include "SW_Meshes.h"
#include "TQ_TerminalController.h"
#include "orx_sci.h"

TQ_DEFINE_CLASS_STATICS(SW_Workspace)

SW_Workspace::SW_Workspace(const TQ_String& id, TQ_Object* parent) : TQ_Object(id, parent) {
  ClassStartUp(ClassStatics(), TQ_Object::_attributes);
  TQ_ASSERT(_attributes);
  // Each container is built as a root, so its default lines see only
  // itself, and attached afterwards.
  AddComponent(new SW_Meshes("DHMs", nullptr));
  AddComponent(new SW_Meshes("ReleaseDHMs", nullptr));
  Component("ReleaseDHMs")->Set("AutoCreateSimulationMesh", "0");
  ExecInitializationCommands(_initializationCommands);
}

SW_Workspace::~SW_Workspace() = default;

TQ_String SW_Workspace::Get(const TQ_String& id) const {
  TQ_String answer;
  if (orx_sci_Get(_orx_sci_namespace, id, answer)) return answer;
  return TQ_Object::Get(id);
}

int SW_Workspace::Set(const TQ_String& id, const TQ_String& value) {
  if (orx_sci_Set(_orx_sci_namespace, id, value)) return 1;
  return TQ_Object::Set(id, value);
}

// ---- program entry ----

namespace {

const char kBanner[] =
    "\n"
    "kovir: dense snow avalanches over digital terrain\n"
    "terminal and batch program; macros of set(...) and get(...) lines\n";

}  // namespace

int kovirMain(int argc, char** argv) {
  TQ_Object::_argc = argc;
  TQ_Object::_argv = argv;
  TQ_Object::_about = TQ_String(argc > 0 && argv[0] ? argv[0] : "") + "\nCompiled " + __DATE__ +
                      " " + __TIME__ + kBanner;

  TQ_String macro;
  int offscreen = 0;
  TQ_String files("../files/TQ_Attributes");
  for (int i = 1; i < argc;) {
    const bool hasValue = i + 1 < argc;
    if (hasValue && std::strcmp(argv[i], "-offscreen") == 0) {
      macro = argv[i + 1];
      offscreen = 1;
      i += 2;
    } else if (hasValue && std::strcmp(argv[i], "-macro") == 0) {
      macro = argv[i + 1];
      i += 2;
    } else if (hasValue && std::strcmp(argv[i], "-files") == 0) {
      files = argv[i + 1];
      i += 2;
    } else {
      i += 1;
    }
  }

  TQ_MSG("Setting config files directory: " << files);
  TQ_Object::SetAttributesDirectory(files);
  if (const char* user = std::getenv("KOVIR_USER_ATTRIBUTES")) {
    TQ_Object::SetUserAttributesDirectory(user);
    TQ_MSG("set user attributes directory to:" << TQ_Object::_userAttributesDirectory);
  }
  // No namespace exists yet: this runs nothing, as in every start.
  orx_sci_InitAll();

  auto* viewer = new TQ_TerminalController("Viewer", nullptr);
  TQ_MSG(TQ_Object::Arglist());
  const std::string rule(65, '=');
  TQ_MSG(rule << "\n" << TQ_Object::_about << "\n" << rule << "\n");

  // Constructed as a root: its default lines see itself as the root.
  auto* project = new SW_Workspace("Project", nullptr);
  viewer->AddComponent(project);
  viewer->Run(1024, 768, macro, "", offscreen);

  // A calling script must be able to tell a failed batch run.
  const int status = offscreen && TQ_Object::_execStatus.Length() > 0 ? 1 : 0;
  delete viewer;
  return status;
}
