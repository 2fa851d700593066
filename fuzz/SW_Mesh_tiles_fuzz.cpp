// libFuzzer target for the raster tile loader. The first byte chooses
// whether holes are filled or removed and whether a missing file leads the
// list; the rest is split at each '|' into up to four tile files, written to
// a directory of this process and loaded as one list. The target aborts when
// a failed load changes the mesh or leaves no status, or when a grid that
// was loaded breaks the grid's own rules (vertex count, cells, neighbour
// table).
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "SW_Mesh.h"
#include "TQ_Message.h"
#include "mesh_fuzz_checks.h"
#include "tq_fuzz_support.h"

namespace {

constexpr int kMaxTiles = 4;

// A directory of this process for the tile files, removed at exit (a plain
// array, so that it outlives every destructor run at exit).
char dirName[] = "/tmp/tq_tiles_fuzz_XXXXXX";

void removeTiles() {
  char name[sizeof dirName + 16];
  for (int i = 0; i < kMaxTiles; i++) {
    std::snprintf(name, sizeof name, "%s/t%d.asc", dirName, i);
    unlink(name);
  }
  rmdir(dirName);
}

std::string tileDir() {
  static const bool made = [] {
    if (!mkdtemp(dirName)) std::abort();
    return std::atexit(removeTiles) == 0;
  }();
  (void)made;
  return dirName;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tq_fuzz::Start();
  if (size < 2) return 0;
  std::vector<std::string> tiles(1);
  for (size_t i = 1; i < size; i++) {
    if (data[i] == '|' && static_cast<int>(tiles.size()) < kMaxTiles)
      tiles.emplace_back();
    else
      tiles.back().push_back(static_cast<char>(data[i]));
  }
  std::string list = (data[0] & 8) ? tileDir() + "/missing.asc%TQ_SEP%" : "";
  for (size_t i = 0; i < tiles.size(); i++) {
    const std::string name = tileDir() + "/t" + std::to_string(i) + ".asc";
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(tiles[i].data(), 1, tiles[i].size(), f);
    std::fclose(f);
    list += name + "%TQ_SEP%";
  }
  SW_Mesh mesh("fuzz", nullptr);
  mesh.NumNoDataValueInterpolationIterations = (data[0] & 4) ? 50 : 0;
  mesh.Dx = 1;
  mesh.Xor = TQ_Vec2(3, 2);
  mesh.SetToCartesianGrid("");
  TQ_Object::_execStatus = "";
  mesh.LoadTiles(TQ_String(list.c_str()));
  if (TQ_Object::_execStatus.Length() > 0) {
    // A tile set whose grid could not be completed is left empty; every
    // other failure leaves the mesh as it was.
    if (mesh.NumVertices() == 0) return 0;
    if (mesh.NumVertices() != 12 || mesh.NumCells() != 6) std::abort();
    return 0;
  }
  tq_fuzz::CheckMeshWhole(mesh);
  for (int v = 0; v < mesh.NumVertices(); v++)
    if (mesh._x[v].z != mesh._x[v].z) std::abort();  // no nan height
  return 0;
}
