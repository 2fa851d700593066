// Copying the outline of another line into a scene object ("Polygon" of the
// areas, "Polyline" of the wall lines).
#pragma once

#include "SW_Polyline.h"

// Copies the vertices and annotations of the polyline or polygon at path
// (resolved from into) and updates the box. "" changes nothing; a path that
// names nothing or no line is refused with a message and _execStatus naming
// into, the object it was looked up from.
void SW_CopyOutline(SW_Polyline& into, const TQ_String& path);
