// libFuzzer target for the terrain readers of files that are no rasters:
// xyz points, tbp triangle files, nxyz break lines and DXF points with
// polylines, each reached through the import by extension. The first byte
// chooses the reader; the rest is the file. The target aborts when a failed
// read changes the mesh or leaves no status, or when a mesh that was read
// breaks the mesh's rules (cell corners, neighbour table, segment pairs).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "SW_Mesh.h"
#include "TQ_Message.h"
#include "tq_fuzz_support.h"

namespace {

const char* const kExtensions[] = {"xyz", "tbp", "nxyz", "dxf"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string dir;
  if (dir.empty()) {
    tq_fuzz::Start();
    char templ[] = "/tmp/kovir_points_fuzz_XXXXXX";
    if (!mkdtemp(templ)) std::abort();
    dir = templ;
  }
  if (size < 1) return 0;
  const std::string file = dir + "/in." + kExtensions[data[0] & 3];
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) std::abort();
  if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);

  SW_Mesh mesh("fuzz", nullptr);
  mesh.Dx = 1;
  mesh.Xor = TQ_Vec2(3, 2);
  mesh.SetToCartesianGrid("");
  TQ_Object::_execStatus = "";
  mesh.Import(file.c_str(), 0);
  std::remove(file.c_str());
  if (TQ_Object::_execStatus.Length() > 0) {
    if (mesh.NumVertices() != 12 || mesh.NumCells() != 6 || !mesh._cartesian) std::abort();
    return 0;
  }
  if (mesh._lcc.count != mesh.NumCells()) std::abort();
  for (int c = 0; c < mesh.NumCells(); c++)
    for (int k = 0; k < 3; k++)
      if (mesh._lcv[c][k] < 0 || mesh._lcv[c][k] >= mesh.NumVertices()) std::abort();
  if (mesh._segments.count % 2 != 0) std::abort();
  for (int i = 0; i < mesh._segments.count; i++)
    if (mesh._segments[i] < 0 || mesh._segments[i] >= mesh.NumVertices()) std::abort();
  return 0;
}
