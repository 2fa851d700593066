// Point location, interpolation weights and the queries built on them, on
// Cartesian, honeycomb and irregular meshes; the queries of several points
// of one cell give the bits of one point at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "TQ_System.h"
#include "mesh_test_support.h"

using mesh_test::Messages;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::unique_ptr<SW_Mesh> cartesian(double dx, double x0, double y0, double x1, double y1) {
  return mesh_test::Grid('c', dx, x0, y0, x1, y1);
}

}  // namespace

TEST(SW_Mesh, CartesianLocationFollowsTheTruncationRule) {
  Messages quiet;
  // 4 x 3 cells of size 2 from (10, 20).
  auto m = cartesian(2, 10, 20, 18, 26);
  ASSERT_EQ(m->_nx, 4);
  ASSERT_EQ(m->_ny, 3);
  struct Case {
    double x, y;
    int cell;
  } cases[] = {
      {10, 20, 0},                     // lower-left corner
      {11, 21, 0},                     // inside the first cell
      {12, 20, 3},                     // on the edge between columns 0 and 1
      {17.999, 25.999, 11},            // just inside the upper-right corner
      {18, 21, 9},                     // east edge of the grid: its last column
      {11, 26, 2},                     // north edge of the grid: its last row
      {18, 26, 11},                    // north-east corner
      {18.001, 21, -1},                // just past the east edge
      {11, 26.001, -1},                // just past the north edge
      {9.5, 21, 0},                    // less than a cell left: truncation gives column 0
      {11, 18.5, 0},                   // less than a cell below: row 0
      {8, 21, -1},                     // a whole cell left
      {1e300, 21, -1},                 // far outside, no overflow
      {-1e300, -1e300, -1},
      {kNaN, 21, -1},
      {11, kNaN, -1},
      {kInf, 21, -1},
      {11, -kInf, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(m->CellContainingPoint(TQ_Vec2(c.x, c.y), -1), c.cell) << c.x << " " << c.y;
    EXPECT_EQ(m->CellContainingPoint(TQ_Vec2(c.x, c.y), 5), c.cell) << "start ignored";
  }
  // Weights of a point left of the grid extrapolate (negative).
  double w[4];
  m->GetWeights(0, TQ_Vec2(9.5, 21), w);
  EXPECT_LT(w[1], 0);
  EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1, 1e-15);
}

TEST(SW_Mesh, CartesianWeightsAreBilinearWhateverTheCell) {
  Messages quiet;
  auto m = cartesian(5, 0, 0, 20, 20);
  const TQ_Vec2 p(7, 13);  // in cell (1, 2)
  for (int cell : {m->CellContainingPoint(p, -1), 0, 15}) {
    double w[4];
    m->GetWeights(cell, p, w);
    const IA4& c = m->_lcv[cell];
    double x = 0, y = 0;
    for (int k = 0; k < 4; k++) {
      x += w[k] * m->_x[c[k]].x;
      y += w[k] * m->_x[c[k]].y;
    }
    EXPECT_NEAR(x, 7, 1e-12) << cell;
    EXPECT_NEAR(y, 13, 1e-12) << cell;
  }
}

TEST(SW_Mesh, GridParametersSetAfterwardsCannotMisplacePoints) {
  Messages quiet;
  for (const char* command : {"SetToCartesianGrid", "SetToHoneyCombGrid"}) {
    auto m = mesh_test::NewMesh();
    m->Set("Dx", "1");
    m->Set("Xor", "4 3");
    m->Set(command, "");
    std::vector<int> before;
    mesh_test::Rng rng(1);
    std::vector<TQ_Vec2> points;
    for (int i = 0; i < 200; i++) points.emplace_back(4 * rng.uniform(), 3 * rng.uniform());
    for (const TQ_Vec2& p : points) before.push_back(m->CellContainingPoint(p, -1));
    // "Nx" and "Ny" are plain attributes too; the cells stay what they are.
    m->Set("Nx", "1000");
    m->Set("Ny", "7");
    m->ComputeConnectivity();
    for (size_t i = 0; i < points.size(); i++) {
      const int c = m->CellContainingPoint(points[i], -1);
      if (before[i] >= 0 && m->IndexOfCellFaceSeeingPoint(points[i], before[i]) == -1 &&
          c >= 0) {
        EXPECT_EQ(m->IndexOfCellFaceSeeingPoint(points[i], c), -1) << command;
      }
      ASSERT_LT(c, m->NumCells());
      if (c >= 0) {
        double w[4];
        m->GetWeights(c, points[i], w);
        EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1, 1e-9);
      }
    }
  }
}

