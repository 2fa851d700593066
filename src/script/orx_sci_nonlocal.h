// The interpreter's non-local exits, all in this one place. A parse is
// abandoned by the error reporter through orx_sci_AbandonParse and caught by
// the parse driver, which runs the grammar inside orx_sci_TryParse. It is an
// exception that never leaves the interpreter, so every C++ frame in between
// unwinds normally.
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
