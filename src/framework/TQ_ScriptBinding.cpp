// The script seam without an interpreter attached: no class has a script and
// no script macro runs. See TQ_ScriptBinding.h for the contract the wired
// version keeps.
#include "TQ_ScriptBinding.h"

void TQ_ScriptBinding::Initialise() {}

void* TQ_ScriptBinding::LoadClassScript(const TQ_String& /*pathOrText*/, int /*isText*/,
                                        TQ_Object* /*obj*/) {
  return nullptr;
}

void* TQ_ScriptBinding::FindFunction(void* /*ns*/, const char* /*name*/) { return nullptr; }

void TQ_ScriptBinding::CallWithText(void* /*function*/, char* /*buffer*/, int /*capacity*/) {}

void TQ_ScriptBinding::CallWithoutArguments(void* /*function*/) {}

int TQ_ScriptBinding::RunScriptMacro(const TQ_String& /*path*/, TQ_Object* /*obj*/) { return -1; }
