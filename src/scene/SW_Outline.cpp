// Copying an outline from another line object.
#include "SW_Outline.h"

#include "TQ_Message.h"

void SW_CopyOutline(SW_Polyline& into, const TQ_String& path) {
  TQ_Object* other = into.ObjectById(path.c_str());
  if (!other || other == &into) return;
  if (!dynamic_cast<SW_Polyline*>(other)) {
    TQ_MSG("ERROR: '" << path << "' is no polyline or polygon");
    TQ_Object::_execStatus = "object '" + path + "' is no polyline or polygon";
    return;
  }
  into.CopyCoordsOf(path);
}
