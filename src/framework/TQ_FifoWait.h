// Waits on named pipes (FIFOs) that a file command reads or writes, such
// that Ctrl-C ends them: an import from a FIFO waits for its writer, an
// export onto one for its reader, as a script's file functions do. Ordinary
// files pass through untouched.
#pragma once

#include <cstdio>

#include "TQ_String.h"

enum class TQ_FifoWait {
  kNotFifo,      // path is no FIFO: open it as usual
  kReady,        // the FIFO is ready (see each function)
  kInterrupted,  // Ctrl-C: the command stops (status "interrupted")
  kFailed,       // the FIFO could not be opened or read (errno kept)
};

// Reading: waits for a writer and takes everything it writes until it
// closes into a temporary file, rewound in copy (the caller closes it).
TQ_FifoWait tq_SpoolFifo(const TQ_String& path, std::FILE*& copy);

// Writing: waits for a reader and keeps the FIFO open in hold, so that the
// caller's own open finds the reader at once; the caller closes hold after
// that open.
TQ_FifoWait tq_AwaitFifoReader(const TQ_String& path, int& hold);

// A path a path-taking reader can open for copy ("/proc/self/fd/N").
TQ_String tq_FifoCopyPath(std::FILE* copy);
