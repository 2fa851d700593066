// Shared set-up of the framework tests: the attributes directories (the
// program's own class files and this folder's fixtures) and small helpers.
#pragma once

#include <string>

#include "TQ_Object.h"
#include "tq_framework_test_support.h"

namespace fw_test {

using tq_fw_test::S;

// Points the framework at files/TQ_Attributes and at the fixture directory
// (as the user attributes directory, searched first), and clears the global
// status and switches that a test may have left.
void UseAttributeDirs();

// The fixture directory tests/framework/data.
std::string DataDir();

// Makes a class load its files again at its next construction, as in a fresh
// process (used inside forked children, whose parent may have loaded it).
void ForgetClass(const TQ_ClassStatics& cls);

// How often piece occurs in text, overlapping occurrences included.
inline int Count(const std::string& text, const std::string& piece) {
  int n = 0;
  for (size_t p = text.find(piece); p != std::string::npos; p = text.find(piece, p + 1)) n++;
  return n;
}

}  // namespace fw_test
