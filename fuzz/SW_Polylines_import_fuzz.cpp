// libFuzzer target for the nxyz and DXF line files as the containers read
// them: "Import" into the polylines and polygons containers, "ImportSet", and
// a set's own "Import". The first byte chooses the extension and the route;
// the rest is the file. The target aborts when a failed import adds anything
// or changes what was there, or when one that succeeded adds a line without
// points, a point that is not finite, or a set without members.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "SW_Polygons.h"
#include "SW_Polyline.h"
#include "SW_PolylineSet.h"
#include "SW_Polylines.h"
#include "tq_fuzz_support.h"

namespace {

bool finite(const TQ_Vec& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The set's members from index first on have finite points; its lists are
// in step.
void checkMembers(const SW_PolylineSet& set, int first) {
  if (set._names.count != set.NumMembers() || set._selected.count != set.NumMembers()) std::abort();
  for (int m = first; m < set.NumMembers(); m++) {
    if (set._polylines[m].points.count == 0) std::abort();
    for (int k = 0; k < set._polylines[m].points.count; k++)
      if (!finite(set._polylines[m].points[k])) std::abort();
  }
}

// Every member from index first on: a line with finite points, or a set of
// members with points.
void checkAdded(const TQ_Object& c, int first) {
  for (int i = first; i < c._components.count; i++) {
    if (const auto* line = dynamic_cast<const SW_Polyline*>(c._components[i])) {
      if (line->NumVertices() == 0) std::abort();
      for (int k = 0; k < line->NumVertices(); k++)
        if (!finite(line->Vertex(k))) std::abort();
    } else if (const auto* set = dynamic_cast<const SW_PolylineSet*>(c._components[i])) {
      if (set->NumMembers() == 0) std::abort();
      checkMembers(*set, 0);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string dir;
  if (dir.empty()) {
    tq_fuzz::Start();
    char templ[] = "/tmp/kovir_lineimports_fuzz_XXXXXX";
    if (!mkdtemp(templ)) std::abort();
    dir = templ;
  }
  if (size < 1) return 0;
  const int mode = data[0];
  const std::string file = dir + "/in." + ((mode & 1) ? "dxf" : "nxyz");
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) std::abort();
  if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);

  // A tree as the workspace has it, with one member each that must stay.
  TQ_Object root("Project", nullptr);
  auto* polylines = new SW_Polylines("Polylines", nullptr);
  root.AddComponent(polylines);
  auto* polygons = new SW_Polygons("Polygons", nullptr);
  root.AddComponent(polygons);
  polylines->Set("Create", "keep");
  polygons->Set("Create", "keep");
  polylines->Set("CreateSet", "S");
  auto* set = static_cast<SW_PolylineSet*>(polylines->Component("S"));
  TQ_Polyline old;
  old.points.Append(TQ_Vec(7, 7, 7));
  set->AppendMember(old, "old");
  const int lines0 = polylines->_components.count, polygons0 = polygons->_components.count;

  TQ_Object::_execStatus = "";
  const int route = (mode >> 1) & 3;
  if (route == 0) polylines->Set("Import", file.c_str());
  if (route == 1) polygons->Set("Import", file.c_str());
  if (route == 2) polylines->Set("ImportSet", file.c_str());
  if (route == 3) set->Set("Import", file.c_str());
  const bool failed = TQ_Object::_execStatus.Length() > 0;

  if (failed) {
    if (polylines->_components.count != lines0 || polygons->_components.count != polygons0 ||
        set->NumMembers() != 1 || set->_names.count != 1 || set->_selected.count != 1)
      std::abort();
  } else {
    // Something was read, and what came is whole.
    const int added = polylines->_components.count - lines0 + polygons->_components.count -
                      polygons0 + set->NumMembers() - 1;
    if (added <= 0) std::abort();
    checkAdded(*polylines, lines0);
    checkAdded(*polygons, polygons0);
    checkMembers(*set, 1);
  }
  std::remove(file.c_str());
  return 0;
}