TEST(SW_Mesh, EmptyMeshLocatesNothing) {
  auto m = mesh_test::NewMesh();
  for (int start : {-1, 0, 7}) EXPECT_EQ(m->CellContainingPoint(TQ_Vec2(0, 0), start), -1);
  m->SetVertexMesh(3);
  EXPECT_EQ(m->CellContainingPoint(TQ_Vec2(0, 0), -1), -1);
}

TEST(SW_Mesh, HoneyCombLocationMatchesTheContainingTriangle) {
  Messages quiet;
  auto m = mesh_test::Grid('h', 2, 1, 1, 15, 13);
  ASSERT_EQ(m->_honeyComb, 1);
  // A point strictly inside a triangle is placed in that triangle; a point
  // the lookup refuses lies in none. (Like the Cartesian rule, truncation
  // toward zero places points up to a row or column outside the jagged
  // outline in a border cell.)
  auto holder = [&](const TQ_Vec2& p) {
    for (int k = 0; k < m->NumCells(); k++) {
      double w[4];
      m->GetWeights(k, p, w);
      if (w[0] > 1e-9 && w[1] > 1e-9 && w[2] > 1e-9) return k;
    }
    return -1;
  };
  mesh_test::Rng rng(7);
  int found = 0;
  for (int i = 0; i < 4000; i++) {
    const TQ_Vec2 p(-1 + 18 * rng.uniform(), -1 + 16 * rng.uniform());
    const int c = m->CellContainingPoint(p, -1);
    const int h = holder(p);
    if (h >= 0) {
      found++;
      EXPECT_EQ(c, h) << p.x << " " << p.y;
    } else if (c < 0) {
      EXPECT_EQ(h, -1);
    }
  }
  EXPECT_GT(found, 2000);
  EXPECT_EQ(m->CellContainingPoint(TQ_Vec2(kNaN, 3), -1), -1);
  EXPECT_EQ(m->CellContainingPoint(TQ_Vec2(3, 1e300), -1), -1);
}

TEST(SW_Mesh, HoneyCombEvenRowSplitsAtTheDiagonal) {
  Messages quiet;
  auto m = mesh_test::Grid('h', 1, 0, 0, 3, 3);
  // Even row 0, column 0: fy < fx -> first triangle, fy >= fx -> second.
  const double dy = m->_dy;
  EXPECT_EQ(m->CellContainingPoint(TQ_Vec2(0.6, 0.3 * dy), -1), 0);
  EXPECT_EQ(m->CellContainingPoint(TQ_Vec2(0.2, 0.6 * dy), -1), 1);
  EXPECT_EQ(m->CellContainingPoint(TQ_Vec2(0.25, 0.5 * dy), -1), 1);  // on the diagonal
  // Odd row 1, column 0: fx + fy >= 1 -> second triangle.
  EXPECT_EQ(m->CellContainingPoint(TQ_Vec2(0.1, 1.5 * dy), -1), 2);
  EXPECT_EQ(m->CellContainingPoint(TQ_Vec2(0.6, 1.5 * dy), -1), 3);
}

