// What the scalar and vector field share beneath their public classes: the
// mesh counts a field must fit, the search for the class script's conversion
// function, and the pieces of the binary records. Internal to src/scene.
#pragma once

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include "SW_Mesh.h"
#include "SW_Polyline.h"
#include "TQ_Message.h"
#include "TQ_Object.h"
#include "TQ_OutputFile.h"
#include "TQ_Stream.h"
#include "TQ_String.h"

class TQ_Colorbar;

namespace sw_field {

// Corners of a cell: 3 for a triangle, 4 for a quadrilateral.
inline int Corners(const IA4& c) { return c[3] < 0 ? 3 : 4; }


// The colour bar of a field: its component 0, or null when that is gone.
TQ_Colorbar* ColorbarOf(const TQ_Object& field);
TQ_String LabelOf(const TQ_Object& field);
void SetLabelOf(const TQ_Object& field, const TQ_String& label);
// A new colour bar as component 0 of field, labelled with its id.
TQ_Colorbar* AddColorbar(TQ_Object& field);

// Sizes values to n entries of zero unless it holds n already; 0 when the
// memory cannot be had (values then empty).
template <class T>
int Resize(TQ_List<T>& values, int n, const T& zero) {
  if (n == values.count) return 1;
  try {
    values.Redimension(n);
  } catch (const std::bad_alloc&) {
    // The field holds nothing rather than a part: every reader refuses it.
    values.count = 0;
    values.Redimension(1);
    return 0;
  }
  values.count = n;
  for (int i = 0; i < n; i++) values[i] = zero;
  return 1;
}

// Moves the last value into index; order is not kept.
template <class T>
void RemoveValue(TQ_List<T>& values, int index) {
  if (index < 0 || index >= values.count) return;
  values[index] = values[values.count - 1];
  values.count--;
}

// From the outermost Convert to its restore a field and its mesh are held:
// scripts called in between (the conversion's own, a class script an
// export or a draw pass asks) may reach the project, and a values load
// there would be overwritten by the restore, a delete leave the conversion
// writing into freed lists. Unlike a Hold this spans two calls, so the
// release takes out this pair wherever it lies on the stack.
void HoldWhileConverted(const TQ_Object& field, const SW_Mesh* mesh);
void ReleaseConverted(const TQ_Object& field);

// The restore of a conversion: only the outermost of nested calls (depth)
// copies the raw values back. 1 when it restored any.
template <class T>
int Restore(int& depth, TQ_List<T>& values, TQ_List<T>& backup, const TQ_Object& field) {
  if (depth > 0) {
    if (--depth > 0) return 0;
    ReleaseConverted(field);
  }
  if (backup.count == 0) return 0;
  values = backup;
  backup.count = 0;
  return 1;
}

// Per-vertex values to per-cell means or back; nothing when they do not
// fit m. mean(sum, k) divides a sum of k values.
template <class T, class Mean>
void ConvertTopo(const SW_Mesh* m, int& perVertex, TQ_List<T>& values, const T& zero, Mean mean) {
  if (!m) return;
  const int nv = m->NumVertices(), nc = m->NumCells();
  if (values.count != (perVertex ? nv : nc)) return;
  TQ_List<T> out(perVertex ? nc : nv);
  if (perVertex) {
    for (int c = 0; c < nc; c++) {
      const IA4& cell = m->_lcv[c];
      const int k = Corners(cell);
      T sum = zero;
      for (int j = 0; j < k; j++) sum += values[cell[j]];
      out.Append(mean(sum, k));
    }
  } else {
    TQ_List<int> count(nv);
    for (int i = 0; i < nv; i++) out.Append(zero), count.Append(0);
    for (int c = 0; c < nc; c++) {
      const IA4& cell = m->_lcv[c];
      for (int j = 0; j < Corners(cell); j++) out[cell[j]] += values[c], count[cell[j]]++;
    }
    for (int i = 0; i < nv; i++)
      if (count[i]) out[i] = mean(out[i], count[i]);
  }
  values = out;
  perVertex = !perVertex;
}

// Values a field of this form needs on m.
inline int ExpectedCount(const SW_Mesh* m, int perVertex) {
  if (!m) return 0;
  return perVertex ? m->NumVertices() : m->NumCells();
}

// 1 when count fits m; else sets _execStatus for obj and answers 0.
// 1 (message, _execStatus) when f's values are held by another object.
inline int RefusesHeldDeletion(const TQ_Object& f, const TQ_Object* holder,
                               const TQ_String& action) {
  if (!holder) return 0;
  TQ_Object::_execStatus =
      action + " refused: the values of " + f.IdAbs() + " are the items of " + holder->IdAbs();
  TQ_MSG("ERROR: " << TQ_Object::_execStatus.c_str());
  return 1;
}

int FitsMesh(const TQ_Object& obj, const SW_Mesh* m, int perVertex, int count);

// 1 when the values of obj may be exported; else (noResults says why they
// are no results) a message, _execStatus for obj and 0.
int MayExport(const TQ_Object& obj, const TQ_String& noResults);

// The class script's conversion function of obj, asked through obj's own
// Get("getDataConversion"). Answers 0 when the class has no script or names
// "" or "none" (then nothing was touched); else 1, with fn and init set to the
// functions found (null when absent) and the interpreter in the class
// namespace until Leave().
struct Conversion {
  void* fn = nullptr;
  void* init = nullptr;
  void* ns = nullptr;
  int Find(const TQ_Object& obj, void* classNamespace);
  // Runs init once, with obj on the current-object stack; 1 when the run
  // failed (the interpreter has reported it).
  int RunInit(const TQ_Object& obj) const;
  // Calls fn with the given argument addresses, each holding room[k]
  // doubles; 0, or 1 when the run failed (the interpreter has reported it).
  int Call(int nArgs, void* const* args, const int64_t* room, uint64_t* result) const;
  void Leave() const;
};

// The record's head: tag and count. Write: status of the last element.
void WriteHead(TQ_Stream& s, const char* tag, int count);
// Reads the tag; 1 when it is exactly tag.
int ReadTag(TQ_Stream& s, const char* tag);
// The IO error text of obj at a line of the workspace's record code.
int IoError(const TQ_Object& obj, int line);
// Largest count the rest of the file can hold at bytesPerItem bytes each;
// -1 when the stream cannot tell (a pipe).
long long RoomFor(TQ_Stream& s, int bytesPerItem);

// ---- exports ----

// 1 when the conversion failure count of obj grew from before to now: the
// values the export converted are not the field's; a message and
// _execStatus for obj say that file is not written.
int ConversionFailed(const TQ_Object& obj, int before, int now, const TQ_String& file);

// The colour bar's short attribute name; "" when it has none.
TQ_String AttributeShort(const TQ_Colorbar* c);

// A file written for an export. An open failure is reported as failure,
// the name and failureEnd, a write failure as an error, both with _execStatus set
// for obj. The text reaches the name only when the whole file is written, so a
// failure leaves whatever the name held before; a file never closed is dropped.
class ExportFile {
 public:
  ExportFile(const TQ_Object& obj, const TQ_String& name, const char* failure,
             const char* failureEnd);
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;
  // Null when the file could not be opened (already reported).
  std::FILE* get() const { return _out.get(); }
  void Write(const std::string& text);
  // Closes; 0 on success, else 1 reported.
  int Close();

