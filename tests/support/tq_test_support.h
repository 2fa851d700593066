// Helpers shared by every unit-test binary.
#pragma once

#include <functional>
#include <string>

namespace tq_test {

// Outcome of running a piece of code in a forked child.
struct ChildResult {
  bool exited = false;     // ended through exit()/return
  int exitCode = -1;       // valid when exited
  bool signaled = false;   // ended by a signal
  int signal = 0;          // valid when signaled
  std::string out;         // everything the child wrote to standard output
};

// Runs body in a forked child with standard output captured, and waits for it.
// A body that returns normally ends the child with exit status 0. Used for
// fatal checks, whose message goes to standard output before the abort.
ChildResult RunInChild(const std::function<void()>& body);

// Limits this process's address space to what it uses now plus mb MB, with
// large blocks mapped on their own so that freed memory is returned; ends
// the process with status 3 when the limit cannot be set. For children that
// test how a read fails when the memory runs out.
void LimitAddressSpaceAbove(long mb);

// Captures what the current process writes to standard output (file
// descriptor 1, C and C++ streams alike) while body runs.
std::string CaptureStdout(const std::function<void()>& body);

// The fresh per-test directory that is both HOME and the working directory.
const std::string& TestDir();

// Writes text to path (relative to the working directory), creating nothing else.
void WriteFile(const std::string& path, const std::string& text);
std::string ReadFile(const std::string& path);

// Runs a shell command line (ours, never outside text) and answers what it
// wrote to standard output and standard error.
std::string RunCommand(const std::string& command);

// Replaces runs of digits after ":" in "(src/<file>:<line>)" locations by "N",
// so tests do not depend on source line numbers.
std::string MaskLines(const std::string& text);

}  // namespace tq_test
