// libFuzzer target for the ESRI ASCII grid reader: header and values. The
// first byte chooses the halvings (0-3) and whether holes are filled or
// removed; the rest is the file, read from memory. The target aborts when a
// failed read changes the mesh or leaves no status, or when a grid that was
// read breaks the grid's own rules (vertex count, cells, neighbour table).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "SW_Mesh.h"
#include "TQ_Message.h"
#include "mesh_fuzz_checks.h"
#include "tq_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tq_fuzz::Start();
  if (size < 2) return 0;
  const int halvings = data[0] & 3;
  SW_Mesh mesh("fuzz", nullptr);
  mesh.NumNoDataValueInterpolationIterations = (data[0] & 4) ? 50 : 0;
  mesh.Dx = 1;
  mesh.Xor = TQ_Vec2(3, 2);
  mesh.SetToCartesianGrid("");
  std::FILE* f = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "rb");
  if (!f) return 0;
  TQ_Object::_execStatus = "";
  const int failed = mesh.LoadE00(f, static_cast<int64_t>(size - 1), halvings);
  std::fclose(f);
  if (failed) {
    if (TQ_Object::_execStatus.Length() == 0 || mesh.NumVertices() != 12 || mesh.NumCells() != 6)
      std::abort();
    return 0;
  }
  tq_fuzz::CheckMeshWhole(mesh);
  return 0;
}
