// The mesh containers' imports: a terrain file into a new mesh (with the
// simulation mesh convention), and the list of raster tiles that is checked
// for one cell size and one grid alignment before it is loaded as one grid.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

#include "SW_AreaContainers.h"
#include "SW_Mesh.h"
#include "SW_Meshes.h"
#include "TQ_Message.h"
#include "TQ_System.h"
#include "TQ_TextReader.h"

namespace {

const char kSep[] = "%TQ_SEP%";

// The names of a list; a rest after the last separator is one more name.
void splitList(const TQ_String& list, TQ_List<TQ_String>& names) {
  names.count = 0;
  if (list.Length() == 0) return;
  TQ_List<TQ_String> parts;
  list.Split(kSep, parts);
  for (int i = 0; i < parts.count; i++)
    if (parts.data[i].Length() > 0) names.Append(parts.data[i]);
}

TQ_String joinList(const TQ_List<TQ_String>& names) {
  TQ_String s;
  for (int i = 0; i < names.count; i++) s = s + names.data[i] + kSep;
  return s;
}

// The file name after its last "/", cut before its last ".".
TQ_String baseName(const TQ_String& file) {
  const char* s = file.c_str();
  const char* slash = std::strrchr(s, '/');
  TQ_String base(slash ? slash + 1 : s);
  base.RemoveExtension();
  return base;
}

void sendAutofit(TQ_Object& o) { o.Root()->Set("Autofit", ""); }

// Whether an offset is a whole number of cells (within a millimetre either
// way: fmod keeps the sign, and an offset just below a whole cell is whole).
bool alignedTo(double offset, double ds) {
  const double r = std::fabs(std::fmod(offset, ds));
  return r < 0.001 || ds - r < 0.001;
}

// ---- area files beside a terrain file ----

// The file stem + "." + ext beside a terrain file, its extension in any
// case (".rel", ".REL", ".Rel"); "" when there is none.
TQ_String besideFile(const TQ_String& stem, const char* ext) {
  const TQ_String exact = stem + "." + ext;
  if (TQ_System::FileExists(exact)) return exact;
  std::error_code ec;
  const std::filesystem::path stemPath(stem.c_str());
  const std::filesystem::path dir =
      stemPath.has_parent_path() ? stemPath.parent_path() : std::filesystem::path(".");
  const std::string name = stemPath.filename().string();
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (entry.size() != name.size() + 1 + std::strlen(ext) || entry.compare(0, name.size(), name) != 0 ||
        entry[name.size()] != '.')
      continue;
    bool same = true;
    for (size_t i = 0; ext[i]; i++)
      same = same && std::tolower(static_cast<unsigned char>(entry[name.size() + 1 + i])) == ext[i];
    if (same) return (dir / entry).string().c_str();
  }
  return "";
}

// <file without extension>.rel and .res go to the sibling containers
// "ReleaseAreas" and "ResistanceAreas" when both file and container exist.
// Answers the first failure of the two ("" when both read).
TQ_String loadSidecarAreas(TQ_Object& meshes, const TQ_String& file) {
  TQ_Object* project = meshes._parent;
  if (!project) return "";
  // Only a dot in the file name starts an extension, not one in a directory.
  const char* s = file.c_str();
  const char* slash = std::strrchr(s, '/');
  const char* dot = std::strrchr(slash ? slash : s, '.');
  const TQ_String stem = dot ? TQ_String(s, dot) : file;
  const TQ_String rel = besideFile(stem, "rel");
  const TQ_String res = besideFile(stem, "res");
  TQ_String failure;
  TQ_Object::_execStatus = "";
  if (rel.Length() > 0)
    if (auto* c = dynamic_cast<SW_InitialConditions*>(project->Component("ReleaseAreas")))
      c->LoadRelFile(rel);
  failure = TQ_Object::_execStatus;
  TQ_Object::_execStatus = "";
  if (res.Length() > 0)
    if (auto* c = dynamic_cast<SW_ResistanceAreas*>(project->Component("ResistanceAreas")))
      c->LoadResFile(res);
  if (failure.Length() == 0) failure = TQ_Object::_execStatus;
  TQ_Object::_execStatus = "";
  return failure;
}

}  // namespace

