// Cell and vertex neighbour tables: the edge-matching build, the direct fill
// on regular grids (which must agree with it), symmetry, and the messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "mesh_test_support.h"

using mesh_test::Messages;

namespace {

std::vector<IA4> table(const SW_Mesh& m) { return std::vector<IA4>(m._lcc.data, m._lcc.data + m._lcc.count); }

// Every link is mutual and joins the same edge run both ways.
void expectSymmetric(const SW_Mesh& m) {
  ASSERT_EQ(m._lcc.count, m._lcv.count);
  for (int c = 0; c < m.NumCells(); c++) {
    const IA4& cell = m._lcv[c];
    const int n = cell[3] < 0 ? 3 : 4;
    if (n == 3) {
      EXPECT_EQ(m._lcc[c][3], -1);
    }
    for (int i = 0; i < n; i++) {
      const int d = m._lcc[c][i];
      if (d < 0) continue;
      const IA4& other = m._lcv[d];
      const int k = other[3] < 0 ? 3 : 4;
      int back = -1;
      for (int j = 0; j < k; j++)
        if (m._lcc[d][j] == c) back = j;
      ASSERT_GE(back, 0) << c << " -> " << d;
      EXPECT_EQ(other[back], cell[(i + 1) % n]);
      EXPECT_EQ(other[(back + 1) % k], cell[i]);
    }
  }
}

}  // namespace

TEST(SW_Mesh, ConnectivityOfSmallMeshes) {
  Messages quiet;
  auto m = mesh_test::NewMesh();
  for (int i = 0; i < 4; i++) m->AddVertex(TQ_Vec(i % 2, i / 2, 0));
  struct Case {
    std::vector<IA4> cells;
    std::vector<IA4> lcc;
  } cases[] = {
      {{{{0, 1, 2, -1}}}, {{{-1, -1, -1, -1}}}},
      {{{{0, 1, 2, -1}}, {{2, 1, 3, -1}}}, {{{-1, 1, -1, -1}}, {{0, -1, -1, -1}}}},
      // The shared edge run the same way round: not neighbours.
      {{{{0, 1, 2, -1}}, {{1, 2, 3, -1}}}, {{{-1, -1, -1, -1}}, {{-1, -1, -1, -1}}}},
  };
  for (const Case& c : cases) {
    m->_lcv.count = 0;
    for (const IA4& cell : c.cells) m->_lcv.Append(cell);
    m->ComputeConnectivity();
    EXPECT_EQ(table(*m), c.lcc);
  }
}

TEST(SW_Mesh, ConnectivityMessages) {
  auto m = mesh_test::NewMesh();
  {
    Messages messages;
    m->ComputeConnectivity();  // no cells: silent
    EXPECT_TRUE(messages.all().empty());
  }
  for (int i = 0; i < 3; i++) m->AddVertex(TQ_Vec(i == 1, i == 2, 0));
  m->_lcv.Append({{0, 1, 2, -1}});
  Messages messages;
  m->ComputeConnectivity();
  const std::vector<std::string> expected = {
      "computing connectivity for 1 cells...", "initializing lcc...", "computing lcc...", "cell 1",
      "lcc ready, 0 search steps per cell", "computing connectivity done"};
  EXPECT_EQ(messages.all(), expected);
}

TEST(SW_Mesh, GridConnectivityEqualsTheEdgeMatchingBuild) {
  Messages quiet;
  auto m = mesh_test::NewMesh();
  struct Size {
    double x, y;
  } sizes[] = {{1, 1}, {2, 1}, {1, 3}, {7, 4}, {6, 9}};
  for (const Size& s : sizes) {
    for (int honey = 0; honey < 2; honey++) {
      m->Dx = 1;
      m->Xll = TQ_Vec2(0, 0);
      m->Xor = TQ_Vec2(s.x, s.y);
      if (honey) m->SetToHoneyCombGrid(""); else m->SetToCartesianGrid("");
      const std::vector<IA4> direct = table(*m);
      expectSymmetric(*m);
      m->ComputeConnectivityByEdges();
      EXPECT_EQ(table(*m), direct) << s.x << " x " << s.y << (honey ? " honeycomb" : "");
    }
  }
  // The example of a 2 x 1 Cartesian grid.
  m->Xor = TQ_Vec2(2, 1);
  m->SetToCartesianGrid("");
  const std::vector<IA4> expected = {{{-1, 1, -1, -1}}, {{-1, -1, -1, 0}}};
  EXPECT_EQ(table(*m), expected);
}

TEST(SW_Mesh, NeighbourTableIsSymmetricOnRandomMeshes) {
  Messages quiet;
  for (uint64_t seed = 1; seed <= 4; seed++) {
    auto m = mesh_test::NewMesh();
    mesh_test::BuildJittered(*m, 9 + static_cast<int>(seed), 7, 1.0, 0.3, seed % 2 == 0, seed, mesh_test::Flat);
    expectSymmetric(*m);
    int inner = 0;
    for (int c = 0; c < m->NumCells(); c++)
      for (int i = 0; i < 4; i++) inner += m->_lcc[c][i] >= 0;
    // Every interior edge is linked from both sides.
    const int nx = 9 + static_cast<int>(seed), ny = 7;
    const int interiorEdges = (nx - 1) * ny + nx * (ny - 1) + (seed % 2 == 0 ? 0 : nx * ny);
    EXPECT_EQ(inner, 2 * interiorEdges);
  }
}

