// The one channel for every diagnostic of the system's own code: a report is a
// message plus the location of the code that speaks ("src/<file>:<line>");
// a fatal check reports a broken invariant and aborts the process.
#pragma once

#include <sstream>
#include <string>

// Receives every report. Never reassigned by the system; an embedding host may
// point it at its own sink.
extern void (*tq_msg_func)(const char* message, const char* location);

// Writes message, a tab, "(" location ")" and a line end to standard output,
// then flushes it.
void tq_default_msg_func(const char* message, const char* location);

// "src/" + the file's name without directories (and without ".cpp") + ":" + line.
std::string tq_location(const char* file, int line);

// Reports message at the location, then aborts. Never returns.
[[noreturn]] void tq_fatal(const char* message, const char* file, int line);

// Report form: TQ_MSG("ERROR: cannot open " << name);
// The pieces are streamed with the standard defaults (six significant digits).
#define TQ_MSG(pieces)                                                     \
  do {                                                                     \
    std::ostringstream tq_msg_text_;                                       \
    tq_msg_text_ << pieces;                                                \
    tq_msg_func(tq_msg_text_.str().c_str(),                                \
                tq_location(__FILE__, __LINE__).c_str());                  \
  } while (0)

// Fatal check form: "ERROR:FATAL:" + the condition's text + " failed!", abort.
// Stays on in release builds.
#define TQ_ASSERT(cond)                                                    \
  do {                                                                     \
    if (!(cond)) tq_fatal("ERROR:FATAL:" #cond " failed!", __FILE__, __LINE__); \
  } while (0)

// The same check for hot loops (list indexing and the like): on in debug and
// sanitizer builds (TQ_DEBUG_CHECKS), compiled out where NDEBUG is defined
// (release builds).
#if defined(NDEBUG) && !defined(TQ_DEBUG_CHECKS)
#define TQ_DASSERT(cond) \
  do {                   \
  } while (0)
#else
#define TQ_DASSERT(cond) TQ_ASSERT(cond)
#endif

// Fatal message form: "ERROR:FATAL:" + a message of its own, abort.
#define TQ_FATAL(pieces)                                                   \
  do {                                                                     \
    std::ostringstream tq_msg_text_;                                       \
    tq_msg_text_ << "ERROR:FATAL:" << pieces;                              \
    tq_fatal(tq_msg_text_.str().c_str(), __FILE__, __LINE__);              \
  } while (0)
