// The polyline set: class start-up, ids, member selection, deletion and
// extraction, projection, its files and its data block.
#include "SW_PolylineSet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

#include "SW_Mesh.h"
#include "SW_Mesh_files.h"
#include "SW_Polyline.h"
#include "TQ_Stream.h"
#include "TQ_Message.h"
#include "TQ_System.h"
#include "TQ_TextReader.h"
#include "TQ_Text2d.h"

namespace {

using O = SW_PolylineSet;
using R = TQ_IdRow<O>;

// Binds the names used in commands and saved projects to the members that serve them. The Get rows
// point at functions, so their text is built from the current state instead of being held in a
// field.
const R kRows[] = {
    R::Command<&O::Import>("Import"),
    R::Command<&O::Export>("Export"),
    R::Command<&O::ProjectOnto>("ProjectOnto"),
    R::Command<&O::Select>("Select"),
    R::Command<&O::DeSelect>("DeSelect"),
    R::Command<&O::DeleteSelected>("DeleteSelected"),
    R::Command<&O::ExtractSelected>("ExtractSelected"),
    R::Command<&O::Add>("Add"),
    R::Int<&O::_displayLabels>("DisplayLabels"),
    R::Text<&O::_labelFont>("LabelFont"),
    R::Get<&O::MeshNamesList>("MeshNamesList"),
    R::Text<&O::_baseMeshName>("BaseMeshName"),  // set only to restore a saved project
    R::Get<&O::SelMemberList>("SelMemberList"),
    R::Get<&O::DeSelMemberList>("DeSelMemberList"),
    R::Get<&O::PolylinesList>("PolylinesList"),
    R::Get<&TQ_Text2d::GetFontList>("FontList"),
};

// Written ahead of the data by SaveData and compared whole by LoadData, so a changed tag makes
// blocks saved under the old one refuse to load.
const char kTag[] = "SW_PolylineSet:v0";

// Leaves a status naming the set and the source position, and always answers 1, so SaveData and
// LoadData can return its result directly as their own failure.
int ioFailure(const SW_PolylineSet& o, const char* file, int line) {
  TQ_Object::_execStatus = o.IdAbs() + ": IO error at " + tq_location(file, line).c_str();
  return 1;
}

// The name of a member read from a file, before which `read` members of the
// same file come (named in more, when given): the given one or prefix and
// the new member count; a name in use gets "_" and that count once.
TQ_String fileMemberName(const SW_PolylineSet& set, int read, const TQ_String& given,
                         const char* prefix, const TQ_List<TQ_String>* more) {
  // Counts the members already in the set and those read before this one. With 3 members and 2
  // read the number is 6: an unnamed line becomes "p_6" under the prefix "p_", and a second "road"
  // becomes "road_6".
  const TQ_String number(set.NumMembers() + read + 1);
  TQ_String name = given.Length() > 0 ? given : TQ_String(prefix) + number;
  bool taken = set.HasName(name);
  for (int i = 0; more && !taken && i < more->count; i++) taken = (*more)[i] == name;
  if (taken) name = name + "_" + number;
  return name;
}

}  // namespace

TQ_DEFINE_CLASS_WITH_ROWS(SW_PolylineSet, kRows)

SW_PolylineSet::SW_PolylineSet(const TQ_String& id, TQ_Object* parent) : TQ_VisObj3d(id, parent) {
  TQ_CLASS_START_UP();
  _pointSize = 1;
  _lineWidth = 1;
  _displayLabels = 0;
  _labelFont = "TIMES_ROMAN_10";
  // Runs after the defaults above are set, so that an initialization command can override them;
  // the other way round the defaults would overwrite it.
  ExecInitializationCommands(_initializationCommands);
}

SW_PolylineSet::~SW_PolylineSet() = default;

// A member is one index shared by _polylines, _names and _selected, so the three lists must grow
// and shrink together. A new member starts out selected.
void SW_PolylineSet::AppendMember(const TQ_Polyline& line, const TQ_String& name) {
  _polylines.Append(line);
  _names.Append(name);
  _selected.Append(1);
}

