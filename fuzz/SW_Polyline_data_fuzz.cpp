// libFuzzer target for the data blocks of lines in project files: the
// polyline and polygon block (tag and point list) and the polyline set's
// block (count, then points, name and selection flag per member), each read
// from memory or from a file. The first byte chooses the object and the
// stream; the rest is the block. The target aborts when a block that fails
// leaves no status or changes the object otherwise than the readers allow,
// when a block that loads holds a point that is not finite, or when the
// set's three member lists fall out of step.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "SW_Polygon.h"
#include "SW_Polyline.h"
#include "SW_PolylineSet.h"
#include "tq_fuzz_support.h"

namespace {

void abortUnlessFinite(const TQ_List<TQ_Vec>& points) {
  for (int k = 0; k < points.count; k++) {
    const TQ_Vec& p = points.data[k];
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  tq_fuzz::Start();
  const int mode = data[0];
  TQ_Stream s("", "rb");
  tq_fuzz::OpenStream(s, data + 1, size - 1, (mode & 1) != 0);
  if (!s.file) return 0;
  TQ_Object::_execStatus = "";
  const int kind = (mode >> 1) % 3;
  if (kind < 2) {
    SW_Polyline* line = kind == 0 ? new SW_Polyline("fuzz", nullptr) : new SW_Polygon("fuzz", nullptr);
    line->_polyline.points.Append(TQ_Vec(1, 2, 3));
    line->_polyline.points.Append(TQ_Vec(4, 5, 6));
    const int failed = line->LoadData(s);
    // A count that cannot be read empties the line; any other failure keeps it.
    const int n = line->NumVertices();
    if (failed && (TQ_Object::_execStatus.Length() == 0 || (n != 0 && n != 2) ||
                   (n == 2 && line->_polyline.points[1].z != 6)))
      std::abort();
    if (!failed) abortUnlessFinite(line->_polyline.points);
    delete line;
  } else {
    SW_PolylineSet set("fuzz", nullptr);
    const int failed = set.LoadData(s);
    if (failed && (TQ_Object::_execStatus.Length() == 0 || set._polylines.count != 0)) std::abort();
    for (int m = 0; m < set._polylines.count; m++) abortUnlessFinite(set._polylines[m].points);
    if (set._names.count != set._polylines.count || set._selected.count != set._polylines.count)
      std::abort();
  }
  return 0;
}
