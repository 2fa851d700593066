// libFuzzer target for the terrain mesh's data block reader. Each input is
// a block read into a mesh that already holds a small grid. The first byte
// chooses the source: even reads from memory (the reader cannot tell how
// much is left, as with a pipe), odd from a temporary file (it can). The
// target aborts when a failed read changes the mesh or leaves no status, or
// when a block that was read does not save and read back to the same bytes;
// a mesh that was read is also queried at a few points, so that whatever a
// block can describe is located and interpolated without fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "SW_Mesh.h"
#include "TQ_Message.h"
#include "TQ_Stream.h"
#include "tq_fuzz_support.h"

namespace {

SW_Mesh* newMesh() {
  tq_fuzz::Start();
  auto* m = new SW_Mesh("fuzz", nullptr);
  m->Dx = 1;
  m->Xor = TQ_Vec2(3, 2);
  m->SetToCartesianGrid("");
  return m;
}

std::string saved(const SW_Mesh& m) {
  TQ_Stream s("", "wb");
  s.file = std::tmpfile();
  s.status = 0;
  if (m.SaveData(s)) std::abort();
  auto* f = static_cast<std::FILE*>(s.file);
  std::string bytes(static_cast<size_t>(std::ftell(f)), '\0');
  std::rewind(f);
  if (!bytes.empty() && std::fread(&bytes[0], 1, bytes.size(), f) != bytes.size()) std::abort();
  return bytes;
}

void query(const SW_Mesh& m) {
  const TQ_Vec2 points[] = {{0.5, 0.5}, {-1, 3}, {1e300, -1e300}, {0, 0}};
  std::vector<float> values(static_cast<size_t>(m.NumVertices()), 1.0f);
  int start = -1;
  for (const TQ_Vec2& p : points) {
    const int c = m.CellContainingPoint(p, start);
    if (c >= 0) {
      double w[4];
      m.GetWeights(c, p, w);
      (void)m.InterpolatedScalar(c, w, values.data());
      (void)m.CellContainingPointIterative(TQ_Vec(p.x, p.y, 0), c, w);
      start = c;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool fromFile = size > 0 && (data[0] & 1);
  if (size > 0) {
    data++;
    size--;
  }
  SW_Mesh* m = newMesh();
  const std::string before = saved(*m);
  TQ_Object::_execStatus = "";
  TQ_Stream s("", "rb");
  tq_fuzz::OpenStream(s, data, size, fromFile);
  if (s.status) {
    delete m;
    return 0;
  }
  const int result = m->LoadData(s);
  s.Close();
  if (result != 0) {
    if (TQ_Object::_execStatus.Length() == 0 || saved(*m) != before) std::abort();
  } else {
    query(*m);
    const std::string bytes = saved(*m);
    SW_Mesh* again = newMesh();
    TQ_Stream r("", "rb");
    tq_fuzz::OpenStream(r, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false);
    if (again->LoadData(r) != 0 || saved(*again) != bytes) std::abort();
    delete again;
  }
  delete m;
  return 0;
}
