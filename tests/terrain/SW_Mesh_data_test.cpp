// The mesh's data block: byte layout, round trips of every kind of mesh, the
// older float32 grid block, and blocks that are truncated or lie about their
// counts, which must fail and leave the mesh as it was.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "TQ_Stream.h"
#include "mesh_test_support.h"

using mesh_test::Messages;

namespace {

std::string save(const SW_Mesh& m, int* result = nullptr) {
  {
    TQ_Stream s("block.dat", "wb");
    const int r = m.SaveData(s);
    if (result) *result = r;
  }
  return tq_test::ReadFile("block.dat");
}

int load(SW_Mesh& m, const std::string& bytes) {
  tq_test::WriteFile("block.dat", bytes);
  TQ_Stream s("block.dat", "rb");
  return m.LoadData(s);
}

void expectSameMesh(const SW_Mesh& a, const SW_Mesh& b) {
  ASSERT_EQ(a.NumVertices(), b.NumVertices());
  ASSERT_EQ(a.NumCells(), b.NumCells());
  for (int i = 0; i < a.NumVertices(); i++) EXPECT_EQ(a._x[i], b._x[i]);
  for (int c = 0; c < a.NumCells(); c++)
    for (int k = 0; k < 4; k++) {
      EXPECT_EQ(a._lcv[c][k], b._lcv[c][k]);
      EXPECT_EQ(a._lcc[c][k], b._lcc[c][k]);
    }
  ASSERT_EQ(a._vertexNormals.count, b._vertexNormals.count);
  for (int i = 0; i < a._vertexNormals.count; i++) EXPECT_EQ(a._vertexNormals[i], b._vertexNormals[i]);
  EXPECT_EQ(a._segments.count, b._segments.count);
  EXPECT_EQ(a._cartesian, b._cartesian);
  EXPECT_EQ(a._honeyComb, b._honeyComb);
  EXPECT_EQ(a._normal, b._normal);
}

// Reads the bytes from memory, as from a pipe: the stream cannot tell how
// much is left, so the reader meets the end only by reading.
int loadFromMemory(SW_Mesh& m, std::string bytes) {
  if (bytes.empty()) return load(m, bytes);
  TQ_Stream s("", "rb");
  s.file = fmemopen(bytes.data(), bytes.size(), "rb");
  s.status = s.file ? 0 : 1;
  return m.LoadData(s);
}

template <class T>
void put(std::string& bytes, size_t at, T v) {
  std::memcpy(&bytes[at], &v, sizeof v);
}

std::unique_ptr<SW_Mesh> irregular() {
  auto m = mesh_test::NewMesh();
  mesh_test::BuildJittered(*m, 4, 3, 1.0, 0.3, false, 3, [](double x, double y) { return x + y * y; });
  m->_segments.Append(0);
  m->_segments.Append(5);
  return m;
}

// 2 x 3 cells (Cartesian) at map coordinates.
std::unique_ptr<SW_Mesh> grid(bool honey) {
  return mesh_test::Grid(honey ? 'h' : 'c', 0.125, 2600000.5, 1200000.25, 2600000.75, 1200000.625);
}

// Offsets in a Cartesian block of nv vertices: 14 tag, 18 flags, 26 vertex
// list, then cell count, normals, grid parameters.
size_t cellCountAt(int nv) { return 26 + 4 + 24 * static_cast<size_t>(nv); }

}  // namespace

TEST(SW_Mesh, EmptyMeshBlockIsEighteenBytes) {
  auto m = mesh_test::NewMesh();
  const std::string bytes = save(*m);
  ASSERT_EQ(bytes.size(), 18u);
  EXPECT_EQ(bytes.substr(4, 10), "SW_Mesh:v1");
  EXPECT_EQ(bytes[0], 10);
  auto back = mesh_test::NewMesh();
  back->AddVertex(TQ_Vec(1, 2, 3));
  EXPECT_EQ(load(*back, bytes), 0);
  EXPECT_EQ(back->NumVertices(), 0);
}