int SW_PolylineSet::HasName(const TQ_String& name) const {
  for (int i = 0; i < _names.count; i++)
    if (_names[i] == name) return 1;
  return 0;
}

// "all" sets the flag on every member. Any other value goes to the first member of exactly that
// name, and a name not in the set changes nothing and leaves no status.
void SW_PolylineSet::setFlags(const TQ_String& value, char flag) {
  if (value == "all") {
    for (int i = 0; i < _selected.count; i++) _selected[i] = flag;
    return;
  }
  for (int i = 0; i < _names.count; i++) {
    if (_names[i] == value) {
      _selected[i] = flag;
      return;
    }
  }
}

void SW_PolylineSet::Select(const TQ_String& value) { setFlags(value, 1); }
void SW_PolylineSet::DeSelect(const TQ_String& value) { setFlags(value, 0); }

TQ_String SW_PolylineSet::memberList(char flag) const {
  // The list opens with "all", which Select and DeSelect accept as a value just like the member
  // names after it.
  TQ_String list = "all";
  for (int i = 0; i < _names.count; i++)
    if (_selected[i] == flag) list.Append("%TQ_SEP%" + _names[i]);
  return list;
}

TQ_String SW_PolylineSet::SelMemberList() const { return memberList(1); }
TQ_String SW_PolylineSet::DeSelMemberList() const { return memberList(0); }

TQ_String SW_PolylineSet::MeshNamesList() const {
  return Root()->ObjectsOfTypeList("DHM", this, nullptr);
}

TQ_String SW_PolylineSet::PolylinesList() const {
  return Root()->ObjectsOfTypeList("Polyline", nullptr, nullptr);
}

void SW_PolylineSet::DeleteSelected() {
  // Closes the gaps in place: kept is the next free index and never runs ahead of i. With flags 0
  // 1 0 1, member 2 moves to index 1 and kept ends at 2. Flags are not moved along, since all
  // survivors had 0.
  int kept = 0;
  for (int i = 0; i < _polylines.count; i++) {
    if (_selected[i]) continue;
    if (kept != i) {
      _polylines[kept] = _polylines[i];
      _names[kept] = _names[i];
    }
    kept++;
  }
  _polylines.count = _names.count = _selected.count = kept;
  UpdateBoundingBox();
  // The survivors were all unselected; they now become selected, like newly added members. A
  // second DeleteSelected right after this one would therefore empty the set.
  for (int i = 0; i < kept; i++) _selected[i] = 1;
}

void SW_PolylineSet::ExtractSelected() {
  // Extracted lines become siblings of the set, which works only inside a "Polylines" container;
  // elsewhere the command does nothing.
  if (!_parent || !_parent->IsOfType("Polylines")) return;
  for (int i = _polylines.count - 1; i >= 0; i--) {
    if (!_selected[i]) continue;
    // Built with the container as parent, so a taken name gets a number.
    auto* line = new SW_Polyline(_names[i], _parent);
    // Points and header are copied, so the set keeps its own member. Assigning the points directly
    // bypasses the line's bounding box, which is why it is recomputed before the line joins the
    // container.
    line->_polyline.points = _polylines[i].points;
    line->_polyline.header = _polylines[i].header;
    line->UpdateBoundingBox();
    _parent->AddComponent(line);
  }
}

void SW_PolylineSet::ProjectOnto(const TQ_String& path) {
  // The cast relies on SW_CommandObject having checked the type. On null the refusal is already in
  // the status, and neither the vertices nor the base mesh name have been touched.
  const auto* mesh = static_cast<const SW_Mesh*>(
      SW_CommandObject(*this, "ProjectOnto", path, "DHM", "terrain mesh"));
  if (!mesh) return;
  TQ_MSG("projecting polyline set " << _id << " onto mesh " << mesh->Id() << "...");
  // Stored relative to this set, the form that FollowRenaming keeps up to date.
  _baseMeshName = mesh->IdAbs(this);
  for (int m = 0; m < _polylines.count; m++) {
    // What Project answers for one vertex is passed as the hint for the next one along the line.
    // Each member starts again at -1, as its first vertex need not lie near the end of the
    // previous member.
    int hint = -1;
    TQ_List<TQ_Vec>& points = _polylines[m].points;
    for (int i = 0; i < points.count; i++) hint = mesh->Project(points[i], hint);
  }
  UpdateBoundingBox();
  TQ_MSG("projecting polyline set " << _id << " onto mesh " << mesh->Id() << " done");
}

