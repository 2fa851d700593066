// Surface files of the triangulated surface (tbs: corners only, tbp: corners
// and patch numbers, both 1-based) and the linking of a whole surface.
//
// A file is untrusted: counts are checked against what the rest of the file
// can hold before anything is allocated, every index and patch number is
// range-checked, numbers must be whole, finite tokens, and a failed read
// leaves the surface as it was.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include "TQ_FileText.h"
#include "TQ_Message.h"
#include "TQ_TriangulatedSurface.h"

namespace {

// The test starts at the last dot and minds case: "a.b.tbs" counts as tbs, while "a.TBS" or a name
// without a dot is handled as tbp.
bool isTbsName(const char* name) {
  const char* dot = std::strrchr(name, '.');
  return dot && std::strcmp(dot, ".tbs") == 0;
}

// Whitespace-separated tokens of a text with the line of each, for messages.
class TokenReader {
 public:
  // Only pointers into the text are kept, so it must outlive the reader. It needs no terminating
  // zero, because each token is copied into a string before it is converted.
  TokenReader(const char* text, size_t length) : p_(text), end_(text + length) {}

  int Line() const { return line_; }
  // Bytes left after the current position.
  size_t Remaining() const { return static_cast<size_t>(end_ - p_); }

  bool Next(std::string& token) {
    // Newlines are counted only while skipping towards a token, so after a bad token Line() still
    // names the line that token stands on.
    while (p_ < end_ && isSpace(*p_)) {
      if (*p_ == '\n') line_++;
      p_++;
    }
    if (p_ >= end_) return false;
    const char* start = p_;
    while (p_ < end_ && !isSpace(*p_)) p_++;
    token.assign(start, p_);
    return true;
  }

  // A finite number filling the whole token.
  bool Double(double& v, std::string& what) {
    std::string tok;
    if (!Next(tok)) return fail(what, "missing number");
    char* e = nullptr;
    errno = 0;
    v = std::strtod(tok.c_str(), &e);
    // Overflow such as "1e999" comes back from strtod as infinity and is refused here along with
    // "inf" and "nan".
    if (*e != '\0' || tok.empty() || !std::isfinite(v)) return fail(what, "bad number '" + tok + "'");
    return true;
  }

  // A decimal integer in [lo, hi] filling the whole token.
  bool Int(long long& v, long long lo, long long hi, std::string& what) {
    std::string tok;
    if (!Next(tok)) return fail(what, "missing number");
    char* e = nullptr;
    // On overflow strtoll returns a clamped value and tells only through errno, which it never
    // resets itself. A token like "12.5" is caught by the end pointer, which stops at the dot.
    errno = 0;
    v = std::strtoll(tok.c_str(), &e, 10);
    if (*e != '\0' || tok.empty() || errno == ERANGE) return fail(what, "bad integer '" + tok + "'");
    if (v < lo || v > hi) return fail(what, "value " + tok + " out of range");
    return true;
  }

 private:
  // A fixed set, unlike std::isspace, which depends on the locale and is undefined for negative
  // char values.
  static bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  }
  bool fail(std::string& what, const std::string& why) {
    what = why;
    return false;
  }

  const char* p_;
  const char* end_;
  int line_ = 1;
};

// Every value takes at least its digit and a separator, the last one its
// digit only: a count above this cannot be in the rest of the file.
long long maxRecords(size_t remaining, int valuesPerRecord) {
  // With 11 bytes left and 3 values per record, (11 + 1) / 6 = 2, which just fits "1 1 1\n1 1 1";
  // with 10 bytes the limit is 1.
  return static_cast<long long>((remaining + 1) / (2 * static_cast<size_t>(valuesPerRecord)));
}

}  // namespace

