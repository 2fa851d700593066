// libFuzzer target for the legacy line text readers: the count-and-pairs
// body, the blocks of an annotation file, and whole annotation files read
// into a polyline set and into the polylines container. The first byte
// chooses the reader. The target aborts when a body that reads leaves other
// than its count of vertices, when a block holds more points than its count
// or a name longer than an id, when the set's
// three member lists fall out of step, or when a whole-file import fails
// having added anything or succeeds having added nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "SW_Polyline.h"
#include "SW_PolylineSet.h"
#include "SW_Polylines.h"
#include "TQ_Message.h"
#include "tq_fuzz_support.h"

namespace {

// The bytes as an annotation file of this process; its path.
std::string writeFile(const std::string& text) {
  static const std::string path = "/tmp/kovir_lines_fuzz_" + std::to_string(getpid()) + ".ano";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  tq_fuzz::Start();
  const int mode = data[0] % 4;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (mode == 0) {
    SW_Polyline line("fuzz", nullptr);
    std::istringstream in(text);
    long n = -1;
    std::istringstream(text) >> n;
    if (line.ReadFromKOVIR99Ascii(in) == 0 && line.NumVertices() != (n > 0 ? n : 0)) std::abort();
  } else if (mode == 1) {
    std::vector<SW_AnoBlock> blocks;
    TQ_Object::_execStatus = "";
    const int failed = SW_ReadAnoFile(writeFile(text).c_str(), blocks);
    if (failed != (TQ_Object::_execStatus.Length() > 0 ? 1 : 0)) std::abort();
    for (const SW_AnoBlock& b : blocks)
      if (b.line.points.count > b.count || b.name.size() > TQ_Object::kMaxIdLength) std::abort();
  } else if (mode == 2) {
    SW_PolylineSet set("fuzz", nullptr);
    TQ_Object::_execStatus = "";
    set.Import(writeFile(text).c_str());
    if (set._names.count != set._polylines.count || set._selected.count != set._polylines.count)
      std::abort();
    if ((TQ_Object::_execStatus.Length() > 0) != (set.NumMembers() == 0)) std::abort();
  } else {
    SW_Polylines lines("Polylines", nullptr);
    TQ_Object::_execStatus = "";
    lines.Import(writeFile(text).c_str());
    // A failed read adds nothing; one that succeeded adds a line.
    if ((TQ_Object::_execStatus.Length() > 0) != (lines._components.count == 0)) std::abort();
  }
  return 0;
}
