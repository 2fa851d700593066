// The line containers: class start-up and ids of "Polylines" and
// "Polygons", the file loaders they share, the annotation files of the
// polylines container, and binding members to a mesh.
#include "SW_Polylines.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "SW_Mesh.h"
#include "SW_Polygon.h"
#include "SW_PolylineSet.h"
#include "TQ_Polyline.h"
#include "TQ_Message.h"
#include "TQ_System.h"

namespace {

using O = SW_Polylines;
using R = TQ_IdRow<O>;

const R kRows[] = {
    R::Command("Create", [](O& o, const TQ_String& v) { o.Create(v); }),
    R::Command<&O::CreateSet>("CreateSet"),
    R::Command("Import", [](O& o, const TQ_String& v) { o.Import(v); }),
    R::Command<&O::ImportSet>("ImportSet"),
    R::Command("ProjectOnto", [](O& o, const TQ_String& v) { o.ProjectOnto(v); }),
    R::Get("MeshNamesList", [](const O& o) { return o.MeshNamesList(); }),
    R::GetSet(
        "BaseMeshName", [](const O& o) { return o._baseMeshName; },
        [](O& o, const TQ_String& v) { o._baseMeshName = v; }),  // restores a saved project
};

const TQ_ComponentType kComponentTypes[] = {
    TQ_ComponentType::Of<SW_Polyline>("Polyline"),
    TQ_ComponentType::Of<SW_PolylineSet>("PolylineSet"),
};

}  // namespace

// ---- shared loaders ----

void SW_LineContainer::addLine(SW_Polyline* line) {
  if (IsPolygons()) {
    line->SetNameSpecificColor();
    line->UpdateBoundingBox();
  }
  AddComponent(line);
}

void SW_LineContainer::TellCreated(const TQ_Object& container, int before,
                                   const TQ_String& file) {
  const int n = container._components.count - before;
  if (n < 2) return;
  // Every id, in full: the user goes on with these names.
  TQ_String ids;
  for (int i = before; i < container._components.count; i++)
    ids.Append(TQ_String(i > before ? ", " : "") + container._components[i]->Id());
  TQ_MSG("INFO: " << file << ": " << n << " objects created in " << container.IdAbs() << ": "
                  << ids);
}

void SW_LineContainer::Import(const TQ_String& file) {
  const int before = _components.count;
  importFile(file);
  TellCreated(*this, before, file);
}

void SW_LineContainer::importFile(const TQ_String& file) {
  const TQ_String ext = SW_Polyline::Extension(file);
  if (ext == "xy")
    LoadXyFile(file);
  else if (ext == "xyz")
    loadSingle(file, false);
  else if (ext == "nxyz")
    LoadNxyzFile(file);
  else if (ext == "dxf")
    LoadDxfFile(file);
  else if (ext == "ano" && !IsPolygons())
    static_cast<SW_Polylines*>(this)->ReadFromAnoFile(file);
  else
    _execStatus = "cannot import '" + file + "': unknown extension '" + ext + "'";
}

void SW_LineContainer::Create(const TQ_String& id) { AddComponent(NewLine(id)); }

void SW_LineContainer::LoadXyFile(const TQ_String& file) { loadSingle(file, true); }

void SW_LineContainer::loadSingle(const TQ_String& file, bool bindToMesh) {
  SW_Polyline* line = NewLine(SW_Polyline::Stem(file));
  // Without vertices yet, this only binds the line to the container's mesh;
  // the xy reader then gives the vertices its heights.
  if (bindToMesh && _baseMeshName.Length() > 0) line->ProjectOnto("../" + _baseMeshName);
  const TQ_String before = _execStatus;
  _execStatus = "";
  line->Import(file);
  if (_execStatus.Length() > 0) {
    // A failed read adds nothing.
    delete line;
    return;
  }
  _execStatus = before;
  addLine(line);
}

