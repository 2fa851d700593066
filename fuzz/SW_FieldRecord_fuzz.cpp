// libFuzzer target for the records of the result fields. The first byte
// chooses the reader (even: scalar, odd: vector) and the source (bit 1:
// a temporary file, whose size the reader can see; else memory, which it
// cannot). The target aborts when a failed read changes the field or leaves
// no status, or when a record that was read does not save to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "SW_ScalarField.h"
#include "SW_VectorField.h"
#include "TQ_Message.h"
#include "TQ_Stream.h"
#include "tq_fuzz_support.h"

namespace {

template <class F>
std::string saved(const F& f) {
  TQ_Stream s("", "wb");
  s.file = std::tmpfile();
  s.status = 0;
  if (f.SaveDataTo(s)) std::abort();
  auto* file = static_cast<std::FILE*>(s.file);
  std::string bytes(static_cast<size_t>(std::ftell(file)), '\0');
  std::rewind(file);
  if (!bytes.empty() && std::fread(&bytes[0], 1, bytes.size(), file) != bytes.size()) std::abort();
  return bytes;
}

template <class F, class V>
void check(const uint8_t* data, size_t size, bool fromFile, const V& seed) {
  F f("fuzz", nullptr);
  f.values.Append(seed);
  const std::string before = saved(f);
  TQ_Object::_execStatus = "";
  TQ_Stream s("", "rb");
  tq_fuzz::OpenStream(s, data, size, fromFile);
  if (s.status) return;
  const int result = f.LoadDataFrom(s);
  s.Close();
  if (result != 0) {
    if (TQ_Object::_execStatus.Length() == 0 || saved(f) != before) std::abort();
    return;
  }
  // A record read is exactly the bytes it came from, up to its own length.
  const std::string again = saved(f);
  if (again.size() > size || std::memcmp(again.data(), data, again.size()) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  tq_fuzz::Start();
  const uint8_t mode = data[0];
  if (mode & 1)
    check<SW_VectorField>(data + 1, size - 1, mode & 2, TQ_Vec(1, 2, 3));
  else
    check<SW_ScalarField>(data + 1, size - 1, mode & 2, 7.0f);
  return 0;
}