TEST(SW_Mesh, IrregularWalkFindsTheCellFromAnyStart) {
  Messages quiet;
  auto m = mesh_test::NewMesh();
  mesh_test::BuildJittered(*m, 12, 9, 1.0, 0.3, false, 5, mesh_test::Flat);
  mesh_test::Rng rng(11);
  for (int i = 0; i < 500; i++) {
    const TQ_Vec2 p(12 * rng.uniform(), 9 * rng.uniform());
    const int start = i % 3 == 0 ? -1 : static_cast<int>(rng.uniform() * m->NumCells());
    const int c = m->CellContainingPoint(p, start);
    ASSERT_GE(c, 0);
    EXPECT_EQ(m->IndexOfCellFaceSeeingPoint(p, c), -1);
  }
  // A start cell that holds the point is returned as it is.
  const TQ_Vec2 centre(m->CellCenter(17).x, m->CellCenter(17).y);
  EXPECT_EQ(m->CellContainingPoint(centre, 17), 17);
  for (const TQ_Vec2& p : {TQ_Vec2(-0.5, 4), TQ_Vec2(6, 9.5), TQ_Vec2(1e300, 0), TQ_Vec2(kNaN, 1),
                           TQ_Vec2(1, -kInf)}) {
    EXPECT_EQ(m->CellContainingPoint(p, -1), -1);
    EXPECT_EQ(m->CellContainingPoint(p, 3), -1);
  }
}

TEST(SW_Mesh, RandomStartLeavesTheProgramGeneratorAlone) {
  Messages quiet;
  auto m = mesh_test::NewMesh();
  mesh_test::BuildJittered(*m, 8, 8, 1.0, 0.2, false, 3, mesh_test::Flat);
  TQ_System::srand(99);
  const int expected = TQ_System::rand();
  TQ_System::srand(99);
  const int a = m->CellContainingPoint(TQ_Vec2(3.3, 4.4), -1);
  EXPECT_EQ(TQ_System::rand(), expected);
  EXPECT_EQ(m->CellContainingPoint(TQ_Vec2(3.3, 4.4), -1), a);
}

