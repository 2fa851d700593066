// Shared pieces of the two field classes (SW_FieldSupport.h).
#include "SW_FieldSupport.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "SW_Polyline.h"
#include "TQ_Colorbar.h"
#include "TQ_FifoWait.h"
#include "TQ_Message.h"
#include "orx_sci.h"

namespace sw_field {

// Only component 0 is looked at, and the cast gives null when something other than a colour bar
// sits there, so callers must test the result even for a field that has components.
TQ_Colorbar* ColorbarOf(const TQ_Object& field) {
  if (field._components.count == 0) return nullptr;
  return dynamic_cast<TQ_Colorbar*>(field._components[0]);
}

TQ_String LabelOf(const TQ_Object& field) {
  const TQ_Colorbar* c = ColorbarOf(field);
  return c ? c->Label() : TQ_String("");
}

// Without a colour bar the label is dropped silently: the field keeps no copy of its own, and
// LabelOf then answers "".
void SetLabelOf(const TQ_Object& field, const TQ_String& label) {
  if (TQ_Colorbar* c = ColorbarOf(field)) c->_headerLabel->_text = label;
}

TQ_Colorbar* AddColorbar(TQ_Object& field) {
  auto* colorbar = new TQ_Colorbar("Colorbar", nullptr);
  field.AddComponent(colorbar);
  colorbar->_headerLabel->_text = field.Id();
  return colorbar;
}

int FitsMesh(const TQ_Object& obj, const SW_Mesh* m, int perVertex, int count) {
  // Tested before the counts are compared: ExpectedCount answers 0 for a null mesh, so a field of
  // 0 values would otherwise pass as fitting.
  if (!m) {
    TQ_Object::_execStatus = obj.IdAbs() + ": no mesh";
    return 0;
  }
  // On a mesh of one quadrilateral, for example, this is 4 with perVertex set and 1 without.
  const int n = ExpectedCount(m, perVertex);
  if (n == count) return 1;
  TQ_Object::_execStatus = obj.IdAbs() + ": " + TQ_String(count) + " values for " +
                           TQ_String(n) + (perVertex ? " mesh vertices" : " mesh cells");
  return 0;
}

int MayExport(const TQ_Object& obj, const TQ_String& noResults) {
  if (noResults.Length() == 0) return 1;
  TQ_Object::_execStatus = obj.IdAbs() + ": " + noResults;
  TQ_MSG("ERROR: " << TQ_Object::_execStatus);
  return 0;
}

// The counts are compared for equality, so before must be read ahead of the export's Convert and
// now after it.
int ConversionFailed(const TQ_Object& obj, int before, int now, const TQ_String& file) {
  if (now == before) return 0;
  TQ_Object::_execStatus =
      obj.IdAbs() + ": the value conversion failed; " + file + " is not written";
  TQ_MSG("ERROR: " << TQ_Object::_execStatus);
  return 1;
}

void HoldWhileConverted(const TQ_Object& field, const SW_Mesh* mesh) {
  // A null mesh entry holds nothing; the pair keeps its shape for the release.
  TQ_Object::_held.Append(const_cast<SW_Mesh*>(mesh));
  // The field must go on directly above its mesh: ReleaseConverted searches for the field and
  // takes the entry below it as the mesh.
  TQ_Object::_held.Append(const_cast<TQ_Object*>(&field));
}

void ReleaseConverted(const TQ_Object& field) {
  TQ_List<TQ_Object*>& held = TQ_Object::_held;
  // Searches from the top, because scripts may have left other holds above the pair. It stops at
  // 1, since a field at index 0 would have no mesh entry below it.
  for (int j = held.count - 1; j >= 1; j--) {
    if (held[j] != &field) continue;
    // Closes the gap of two: with [a, mesh, field, b] the field is at 2, b moves from 3 to 1, and
    // the count drops from 4 to 2.
    for (int k = j + 1; k < held.count; k++) held[k - 2] = held[k];
    held.count -= 2;
    return;
  }
}

// After a 1 the caller must call Leave(), even when fn turned out null; after a 0 it must not,
// because ns was not set by this search.
int Conversion::Find(const TQ_Object& obj, void* classNamespace) {
  if (!classNamespace) return 0;
  const TQ_String name = obj.Get("getDataConversion");
  if (name == "" || name == "none") return 0;
  ns = classNamespace;
  // The switch comes before the two lookups so that the names are sought in the class's own
  // namespace.
  orx_sci_NamespaceSwitchTo(static_cast<Namespace*>(ns));
  fn = orx_sci_FuncPtr(name.c_str());
  init = orx_sci_FuncPtr((TQ_String("init_") + name).c_str());
  return 1;
}

// A class without an init function counts as success. The object is pushed only for the run, and
// popped whether or not it failed.
int Conversion::RunInit(const TQ_Object& obj) const {
  if (!init) return 0;
  TQ_Object::_curObj.Append(const_cast<TQ_Object*>(&obj));
  const int failed = orx_sci_CallArgs(static_cast<Symbol*>(init), 0, nullptr, nullptr) != 0;
  TQ_Object::_curObj.count--;
  return failed;
}

int Conversion::Call(int nArgs, void* const* args, const int64_t* room, uint64_t* result) const {
  // The counted call refuses a function whose formals do not match (all of
  // them doubles), and the room bounds each one, so a script can never reach
  // past what we pass.
  int types[4];
  // types has four places, so a larger count is refused before the loop could write past them.
  if (nArgs < 0 || nArgs > 4) return 1;
  for (int k = 0; k < nArgs; k++) types[k] = T_DOUBLE;
  return orx_sci_CallArgsBounded(static_cast<Symbol*>(fn), nArgs, args, types, room, result) != 0;
}

// Returns to the parent of the class namespace, not to a namespace remembered by Find.
void Conversion::Leave() const {
  orx_sci_NamespaceSwitchTo(orx_sci_NamespaceParent(static_cast<Namespace*>(ns)));
}

// The tag is preceded by its length and has no terminating zero: "SW_ScalarField:sparse:v0" is
// written as 24, its 24 characters, then the count.
void WriteHead(TQ_Stream& s, const char* tag, int count) {
  const int length = static_cast<int>(std::strlen(tag));
  s << length;
  for (int i = 0; i < length; i++) s << tag[i];
  s << count;
}

// A refusal does not rewind. After a different length the stream stands behind the length, after
// different characters behind the whole tag, so a caller that tries another tag must go back
// itself.
int ReadTag(TQ_Stream& s, const char* tag) {
  int length = 0;
  if ((s >> length).status || length < 0) return 0;
  const int want = static_cast<int>(std::strlen(tag));
  // A tag of another length cannot match: it is not read, so a hostile
  // length neither allocates nor walks the file.
  if (length != want) return 0;
  int same = 1;
  for (int i = 0; i < length; i++) {
    char c = 0;
    if ((s >> c).status) return 0;
    same &= c == tag[i];
  }
  return same;
}

// The answer is 1 in every case, so a failing reader or writer can return this call directly.
int IoError(const TQ_Object& obj, int line) {
  TQ_Object::_execStatus =
      obj.IdAbs() + ": IO error at " + tq_location("SW_Workspace.cpp", line).c_str();
  return 1;
}

long long RoomFor(TQ_Stream& s, int bytesPerItem) {
  const long long rest = tq_stream_detail::remainingBytes(s.file);
  // The negative case is kept apart because -1 / 4 is 0 in C++, which would read as "no room"
  // instead of "unknown". A partial item is not counted: 10 bytes at 4 each give 2.
  return rest < 0 ? -1 : rest / bytesPerItem;
}

// ---- exports ----

TQ_String AttributeShort(const TQ_Colorbar* c) {
  if (!c) return "";
  // Asking for the attribute may set the status; it is put back so that a label lookup does not
  // look like a failed export.
  const TQ_String saved = TQ_Object::_execStatus;
  TQ_String s = c->Get("AttributeShort");
  TQ_Object::_execStatus = saved;
  return s == "%TQ_NULL%" ? TQ_String("") : s;
}

namespace {

// An export onto a FIFO waits for its reader, and Ctrl-C ends the wait.
int awaitReader(const TQ_String& name, bool& interrupted) {
  int hold = -1;
  interrupted = tq_AwaitFifoReader(name, hold) == TQ_FifoWait::kInterrupted;
  return hold;
}

}  // namespace

// The initialisers run in the order the members are declared: _interrupted gets its default first,
// awaitReader then sets it while making _hold, and _out reads it last. Reordering the declarations
// would break this.
ExportFile::ExportFile(const TQ_Object& obj, const TQ_String& name, const char* failure,
                       const char* failureEnd)
    : _obj(obj),
      _name(name),
      _hold(awaitReader(name, _interrupted)),
      _out(_interrupted ? TQ_String() : name) {
  const int err = errno;  // before the close below can change it
  // The hold has served once _out has tried to open the name, so it is closed here before the
  // success, interrupted and failure paths part.
  if (_hold >= 0) ::close(_hold);
  if (_out.get()) return;
  if (_interrupted) {
    TQ_MSG("interrupted while waiting for a reader on the FIFO '" << name.c_str() << "'");
    TQ_Object::_execStatus = "interrupted";
    return;
  }
  TQ_MSG(failure << name.c_str() << failureEnd);
  TQ_Object::_execStatus = obj.IdAbs() + ": cannot open file '" + name + "': " + std::strerror(err);
}

// Does nothing after a failed open, so an exporter may write without testing get() each time.
void ExportFile::Write(const std::string& text) {
  if (_out.get() && !text.empty()) std::fwrite(text.data(), 1, text.size(), _out.get());
}

int ExportFile::Close() {
  // The constructor has already reported this failure, so no second message is given.
  if (!_out.get()) return 1;
  if (_out.Commit() == 0) return 0;
  TQ_Object::_execStatus = _obj.IdAbs() + ": cannot write file '" + _name + "'";
  TQ_MSG("ERROR: " << TQ_Object::_execStatus.c_str());
  return 1;
}

const SW_Polyline* SelectedPolylineOf(const TQ_Object& field, const TQ_String& path) {
  if (path == "") return nullptr;
  // A path that finds nothing is an ordinary answer here, so whatever status the search sets is
  // undone.
  const TQ_String saved = TQ_Object::_execStatus;
  const TQ_Object* o = field.FindObject(path);
  TQ_Object::_execStatus = saved;
  // Polygons and areas derive from polylines and count as such.
  return o && o->IsOfType("Polyline") ? dynamic_cast<const SW_Polyline*>(o) : nullptr;
}

void SelectPolyline(const TQ_Object& field, TQ_String& selected, const TQ_String& path) {
  // A field outside any tree has nowhere to look yet; its export says why.
  if (path == "" || !field._parent || SelectedPolylineOf(field, path)) {
    selected = path;
    return;
  }
  // Looked up again because SelectedPolylineOf gives null both for a missing object and for one of
  // the wrong type, and the refusal text is built from the object itself.
  const TQ_Object* o = field.FindObject(path);
  TQ_Object::_execStatus = field.IdAbs() + ": SelectedPolyline " +
                           SW_PathRefusal(field, path, o, "polyline or polygon");
  TQ_MSG("ERROR: " << TQ_Object::_execStatus.c_str());
}

// The silent counterpart of ProfileReady, with the mesh tested as well.
const char* ProfileVis(const TQ_Object& field, const TQ_String& path, const SW_Mesh* m,
                       int perVertex) {
  if (!m || !perVertex) return "r";
  const SW_Polyline* line = SelectedPolylineOf(field, path);
  return line && line->NumVertices() > 1 ? "w" : "r";
}

TQ_String PolylinesList(const TQ_Object& field) {
  return field.Root()->ObjectsOfTypeList("Polyline", &field, nullptr);
}

// The mesh is not tested here, yet ProfileText dereferences it, so the caller must check it
// separately. The null test on line must stay ahead of the vertex count.
int ProfileReady(const TQ_Object& field, const SW_Polyline* line, int perVertex) {
  if (!perVertex) {
    TQ_Object::_execStatus = field.IdAbs() + ": a profile needs one value per vertex";
  } else if (!line) {
    TQ_Object::_execStatus = field.IdAbs() + ": SelectedPolyline names no polyline";
  } else if (line->NumVertices() < 2) {
    TQ_Object::_execStatus = field.IdAbs() + ": SelectedPolyline " + line->IdAbs() + " has " +
                             TQ_String(line->NumVertices()) +
                             " vertices; a profile needs two or more";
  } else {
    return 1;
  }
  TQ_MSG("ERROR: " << TQ_Object::_execStatus.c_str());
  return 0;
}

// The values 1, 2.5 and 0 with n = 3 append "1 2.5 0" and a line end; with n = 0 only the line end
// is added.
void AppendSampleLine(std::string& text, const double* v, int n) {
  for (int i = 0; i < n; i++) {
    if (i) text += ' ';
    text += TQ_String(v[i]).c_str();
  }
  text += '\n';
}

}  // namespace sw_field