TEST(SW_Mesh, VertexNeighboursAreEdgeNeighbours) {
  Messages quiet;
  auto m = mesh_test::Grid('c', 1, 0, 0, 2, 2);
  TQ_List<int> out;
  out.Append(42);  // replaced, not appended to
  m->GetNeighborVertices(4, out);  // the centre of the 2 x 2 grid
  std::vector<int> got(out.data, out.data + out.count);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<int>{1, 3, 5, 7}));
  m->GetNeighborVertices(0, out);
  got.assign(out.data, out.data + out.count);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<int>{1, 3}));
  // A rebuild of the cells marks the table for rebuilding.
  m->Xor = TQ_Vec2(1, 1);
  m->SetToCartesianGrid("");
  EXPECT_EQ(m->_lvv.count, 0);
  m->GetNeighborVertices(3, out);
  EXPECT_EQ(out.count, 2);
}

namespace {

// The edge-matching build as a plain hash of growing bucket lists, searched
// front to back with the match replaced by the bucket's last entry: the links
// and the step count the build reports must equal this one's.
struct Reference {
  std::vector<IA4> lcc;
  double stepsPerCell = 0;
};

Reference referenceBuild(const SW_Mesh& m) {
  struct Entry {
    int a, b, cell, face;
  };
  const int n = m._lcv.count;
  const int buckets = TQ_Vec::NextPrimeNumber(m._x.count / 7 + 13);
  std::vector<std::vector<Entry>> hash(static_cast<size_t>(buckets));
  Reference r;
  r.lcc.assign(static_cast<size_t>(n), IA4{{-1, -1, -1, -1}});
  double steps = 0;
  for (int c = 0; c < n; c++) {
    const IA4& cell = m._lcv[c];
    for (int i = 0; i < 4 && cell[i] >= 0; i++) {
      const int u = cell[i];
      int v = cell[(i + 1) % 4];
      if (v < 0) v = cell[0];
      std::vector<Entry>& bucket = hash[(static_cast<uint64_t>(u) + static_cast<uint64_t>(v)) % buckets];
      size_t j = 0;
      while (j < bucket.size() && !(bucket[j].a == v && bucket[j].b == u)) j++;
      if (j < bucket.size()) {
        r.lcc[c][i] = bucket[j].cell;
        r.lcc[bucket[j].cell][bucket[j].face] = c;
        bucket[j] = bucket.back();
        bucket.pop_back();
        steps += static_cast<double>(j + 1);
      } else {
        steps += static_cast<double>(bucket.size());
        bucket.push_back({u, v, c, i});
      }
    }
  }
  r.stepsPerCell = steps / n;
  return r;
}

std::string readyLine(const std::vector<std::string>& messages) {
  for (const std::string& s : messages)
    if (s.rfind("lcc ready, ", 0) == 0) return s;
  return "";
}

}  // namespace

// Crowded buckets (few vertices, many cells), edges shared by three cells or
// run the same way twice, quads beside triangles, a cell that repeats a
// corner: the links found, and the statistic, do not depend on how the
// buckets are stored.
TEST(SW_Mesh, EdgeMatchingEqualsPlainBucketLists) {
  uint64_t state = 7;
  auto next = [&state](int n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((state >> 33) % static_cast<uint64_t>(n));
  };
  struct Case {
    int vertices, cells;
    bool quads;
  } cases[] = {{5, 40, false}, {12, 300, true}, {60, 500, false}, {400, 3000, true}};
  for (const Case& k : cases) {
    auto m = mesh_test::NewMesh();
    for (int i = 0; i < k.vertices; i++) m->AddVertex(TQ_Vec(i % 7, i / 7, 0));
    for (int c = 0; c < k.cells; c++) {
      IA4 cell{{next(k.vertices), next(k.vertices), next(k.vertices), -1}};
      if (k.quads && c % 3 == 0) cell[3] = next(k.vertices);
      m->_lcv.Append(cell);
    }
    m->_lcv.Append({{1, 2, -1, -1}});  // two corners: the face closes on the first
    m->_lcv.Append({{2, 1, 2, -1}});
    const Reference expected = referenceBuild(*m);
    Messages messages;
    m->ComputeConnectivityByEdges();
    EXPECT_EQ(table(*m), expected.lcc) << k.vertices << " vertices, " << k.cells << " cells";
    std::ostringstream line;
    line << "lcc ready, " << expected.stepsPerCell << " search steps per cell";
    EXPECT_EQ(readyLine(messages.all()), line.str());
    EXPECT_NE(expected.stepsPerCell, 0.0);
  }
  // A real triangulation: the statistic of a terrain import.
  Messages quiet;
  auto m = mesh_test::NewMesh();
  mesh_test::BuildJittered(*m, 30, 25, 1.0, 0.3, false, 3, mesh_test::Flat);
  const Reference expected = referenceBuild(*m);
  Messages messages;
  m->ComputeConnectivityByEdges();
  EXPECT_EQ(table(*m), expected.lcc);
  std::ostringstream line;
  line << "lcc ready, " << expected.stepsPerCell << " search steps per cell";
  EXPECT_EQ(readyLine(messages.all()), line.str());
}