TEST(SW_Mesh, ThreadsLocateAsOneThreadDoes) {
  Messages quiet;
  auto m = mesh_test::NewMesh();
  mesh_test::BuildJittered(*m, 40, 40, 1.0, 0.3, false, 9, mesh_test::Flat);
  std::vector<TQ_Vec2> points;
  mesh_test::Rng rng(2);
  for (int i = 0; i < 4000; i++) points.emplace_back(-2 + 44 * rng.uniform(), -2 + 44 * rng.uniform());
  std::vector<int> serial(points.size()), parallel(points.size());
  for (size_t i = 0; i < points.size(); i++) serial[i] = m->CellContainingPoint(points[i], -1);
  const SW_Mesh& view = *m;
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; t++)
    workers.emplace_back([&, t] {
      for (size_t i = t; i < points.size(); i += 4) parallel[i] = view.CellContainingPoint(points[i], -1);
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(serial, parallel);
}

TEST(SW_Mesh, TriangleWeightsReproduceLinearFields) {
  Messages quiet;
  auto m = mesh_test::NewMesh();
  auto f = [](double x, double y) { return 3 - 2 * x + 0.5 * y; };
  mesh_test::BuildJittered(*m, 6, 5, 1.0, 0.35, false, 21, f);
  std::vector<float> values;
  for (int i = 0; i < m->NumVertices(); i++) values.push_back(static_cast<float>(m->_x[i].z));
  mesh_test::Rng rng(4);
  for (int i = 0; i < 300; i++) {
    const TQ_Vec2 p(6 * rng.uniform(), 5 * rng.uniform());
    const int c = m->CellContainingPoint(p, -1);
    ASSERT_GE(c, 0);
    double w[4];
    m->GetWeights(c, p, w);
    EXPECT_EQ(w[3], 0);
    EXPECT_NEAR(w[0] + w[1] + w[2], 1, 1e-12);
    EXPECT_NEAR(m->InterpolatedVector(c, w, m->_x).z, f(p.x, p.y), 1e-12);
    EXPECT_NEAR(m->InterpolatedScalar(c, w, values.data()), f(p.x, p.y), 1e-5);
    TQ_Vec q(p.x, p.y, 99);
    EXPECT_EQ(m->Project(q, c), c);
    EXPECT_NEAR(q.z, f(p.x, p.y), 1e-12);
  }
}

TEST(SW_Mesh, QuadWeightsReproduceBilinearFields) {
  Messages quiet;
  auto m = mesh_test::NewMesh();
  // Heights bilinear in each quad's own parameters: set them from the
  // corner heights and compare with the bilinear map evaluated directly.
  mesh_test::BuildJittered(*m, 5, 4, 1.0, 0.2, true, 8, [](double x, double y) { return x * y; });
  mesh_test::Rng rng(6);
  for (int c = 0; c < m->NumCells(); c++) {
    const IA4& k = m->_lcv[c];
    const TQ_Vec &v0 = m->_x[k[0]], &v1 = m->_x[k[1]], &v2 = m->_x[k[2]], &v3 = m->_x[k[3]];
    for (int i = 0; i < 5; i++) {
      const double t = rng.uniform(), u = rng.uniform();
      const TQ_Vec p = v0 * ((1 - t) * (1 - u)) + v1 * (t * (1 - u)) + v2 * (t * u) + v3 * ((1 - t) * u);
      double w[4];
      m->GetWeights(c, TQ_Vec2(p.x, p.y), w);
      EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1, 1e-12);
      EXPECT_NEAR(m->InterpolatedVector(c, w, m->_x).z, p.z, 1e-6) << c;
    }
  }
  // A parallelogram reaches the exact weights.
  auto g = mesh_test::NewMesh();
  for (const TQ_Vec& v : {TQ_Vec(0, 0, 0), TQ_Vec(2, 0, 0), TQ_Vec(3, 1, 0), TQ_Vec(1, 1, 0)}) g->AddVertex(v);
  g->_lcv.Append({{0, 1, 2, 3}});
  double w[4];
  g->GetWeights(0, TQ_Vec2(1.5, 0.5), w);
  for (int k = 0; k < 4; k++) EXPECT_NEAR(w[k], 0.25, 1e-15);
}

TEST(SW_Mesh, DegenerateCellGetsEqualWeightsAndOneWarning) {
  Messages messages;
  auto m = mesh_test::NewMesh();
  for (const TQ_Vec& v : {TQ_Vec(0, 0, 1), TQ_Vec(1, 1, 2), TQ_Vec(2, 2, 3), TQ_Vec(0, 2, 4)}) m->AddVertex(v);
  m->_lcv.Append({{0, 1, 2, -1}});     // collinear triangle
  m->_lcv.Append({{0, 0, 1, 1}});      // quad collapsed onto a segment
  for (int round = 0; round < 3; round++) {
    double w[4];
    m->GetWeights(0, TQ_Vec2(0.5, 0.2), w);
    EXPECT_DOUBLE_EQ(w[0], 1.0 / 3);
    EXPECT_DOUBLE_EQ(w[2], 1.0 / 3);
    EXPECT_EQ(w[3], 0);
    m->GetWeights(1, TQ_Vec2(0.5, 0.2), w);
    for (int k = 0; k < 4; k++) EXPECT_DOUBLE_EQ(w[k], 0.25);
  }
  EXPECT_EQ(messages.count("degenerate cell"), 1);
}