TEST(SW_Mesh, DataBlockRoundTrips) {
  Messages quiet;
  std::unique_ptr<SW_Mesh> meshes[] = {irregular(), grid(false), grid(true), mesh_test::NewMesh()};
  meshes[3]->SetVertexMesh(4);
  meshes[3]->_x[2] = TQ_Vec(1.5, -2, 1e-300);
  for (auto& m : meshes) {
    int result = -1;
    const std::string bytes = save(*m, &result);
    EXPECT_EQ(result, 0);
    auto back = mesh_test::NewMesh();
    ASSERT_EQ(load(*back, bytes), 0) << TQ_Object::_execStatus.c_str();
    expectSameMesh(*m, *back);
    if (m->_cartesian || m->_honeyComb) {
      EXPECT_EQ(back->_nx, m->_nx);
      EXPECT_EQ(back->_ny, m->_ny);
      EXPECT_EQ(back->Dx, m->Dx);
      EXPECT_EQ(back->_dy, m->_dy);
      EXPECT_EQ(back->Xll.x, m->Xll.x);
      EXPECT_EQ(back->Xor.y, m->Xor.y);
    }
    EXPECT_EQ(save(*back), bytes);  // byte-exact
  }
  // Grids store no cells: the block is the same size whatever the cell count.
  EXPECT_EQ(save(*meshes[1]).size(), cellCountAt(meshes[1]->NumVertices()) + 4 + 4 +
                                         24 * meshes[1]->NumVertices() + 8 + 48);
}

namespace {

// A grid's block as the older form held it: the six doubles of the grid
// (its last 48 bytes) as floats, under the older tag.
std::string olderBlockOf(const std::string& bytes) {
  const size_t gridAt = bytes.size() - 48;
  std::string old = bytes.substr(0, gridAt);
  old.replace(4, 10, "SW_Mesh:v0");
  for (int k = 0; k < 6; k++) {
    double d;
    std::memcpy(&d, &bytes[gridAt + 8 * k], 8);
    const float f = static_cast<float>(d);
    old.append(reinterpret_cast<const char*>(&f), 4);
  }
  return old;
}

}  // namespace

TEST(SW_Mesh, OldBlockWidensFloatGridValues) {
  Messages quiet;
  auto m = grid(false);
  m->Xll = TQ_Vec2(0, 0);
  m->Dx = 0.1;
  m->Xor = TQ_Vec2(0.2, 0.35);
  m->SetToCartesianGrid("");
  ASSERT_EQ(m->NumCells(), 6);
  auto back = mesh_test::NewMesh();
  ASSERT_EQ(load(*back, olderBlockOf(save(*m))), 0);
  EXPECT_EQ(back->Dx, static_cast<double>(0.1f));
  EXPECT_EQ(back->NumCells(), 6);
  for (int c = 0; c < 6; c++)
    for (int k = 0; k < 4; k++) EXPECT_EQ(back->_lcv[c][k], m->_lcv[c][k]);
  EXPECT_EQ(back->_lcc[0][2], 1);
}

