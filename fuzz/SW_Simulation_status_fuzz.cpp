// libFuzzer target for the readers of a simulation's status files in its
// project directory: the status word (".simulation_status") and the
// progress text (".simulation_info"). The first byte chooses the file; the
// rest is its text. For texts without zero bytes, the target aborts when
// the status word is empty, longer than 63 characters or holds a blank, or
// when the progress text holds a carriage return or does not end with "\n".
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "SW_Simulation.h"
#include "tq_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string dir;
  static SW_Simulation* sim = nullptr;
  if (!sim) {
    tq_fuzz::Start();
    char templ[] = "/tmp/kovir_status_fuzz_XXXXXX";
    if (!mkdtemp(templ)) std::abort();
    dir = templ;
    sim = new SW_Simulation("s", nullptr);
    sim->_projectDir = dir.c_str();
  }
  if (size < 1) return 0;
  const bool info = data[0] & 1;
  const std::string file = dir + (info ? "/.simulation_info" : "/.simulation_status");
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) std::abort();
  if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);
  // Texts end at a zero byte: past one, only memory errors are looked for.
  const bool text = std::memchr(data + 1, 0, size - 1) == nullptr;
  if (!text) {
    (void)sim->StatusInfo();
    (void)sim->Status();
  } else if (info) {
    const TQ_String shown = sim->StatusInfo();
    const size_t n = std::strlen(shown.c_str());
    if (n > 0 && shown.c_str()[n - 1] != '\n') std::abort();
    if (std::strchr(shown.c_str(), '\r')) std::abort();
  } else {
    const TQ_String word = sim->StatusWord();
    const size_t n = std::strlen(word.c_str());
    if (n == 0 || n > 63 || std::strpbrk(word.c_str(), " \t\n\r")) std::abort();
    (void)sim->Status();
  }
  std::remove(file.c_str());
  return 0;
}
