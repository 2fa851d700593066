// libFuzzer target for the raster tile loader. The first byte chooses
// whether holes are filled or removed, whether a missing file leads the
// list, and which of the tiles the list names a second time (under another
// path, a symbolic link or a hard link, first or last); the rest is split
// at each '|' into up to four tile files, written to a directory of this
// process and loaded as one list. The target aborts when a failed load
// changes the mesh or leaves no status, when a grid that was loaded breaks
// the grid's own rules (vertex count, cells, neighbour table), or when a
// file named twice loads otherwise than named once.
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
  for (const char* other : {"link.asc", "hard.asc"}) {
    std::snprintf(name, sizeof name, "%s/%s", dirName, other);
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

// A fresh Cartesian mesh of 12 vertices and 6 cells, the list loaded into it.
void load(SW_Mesh& mesh, const std::string& list, bool fill) {
  mesh.NumNoDataValueInterpolationIterations = fill ? 50 : 0;
  mesh.Dx = 1;
  mesh.Xor = TQ_Vec2(3, 2);
  mesh.SetToCartesianGrid("");
  TQ_Object::_execStatus = "";
  mesh.LoadTiles(TQ_String(list.c_str()));
}

// The second name of tile: the same path through ".", a symbolic link or a
// hard link; "" when it cannot be made.
std::string secondName(const std::string& tile, int how) {
  const std::string dir = tileDir();
  if (how == 0) return dir + "/./" + tile.substr(dir.size() + 1);
  const std::string name = dir + (how == 1 ? "/link.asc" : "/hard.asc");
  unlink(name.c_str());
  const int made = how == 1 ? symlink(tile.c_str(), name.c_str()) : link(tile.c_str(), name.c_str());
  return made == 0 ? name : "";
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
  const bool fill = (data[0] & 4) != 0;
  std::string list = (data[0] & 8) ? tileDir() + "/missing.asc%TQ_SEP%" : "";
  std::vector<std::string> names;
  for (size_t i = 0; i < tiles.size(); i++) {
    const std::string name = tileDir() + "/t" + std::to_string(i) + ".asc";
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(tiles[i].data(), 1, tiles[i].size(), f);
    std::fclose(f);
    names.push_back(name);
    list += name + "%TQ_SEP%";
  }
  // Bits 4 and 5: how a tile is named again (none, ".", symbolic or hard
  // link); bit 6: ahead of the list or behind it; bits 0 and 1 pick the tile.
  // Named ahead, the tile is read first: the list naming it once then names
  // it first too (a later tile's heights win where tiles overlap).
  const int how = (data[0] >> 4) & 3;
  const size_t pick = static_cast<size_t>(data[0] & 3) % names.size();
  const bool ahead = (data[0] & 64) != 0;
  std::string twice = list;
  if (how > 0) {
    const std::string again = secondName(names[pick], how - 1);
    if (!again.empty()) {
      twice = ahead ? again + "%TQ_SEP%" + list : list + again + "%TQ_SEP%";
      if (ahead) {
        list = names[pick] + "%TQ_SEP%";
        for (size_t i = 0; i < names.size(); i++)
          if (i != pick) list += names[i] + "%TQ_SEP%";
      }
    }
  }
  SW_Mesh mesh("fuzz", nullptr);
  load(mesh, twice, fill);
  const bool failed = TQ_Object::_execStatus.Length() > 0;
  if (failed) {
    // A tile set whose grid could not be completed is left empty; every
    // other failure leaves the mesh as it was.
    if (mesh.NumVertices() != 0 && (mesh.NumVertices() != 12 || mesh.NumCells() != 6))
      std::abort();
  } else {
    tq_fuzz::CheckMeshWhole(mesh);
    for (int v = 0; v < mesh.NumVertices(); v++)
      if (mesh._x[v].z != mesh._x[v].z) std::abort();  // no nan height
  }
  if (how == 0 || twice == list) return 0;
  // A file named twice is one tile: the load is that of the list naming it once.
  SW_Mesh once("fuzz", nullptr);
  load(once, list, fill);
  if ((TQ_Object::_execStatus.Length() > 0) != failed) std::abort();
  if (failed) return 0;
  if (once.NumVertices() != mesh.NumVertices() || once.NumCells() != mesh.NumCells()) std::abort();
  for (int v = 0; v < mesh.NumVertices(); v++)
    if (!(once._x[v] == mesh._x[v])) std::abort();
  return 0;
}
