// Implementation of the framework tests' shared set-up.
#include "fw_test_support.h"

namespace fw_test {

// Gives tests the fixture directory and resets a class's static load state through the pointers in
// its statics.
std::string DataDir() { return TQ_TEST_DATA_DIR; }

void UseAttributeDirs() { tq_fw_test::UseAttributeDirs(TQ_TEST_DATA_DIR); }

void ForgetClass(const TQ_ClassStatics& cls) {
  *cls.attributes = nullptr;
  *cls.orxSciNamespace = nullptr;
  // The two pointers above must be set; these three may be null.
  if (cls.classVariables) cls.classVariables->count = 0;
  if (cls.initializationCommands) cls.initializationCommands->count = 0;
  if (cls.parameterSetsAppended) *cls.parameterSetsAppended = 0;
}

}  // namespace fw_test