 private:
  const TQ_Object& _obj;
  TQ_String _name;
  bool _interrupted = false;  // Ctrl-C ended the wait for a FIFO's reader
  int _hold;                  // the FIFO held open while _out opens it, or -1
  TQ_OutputFile _out;
};

// The polyline the path names from field, or null (empty path, no object,
// an object that is no polyline).
const SW_Polyline* SelectedPolylineOf(const TQ_Object& field, const TQ_String& path);
// "w" when a profile can be exported: a polyline of two or more vertices, a
// mesh, and one value per vertex; else "r".
const char* ProfileVis(const TQ_Object& field, const TQ_String& path, const SW_Mesh* m,
                       int perVertex);
// Every polyline of the project, as paths seen from field.
TQ_String PolylinesList(const TQ_Object& field);

// "%.15g" numbers separated by single blanks, then "\n".
void AppendSampleLine(std::string& text, const double* v, int n);

// "SelectedPolyline": "" or a path (looked up from field) that names a
// polyline or polygon (any path in a field without parent) is kept in
// selected; any other path is refused with a
// message and _execStatus naming field, and selected stays as it was.
void SelectPolyline(const TQ_Object& field, TQ_String& selected, const TQ_String& path);

// 1 when line can give a profile of a field with perVertex; else 0 with
// _execStatus saying why.
int ProfileReady(const TQ_Object& field, const SW_Polyline* line, int perVertex);

// The sample lines of a profile: the first vertex, every edge crossing, the
// last vertex, each "x y z" and width numbers of the value. at(p, v) gives
// the (converted) value at a plane point; between(crossing, v) the value at
// a crossing (SW_MeshEdgeIntersection), called while the field's values are
// converted.
template <class Field, class At, class Between>
std::string ProfileText(const Field& f, const SW_Polyline& line, int width, At at,
                        Between between) {
  // Each value may run the field's conversion, whose script may reach the
  // project: the line stays until the profile is read.
  TQ_Object::Hold holdLine(const_cast<SW_Polyline*>(&line));
  std::string text;
  double v[6];
  const auto endSample = [&](const TQ_Vec& p) {
    v[0] = p.x, v[1] = p.y, v[2] = p.z;
    at(TQ_Vec2(p.x, p.y), v + 3);
    AppendSampleLine(text, v, 3 + width);
  };
  endSample(line.Vertex(0));
  TQ_List<SW_MeshEdgeIntersection> crossings;
  f.mesh->GetMeshEdgeIntersectionsAlongPolyline(line, crossings);
  f.Convert();
  for (int i = 0; i < crossings.count; i++) {
    const SW_MeshEdgeIntersection& x = crossings[i];
    const TQ_Vec& a = f.mesh->_x[x.a];
    const TQ_Vec p = a + (f.mesh->_x[x.b] - a) * x.t;
    v[0] = p.x, v[1] = p.y, v[2] = p.z;
    between(x, v + 3);
    AppendSampleLine(text, v, 3 + width);
  }
  f.Reconvert();
  endSample(line.Vertex(line.NumVertices() - 1));
  return text;
}

}  // namespace sw_field
