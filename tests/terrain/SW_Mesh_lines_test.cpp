// Line queries: cells crossed by a segment with their exit points, and the
// edges crossed with their fractions, on grids and irregular meshes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "SW_Polyline.h"
#include "mesh_test_support.h"

using mesh_test::Messages;

namespace {

struct Walk {
  TQ_List<int> cells;
  TQ_List<TQ_Vec2> points;
  TQ_List<SW_MeshEdgeIntersection> edges;
};

Walk walk(const SW_Mesh& m, TQ_Vec2 a, TQ_Vec2 b) {
  Walk w;
  m.GetCellsAlongLine(a, b, w.cells, &w.points);
  m.GetMeshEdgeIntersectionsAlongLine(a, b, w.edges);
  return w;
}

bool neighbours(const SW_Mesh& m, int c, int d) {
  for (int f = 0; f < 4; f++)
    if (m._lcc[c][f] == d) return true;
  return false;
}

// The part of the segment a -> b (a inside) that lies in the rectangle.
double insideLength(TQ_Vec2 a, TQ_Vec2 b, double x0, double y0, double x1, double y1) {
  double t = 1;
  const TQ_Vec2 d = b - a;
  if (d.x > 0) t = std::min(t, (x1 - a.x) / d.x);
  if (d.x < 0) t = std::min(t, (x0 - a.x) / d.x);
  if (d.y > 0) t = std::min(t, (y1 - a.y) / d.y);
  if (d.y < 0) t = std::min(t, (y0 - a.y) / d.y);
  return t * d.Length();
}

}  // namespace