TEST(SW_Mesh, IterativeLocationProjectsAlongTheCellNormal) {
  Messages quiet;
  auto m = mesh_test::NewMesh();
  // A plane tilted along x: z = x.
  mesh_test::BuildJittered(*m, 10, 10, 1.0, 0.0, false, 1, [](double x, double) { return x; });
  double w[4];
  // A point above the surface: moving along the normal (-1, 0, 1) / sqrt 2
  // onto z = x lands at x = (x0 + z0) / 2.
  const TQ_Vec p(4.2, 5.5, 6.2);
  const int c = m->CellContainingPointIterative(p, -1, w);
  ASSERT_GE(c, 0);
  TQ_Vec s = m->InterpolatedVector(c, w, m->_x);
  EXPECT_NEAR(s.x, 5.2, 1e-9);
  EXPECT_NEAR(s.z, 5.2, 1e-9);
  EXPECT_EQ(p.z, 6.2);  // unchanged
  // Leaving the mesh on the way, or starting outside it: -1.
  EXPECT_EQ(m->CellContainingPointIterative(TQ_Vec(9.8, 5, 11), -1, w), -1);
  EXPECT_EQ(m->CellContainingPointIterative(TQ_Vec(-3, 5, 0), -1, w), -1);
  TQ_Vec out(-3, 5, 7);
  EXPECT_EQ(m->Project(out, -1), -1);
  EXPECT_EQ(out.z, 7);
}

// On a Cartesian grid the iterative location answers, bit for bit, what its
// passes of CellContainingPoint and GetWeights give one query at a time,
// also where a pass moves the point into another column or row or off the
// grid, and where a final weight is negative.
TEST(SW_Mesh, IterativeLocationOnAGridEqualsItsPassesOneByOne) {
  Messages quiet;
  auto m = cartesian(5, 100, -50, 200, 30);  // 20 x 16 cells
  for (int k = 0; k < m->_x.count; k++) {
    TQ_Vec& v = m->_x.data[k];
    v.z = 0.02 * (v.x - 100) * (v.x - 100) + 3 * std::sin(v.y * 0.2);
  }
  m->ComputeVertexNormals();
  const auto passes = [&](const TQ_Vec& p, double* w) {
    int c = m->CellContainingPoint(TQ_Vec2(p.x, p.y), -1);
    if (c < 0) return c;
    TQ_Vec q = p;
    double wk[4];
    for (int pass = 0; pass < 5; pass++) {
      m->GetWeights(c, TQ_Vec2(q.x, q.y), wk);
      const TQ_Vec s = m->InterpolatedVector(c, wk, m->_x);
      const TQ_Vec n = m->CellNormal(c);
      q += n * ((s - q).Dot(n) / n.Dot(n));
      const int previous = c;
      c = m->CellContainingPoint(TQ_Vec2(q.x, q.y), previous);
      if (c < 0 || c == previous) break;
    }
    if (c < 0 || !w) return c;
    m->GetWeights(c, TQ_Vec2(q.x, q.y), w);
    for (int k = 0; k < 4; k++)
      if (w[k] < 0) return -1;
    return c;
  };
  mesh_test::Rng rng(17);
  int moved = 0, off = 0, found = 0;
  for (int k = 0; k < 4000; k++) {
    const TQ_Vec p(95 + 110 * rng.uniform(), -55 + 90 * rng.uniform(), -40 + 240 * rng.uniform());
    double w[4] = {9, 9, 9, 9}, expected[4] = {9, 9, 9, 9};
    const int c = m->CellContainingPointIterative(p, -1, w);
    const int e = passes(p, expected);
    ASSERT_EQ(c, e) << p.x << " " << p.y << " " << p.z;
    if (c >= 0) {
      for (int j = 0; j < 4; j++) ASSERT_EQ(w[j], expected[j]) << j;
    }
    EXPECT_EQ(m->CellContainingPointIterative(p, 7, nullptr), passes(p, nullptr));
    off += c < 0;
    found += c >= 0;
    moved += c >= 0 && c != m->CellContainingPoint(TQ_Vec2(p.x, p.y), -1);
  }
  // The cases the table must reach.
  EXPECT_GT(moved, 100);
  EXPECT_GT(off, 100);
  EXPECT_GT(found, 1000);
}

