// libFuzzer target for the particle set's data block in project files: the
// tag, the flag count and one byte per flag, read from memory or from a
// file (the first byte chooses), followed by the load's finishing step. The
// target aborts when a block that fails leaves no status, or when the
// finishing step leaves flags that do not fit the particles.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "SW_Particles.h"
#include "tq_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  tq_fuzz::Start();
  TQ_Stream s("", "rb");
  tq_fuzz::OpenStream(s, data + 1, size - 1, (data[0] & 1) != 0);
  if (!s.file) return 0;
  // One set for the whole run: building the set and its children is the
  // slow part.
  static SW_Particles& p = *new SW_Particles("Particles", nullptr);
  p.Clear();
  p.AddParticle(TQ_Vec(1, 2, 0), 3, TQ_Vec(0, 0, 0), -20000, 1, -1);
  p.AddParticle(TQ_Vec(4, 5, 0), 3, TQ_Vec(0, 0, 0), -20000, 2, -1);
  TQ_Object::_execStatus = "";
  const int failed = p.LoadDataFrom(s);
  if (failed) {
    if (TQ_Object::_execStatus.Length() == 0) std::abort();
    return 0;
  }
  p.LoadFinalizePriv();
  if (p._flags.count != 0 && p._flags.count != p.NumParticles()) std::abort();
  return 0;
}
