// Copying an outline from another line object.
#include "SW_Outline.h"

#include "TQ_Message.h"

void SW_CopyOutline(SW_Polyline& into, const TQ_String& path) {
  if (path.Length() == 0) return;
  TQ_Object* other = into.FindObject(path);
  if (other == &into) return;
  if (!dynamic_cast<SW_Polyline*>(other)) {
    // A wall or an area that silently keeps its old outline holds nothing back.
    TQ_Object::_execStatus =
        into.IdAbs() + ": " + SW_PathRefusal(into, path, other, "polyline or polygon");
    TQ_MSG("ERROR: " << TQ_Object::_execStatus);
    return;
  }
  into.CopyCoordsOf(path);
}
