// libFuzzer target for the area file readers: rel and res files read into
// their containers, and the attribute dictionaries of DXF drawings. The first
// byte chooses the reader. The target aborts when an area comes out with a
// vertex that is not finite or a resistance spacing that is not positive.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "SW_AreaContainers.h"
#include "SW_AreaFiles.h"
#include "SW_InitialCondition.h"
#include "SW_ResistanceArea.h"
#include "TQ_Message.h"
#include "tq_fuzz_support.h"

namespace {

// The bytes as a file of this process with that extension; its path.
std::string writeFile(const std::string& text, const char* ext) {
  const std::string path = "/tmp/kovir_areas_fuzz_" + std::to_string(getpid()) + "." + ext;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return path;
}

void checkOutline(const SW_Polyline& line) {
  for (int i = 0; i < line.NumVertices(); i++)
    if (!std::isfinite(line.Vertex(i).x) || !std::isfinite(line.Vertex(i).y)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  tq_fuzz::Start();
  const int mode = data[0] % 3;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (mode == 0) {
    SW_InitialConditions areas("ReleaseAreas", nullptr);
    areas.LoadRelFile(writeFile(text, "rel").c_str());
    for (int i = 0; i < areas._components.count; i++)
      checkOutline(*static_cast<SW_InitialCondition*>(areas._components[i]));
  } else if (mode == 1) {
    SW_ResistanceAreas areas("ResistanceAreas", nullptr);
    areas.LoadResFile(writeFile(text, "res").c_str());
    for (int i = 0; i < areas._components.count; i++) {
      const auto* area = static_cast<SW_ResistanceArea*>(areas._components[i]);
      checkOutline(*area);
      if (!(area->Spacing > 0)) std::abort();
    }
  } else {
    const std::string path = writeFile(text, "dxf");
    double depth = -1;
    (void)LabelFromDxfDict(path.c_str(), "f_XDICT_1A_L", depth);
    SW_InitialConditions areas("ReleaseAreas", nullptr);
    areas.Import(path.c_str());
  }
  return 0;
}
