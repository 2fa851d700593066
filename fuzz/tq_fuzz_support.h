// What the object fuzz targets share: a quiet start on this tree's class
// files, and the input bytes as a stream. Targets define TQ_SOURCE_DIR.
#pragma once

#include <cstdint>
#include <cstdio>

#include "TQ_Message.h"
#include "TQ_Object.h"
#include "TQ_Stream.h"

namespace tq_fuzz {

inline void Quiet(const char*, const char*) {}

// Messages off and the class files of this tree, once per process.
inline void Start() {
  static bool started = false;
  if (started) return;
  tq_msg_func = Quiet;
  TQ_Object::SetAttributesDirectory(TQ_String(TQ_SOURCE_DIR "/files/TQ_Attributes"));
  started = true;
}

// The stream over the bytes: from memory, or from an unlinked temporary file.
inline void OpenStream(TQ_Stream& s, const uint8_t* data, size_t size, bool fromFile) {
  if (!fromFile) {
    s.file = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : std::tmpfile();
  } else {
    std::FILE* f = std::tmpfile();
    if (f && size) std::fwrite(data, 1, size, f);
    if (f) std::rewind(f);
    s.file = f;
  }
  s.status = s.file ? 0 : 1;
}

}  // namespace tq_fuzz