TEST(SW_Mesh, RandomPointInCellUsesTwoDrawsAndStaysInside) {
  Messages quiet;
  auto m = mesh_test::NewMesh();
  mesh_test::BuildJittered(*m, 3, 3, 1.0, 0.2, false, 2, mesh_test::Flat);
  TQ_System::srand(5);
  for (int i = 0; i < 200; i++) {
    const int c = i % m->NumCells();
    const TQ_Vec p = m->RandomPointInCell(c);
    EXPECT_EQ(m->IndexOfCellFaceSeeingPoint(TQ_Vec2(p.x, p.y), c), -1);
  }
  TQ_System::srand(5);
  for (int i = 0; i < 400; i++) TQ_System::rand();
  const int next = TQ_System::rand();
  TQ_System::srand(5);
  for (int i = 0; i < 200; i++) m->RandomPointInCell(0);
  EXPECT_EQ(TQ_System::rand(), next);
}

TEST(SW_Mesh, ExitFaceIsWhereTheLineLeaves) {
  Messages quiet;
  auto m = cartesian(1, 0, 0, 2, 1);  // cell 0: (0,0) (1,0) (1,1) (0,1)
  struct Case {
    TQ_Vec2 a, b;
    int face;
  } cases[] = {
      {{0.5, 0.5}, {2, 0.5}, 1},   // east
      {{0.5, 0.5}, {0.5, 3}, 2},   // north
      {{0.5, 0.5}, {-1, 0.5}, 3},  // west
      {{0.5, 0.5}, {0.5, -1}, 0},  // south
      {{5, 5}, {6, 5}, -1},        // the line misses the cell
  };
  for (const Case& c : cases) EXPECT_EQ(m->IndexOfExitFaceAlongLine(0, c.a, c.b), c.face);
}

TEST(SW_Mesh, PointsOfOneCellWeighAndInterpolateAsEachAlone) {
  Messages quiet;
  std::vector<std::unique_ptr<SW_Mesh>> meshes;
  meshes.push_back(cartesian(2, 10, 20, 30, 36));
  for (bool quads : {false, true}) {
    meshes.push_back(mesh_test::NewMesh());
    mesh_test::BuildJittered(*meshes.back(), 6, 5, 1.0, 0.3, quads, 17,
                             [](double x, double y) { return x * y - x; });
  }
  mesh_test::Rng rng(9);
  for (const auto& m : meshes) {
    const int nv = m->NumVertices();
    std::vector<float> values(nv);
    TQ_List<TQ_Vec> vectors;
    vectors.Redimension(nv);
    vectors.count = nv;
    for (int k = 0; k < nv; k++) {
      values[k] = static_cast<float>(4 * rng.uniform() - 1);
      vectors.data[k] = TQ_Vec(rng.uniform() - 0.5, 3 * rng.uniform(), -rng.uniform());
    }
    for (int c = 0; c < m->NumCells(); c++) {
      // Points in the cell and beyond it, as a footprint's faces reach.
      const TQ_Vec centre = m->CellCenter(c);
      TQ_Vec2 p[4];
      for (auto& q : p)
        q = TQ_Vec2(centre.x + 3 * rng.uniform() - 1.5, centre.y + 3 * rng.uniform() - 1.5);
      double w[4][4];
      float s[4];
      TQ_Vec v[4];
      m->GetWeights(c, p, 4, w);
      m->InterpolatedScalars(c, w, 4, values.data(), s);
      m->InterpolatedVectors(c, w, 4, vectors, v);
      for (int k = 0; k < 4; k++) {
        double one[4];
        m->GetWeights(c, p[k], one);
        ASSERT_EQ(std::memcmp(one, w[k], sizeof one), 0) << c;
        const float sOne = m->InterpolatedScalar(c, one, values.data());
        const TQ_Vec vOne = m->InterpolatedVector(c, one, vectors);
        ASSERT_EQ(std::memcmp(&sOne, &s[k], sizeof sOne), 0) << c;
        ASSERT_EQ(std::memcmp(&vOne, &v[k], sizeof vOne), 0) << c;
      }
    }
  }
}