// Pairs each edge with the same edge run in the opposite direction by another triangle. Edges
// still waiting for a partner sit in hash buckets; neighbours on both sides are set when the
// partner turns up.
void TQ_TriangulatedSurface::Link() {
  TQ_MSG("linking...");
  TQ_TriangulatedSurfaceEdge::_t = &_triangles;
  const int nT = _triangles.count;
  // The constant keeps the modulus below above zero even for an empty surface; 100 triangles give
  // 12 buckets.
  const int nBuckets = nT / 20 + 7;
  TQ_List<TQ_List<TQ_TriangulatedSurfaceEdge> > buckets(nBuckets);
  buckets.count = nBuckets;
  // Whatever finds no partner keeps -1, which Split and the patch floods read as a boundary edge.
  for (int i = 0; i < nT; i++)
    for (int& n : _triangles[i].neighbour) n = -1;
  for (int i = 0; i < nT; i++) {
    for (int k = 0; k < 3; k++) {
      TQ_TriangulatedSurfaceEdge e{i, k};
      // The sum of the corners is the same in both directions, so partners meet in one bucket:
      // with 12 buckets, 20 to 9 and 9 to 20 both land in 29 % 12 = 5.
      const int a = e.From();
      const int b = e.To();
      // Index sums may exceed int.
      TQ_List<TQ_TriangulatedSurfaceEdge>& bucket =
          buckets[static_cast<int>((static_cast<int64_t>(a) + b) % nBuckets)];
      int found = -1;
      for (int m = 0; m < bucket.count && found < 0; m++)
        if (bucket[m].From() == b && bucket[m].To() == a) found = m;
      if (found < 0) {
        bucket.Append(e);
        continue;
      }
      const TQ_TriangulatedSurfaceEdge h = bucket[found];
      _triangles[i].neighbour[k] = h.tri;
      _triangles[h.tri].neighbour[h.edge] = i;
      // Order in a bucket does not matter, so the last entry fills the gap. Removing the matched
      // edge keeps a third triangle on it from overwriting the link just made.
      bucket[found] = bucket[bucket.count - 1];
      bucket.count--;
    }
  }
  TQ_TriangulatedSurfaceEdge::_t = nullptr;
}

int TQ_TriangulatedSurface::Export(const char* name) const {
  FILE* f = std::fopen(name, "w");
  if (!f) {
    TQ_MSG("cannot open file '" << name << "' !");
    return 1;
  }
  const bool tbs = isTbsName(name);
  if (tbs)
    TQ_MSG("writing BReTUS tbs file " << name << ":");
  else
    TQ_MSG("writing BReTUS tbp file " << name << ":");
  TQ_MSG("writing bounds...");
  // %g keeps six significant digits, so 1234.5678 is written as 1234.57.
  std::fprintf(f, "%g %g %g\n%g %g %g\n%d\n", _min.x, _min.y, _min.z, _max.x, _max.y, _max.z,
               _vertices.count);
  TQ_MSG("writing " << _vertices.count << " vertices...");
  for (int i = 0; i < _vertices.count; i++)
    std::fprintf(f, "%g %g %g\n", _vertices[i].x, _vertices[i].y, _vertices[i].z);
  std::fprintf(f, "%d\n", _triangles.count);
  TQ_MSG("writing " << _triangles.count << " triangles with patch numbers");
  for (int i = 0; i < _triangles.count; i++) {
    const TQ_Tri& t = _triangles[i];
    // Adding 1 turns an unassigned patch, -1, into 0, which is why the import accepts 0 as a patch
    // number but not as a corner.
    if (tbs)
      std::fprintf(f, "%d %d %d\n", t.vertex[0] + 1, t.vertex[1] + 1, t.vertex[2] + 1);
    else
      std::fprintf(f, "%d %d %d %d\n", t.vertex[0] + 1, t.vertex[1] + 1, t.vertex[2] + 1,
                   t.patch + 1);
  }
  // The error flag must be read before fclose ends the stream. fclose is then tested too, since it
  // writes out buffered data and may fail only there.
  const bool failed = std::ferror(f) != 0;
  if (std::fclose(f) != 0 || failed) {
    TQ_MSG("ERROR: writing file '" << name << "' failed");
    return 1;
  }
  return 0;
}