void SW_Meshes::Import(const TQ_String& file, int reduction) {
  // A file that cannot be opened is refused with the system's reason before
  // an id is made for its mesh.
  if (const int err = TQ_ReadError(file)) {
    _execStatus = TQ_CannotOpenText("cannot open file ", file, err);
    TQ_MSG(_execStatus);
    return;
  }
  const TQ_String base = baseName(file);
  SW_Mesh* mesh = CreateMesh(base);
  mesh->Import(file, reduction);
  if (_execStatus.Length() > 0) {
    // A file that cannot be read leaves no empty mesh behind.
    const TQ_String status = _execStatus;
    DeleteComponent(mesh->_id);
    _execStatus = status;
    return;
  }
  // The release and resistance areas stored beside the file join with the
  // area containers.
  const TQ_String sidecar = loadSidecarAreas(*this, file);
  if (mesh->NumCells() > 0 && mesh->_cartesian &&
      std::fabs(mesh->Dx - SimulationDefaultCellSize) < 0.001) {
    mesh->Set("Id", base + "_simulation");
    if (mesh->_id == base + "_simulation")
      TellSimulationMesh(*mesh, "is the raster " + base + " of the simulation cell size " +
                                    TQ_String(SimulationDefaultCellSize) + " m, renamed");
  } else if (mesh->NumCells() > 0 && AutoCreateSimulationMesh) {
    CreateSimulationMesh(mesh->_id);
  }
  sendAutofit(*this);
  // The terrain stays; the import still did not do all it said it would.
  if (sidecar.Length() > 0 && _execStatus.Length() == 0)
    _execStatus = "terrain " + mesh->_id + " imported, but " + sidecar;
}

void SW_Meshes::Tiles(const TQ_String& list) {
  _tiles = list;
  TQ_List<TQ_String> names;
  splitList(list, names);
  TilesXmin = TQ_Vec2(1e30, 1e30);
  TilesXmax = TQ_Vec2(-1e30, -1e30);
  TilesDs = 0;
  TilesConsistent = 0;
  TQ_Vec2 firstNode(0, 0);
  for (int i = 0; i < names.count; i++) {
    TQ_Vec2 lo, hi;
    double ds = 0;
    bool corner = false;
    if (!SW_Mesh::GetGridParameters(names.data[i], lo, hi, ds, corner)) {
      TilesConsistent = 0;
      continue;
    }
    // Alignment is that of the nodes: a corner-registered tile's first node
    // lies half a cell inside its lower-left corner.
    const TQ_Vec2 node = corner ? TQ_Vec2(lo.x + ds / 2, lo.y + ds / 2) : lo;
    if (i == 0) {
      TilesXmin = lo;
      TilesXmax = hi;
      TilesDs = ds;
      TilesConsistent = 1;
      firstNode = node;
      continue;
    }
    const bool fits = std::fabs(TilesDs - ds) < 1e-6 && alignedTo(firstNode.x - node.x, ds) &&
                      alignedTo(firstNode.y - node.y, ds);
    if (!fits) {
      if (ds < TilesDs) TilesDs = ds;
      TilesConsistent = 0;
    }
    TilesXmin = TQ_Vec2(std::min(TilesXmin.x, lo.x), std::min(TilesXmin.y, lo.y));
    TilesXmax = TQ_Vec2(std::max(TilesXmax.x, hi.x), std::max(TilesXmax.y, hi.y));
  }
}

void SW_Meshes::TileSelect(const TQ_String& file) {
  TQ_List<TQ_String> names;
  splitList(_tiles, names);
  for (int i = 0; i < names.count; i++)
    if (names.data[i] == file) return;
  names.Append(file);
  Tiles(joinList(names));
}

void SW_Meshes::TileDeselect(const TQ_String& file) {
  TQ_List<TQ_String> names;
  splitList(_tiles, names);
  for (int i = 0; i < names.count; i++) {
    if (!(names.data[i] == file)) continue;
    for (int j = i + 1; j < names.count; j++) names.data[j - 1] = names.data[j];
    names.count--;
    Tiles(joinList(names));
    return;
  }
}

void SW_Meshes::TilesLoad() {
  if (!TilesConsistent) {
    // A tile that cannot be opened is named with the system's reason.
    TQ_List<TQ_String> names;
    splitList(_tiles, names);
    for (int i = 0; i < names.count; i++)
      if (const int err = TQ_ReadError(names.data[i])) {
        _execStatus = TQ_CannotOpenText("cannot open tile ", names.data[i], err);
        TQ_MSG(_execStatus);
        return;
      }
    _execStatus = _tiles.Length() == 0
                      ? TQ_String("no tiles selected")
                      : TQ_String("the tiles do not fit one raster (unreadable, or of different "
                                  "cell sizes or grid alignments)");
    TQ_MSG(_execStatus);
    return;
  }
  const bool simulation = std::fabs(TilesDs - SimulationDefaultCellSize) < 0.001;
  SW_Mesh* mesh = CreateMesh(simulation ? "combined_simulation" : "combined");
  mesh->LoadTiles(_tiles);
  if (_execStatus.Length() > 0) {
    const TQ_String status = _execStatus;
    DeleteComponent(mesh->_id);
    _execStatus = status;
    return;
  }
  Tiles("");
  if (simulation)
    TellSimulationMesh(*mesh, "is the combined tiles of the simulation cell size " +
                                  TQ_String(SimulationDefaultCellSize) + " m");
  if (!simulation && AutoCreateSimulationMesh) CreateSimulationMesh(mesh->_id);
  sendAutofit(*this);
}
