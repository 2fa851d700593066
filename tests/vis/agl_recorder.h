// A recording double of the drawing table for the visualisation tests: while
// a Recorder lives, every table entry appends one text line per call
// ("Enable(0x0BE2)", "Color4f(1 1 1 0.5)") and the program's draw passes can
// be checked call by call. The table is restored when the Recorder ends.
#pragma once

#include <string>
#include <vector>

namespace agl_test {

class Recorder {
 public:
  Recorder();
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Every call so far, in order.
  const std::vector<std::string>& Calls() const;
  // The calls whose text begins with prefix ("Enable", "Color").
  std::vector<std::string> CallsOf(const std::string& prefix) const;
  // All calls joined by "\n".
  std::string Text() const;
  void Clear();

  // The name the next GenTextures hands out (0: none, as the stubs do);
  // each later call hands out the next number.
  void SetNextTexture(unsigned int name);
};

// Index of the first call equal to text at or after from, or -1.
int IndexOf(const std::vector<std::string>& calls, const std::string& text, int from = 0);

}  // namespace agl_test