// The first vertex found seeds both corners, so no artificial start value can end up in the box.
// Without any vertex the old corners stay. Whatever changes points or members has to call this
// afterwards.
void SW_PolylineSet::UpdateBoundingBox() {
  bool any = false;
  for (int m = 0; m < _polylines.count; m++) {
    const TQ_List<TQ_Vec>& points = _polylines[m].points;
    for (int i = 0; i < points.count; i++) {
      const TQ_Vec& v = points[i];
      if (!any) {
        _bboxMin = _bboxMax = v;
        any = true;
        continue;
      }
      _bboxMin = TQ_Vec(std::min(_bboxMin.x, v.x), std::min(_bboxMin.y, v.y), std::min(_bboxMin.z, v.z));
      _bboxMax = TQ_Vec(std::max(_bboxMax.x, v.x), std::max(_bboxMax.y, v.y), std::max(_bboxMax.z, v.z));
    }
  }
}

int SW_PolylineSet::BoundingBox(float* min, float* max) const {
  // Tests the member count because the stored corners say nothing about an emptied set; min and
  // max are then left as the caller passed them.
  if (_polylines.count == 0) return 0;
  const double lo[3] = {_bboxMin.x, _bboxMin.y, _bboxMin.z};
  const double hi[3] = {_bboxMax.x, _bboxMax.y, _bboxMax.z};
  for (int k = 0; k < 3; k++) {
    min[k] = static_cast<float>(lo[k]);
    max[k] = static_cast<float>(hi[k]);
  }
  TQ_VisObj3d::UpdateBoundingBox(min, max);
  return 1;
}

void SW_PolylineSet::Update() {
  if (!_active || _visibility == 0) return;
  // Nothing is drawn in this build; the base pass keeps its side effects.
  TQ_VisObj3d::Update();
}

void SW_PolylineSet::Add(const TQ_String& path) {
  const auto* line = static_cast<const SW_Polyline*>(
      SW_CommandObject(*this, "Add", path, "Polyline", "polyline or polygon"));
  if (!line) return;
  // A taken name gets "x" until it is free: with "road" and "roadx" in the set, the new member is
  // "roadxx".
  TQ_String name = line->Id();
  while (HasName(name)) name.Append("x");
  AppendMember(line->_polyline, name);
  UpdateBoundingBox();
}

void SW_PolylineSet::Import(const TQ_String& file) {
  if (const int err = TQ_ReadError(file)) {
    _execStatus = TQ_CannotOpenText("cannot open file ", file, err);
    return;
  }
  const TQ_String ext = SW_Polyline::Extension(file);
  if (ext == "ano") {
    importAno(file);
    return;
  }
  if (ext != "nxyz" && ext != "dxf") {
    _execStatus = "cannot import '" + file + "': unknown extension '" + ext + "'";
    return;
  }
  TQ_List<TQ_Polyline> lines;
  TQ_List<TQ_String> layers;
  // A non-zero answer means the status is already set and no lines were handed over, so the set is
  // left alone.
  if (SW_ReadLineFile(file, "cannot open file ", lines, layers)) return;
  const bool dxf = ext != "nxyz";
  TQ_List<TQ_String> names;
  for (int k = 0; k < lines.count; k++) {
    // For a DXF file the name comes from the layer and the header is dropped; an nxyz line keeps
    // its header, whose "name" value supplies the name. Names chosen so far are passed along to
    // catch repeats within the file: two lines on layer "roads" read into an empty set become
    // "roads" and "roads_2".
    if (dxf) lines[k].header = "";
    names.Append(dxf ? fileMemberName(*this, names.count, layers[k], "pl_", &names)
                     : fileMemberName(*this, names.count,
                                      SW_IdLengthCut(file, 0, lines[k].HeaderValue("name").c_str()).c_str(),
                                      "p_", &names));
  }
  appendMembers(file, lines, names);
}