TEST(SW_Mesh, LineAcrossThreeCartesianCells) {
  Messages quiet;
  auto m = mesh_test::Grid('c', 1, 0, 0, 3, 1);
  ASSERT_EQ(m->NumCells(), 3);
  const Walk w = walk(*m, TQ_Vec2(0.5, 0.5), TQ_Vec2(2.5, 0.5));
  ASSERT_EQ(w.cells.count, 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(w.cells[i], i);
  ASSERT_EQ(w.points.count, 2);
  EXPECT_EQ(w.points[0], TQ_Vec2(1, 0.5));
  EXPECT_EQ(w.points[1], TQ_Vec2(2, 0.5));
  ASSERT_EQ(w.edges.count, 2);
  EXPECT_EQ(m->_x[w.edges[0].a].x, 1);
  EXPECT_EQ(m->_x[w.edges[0].a].y, 0);
  EXPECT_EQ(m->_x[w.edges[0].b].x, 1);
  EXPECT_EQ(m->_x[w.edges[0].b].y, 1);
  EXPECT_DOUBLE_EQ(w.edges[0].t, 0.5);
}

TEST(SW_Mesh, LineQueriesAppendWithoutEmptying) {
  Messages quiet;
  auto m = mesh_test::Grid('c', 1, 0, 0, 3, 1);
  TQ_List<int> cells;
  cells.Append(42);
  m->GetCellsAlongLine(TQ_Vec2(0.2, 0.2), TQ_Vec2(0.8, 0.7), cells, nullptr);  // one cell
  ASSERT_EQ(cells.count, 2);
  EXPECT_EQ(cells[0], 42);
  EXPECT_EQ(cells[1], 0);
  TQ_List<SW_MeshEdgeIntersection> edges;
  m->GetMeshEdgeIntersectionsAlongLine(TQ_Vec2(0.2, 0.2), TQ_Vec2(0.8, 0.7), edges);
  EXPECT_EQ(edges.count, 0);
}

// For every mesh and segment: consecutive cells are neighbours, the cell
// list has one entry more than the point list exactly when b lies on the
// mesh, the exit points run along the segment in order, the edge records
// give the same points, and the pieces sum to the part of the segment
// inside the mesh (the mesh covers [0, 6] x [0, 4] in every case).
TEST(SW_Mesh, LineWalkPiecesSumToTheSegmentInside) {
  Messages quiet;
  std::vector<std::pair<const char*, std::unique_ptr<SW_Mesh>>> meshes;
  meshes.emplace_back("cartesian", mesh_test::Grid('c', 1, 0, 0, 6, 4));
  auto tri = mesh_test::NewMesh();
  mesh_test::BuildJittered(*tri, 6, 4, 1, 0.3, false, 7, mesh_test::Flat);
  meshes.emplace_back("triangles", std::move(tri));
  auto quad = mesh_test::NewMesh();
  mesh_test::BuildJittered(*quad, 6, 4, 1, 0.2, true, 11, mesh_test::Flat);
  meshes.emplace_back("quads", std::move(quad));
  for (auto& [name, m] : meshes) {
    const TQ_Vec& inner = m->_x[2 + 3 * 5];  // an inner vertex (jittered on irregular meshes)
    const TQ_Vec2 v(inner.x, inner.y);
    struct Case {
      const char* what;
      TQ_Vec2 a, b;
      bool bInside;
    } cases[] = {
        {"same cell", {0.2, 0.3}, {0.3, 0.2}, true},
        {"inside", {0.5, 0.5}, {5.3, 3.1}, true},
        {"inside backwards", {5.6, 3.4}, {0.3, 0.7}, true},
        {"steep", {2.5, 0.1}, {2.7, 3.9}, true},
        {"leaves right", {1.5, 1.5}, {9, 2.5}, false},
        {"leaves top", {1.2, 2.5}, {3, 11}, false},
        {"leaves bottom left", {2.5, 2.5}, {-3, -1}, false},
        {"along a grid line", {0.5, 2}, {5.5, 2}, true},
        {"back along a grid line", {5.5, 2}, {0.5, 2}, true},
        {"up a grid line", {3, 0.5}, {3, 3.5}, true},
        {"down a grid line", {3, 3.5}, {3, 0.5}, true},
        {"up a grid line from a node", {3, 1}, {3, 3.5}, true},
        {"down a grid line to a node", {2, 3.5}, {2, 1}, true},
        {"along the bottom edge", {0.5, 0}, {5.5, 0}, true},
        {"along the top edge back", {5.5, 4}, {0.5, 4}, true},
        {"through grid nodes", {0.5, 0.5}, {3.5, 3.5}, true},
        {"through grid nodes back", {3.5, 3.5}, {0.5, 0.5}, true},
        {"through grid nodes down", {0.5, 3.5}, {3.5, 0.5}, true},
        {"through grid nodes up", {3.5, 0.5}, {0.5, 3.5}, true},
        {"through a vertex", v - TQ_Vec2(1.3, 0.9), v + TQ_Vec2(1.3, 0.9), true},
        {"vertex to vertex", TQ_Vec2(0, 0), v, true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + c.what);
      const Walk w = walk(*m, c.a, c.b);
      ASSERT_GT(w.cells.count, 0);
      for (int i = 1; i < w.cells.count; i++)
        EXPECT_TRUE(neighbours(*m, w.cells[i - 1], w.cells[i])) << i;
      ASSERT_EQ(w.cells.count, w.points.count + (c.bInside ? 1 : 0));
      ASSERT_EQ(w.edges.count, w.points.count);
      const TQ_Vec2 d = c.b - c.a;
      double sum = 0, along = 0;
      TQ_Vec2 last = c.a;
      for (int i = 0; i < w.points.count; i++) {
        const TQ_Vec2& p = w.points[i];
        EXPECT_NEAR((p - c.a).Cross(d), 0, 1e-9 * d.SquaredLength()) << "off the line " << i;
        const double s = (p - c.a).Dot(d) / d.SquaredLength();
        EXPECT_GE(s, along - 1e-12) << "backwards " << i;
        along = s;
        sum += (p - last).Length();
        last = p;
        const SW_MeshEdgeIntersection& e = w.edges[i];
        const TQ_Vec& pa = m->_x[e.a];
        const TQ_Vec& pb = m->_x[e.b];
        EXPECT_NEAR(pa.x + e.t * (pb.x - pa.x), p.x, 1e-9) << i;
        EXPECT_NEAR(pa.y + e.t * (pb.y - pa.y), p.y, 1e-9) << i;
        EXPECT_GE(e.t, -1e-12);
        EXPECT_LE(e.t, 1 + 1e-12);
      }
      if (c.bInside) sum += (c.b - last).Length();
      EXPECT_NEAR(sum, insideLength(c.a, c.b, 0, 0, 6, 4), 1e-9);
      if (!c.bInside) {  // the last point lies on the boundary
        const TQ_Vec2& p = w.points[w.points.count - 1];
        EXPECT_NEAR(std::min({p.x, p.y, 6 - p.x, 4 - p.y}), 0, 1e-9);
      }
    }
  }
}

TEST(SW_Mesh, LineStartingOutsideGivesNothing) {
  Messages quiet;
  auto tri = mesh_test::NewMesh();
  mesh_test::BuildJittered(*tri, 6, 4, 1, 0.3, false, 7, mesh_test::Flat);
  auto grid = mesh_test::Grid('c', 1, 0, 0, 6, 4);
  auto honey = mesh_test::Grid('h', 1, 0, 0, 6, 4);
  for (SW_Mesh* m : {tri.get(), grid.get(), honey.get()}) {
    // Crosses the whole mesh, but starts outside.
    const Walk w = walk(*m, TQ_Vec2(-5, 2), TQ_Vec2(3, 2));
    EXPECT_EQ(w.cells.count, 0);
    EXPECT_EQ(w.points.count, 0);
    EXPECT_EQ(w.edges.count, 0);
  }
  // Half a cell left of a Cartesian grid is outside too, though the grid's
  // point location would put it into the first column.
  EXPECT_EQ(walk(*grid, TQ_Vec2(-0.5, 2.5), TQ_Vec2(3, 2.5)).cells.count, 0);
  // Its northern edge belongs to the grid: a walk from there goes down.
  const Walk down = walk(*grid, TQ_Vec2(3.5, 4), TQ_Vec2(3.5, 0.5));
  ASSERT_EQ(down.cells.count, 4);
  EXPECT_EQ(down.points[0], TQ_Vec2(3.5, 3));
  auto empty = mesh_test::NewMesh();
  const Walk w = walk(*empty, TQ_Vec2(0, 0), TQ_Vec2(1, 1));
  EXPECT_EQ(w.cells.count, 0);
}

TEST(SW_Mesh, LineWalkOnHoneyCombGrid) {
  Messages quiet;
  auto m = mesh_test::Grid('h', 1, 0, 0, 6, 4);
  const TQ_Vec2 a(0.7, 0.4), b(5.2, 3.3);
  const Walk w = walk(*m, a, b);
  ASSERT_EQ(w.cells.count, w.points.count + 1);
  EXPECT_EQ(w.cells[0], m->CellContainingPoint(a, -1));
  EXPECT_EQ(w.cells[w.cells.count - 1], m->CellContainingPoint(b, -1));
  double sum = (w.points[0] - a).Length() + (b - w.points[w.points.count - 1]).Length();
  for (int i = 1; i < w.points.count; i++) sum += (w.points[i] - w.points[i - 1]).Length();
  EXPECT_NEAR(sum, (b - a).Length(), 1e-9);
}

TEST(SW_Mesh, EdgeIntersectionsAlongPolylineJoinItsSegments) {
  Messages quiet;
  auto m = mesh_test::Grid('c', 1, 0, 0, 4, 4);
  SW_Polyline line("p", nullptr);
  TQ_List<SW_MeshEdgeIntersection> out;
  m->GetMeshEdgeIntersectionsAlongPolyline(line, out);
  EXPECT_EQ(out.count, 0);
  line._polyline.points.Append(TQ_Vec(0.5, 0.5, 100));
  m->GetMeshEdgeIntersectionsAlongPolyline(line, out);
  EXPECT_EQ(out.count, 0) << "one vertex is no segment";
  line._polyline.points.Append(TQ_Vec(2.5, 0.5, -7));
  line._polyline.points.Append(TQ_Vec(2.5, 3.5, 0));
  m->GetMeshEdgeIntersectionsAlongPolyline(line, out);
  // Two vertical edges along the first segment, three horizontal ones along the second.
  ASSERT_EQ(out.count, 5);
  TQ_List<SW_MeshEdgeIntersection> first, second;
  m->GetMeshEdgeIntersectionsAlongLine(TQ_Vec2(0.5, 0.5), TQ_Vec2(2.5, 0.5), first);
  m->GetMeshEdgeIntersectionsAlongLine(TQ_Vec2(2.5, 0.5), TQ_Vec2(2.5, 3.5), second);
  ASSERT_EQ(first.count + second.count, 5);
  for (int i = 0; i < 5; i++) {
    const SW_MeshEdgeIntersection& e = i < 2 ? first[i] : second[i - 2];
    EXPECT_EQ(out[i].a, e.a);
    EXPECT_EQ(out[i].b, e.b);
    EXPECT_EQ(out[i].t, e.t);
  }
}

TEST(SW_Mesh, LineWalkIsBoundedOnABrokenNeighbourTable) {
  // Two triangles whose neighbour entries send the walk back and forth:
  // the walk stops after every cell once plus one, with one warning.
  Messages messages;
  auto m = mesh_test::NewMesh();
  m->AddVertex(TQ_Vec(0, 0, 0));
  m->AddVertex(TQ_Vec(1, 0, 0));
  m->AddVertex(TQ_Vec(0, 1, 0));
  m->AddVertex(TQ_Vec(1, 1, 0));
  m->_lcv.Append({{0, 1, 2, -1}});
  m->_lcv.Append({{1, 3, 2, -1}});
  m->ComputeConnectivity();
  for (int c = 0; c < 2; c++)
    for (int f = 0; f < 3; f++) m->_lcc[c][f] = 1 - c;
  TQ_List<int> cells;
  for (int k = 0; k < 2; k++)
    m->GetCellsAlongLine(TQ_Vec2(0.1, 0.1), TQ_Vec2(5, 0.5), cells, nullptr);
  EXPECT_EQ(cells.count, 2 * 3);
  EXPECT_EQ(messages.count("line walk on mesh m gave up after 3 steps"), 1);
}
