// Helpers shared by the terrain mesh's file readers (grids, points, triangle
// files, break lines): blank-separated words over the text reader, the
// report of a failed read, list swapping, and the seeded plane triangulation
// steps that point and break-line imports have in common. Internal to the
// terrain library.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "SW_Mesh.h"
#include "TQ_TextReader.h"
#include "TQ_Triangulation2.h"
#include "TQ_Triangulation2_predicates.h"
#include "TQ_Vec2.h"

// Words of a text file: blanks, tabs and line ends all separate. Lines come
// from the text reader, so a long line is one read.
class SW_FileWords {
 public:
  explicit SW_FileWords(std::FILE* file) : reader_(file) {}
  bool Next(std::string_view& word) {
    if (pending_) {
      pending_ = false;
      word = pendingWord_;
      return true;
    }
    while (!TQ_NextToken(rest_, word, " \t\v\f")) {
      if (!reader_.ReadLine(line_)) return false;
      rest_ = line_;
    }
    return true;
  }
  // Gives a word back; it must still lie in the current line.
  void Unread(std::string_view word) {
    pending_ = true;
    pendingWord_ = word;
  }
  int LineNumber() const { return reader_.LineNumber(); }
  // The words not yet taken from the current line, as one text (a view into
  // the line, valid until the next read); they count as taken.
  std::string_view TakeRestOfLine() {
    std::string_view r = rest_;
    if (pending_) {
      r = std::string_view(pendingWord_.data(),
                           static_cast<size_t>(rest_.data() + rest_.size() - pendingWord_.data()));
      pending_ = false;
    }
    rest_ = std::string_view();
    return r;
  }
  // The next whole line, for a reader that splits lines itself.
  bool NextLine(std::string& line) { return reader_.ReadLine(line); }

 private:
  TQ_TextReader reader_;
  std::string line_;
  std::string_view rest_;
  std::string_view pendingWord_;
  bool pending_ = false;
};

// A failed read: the text as status and as message.
void sw_ReadFailed(const TQ_String& text);

// A file command's input that is a FIFO: waits for its writer (Ctrl-C ends
// the wait) and gives its whole text in copy, a rewound temporary file the
// caller closes. copy stays null for any other path (open it as usual).
// false when the wait was interrupted or the FIFO failed (said, status set).
bool sw_OpenInput(const TQ_String& file, std::FILE*& copy);
// The same for an output: waits for the FIFO's reader; the caller closes
// hold (when not -1) once it has opened the file itself.
bool sw_AwaitOutput(const TQ_String& file, int& hold);
// sw_AwaitOutput for a scope: the FIFO's reader is held until the export
// that waited has written.
class SW_OutputWait {
 public:
  explicit SW_OutputWait(const TQ_String& file) : ok_(sw_AwaitOutput(file, hold_)) {}
  ~SW_OutputWait() {
    if (hold_ >= 0) ::close(hold_);
  }
  SW_OutputWait(const SW_OutputWait&) = delete;
  SW_OutputWait& operator=(const SW_OutputWait&) = delete;
  bool Ok() const { return ok_; }

 private:
  int hold_ = -1;
  bool ok_;
};

// Every polyline of an nxyz or DXF file for the triangulation; false, with
// the status set and the mesh to be left alone, when the file gives none.
class TQ_Polyline;
bool sw_ReadLinesForMesh(const TQ_String& file, TQ_List<TQ_Polyline>& polylines);

template <class T>
void sw_SwapLists(TQ_List<T>& a, TQ_List<T>& b) {
  std::swap(a.capacity, b.capacity);
  std::swap(a.count, b.count);
  std::swap(a.data, b.data);
}

// The plane box of the vertices: it starts at the first finite vertex and
// grows by every further finite one; (0, 0)-(0, 0) without such a vertex.
void sw_PlaneBox(const TQ_List<TQ_Vec>& x, TQ_Vec2& min, TQ_Vec2& max);

// The first cell (in list order) that cannot be part of a terrain, or -1:
// why is "has no positive area ...", or "repeats" / "overlaps" with other
// the earlier cell it meets. Plane positions only; exact predicates.
int sw_CellFault(const TQ_List<TQ_Vec>& x, const TQ_List<IA4>& cells, int& other,
                 std::string& why);