int TQ_TriangulatedSurface::Import(const char* name) {
  std::string text;
  const int read = TQ_ReadFileText(name, text);
  if (read == 1) {
    TQ_MSG("cannot open file '" << name << "' !");
    return 1;
  }
  if (read != 0) {
    TQ_MSG("ERROR: reading file '" << name << "' failed");
    return 1;
  }
  return ImportText(text.data(), text.size(), isTbsName(name), name);
}

int TQ_TriangulatedSurface::ImportText(const char* text, size_t length, bool tbs,
                                       const char* name) {
  if (tbs)
    TQ_MSG("reading BReTUS tbs file " << name << ":");
  else
    TQ_MSG("reading BReTUS tbp file " << name << ":");
  TokenReader r(text, length);
  std::string why;
  // Captures by reference, so the message shows the line and reason as they are at the moment of
  // failure.
  auto fail = [&]() {
    TQ_MSG("ERROR: " << name << ": line " << r.Line() << ": " << why
                     << "; the surface is unchanged");
    return 1;
  };

  TQ_MSG("reading bounds...");
  double box[6];
  for (double& b : box)
    if (!r.Double(b, why)) return fail();
  long long nV = 0;
  if (!r.Int(nV, 0, INT_MAX, why)) return fail();
  // With 100 bytes left, for instance, at most 101 / 6 = 16 vertices can follow, so a larger count
  // stops here before the list is allocated.
  if (nV > maxRecords(r.Remaining(), 3)) {
    why = "vertex count " + std::to_string(nV) + " exceeds what the file holds";
    return fail();
  }
  TQ_MSG("reading " << nV << " vertices...");
  TQ_List<TQ_Vec> vertices(static_cast<int>(nV));
  vertices.count = static_cast<int>(nV);
  for (int i = 0; i < vertices.count; i++)
    for (int j = 0; j < 3; j++)
      if (!r.Double(vertices[i][j], why)) return fail();

  long long nT = 0;
  if (!r.Int(nT, 0, INT_MAX, why)) return fail();
  const int perTri = tbs ? 3 : 4;
  if (nT > maxRecords(r.Remaining(), perTri)) {
    why = "triangle count " + std::to_string(nT) + " exceeds what the file holds";
    return fail();
  }
  TQ_MSG("reading " << nT << " triangles with patch numbers");
  TQ_List<TQ_Tri> triangles(static_cast<int>(nT));
  triangles.count = static_cast<int>(nT);
  int nPatches = 0;
  for (int i = 0; i < triangles.count; i++) {
    TQ_Tri& t = triangles[i];
    for (int k = 0; k < 3; k++) {
      long long v = 0;
      // With no vertices the range 1 to 0 is empty, so any triangle is refused.
      if (!r.Int(v, 1, nV, why)) {
        why = "triangle " + std::to_string(i + 1) + ": corner index: " + why;
        return fail();
      }
      t.vertex[k] = static_cast<int>(v - 1);
    }
    t.patch = -1;
    if (!tbs) {
      long long p = 0;
      if (!r.Int(p, 0, INT_MAX, why)) {
        why = "triangle " + std::to_string(i + 1) + ": patch number: " + why;
        return fail();
      }
      t.patch = static_cast<int>(p - 1);
      // This ends as the highest patch number, not the number of distinct ones: patches 1 and 5
      // give 5.
      if (p > nPatches) nPatches = static_cast<int>(p);
    }
  }

  // No failure return follows this point; until here only locals were filled.
  _min = TQ_Vec(box[0], box[1], box[2]);
  _max = TQ_Vec(box[3], box[4], box[5]);
  std::swap(_vertices, vertices);
  std::swap(_triangles, triangles);
  _open.Redimension(_triangles.count);
  _open.count = _triangles.count;
  for (int i = 0; i < _open.count; i++) _open[i] = 0;
  _nPatches = nPatches;
  // The octree described the old triangles.
  delete _octree;
  // HasInside builds a new octree when it finds none; Closest returns null and Projection the
  // origin until one exists.
  _octree = nullptr;
  Link();
  // PatchifyAbs compares this with _nPatches: patch numbers read from a tbp file are kept, while a
  // tbs surface, with _nPatches 0, takes its sub-patches as patches.
  _nSubPatches = 0;
  return 0;
}
