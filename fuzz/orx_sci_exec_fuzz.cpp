// libFuzzer target for running scripts. Each input is script text parsed
// into a fresh namespace below the root; when it parses, its initialisation
// runs and then its main(), also after a failed initialisation, as a host
// that carries on would; then its exit code, and the namespace is destroyed.
// Run-time errors unwind to the host as they do in the program. A step
// budget, counted through the interpreter's interrupt query, stops scripts
// that would run on; arrays are capped at a few megabytes. Nothing reaches
// the outside: output is formatted into a sink, files open only from memory
// (reading) or onto /dev/null (writing), and exit, system, sleep and remove
// do nothing. Besides the sanitizers' findings, the target aborts when a run
// leaves the interpreter anywhere but at rest. ORX_SCI_FUZZ_VERBOSE in the
// environment sends messages and output to standard error.
#include <csignal>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "orx_sci.h"
#include "orx_sci_internal.h"
#include "orx_sci_fuzz_support.h"
#include "orx_sci_nonlocal.h"

namespace {

// Loop passes and calls are polled every ORX_SCI_POLL_INTERVAL; this many
// polls end a run (about half a million passes).
constexpr int kPollBudget = 2000;
constexpr int64_t kMaxArrayBytes = 4 << 20;

bool verbose = false;
char sink[4096];

int quietPrint(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = verbose ? vfprintf(stderr, format, ap) : vsnprintf(sink, sizeof sink, format, ap);
  va_end(ap);
  return n;
}

int quietFprintf(FILE* stream, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vfprintf(stream, format, ap);
  va_end(ap);
  return n;
}

int quietFlush() { return 0; }

const char kData[] = "1 2.5 word\nsecond line\n";

FILE* harmlessOpen(const char* path, const char* mode) {
  (void)path;
  if (mode && mode[0] == 'r' && !strchr(mode, '+'))
    return fmemopen(const_cast<char*>(kData), sizeof kData - 1, "r");
  return fopen("/dev/null", "w");
}

// The output routines the script cases (the seed corpus) call.
const char kCasePrelude[] =
    "void out_i(int x); void out_d(double x); void out_c(char c); void out_s(char s[]);";
void ignoreValue(void*) {}

void check(bool ok, const char* what) {
  if (ok) return;
  fprintf(stderr, "orx_sci_exec_fuzz: %s\n", what);
  abort();
}

void checkAtRest() {
  check(jumpDep == -1, "a nesting level left in use");
  check(orx_sci_StackDepth() == 0, "a call left on the stack");
  check(hostCallTop == nullptr, "a host call left running");
  check(heldTop == nullptr, "storage left held");
  check(orx_sci_pendingJump == JUMP_NONE, "a jump left pending");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  verbose = getenv("ORX_SCI_FUZZ_VERBOSE") != nullptr;
  orx_fuzz::Sandbox(quietPrint, quietFlush, kPollBudget, kMaxArrayBytes);
  orx_sci_fprintf = quietFprintf;
  orx_sci_fopen = harmlessOpen;
  check(orx_sci_ParseString(kCasePrelude) == 0, "case prelude not parsed");
  for (const char* name : {"out_i", "out_d", "out_c", "out_s"})
    orx_sci_Bind(name, reinterpret_cast<void*>(ignoreValue));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data),
                   strnlen(reinterpret_cast<const char*>(data), size));
  orx_sci_allow_symbol_redefinition(0);
  orx_sci_on_div_by_zero = 1;
  orx_sci_on_out_of_bounds = 1;
  Namespace* root = orx_sci_NamespaceGetCurrent();
  Namespace* ns = orx_sci_NamespaceOpen();
  if (orx_sci_ParseString(text.c_str()) == 0) {
    orx_fuzz::polls = 0;
    orx_sci_InitAll();
    checkAtRest();
    if (Symbol* m = orx_sci_FuncPtr("main"); m && m->storage != SC_EXTERN && m->nFormals == 0) {
      uint64_t ignored = 0;
      (void)orx_sci_CallArgs(m, 0, nullptr, &ignored);
      checkAtRest();
    }
    orx_fuzz::polls = 0;
    orx_sci_ExitAll();
    checkAtRest();
  }
  check(orx_sci_ParseString("") == 0, "empty text not parsed");
  orx_sci_NamespaceSwitchTo(ns);
  check(orx_sci_NamespaceClose() == 0, "namespace not closed");
  check(orx_sci_NamespaceGetCurrent() == root, "root not active after close");
  return 0;
}
