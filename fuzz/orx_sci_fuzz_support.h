// What the script-running fuzz targets share: the built-ins that would act
// on the process or the machine made harmless, a step budget counted
// through the interpreter's interrupt query, and the interpreter's hooks
// pointed at them. A target sets its own output and file hooks after.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>

#include "orx_sci.h"
#include "orx_sci_nonlocal.h"

namespace orx_fuzz {

inline int noInput(const char*, ...) { return EOF; }
inline int noRemove(const char*) { return -1; }
inline void noExit(int*) {
  orx_sci_msg("exit refused\n");
  orx_sci_raise(SIGTERM);
}
inline int noSystem(char*) { return -1; }
inline void noSleep(double*) {}

// Polls since the run began; a run ends at pollBudget of them.
inline int polls = 0;
inline int pollBudget = 0;
inline int stepBudget() { return ++polls >= pollBudget; }

// Run-time errors unwind to the caller, scanf and remove do nothing,
// arrays are capped at maxArrayBytes, a run ends after budget polls, and
// exit, system and sleep are bound to do nothing in the root namespace
// with the built-in library.
inline void Sandbox(orx_sci_msg_fn print, orx_sci_flush_fn flush, int budget,
                    int64_t maxArrayBytes) {
  orx_sci_ResetPrintf(print, flush);
  orx_sci_printf = print;
  orx_sci_scanf = noInput;
  orx_sci_remove = noRemove;
  orx_sci_raise = orx_sci_raise_unwind;
  pollBudget = budget;
  orx_sci_interrupt = stepBudget;
  orx_sci_max_array_bytes = maxArrayBytes;
  orx_sci_NamespaceGetCurrent();
  orx_sci_Bind("exit", reinterpret_cast<void*>(noExit));
  orx_sci_Bind("system", reinterpret_cast<void*>(noSystem));
  orx_sci_Bind("sleep", reinterpret_cast<void*>(noSleep));
}

}  // namespace orx_fuzz