void SW_PolylineSet::appendMembers(const TQ_String& file, TQ_List<TQ_Polyline>& lines,
                                   const TQ_List<TQ_String>& names) {
  // All three lists get their room before any count changes, so running out of memory here leaves
  // the members as they were. Taking the maximum with the present capacity keeps Redimension from
  // shrinking a list.
  const int old = _polylines.count;
  try {
    _polylines.Redimension(std::max(_polylines.capacity, old + lines.count));
    _names.Redimension(std::max(_names.capacity, old + lines.count));
    _selected.Redimension(std::max(_selected.capacity, old + lines.count));
  } catch (const std::bad_alloc&) {
    _execStatus = "error occurred during import from '" + file + "': not enough memory for its polylines";
    return;
  }
  for (int k = 0; k < lines.count; k++) {
    // Moves the points instead of copying them, so the caller's lines are left without points.
    SW_TakeOver(_polylines[_polylines.count++], lines[k]);
    _names[_names.count++] = names[k];
    _selected[_selected.count++] = 1;
  }
  UpdateBoundingBox();
  Root()->Set("Autofit", "");
}

void SW_PolylineSet::importAno(const TQ_String& file) {
  const TQ_String failed = "error occurred during import from '" + file + "'";
  // Read whole before anything is taken over: a block with a count no block
  // can have fails the file.
  TQ_List<TQ_Polyline> lines;
  TQ_List<TQ_String> names;
  try {
    std::vector<SW_AnoBlock> blocks;
    if (SW_ReadAnoFile(file, blocks)) return;
    for (size_t b = 0; b < blocks.size(); b++) {
      SW_AnoBlock& block = blocks[b];
      // A header that does not read drops its block; the next line starts
      // a new one.
      if (!block.headerOk) {
        TQ_MSG("WARNING: " << file << ":" << block.headerLine
                           << ": the block header does not read: block left out");
        continue;
      }
      // The number counts only blocks kept so far: in a set of 2 members the first kept block is
      // "pl_3", even if a dropped block came before it. A name given in the block replaces it.
      TQ_String name = TQ_String("pl_") + TQ_String(NumMembers() + names.count + 1);
      if (!block.name.empty()) name = block.name.c_str();
      // Points that are not finite are left out; a block left without any
      // is no polyline (a block of no points stays one).
      const int hadPoints = block.line.points.count;
      SW_SkipPointsNotFinite(block.line, file, static_cast<int>(b) + 1);
      if (hadPoints > 0 && block.line.points.count == 0) continue;
      lines.Append(TQ_Polyline());
      SW_TakeOver(lines.Top(), block.line);
      names.Append(name);
    }
  } catch (const std::bad_alloc&) {
    _execStatus = failed + ": not enough memory for its polylines";
    return;
  }
  // Reached when every block was dropped as well as when there was none; either way the import
  // counts as failed and the set is unchanged.
  if (lines.count == 0) {
    _execStatus = failed + ": the file holds no polyline";
    return;
  }
  appendMembers(file, lines, names);
}

