// The abstract controller: class start-up and its class files.
#include "TQ_Controller.h"

TQ_DEFINE_CLASS_STATICS(TQ_Controller)

TQ_Controller::TQ_Controller(const TQ_String& id, TQ_Object* parent) : TQ_Object(id, parent) {
  TQ_CLASS_START_UP();
  ExecInitializationCommands(_initializationCommands);
}