void SW_LineContainer::LoadNxyzFile(const TQ_String& file) {
  TQ_List<TQ_Polyline> lines;
  TQ_List<TQ_String> layers;
  if (SW_ReadLineFile(file, "cannot open file ", lines, layers, true,
                      _closeClosedLines && !IsPolygons()))
    return;
  const TQ_String stem = SW_Polyline::Stem(file);
  int unnamed = 0;
  addLines(file, lines, [&](int k) {
    const TQ_String id = SW_IdLengthCut(file, 0, lines[k].HeaderValue("name").c_str()).c_str();
    return id.Length() > 0 ? id : stem + "_" + TQ_String(++unnamed, "%04d");
  });
}

void SW_LineContainer::LoadDxfFile(const TQ_String& file) {
  TQ_List<TQ_Polyline> lines;
  TQ_List<TQ_String> layers;
  if (SW_ReadLineFile(file, IsPolygons() ? "cannot open file " : "cannot open dxf file ", lines,
                      layers, true, _closeClosedLines && !IsPolygons()))
    return;
  const TQ_String stem = SW_Polyline::Stem(file);
  // A layer of one line names it; the lines of a layer that holds several
  // are numbered in file order, all of them (dams_0_0001, dams_0_0002, ...),
  // as lines without a layer are. Entities without points are not among
  // the lines, so they take no number.
  // A layer read after a dictionary handle comes with a separating blank.
  auto layerOf = [&](int k) {
    std::string layer = layers[k].c_str();
    if (layer.rfind("XDICT", 0) != 0) layer.erase(0, layer.find_first_not_of(" \t"));
    return layer;
  };
  std::map<std::string, int> onLayer, numbered;
  for (int k = 0; k < lines.count; k++) onLayer[layerOf(k)]++;
  addLines(file, lines, [&](int k) {
    const std::string layer = layerOf(k);
    if (layer.empty()) return stem + "_" + TQ_String(k + 1, "%04d");
    if (onLayer[layer] == 1) return stem + "_" + layer.c_str();
    return stem + "_" + layer.c_str() + "_" + TQ_String(++numbered[layer], "%04d");
  });
}

void SW_LineContainer::addLines(const TQ_String& file, TQ_List<TQ_Polyline>& lines,
                                const std::function<TQ_String(int)>& idOf) {
  // Added one by one, so that a repeated id gets a number; running out of
  // memory on the way takes them out again.
  const Members before(*this);
  try {
    const ScopedIdIndex ids(*this);
    for (int k = 0; k < lines.count; k++) {
      std::unique_ptr<SW_Polyline> line(NewLine(idOf(k)));
      SW_TakeOver(line->_polyline, lines[k]);
      // A line drawn closed (a ring dam, a loop road) goes back to its
      // start: without the closing vertex it had a gap there. A polygon
      // closes itself.
      if (lines[k].closed && _closeClosedLines && !IsPolygons())
        SW_CloseLine(line->_polyline.points);
      line->UpdateBoundingBox();
      Members::Reserve(*this);
      addLine(line.release());
    }
  } catch (const std::bad_alloc&) {
    before.Restore(*this);
    _execStatus = "error occurred during import from '" + file + "': not enough memory for its polylines";
  }
}

void SW_LineContainer::Members::Reserve(TQ_Object& o) {
  // Doubling, as Append does: one more at a time would copy the lists n times.
  const auto room = [](int capacity, int count) {
    return count < capacity ? capacity : std::max(2 * capacity, count + 1);
  };
  o._components.Redimension(room(o._components.capacity, o._components.count));
  o._isReference.Redimension(room(o._isReference.capacity, o._isReference.count));
}

SW_LineContainer::Members::Members(const TQ_Object& o)
    : count(o._components.count), names(o._variableNames), values(o._variableValues) {}

void SW_LineContainer::Members::Restore(TQ_Object& o) const {
  for (int i = o._components.count - 1; i >= count; i--) delete o._components[i];
  o._components.count = o._isReference.count = count;
  o.IdIndexStale();
  o._variableNames = names;
  o._variableValues = values;
}

void SW_LineContainer::ProjectOnto(const TQ_String& path) {
  const auto* mesh = static_cast<const SW_Mesh*>(
      SW_CommandObject(*this, "ProjectOnto", path, "DHM", "terrain mesh"));
  if (!mesh) return;
  // A member's projection may run its scripts (a release-depth formula):
  // the members and the mesh stay until all are projected.
  Hold holdMembers(this);
  Hold holdMesh(const_cast<SW_Mesh*>(mesh));
  for (int i = 0; i < _components.count; i++) {
    TQ_Object* member = _components[i];
    member->Set("ProjectOnto", mesh->IdAbs(member));
  }
  _baseMeshName = mesh->IdAbs(this);
}