void SW_PolylineSet::Export(const TQ_String& file) {
  const TQ_String ext = SW_Polyline::Extension(file);
  if (ext != "nxyz" && ext != "dxf") {
    _execStatus = "cannot export '" + file + "': unknown extension '" + ext + "'";
    return;
  }
  const SW_OutputWait wait(file);
  if (!wait.Ok()) return;
  // The whole text is built in memory and handed over in one piece, so a failed write leaves an
  // existing file as it was.
  std::ostringstream out;
  const bool dxf = ext != "nxyz";
  if (dxf) {
    // Member names come from drawings of any language: an R12 file says
    // its code page, which the writer encodes them in.
    bool ascii = true;
    // One byte of 0x80 or above in any name, selected or not, is enough to bring in the header
    // section. Pure ASCII names need no code page, and the file then starts with its entities.
    for (int i = 0; i < _names.count && ascii; i++)
      for (const char* c = _names[i].c_str(); *c && ascii; c++)
        ascii = static_cast<unsigned char>(*c) < 0x80;
    if (!ascii)
      out << "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n  9\n$DWGCODEPAGE\n  3\n"
             "ANSI_1252\n  0\nENDSEC\n";
    out << "  0\nSECTION\n  2\nENTITIES\n";
  }
  for (int i = 0; i < _polylines.count; i++) {
    // Only selected members are written. With none selected a DXF file still comes out, with an
    // empty ENTITIES section.
    if (!_selected[i]) continue;
    if (dxf)
      _polylines[i].WriteToDxf(_names[i], out, 9);
    else
      _polylines[i].WriteToNxyz(out, 9);
  }
  if (dxf) out << "  0\nENDSEC\n  0\nEOF\n";
  if (SW_WriteWholeFile(file, out.str()))
    _execStatus = "error occurred during export to '" + file + "'";
}

int SW_PolylineSet::SaveData(TQ_Stream& s) const {
  // The block is the tag, the member count, then points, name and flag of each member; LoadData
  // reads in exactly this order. Polyline headers and the base mesh name are not part of it.
  int failed = SW_WriteBlockTag(s, kTag);
  s << _polylines.count;
  failed |= s.status;
  if (failed) return ioFailure(*this, __FILE__, __LINE__);
  for (int m = 0; m < _polylines.count; m++) {
    if ((s << _polylines[m].points).status) return ioFailure(*this, __FILE__, __LINE__);
    if ((s << _names[m]).status) return ioFailure(*this, __FILE__, __LINE__);
    if ((s << _selected[m]).status) return ioFailure(*this, __FILE__, __LINE__);
  }
  return 0;
}

int SW_PolylineSet::LoadData(TQ_Stream& s) {
  if (SW_ReadBlockTag(s) != kTag) return ioFailure(*this, __FILE__, __LINE__);
  int n = 0;
  // A count of zero is valid and loads an empty set; a negative one is refused.
  if ((s >> n).status || n < 0) return ioFailure(*this, __FILE__, __LINE__);
  // Read apart and taken over whole: a broken block leaves the set as it was.
  // The lists grow as members arrive, so a huge count allocates nothing.
  SW_PolylineSet* self = this;
  TQ_List<TQ_Polyline> lines;
  TQ_List<TQ_String> names;
  TQ_List<char> flags;
  for (int m = 0; m < n; m++) {
    TQ_Polyline line;
    TQ_String name;
    char flag = 0;
    if ((s >> line.points).status) return ioFailure(*self, __FILE__, __LINE__);
    // A point that is not finite has no place on the map nor in a file.
    if (!SW_PointsFinite(line.points)) return ioFailure(*self, __FILE__, __LINE__);
    if ((s >> name).status) return ioFailure(*self, __FILE__, __LINE__);
    if ((s >> flag).status) return ioFailure(*self, __FILE__, __LINE__);
    lines.Append(line);
    names.Append(name);
    // Any non-zero flag is stored as 1, because memberList compares flags with exactly 0 or 1 and
    // another value would put the member in neither list.
    flags.Append(flag ? 1 : 0);
  }
  _polylines = lines;
  _names = names;
  _selected = flags;
  UpdateBoundingBox();
  return 0;
}

void SW_PolylineSet::FollowRenaming(const TQ_Object& renamed, const TQ_String& oldId) {
  TQ_VisObj3d::FollowRenaming(renamed, oldId);
  // The path comes back unchanged when the renaming does not concern the base mesh, and then the
  // attribute's time is not touched either.
  const TQ_String now = PathAfterRenaming(_baseMeshName, renamed, oldId);
  if (now == _baseMeshName) return;
  _baseMeshName = now;
  SetExecTime("BaseMeshName");
}