// Makes x and cells (taken over) the vertices and cells of m, with their
// neighbour table and, when normals, vertex normals; the rest of the old
// mesh goes as by Clear. false, with m as it was, when the memory does not
// suffice.
bool sw_ReplaceByCells(SW_Mesh& m, TQ_List<TQ_Vec>& x, TQ_List<IA4>& cells, bool normals);

// Makes each break-line segment of m that is no cell edge (a file written
// after flips took it away) an edge again by flipping the triangle edges
// that cross it. Answers how many stay no edge (a vertex on the segment, a
// quad in the way); the first is described in first.
int sw_RestoreSegmentEdges(SW_Mesh& m, TQ_String& first);

// Why the cells of a plane triangulation of the n points x make no terrain
// of them, or "": more than half of the points in no cell, or cells that
// cover less than half of the points' hull (of area hullArea).
TQ_String sw_CoverageFault(int n, const TQ_List<IA4>& cells, const TQ_List<TQ_Vec>& x,
                           double hullArea);

// The insertion order of a triangulation: the program's generator seeded
// with seed, then 5 passes of n swaps of the positions rand() % n and
// rand() % n (drawn in this order).
void sw_SeededShuffle(std::vector<const TQ_Vec2*>& order, unsigned seed);

// Puts order in the order of the points' place, x then y, then their
// height(p) (not a number last), before the seeded shuffle: the same
// points in another file order are inserted alike, and of the points at
// one place the same one is kept. Points that are not finite go last.
template <class Height>
void sw_OrderByPlace(std::vector<const TQ_Vec2*>& order, Height height) {
  const auto finite = std::stable_partition(order.begin(), order.end(), [](const TQ_Vec2* p) {
    return std::isfinite(p->x) && std::isfinite(p->y);
  });
  std::sort(order.begin(), finite, [&](const TQ_Vec2* a, const TQ_Vec2* b) {
    if (a->x != b->x) return a->x < b->x;
    if (a->y != b->y) return a->y < b->y;
    const double za = height(a), zb = height(b);
    return !std::isnan(za) && (std::isnan(zb) || za < zb);
  });
}

// Why a plane triangulation of the n points x into the box [min, max] that
// kept kept of them (tri: its minimum point distance) and gave cells cells
// makes no terrain; "" when it makes one.
TQ_String sw_TriangulationFault(int n, int kept, int cells, const TQ_Vec2& min,
                                const TQ_Vec2& max, const TQ_Triangulation2& tri,
                                const TQ_List<TQ_Vec>& x);

// For a number in C notation that lies beyond the doubles: true when it is
// too small for them (strtod reads it as zero), false when it is too large
// (an infinity). Decided by its decimal magnitude, so "0.000...01" and
// "1e-400" are both small.
bool sw_NumberUnderflows(std::string_view number);

// A height as strtod reads a whole word: a number beyond the doubles is an
// infinity (and so no-data), one too small for them is zero. False when the
// word is no number.
bool sw_ParseHeight(std::string_view w, double& z);

// Reads up to n numbers at the start of text as " %lf" conversions would
// (leading blanks, an optional sign, anything after the last number
// ignored); answers how many were read.
int sw_LeadingNumbers(std::string_view text, double* out, int n);

template <class VertexOf>
int SW_Mesh::cellsFromTriangles(const TQ_Triangulation2& tri, VertexOf vertexOf) {
  const int T = tri._triangles.count;
  if (_lcv.capacity < T) _lcv.Redimension(T);
  int k = 0, discarded = 0;
  for (int t = 0; t < T; t++) {
    const TQ_Tri2* tr = tri._triangles.data[t];
    if (tri.HasBoundingTriangle(tr)) continue;
    const IA4 cell{{vertexOf(tr, 0), vertexOf(tr, 1), vertexOf(tr, 2), -1}};
    if (orient2Sign(*tr->Pt(0), *tr->Pt(1), *tr->Pt(2)) > 0)
      _lcv.data[k++] = cell;
    else
      discarded++;
  }
  _lcv.count = k;
  return discarded;
}