TQ_String SW_LineContainer::MeshNamesList() const {
  // Outside a workspace there is no "DHMs" beside the container: no meshes.
  const TQ_Object* dhms = _parent ? _parent->Component("DHMs") : nullptr;
  return dhms ? dhms->ObjectsOfTypeList("DHM", this, nullptr) : TQ_String();
}

// ---- SW_Polylines ----

TQ_DEFINE_CLASS_WITH_ROWS(SW_Polylines, kRows)

SW_Polylines::SW_Polylines(const TQ_String& id, TQ_Object* parent) : SW_LineContainer(id, parent) {
  TQ_CLASS_START_UP();
  ExecInitializationCommands(_initializationCommands);
}

SW_Polylines::~SW_Polylines() = default;

std::span<const TQ_ComponentType> SW_Polylines::ComponentTypes() const { return kComponentTypes; }

SW_Polyline* SW_Polylines::NewLine(const TQ_String& id) { return new SW_Polyline(id, this); }

void SW_Polylines::CreateSet(const TQ_String& id) { AddComponent(new SW_PolylineSet(id, this)); }

void SW_Polylines::ImportSet(const TQ_String& file) {
  auto* set = new SW_PolylineSet(SW_Polyline::Stem(file), this);
  const TQ_String before = _execStatus;
  _execStatus = "";
  set->Import(file);
  if (_execStatus.Length() > 0) {
    // A set that could not be read would only be saved empty.
    delete set;
    return;
  }
  _execStatus = before;
  AddComponent(set);
}

void SW_Polylines::ReadFromAnoFile(const TQ_String& file) {
  const TQ_String failed = "error occurred during import from '" + file + "'";
  std::vector<SW_AnoBlock> blocks;
  try {
    if (SW_ReadAnoFile(file, blocks)) return;
  } catch (const std::bad_alloc&) {
    _execStatus = failed + ": not enough memory for its polylines";
    return;
  }
  const TQ_String stem = SW_Polyline::Stem(file);
  // The blocks are added one by one, so that a repeated name gets a number;
  // a failed add takes them out again.
  const Members before(*this);
  try {
    const ScopedIdIndex ids(*this);
    for (size_t b = 0; b < blocks.size(); b++) {
      SW_AnoBlock& block = blocks[b];
      const int k = static_cast<int>(b) + 1;
      // A header that does not read, or a block of no points, ends the lines.
      if (!block.headerOk) {
        TQ_MSG("WARNING: " << file << ":" << block.headerLine
                           << ": the block header does not read: the rest of the file is left out");
        break;
      }
      if (block.count == 0) break;
      std::unique_ptr<SW_Polyline> line(
          NewLine(block.name.empty() ? stem + "_" + TQ_String(k) : TQ_String(block.name.c_str())));
      if (_baseMeshName.Length() > 0) line->ProjectOnto("../" + _baseMeshName);
      // Points that are not finite are left out; a block left without any
      // is no polyline.
      const int hadPoints = block.line.points.count;
      SW_SkipPointsNotFinite(block.line, file, k);
      if (hadPoints > 0 && block.line.points.count == 0) continue;
      line->TakeAnoBlock(block);
      Members::Reserve(*this);
      AddComponent(line.release());
    }
  } catch (const std::bad_alloc&) {
    before.Restore(*this);
    _execStatus = failed + ": not enough memory for its polylines";
    return;
  }
  if (_components.count == before.count) _execStatus = failed + ": the file holds no polyline";
}

void SW_LineContainer::FollowRenaming(const TQ_Object& renamed, const TQ_String& oldId) {
  TQ_Container::FollowRenaming(renamed, oldId);
  const TQ_String now = PathAfterRenaming(_baseMeshName, renamed, oldId);
  if (now == _baseMeshName) return;
  _baseMeshName = now;
  SetExecTime("BaseMeshName");
}
