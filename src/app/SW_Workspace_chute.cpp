// The workspace's command that makes a soft-sphere chute below it.
#include <cstring>

#include "SW_SoftSphereSim2D.h"
#include "SW_Workspace.h"
#include "TQ_System.h"
#include "TQ_UserObj.h"

// Built as a root and attached afterwards, as every object the workspace
// makes: the id rule cannot see the siblings, so an id in use gives a
// second child of that id.
void SW_Workspace::CreateSoftSphereSim2D(const TQ_String& id) {
  AddComponent(new SW_SoftSphereSim2D(id, nullptr));
}

TQ_Object* SW_Workspace::CreateComponent(const TQ_String& id, const TQ_String& type) {
  if (type == "UserObject") return new TQ_UserObj(id, nullptr);
  if (type == "SoftSphereSim2D") return new SW_SoftSphereSim2D(id, nullptr);
  // A user object of a user class is saved under the class's name.
  if (!std::strchr(type.c_str(), '/') &&
      TQ_System::FileExists(AttributeFile(type.c_str(), "atr", nullptr))) {
    auto* user = new TQ_UserObj(id, nullptr);
    user->AttributesName(type);
    return user;
  }
  _execStatus = "cannot load " + IdAbs() + "/" + id + ": the workspace makes no " + type;
  return nullptr;
}
