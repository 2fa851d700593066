// Implementation of the framework tests' shared set-up.
#include "fw_test_support.h"

namespace fw_test {

std::string DataDir() { return TQ_TEST_DATA_DIR; }

void UseAttributeDirs() {
  TQ_Object::SetAttributesDirectory(TQ_String(TQ_SOURCE_DIR "/files/TQ_Attributes"));
  TQ_Object::SetUserAttributesDirectory(TQ_String(TQ_TEST_DATA_DIR));
  TQ_Object::_execStatus = "";
  TQ_Object::_reportCommands = 0;
  TQ_Object::_explainCommands = 0;
  TQ_Object::SetLanguage("default");
}

void ForgetClass(const TQ_ClassStatics& cls) {
  *cls.attributes = nullptr;
  *cls.orxSciNamespace = nullptr;
  if (cls.classVariables) cls.classVariables->count = 0;
  if (cls.initializationCommands) cls.initializationCommands->count = 0;
  if (cls.parameterSetsAppended) *cls.parameterSetsAppended = 0;
}

}  // namespace fw_test
