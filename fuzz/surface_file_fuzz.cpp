// libFuzzer target for the surface file reader. The first byte of an input
// chooses the variant (even: tbs, odd: tbp), the rest is the file text. A
// read must either fail and leave the surface as it was, or give a surface
// whose corner indices are valid and whose links are mutual; an accepted
// surface then goes through the octree, the inside test and the projection,
// which must end on whatever geometry the file holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "TQ_Message.h"
#include "TQ_TriangulatedSurface.h"

namespace {

void quiet(const char*, const char*) {}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  tq_msg_func = quiet;
  const bool tbs = (data[0] & 1) == 0;
  TQ_TriangulatedSurface s;
  s.AddVertex(TQ_Vec(0, 0, 0));
  s.AddVertex(TQ_Vec(1, 0, 0));
  s.AddVertex(TQ_Vec(0, 1, 0));
  s.AddTriangle(0, 1, 2, 0);
  const int rc = s.ImportText(reinterpret_cast<const char*>(data + 1), size - 1, tbs, "fuzz");
  if (rc != 0) {
    check(s._vertices.count == 3 && s._triangles.count == 1 && s._triangles[0].vertex[2] == 2);
    return 0;
  }
  check(s._open.count == s._triangles.count);
  for (int i = 0; i < s._triangles.count; i++) {
    const TQ_Tri& t = s._triangles[i];
    for (int k = 0; k < 3; k++) {
      check(t.vertex[k] >= 0 && t.vertex[k] < s._vertices.count);
      const int j = t.neighbour[k];
      if (j < 0) continue;
      check(j < s._triangles.count);
      const TQ_Tri& n = s._triangles[j];
      check(n.neighbour[0] == i || n.neighbour[1] == i || n.neighbour[2] == i);
    }
    check(t.patch >= -1 && t.patch < (s._nPatches > 0 ? s._nPatches : 1));
  }
  (void)s.Volume();
  s.ConstructOctree();
  (void)s.HasInside(TQ_Vec(0.25, 0.25, 0.25));
  (void)s.Projection(TQ_Vec(0.5, -3, 7), nullptr);
  (void)s.Closest(TQ_Vec(-1, 2, 0.5));
  return 0;
}
