// What the scalar and vector field share beneath their public classes: the
// mesh counts a field must fit, the search for the class script's conversion
// function, and the pieces of the binary records. Internal to src/scene.
#pragma once

#include <cstdint>

#include "SW_Mesh.h"
#include "TQ_Object.h"
#include "TQ_Stream.h"
#include "TQ_String.h"

namespace sw_field {

// Corners of a cell: 3 for a triangle, 4 for a quadrilateral.
inline int Corners(const IA4& c) { return c[3] < 0 ? 3 : 4; }

// Values a field of this form needs on m.
inline int ExpectedCount(const SW_Mesh* m, int perVertex) {
  if (!m) return 0;
  return perVertex ? m->NumVertices() : m->NumCells();
}

// 1 when count fits m; else sets _execStatus for obj and answers 0.
int FitsMesh(const TQ_Object& obj, const SW_Mesh* m, int perVertex, int count);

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
  // Runs init once, with obj on the current-object stack.
  void RunInit(const TQ_Object& obj) const;
  // Calls fn with the given argument addresses; 0, or 1 when the run failed
  // (the interpreter has reported it).
  int Call(int nArgs, void* const* args, uint64_t* result) const;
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

}  // namespace sw_field