// An older block at map coordinates holds its corner and spacing as floats,
// a fraction of a metre off the vertices it stores in full; the saved texts
// a project load sets next put them back where the vertices are, which is
// no move of the grid. A corner or spacing that does move it still leaves
// the grid.
TEST(SW_Mesh, OldBlockAtMapCoordinatesStaysAGridWhenItsTextsAreSetAgain) {
  struct Case {
    char kind;  // 'c' Cartesian, 'h' honeycomb
    const char* spacing;
    const char* corner;
    const char* id;  // set after the texts, to this value
    const char* value;
    bool staysGrid;
  };
  const Case cases[] = {
      {'c', "1.1", "2600003.7 1200001.3", "Xll", "2600003.7 1200001.3", true},
      {'h', "1.1", "2600003.7 1200001.3", "Dx", "1.1", true},
      {'c', "5", "2600003.7 1200001.3", "Xll", "2600004.2 1200001.3", false},
      {'c', "1.1", "2600003.7 1200001.3", "Dx", "1.2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.kind) + " " + c.spacing + " " + c.id + " " + c.value);
    Messages messages;
    const auto said = [&] {
      std::string all;
      for (const std::string& m : messages.all()) all += m + "\n";
      return all;
    };
    double x0 = 0, y0 = 0;
    ASSERT_EQ(std::sscanf(c.corner, "%lf %lf", &x0, &y0), 2);
    const double dx = std::stod(c.spacing);
    auto m = mesh_test::Grid(c.kind, dx, x0, y0, x0 + 6 * dx, y0 + 4 * dx);
    ASSERT_GT(m->NumCells(), 0);
    auto back = mesh_test::NewMesh();
    ASSERT_EQ(load(*back, olderBlockOf(save(*m))), 0) << TQ_Object::_execStatus.c_str();
    ASSERT_NE(back->Xll.x, x0);  // the float is not the corner
    back->Set("Dx", c.spacing);
    back->Set("Xll", c.corner);
    EXPECT_EQ(back->_cartesian + back->_honeyComb, 1) << said();
    EXPECT_EQ(messages.count("as an irregular mesh"), 0) << said();
    EXPECT_EQ(back->Xll.x, x0);
    EXPECT_EQ(back->Dx, dx);
    back->Set(c.id, c.value);
    EXPECT_EQ(back->_cartesian + back->_honeyComb, c.staysGrid ? 1 : 0) << said();
    EXPECT_EQ(messages.count("as an irregular mesh"), c.staysGrid ? 0 : 1) << said();
  }
}

TEST(SW_Mesh, FailedWriteIsReported) {
  Messages quiet;
  auto m = grid(true);
  tq_test::WriteFile("readonly.dat", "");
  TQ_Stream s("readonly.dat", "rb");  // every write fails
  TQ_Object::_execStatus = "";
  EXPECT_EQ(m->SaveData(s), 1);
  EXPECT_EQ(std::string(TQ_Object::_execStatus.c_str()).rfind("m: IO error at src/SW_Mesh_data:", 0), 0u);
}

TEST(SW_Mesh, SkippedDataIsNeitherWrittenNorRead) {
  Messages quiet;
  auto m = grid(false);
  m->_skipData = 1;
  EXPECT_EQ(save(*m).size(), 0u);
  const std::string other = save(*irregular());
  EXPECT_EQ(load(*m, other), 0);
  EXPECT_EQ(m->_cartesian, 1);
  EXPECT_EQ(m->NumCells(), 6);
}

TEST(SW_Mesh, TruncatedBlocksFailAndLeaveTheMesh) {
  Messages quiet;
  std::unique_ptr<SW_Mesh> sources[] = {irregular(), grid(true)};
  for (auto& source : sources) {
    const std::string bytes = save(*source);
    auto target = grid(false);
    for (size_t n = 0; n < bytes.size(); n++) {
      // Cut right after a zero count would be a whole block; no such cut
      // exists here (both meshes have vertices and cells).
      TQ_Object::_execStatus = "";
      ASSERT_EQ(loadFromMemory(*target, bytes.substr(0, n)), 1) << n;
      ASSERT_NE(std::string(TQ_Object::_execStatus.c_str()).find(": IO error at src/SW_Mesh_data:"),
                std::string::npos);
      ASSERT_EQ(target->NumCells(), 6);
      ASSERT_EQ(target->_cartesian, 1);
    }
  }
}

TEST(SW_Mesh, HostileBlocksFailAndLeaveTheMesh) {
  Messages quiet;
  const std::string irr = save(*irregular());
  const std::string cart = save(*grid(false));
  const int nvI = 20, nvC = 12;
  const size_t ccI = cellCountAt(nvI), ccC = cellCountAt(nvC);
  const size_t cellsI = ccI + 4 + 4 + 24 * nvI + 4;  // first cell's first index
  const size_t gridC = ccC + 4 + 4 + 24 * nvC;        // _nx
  struct Case {
    const char* what;
    const std::string* base;
    size_t at;
    int value;
  } cases[] = {
      {"tag length", &irr, 0, 11},
      {"negative tag length", &irr, 0, -1},
      {"other version", &irr, 4 + 9, '2'},
      {"negative vertex count", &irr, 14, -5},
      {"vertex count above the list", &irr, 14, nvI + 1},
      {"flag 2", &irr, 18, 2},
      {"both flags", &cart, 22, 1},
      {"vertex list count", &irr, 26, nvI - 1},
      {"huge vertex list", &irr, 26, 0x7fffffff},
      {"negative cell count", &irr, ccI, -1},
      {"normal count", &irr, ccI + 4, 3},
      {"cell list count", &irr, cellsI - 4, 23},
      {"vertex index too big", &irr, cellsI, nvI},
      {"negative vertex index", &irr, cellsI + 4, -1},
      {"fourth index -2", &irr, cellsI + 12, -2},
      {"grid cell count", &cart, ccC, 7},
      {"Nx does not fit", &cart, gridC, 3},
      {"Ny zero", &cart, gridC + 4, 0},
      {"Nx huge", &cart, gridC, 0x40000000},
  };
  for (const Case& c : cases) {
    std::string bytes = *c.base;
    if (c.at + 4 > bytes.size()) {
      ADD_FAILURE() << c.what << ": offset beyond the block";
      continue;
    }
    if (std::string(c.what) == "other version") bytes[c.at] = static_cast<char>(c.value);
    else put(bytes, c.at, c.value);
    auto target = irregular();
    TQ_Object::_execStatus = "";
    EXPECT_EQ(load(*target, bytes), 1) << c.what;
    EXPECT_EQ(std::string(TQ_Object::_execStatus.c_str()).rfind("m: IO error at src/SW_Mesh_data:", 0), 0u)
        << c.what << ": " << TQ_Object::_execStatus.c_str();
    auto fresh = irregular();
    expectSameMesh(*target, *fresh);
  }
  // Segments with an odd count or an index past the vertices.
  std::string seg = irr;
  const size_t segAt = seg.size() - 12;  // count 2, then two indices
  put(seg, segAt + 8, nvI);
  auto target = irregular();
  EXPECT_EQ(load(*target, seg), 1);
  // Grid spacing that is no positive number.
  std::string dx = cart;
  put(dx, gridC + 8, -0.1);
  EXPECT_EQ(load(*target, dx), 1);
  expectSameMesh(*target, *irregular());
}

// The grid lookups find cells from Nx, Ny, Dx and Xll alone, and every cell
// needs three distinct corners: a block whose grid values contradict its
// vertices, or whose cell repeats a vertex, is damaged.
TEST(SW_Mesh, BlocksWhoseGridOrCellsContradictTheirVerticesFailAndLeaveTheMesh) {
  Messages quiet;
  const std::string irr = save(*irregular());
  const int nvI = 20;
  const size_t cellsI = cellCountAt(nvI) + 4 + 4 + 24 * nvI + 4;
  for (const bool honey : {false, true}) {
    const auto source = grid(honey);
    const std::string cart = save(*source);
    const int nvC = source->NumVertices(), nx = source->_nx, ny = source->_ny;
    ASSERT_NE(nx, ny);
    const size_t gridC = cellCountAt(nvC) + 4 + 4 + 24 * nvC;  // _nx, _ny, Dx, dy, Xll, Xor
    std::string swapped = cart, hugeDx = cart, movedXll = cart, nearXll = cart;
    put(swapped, gridC, ny);
    put(swapped, gridC + 4, nx);
    put(hugeDx, gridC + 8, 1e308);
    put(movedXll, gridC + 24, 2600000.5 + 0.125);
    put(nearXll, gridC + 24, 2600000.5 + 0.01);  // a float32 block's rounding
    for (const std::string* bytes : {&swapped, &hugeDx, &movedXll}) {
      auto target = irregular();
      TQ_Object::_execStatus = "";
      EXPECT_EQ(load(*target, *bytes), 1) << honey << (bytes == &swapped ? " swapped" : bytes == &hugeDx ? " dx" : " xll");
      EXPECT_NE(TQ_Object::_execStatus.Length(), 0);
      expectSameMesh(*target, *irregular());
    }
    auto near = irregular();
    EXPECT_EQ(load(*near, nearXll), 0) << honey;
    EXPECT_EQ(near->NumCells(), source->NumCells());
  }
  int first = 0;
  std::memcpy(&first, &irr[cellsI], sizeof first);
  for (const size_t corner : {4, 8}) {
    std::string repeated = irr;
    put(repeated, cellsI + corner, first);
    auto target = irregular();
    EXPECT_EQ(load(*target, repeated), 1) << corner;
    expectSameMesh(*target, *irregular());
  }
}

// A smoothed grid (its heights changed, after many passes too): the
// program's own saved grid loads back.
TEST(SW_Mesh, SmoothedGridBlocksLoad) {
  Messages quiet;
  for (const bool honey : {false, true})
    for (const int passes : {2, 30}) {
      auto source = grid(honey);
      source->Smooth(passes);
      auto target = irregular();
      TQ_Object::_execStatus = "";
      EXPECT_EQ(load(*target, save(*source)), 0) << honey << " " << passes;
      EXPECT_EQ(TQ_Object::_execStatus.Length(), 0);
      EXPECT_EQ(target->NumCells(), source->NumCells());
      EXPECT_EQ(target->_x.data[0].x, source->_x.data[0].x);
    }
}

TEST(SW_Mesh, BlockVerticesThatAreNoPlaceFailAndLeaveTheMesh) {
  Messages quiet;
  const std::string irr = save(*irregular());
  const std::string cart = save(*grid(false));
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Vertex v's coordinate k lies at 30 + 24 v + 8 k.
  struct Case {
    const char* what;
    const std::string* base;
    int vertex, coordinate;
    double value;
  } cases[] = {
      {"nan x", &irr, 0, 0, nan},
      {"inf x", &irr, 0, 0, inf},
      {"-inf y", &irr, 7, 1, -inf},
      {"nan height", &irr, 3, 2, nan},
      {"x and y whose cells' area overflows", &irr, 0, 3, 1e308},
      {"grid nan x", &cart, 0, 0, nan},
      {"grid inf height", &cart, 5, 2, inf},
  };
  for (const Case& c : cases) {
    std::string bytes = *c.base;
    // Coordinate 3: x and y both.
    for (int k = 0; k < 3; k++)
      if (k == c.coordinate || (c.coordinate == 3 && k < 2))
        put(bytes, 30 + 24 * static_cast<size_t>(c.vertex) + 8 * static_cast<size_t>(k), c.value);
    auto target = irregular();
    TQ_Object::_execStatus = "";
    EXPECT_EQ(load(*target, bytes), 1) << c.what;
    EXPECT_EQ(std::string(TQ_Object::_execStatus.c_str()).rfind("m: IO error at src/SW_Mesh_data:", 0), 0u)
        << c.what << ": " << TQ_Object::_execStatus.c_str();
    expectSameMesh(*target, *irregular());
  }
  // Far from the others: its cells fold over the rest, which no terrain
  // does; the block is refused and the mesh stays.
  std::string far = irr;
  put(far, 30, 1e40);
  auto target = irregular();
  EXPECT_EQ(load(*target, far), 1);
  EXPECT_NE(std::string(TQ_Object::_execStatus.c_str()).find("has no positive area"), std::string::npos);
  expectSameMesh(*target, *irregular());
}

namespace {

// A sound block whose large lists are a hole of the file: they read as
// zeros and take no disk. Irregular blocks hold nc cells of vertex 0.
[[maybe_unused]] void writeSparseBlock(const char* path, bool cartesian, int nx, int ny, int nv, int nc) {
  std::FILE* f = std::fopen(path, "wb");
  auto i32 = [&](int32_t v) { std::fwrite(&v, 4, 1, f); };
  i32(10);
  std::fwrite("SW_Mesh:v1", 1, 10, f);
  i32(nv);
  i32(cartesian);
  i32(0);
  i32(nv);
  std::fseek(f, 24L * nv, SEEK_CUR);
  i32(nc);
  i32(0);  // no normals
  if (cartesian) {
    i32(nx);
    i32(ny);
    const double reals[6] = {1, 0, 0, 0, double(nx), double(ny)};
    std::fwrite(reals, 8, 6, f);
  } else {
    i32(nc);
    // Cells of three distinct corners: a cell that repeats one is refused
    // before any memory is asked for.
    const std::vector<int32_t> cells = [&] {
      std::vector<int32_t> c(4 * static_cast<size_t>(nc));
      for (size_t i = 0; i < c.size(); i += 4) c[i] = 0, c[i + 1] = 1, c[i + 2] = 2, c[i + 3] = -1;
      return c;
    }();
    std::fwrite(cells.data(), 4, cells.size(), f);
    i32(0);  // no segments
  }
  std::fclose(f);
}

}  // namespace

// Loads the block file named by $TQ_BLOCK_FILE into a Cartesian mesh with
// 30 MB of address space beyond what the process holds, prints the result
// and ends the process. The process must be fresh: one that freed memory
// before would serve the load from that memory, beyond the limit.
[[noreturn]] void loadWithLittleMemory(const char* file) {
  Messages msgs;
  auto target = grid(false);
  tq_test::LimitAddressSpaceAbove(30);
  TQ_Object::_execStatus = "";
  int failed;
  {
    TQ_Stream s(file, "rb");
    failed = target->LoadData(s);
  }
  std::printf("%d [%s] %d\n", failed, TQ_Object::_execStatus.c_str(),
              msgs.count("not enough memory for a mesh of "));
  expectSameMesh(*target, *grid(false));
  std::fflush(stdout);
  std::_Exit(::testing::Test::HasFailure() ? 4 : 0);
}

TEST(SW_Mesh, BlockLargerThanTheMemoryFailsAndLeavesTheMesh) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves the address space itself";
#else
  if (const char* file = std::getenv("TQ_BLOCK_FILE")) loadWithLittleMemory(file);
  // The vertex list alone, or (irregular) the neighbour search after the
  // cells were read, is more than the memory left.
  writeSparseBlock("grid.dat", true, 3999, 3999, 4000 * 4000, 3999 * 3999);
  writeSparseBlock("cells.dat", false, 0, 0, 3, 500000);
  for (const char* file : {"grid.dat", "cells.dat"}) {
    SCOPED_TRACE(file);
    const std::string path = tq_test::TestDir() + "/" + file;
    const tq_test::ChildResult r = tq_test::RunInChild([&] {
      setenv("TQ_BLOCK_FILE", path.c_str(), 1);
      execl("/proc/self/exe", "terrain_tests",
            "--gtest_filter=SW_Mesh.BlockLargerThanTheMemoryFailsAndLeavesTheMesh", nullptr);
      std::_Exit(5);
    });
    ASSERT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const std::string points = std::string(file) == "grid.dat" ? "16000000" : "3";
    // The last line; the test framework of the fresh process wrote before it.
    const std::string want = "\n1 [m: not enough memory for a mesh of " + points + " points] 1\n";
    EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), want.size())), want) << r.out;
  }
