// TQ_Controller: the abstract root of a running program. It owns the object
// tree and runs the main loop (Run) that a concrete controller provides.
#pragma once

#include "TQ_Object.h"

class TQ_Controller : public TQ_Object {
  TQ_CLASS(TQ_Controller, TQ_Object)

 public:
  TQ_Controller(const TQ_String& id, TQ_Object* parent);

  // Plays the start macro and runs the main loop; width, height and extra are
  // not used.
  virtual void Run(int width, int height, const TQ_String& macro, const TQ_String& extra,
                   int offscreen) = 0;
};
