// libFuzzer target for the line files of the import by extension (xy, xyz,
// and the first line of an nxyz or DXF file): read into one polyline, and
// into the polylines and polygons containers. The first byte chooses the
// extension and the reader; the rest is the file. The target aborts when a
// failed import changes the line, or when a container gains lines for a
// read that failed, none for one that succeeded, or (xy, xyz) more than one.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "SW_Polygons.h"
#include "SW_Polyline.h"
#include "SW_Polylines.h"
#include "tq_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string dir;
  if (dir.empty()) {
    tq_fuzz::Start();
    char templ[] = "/tmp/kovir_linefiles_fuzz_XXXXXX";
    if (!mkdtemp(templ)) std::abort();
    dir = templ;
  }
  if (size < 1) return 0;
  const int mode = data[0];
  static const char* const kExtensions[] = {"xy", "xyz", "nxyz", "dxf"};
  const int ext = (mode & 1) | ((mode >> 2) & 2);
  const std::string file = dir + "/in." + kExtensions[ext];
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) std::abort();
  if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);

  TQ_Object::_execStatus = "";
  if ((mode & 6) == 0) {
    SW_Polyline line("fuzz", nullptr);
    line._polyline.points.Append(TQ_Vec(1, 2, 3));
    line._polyline.points.Append(TQ_Vec(4, 5, 6));
    line.Import(file.c_str());
    if (TQ_Object::_execStatus.Length() > 0 &&
        (line.NumVertices() != 2 || line._polyline.points[1].z != 6))
      std::abort();
  } else {
    SW_LineContainer* lines = (mode & 4) ? static_cast<SW_LineContainer*>(new SW_Polygons("Polygons", nullptr))
                                         : new SW_Polylines("Polylines", nullptr);
    lines->Import(file.c_str());
    const int n = lines->_components.count;
    const bool failed = TQ_Object::_execStatus.Length() > 0;
    if (failed ? n != 0 : (n < 1 || (ext < 2 && n != 1))) std::abort();
    delete lines;
  }
  std::remove(file.c_str());
  return 0;
}
