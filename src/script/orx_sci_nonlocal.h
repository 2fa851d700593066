// The interpreter's non-local exits, all in this one place.
//
// Parse abandonment: the error reporter calls orx_sci_AbandonParse and the
// parse driver, which runs the grammar inside orx_sci_TryParse, catches it.
//
// break, continue and return: a pending jump. The executor of the statement
// sets orx_sci_pendingJump and returns; every statement executor that runs
// statements in turn (sequence, loops, the call core) looks at it after each
// one and leaves, until the loop or call it belongs to takes it off. Nothing
// unwinds, so it costs one load per statement and is safe for every frame.
//
// Run abandonment: a run-time error under an unwinding raise hook, a nesting
// depth beyond the limit or a failed allocation ends the whole run. It travels
// as an exception that never leaves the interpreter: orx_sci_TryRun catches
// it at the host's entry points, orx_sci_OnAbandon lets a frame put its state
// back on the way, and every C++ frame in between unwinds normally.
#pragma once

struct OrxSciParseAbandoned {};

[[noreturn]] inline void orx_sci_AbandonParse() { throw OrxSciParseAbandoned{}; }

// Runs body; true when it ran to its end, false when the parse was abandoned.
template <class F>
bool orx_sci_TryParse(F&& body) {
  try {
    body();
    return true;
  } catch (const OrxSciParseAbandoned&) {
    return false;
  }
}

// ---- Pending jumps ------------------------------------------------------------

enum { JUMP_NONE = 0, JUMP_BREAK = 1, JUMP_CONTINUE = 2, JUMP_RETURN = 3 };
extern int orx_sci_pendingJump;

// ---- Run abandonment ----------------------------------------------------------

struct OrxSciRunAbandoned {
  int code;  // the signal of a run-time error, or ORX_SCI_RUN_ABANDONED
};

[[noreturn]] inline void orx_sci_ThrowAbandon(int code) { throw OrxSciRunAbandoned{code}; }

// Runs body; 0 when it ran to its end, else the code it was abandoned with.
template <class F>
int orx_sci_TryRun(F&& body) {
  try {
    body();
    return 0;
  } catch (const OrxSciRunAbandoned& a) {
    return a.code;
  }
}

// Runs body; when the run is abandoned inside it, runs cleanup and lets the
// abandonment go on outward.
template <class F, class C>
void orx_sci_OnAbandon(F&& body, C&& cleanup) {
  try {
    body();
  } catch (const OrxSciRunAbandoned&) {
    cleanup();
    throw;
  }
}