#endif
}

// Quads that smoothing bent into darts (one corner reflex) cover their own
// ground only: the block loads.
TEST(SW_Mesh, QuadsBentIntoDartsLoad) {
  auto source = mesh_test::NewMesh();
  for (const TQ_Vec& p : {TQ_Vec(0, 0, 0), TQ_Vec(3, 4, 0), TQ_Vec(20, 0, 0), TQ_Vec(0, 10, 0),
                          TQ_Vec(10, 10, 0), TQ_Vec(20, 10, 0)})
    source->AddVertex(p);
  source->_lcv.Append(IA4{{0, 1, 4, 3}});
  source->_lcv.Append(IA4{{1, 2, 5, 4}});
  source->ComputeConnectivity();
  source->ComputeVertexNormals();
  auto m = mesh_test::NewMesh();
  Messages msgs;
  TQ_Object::_execStatus = "";
  EXPECT_EQ(load(*m, save(*source)), 0) << TQ_Object::_execStatus;
  EXPECT_EQ(m->NumCells(), 2);
}

TEST(SW_Mesh, DamagedIrregularBlocksAreRefusedOrRepaired) {
  struct Case {
    const char* name;
    std::function<void(SW_Mesh&)> damage;
    const char* refused;  // what the status says; "" when the block loads
    const char* warning;  // what the load warns of; "" none
  };
  const Case cases[] = {
      {"two corners of a cell swapped", [](SW_Mesh& m) { std::swap(m._lcv[0].v[1], m._lcv[0].v[2]); },
       "has no positive area", ""},
      {"a vertex moved far off", [](SW_Mesh& m) { m._x[m._lcv[0][0]].x = 1e6; },
       "has no positive area", ""},
      {"a cell given twice", [](SW_Mesh& m) { m._lcv[1] = m._lcv[0]; }, "repeats an earlier cell", ""},
      {"a cell given twice in another corner order",
       [](SW_Mesh& m) { m._lcv[1] = IA4{{m._lcv[0][1], m._lcv[0][2], m._lcv[0][0], -1}}; },
       "cell 1 repeats an earlier cell", ""},
      // Counter-clockwise like every other, but lying over cell 0: the
      // ground under both would count twice.
      {"a cell over another",
       [](SW_Mesh& m) {
         const IA4 c = m._lcv[0];
         const TQ_Vec &a = m._x[c[0]], &b = m._x[c[1]];
         for (int v = 0; v < m.NumVertices(); v++) {
           const TQ_Vec& p = m._x[v];
           if (v == c[0] || v == c[1] || v == c[2]) continue;
           if ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x) <= 0) continue;
           m._lcv[m.NumCells() - 1] = IA4{{c[0], c[1], v, -1}};
           return;
         }
       },
       "overlaps cell 0", ""},
      {"a break-line segment that is no cell edge",
       [](SW_Mesh& m) {
         m._segments.count = 0;
         m._segments.Append(0);
         m._segments.Append(m.NumVertices() - 1);
       },
       "", "1 break-line segment was no cell edge; 1 made edges again"},
      {"a normal that is no number",
       [](SW_Mesh& m) { m._vertexNormals[3].z = std::numeric_limits<double>::quiet_NaN(); }, "",
       "1 stored vertex normals are not finite or point down"},
      {"flipped normals",
       [](SW_Mesh& m) {
         for (int i = 0; i < m._vertexNormals.count; i += 2) m._vertexNormals[i] = m._vertexNormals[i] * -1.0;
       },
       "", "stored vertex normals are not finite or point down"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = irregular();
    source->_segments.count = 0;
    const std::vector<TQ_Vec> normals(source->_vertexNormals.data,
                                      source->_vertexNormals.data + source->_vertexNormals.count);
    c.damage(*source);
    const std::string bytes = save(*source);
    auto m = mesh_test::NewMesh();
    Messages msgs;
    TQ_Object::_execStatus = "";
    const int result = load(*m, bytes);
    if (*c.refused) {
      EXPECT_EQ(result, 1);
      EXPECT_NE(std::string(TQ_Object::_execStatus.c_str()).find(c.refused), std::string::npos)
          << TQ_Object::_execStatus;
      EXPECT_EQ(m->NumCells(), 0);
      continue;
    }
    EXPECT_EQ(result, 0) << TQ_Object::_execStatus;
    EXPECT_EQ(msgs.count(c.warning), 1) << c.warning;
    // A segment that is no edge is made one by flips: the line stays, and
    // the cells (and their normals) change about it.
    if (std::string(c.warning).find("made edges again") != std::string::npos) {
      EXPECT_EQ(m->_segments.count, 2);
      continue;
    }
    EXPECT_EQ(m->_segments.count, 0);
    // Normals made again from the cells are those the mesh had.
    ASSERT_EQ(m->_vertexNormals.count, static_cast<int>(normals.size()));
    for (int i = 0; i < m->_vertexNormals.count; i++) {
      EXPECT_NEAR(m->_vertexNormals[i].x, normals[i].x, 1e-12) << i;
      EXPECT_NEAR(m->_vertexNormals[i].z, normals[i].z, 1e-12) << i;
    }
  }
}
