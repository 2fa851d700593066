// Generated grids: sizes, coordinates, orientation, the trough of
// SetToPlane, and refusal of sizes that give no grid.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mesh_test_support.h"

using mesh_test::Messages;

// Each test sets a mesh's public fields, runs one of the three grid commands and compares the
// counts, vertex coordinates and corner indices with values worked out by hand. SetToCartesianGrid
// and SetToHoneyCombGrid derive their cell counts from Dx, Xll and Xor, while SetToPlane takes _nx
// and _ny as input and writes Xor itself. Fields persist between commands on one mesh, so later
// steps of a test build on values set earlier.
TEST(SW_Mesh, CartesianGridSizes) {
  Messages quiet;
  auto m = mesh_test::NewMesh();
  m->SetToCartesianGrid("");  // defaults: Dx 5 over (0,0)-(1000,1000)
  EXPECT_EQ(m->_nx, 200);
  EXPECT_EQ(m->_ny, 200);
  EXPECT_EQ(m->NumVertices(), 40401);
  EXPECT_EQ(m->NumCells(), 40000);
  EXPECT_EQ(m->_x[40400], TQ_Vec(1000, 1000, 0));
  EXPECT_EQ(m->_cartesian, 1);
  EXPECT_EQ(m->_honeyComb, 0);

  // Only whole cells are built: 12 / 5 gives 2 columns and 7 / 5 gives 1 row, so the last vertex
  // is at (10, 5), short of Xor.
  m->Xor = TQ_Vec2(12, 7);
  m->SetToCartesianGrid("");
  EXPECT_EQ(m->_nx, 2);
  EXPECT_EQ(m->_ny, 1);
  EXPECT_EQ(m->_x[m->NumVertices() - 1], TQ_Vec(10, 5, 0));
  // Vertex (ix, iy) at iy + ix (ny + 1); cell corners in counter-clockwise order.
  EXPECT_EQ(m->_x[3], TQ_Vec(5, 1 * 5, 0));
  // With ny = 1 a column holds two vertices, so cell 1 starts at 0 + 1 * 2 = 2 and its opposite
  // corner is 1 + 2 * 2 = 5.
  EXPECT_EQ(m->_lcv[1][0], 2);
  EXPECT_EQ(m->_lcv[1][2], 5);
}

TEST(SW_Mesh, CartesianGridKeepsMapCoordinatesExact) {
  Messages quiet;
  auto m = mesh_test::Grid('c', 2.5, 2600001.25, 1200002.5, 2600101.25, 1200052.5);
  ASSERT_EQ(m->_nx, 40);
  EXPECT_EQ(m->_x[m->NumVertices() - 1].x, 2600101.25);
  // The point is 0.01 inside the west edge. Floats near 2600001 are 0.25 apart, so single
  // precision would lose that offset.
  EXPECT_EQ(m->CellContainingPoint(TQ_Vec2(2600001.26, 1200002.6), -1), 0);
  float lo[3], hi[3];
  ASSERT_EQ(m->BoundingBox(lo, hi), 1);
  EXPECT_EQ(hi[1], static_cast<float>(1200052.5));
}

TEST(SW_Mesh, HoneyCombGridCountsAndOrientation) {
  Messages quiet;
  auto m = mesh_test::NewMesh();
  m->SetToHoneyCombGrid("");  // defaults
  // The row spacing is the height of an equilateral triangle, 5 * sqrt(3) / 2.
  EXPECT_DOUBLE_EQ(m->_dy, 4.330127018922194);
  EXPECT_EQ(m->_nx, 201);
  EXPECT_EQ(m->_ny, 231);
  EXPECT_EQ(m->NumCells(), 2 * 201 * 231);
  EXPECT_EQ(m->NumVertices(), 202 * 232);
  // Vertex 1 is the second node of the first column, set half a Dx to the left.
  EXPECT_EQ(m->_x[1].x, -2.5);
  EXPECT_DOUBLE_EQ(m->_x[1].y, 4.330127018922194);
  EXPECT_EQ(m->Get("RegularGrid"), "0");
  EXPECT_EQ(m->Get("DxVis"), "w");
  // Every triangle is equilateral of side Dx and counter-clockwise.
  const double area = std::sqrt(3.0) / 4 * 25;
  for (int c = 0; c < m->NumCells(); c++) {
    // A fourth corner of -1 marks a triangle.
    ASSERT_EQ(m->_lcv[c][3], -1);
    // The normal's length is the cell's area, and its z is positive only for counter-clockwise
    // corners.
    ASSERT_NEAR(m->CellNormal(c).z, area, 1e-9) << c;
  }
  // Column rule: 0.5 cell of extra width adds no column, 0.502 adds one.
  m->Dx = 1;
  m->Xor = TQ_Vec2(4.5, 2);
  m->SetToHoneyCombGrid("");
  EXPECT_EQ(m->_nx, 5);
  m->Xor = TQ_Vec2(4.502, 2);
  m->SetToHoneyCombGrid("");
  EXPECT_EQ(m->_nx, 6);
}

TEST(SW_Mesh, PlaneIsACircularTrough) {
  Messages messages;
  auto m = mesh_test::NewMesh();
  m->_nx = 2;
  m->_ny = 1;
  m->Length = 100;
  m->Width = 10;
  // Inclination acts as the radius of the trough here. At x = 0, 50 from the axis, the height is
  // 100 - sqrt(100^2 - 50^2) = 100 - sqrt(7500).
  m->Inclination = 100;
  m->SetToPlane("");
  EXPECT_EQ(messages.count("setting to plane mesh of dimension 2 x 1"), 1);
  ASSERT_EQ(m->NumVertices(), 6);
  EXPECT_EQ(m->_x[2].x, 50);
  EXPECT_EQ(m->_x[2].z, 0);
  EXPECT_NEAR(m->_x[0].z, 100 - std::sqrt(7500.0), 1e-12);
  EXPECT_NEAR(m->_x[5].z, 100 - std::sqrt(7500.0), 1e-12);
  EXPECT_EQ(m->Xor.x, 100);
  EXPECT_EQ(m->Xor.y, 10);
  // Cells of 50 x 10 are no square grid: the mesh answers as an irregular one.
  EXPECT_EQ(m->_cartesian, 0);
  EXPECT_EQ(m->CellContainingPoint(TQ_Vec2(75, 5), -1), 1);

  // Square cells: a Cartesian grid with Dx the cell size.
  m->_nx = 10;
  m->_ny = 2;
  m->Width = 20;
  m->SetToPlane("");
  EXPECT_EQ(m->_cartesian, 1);
  EXPECT_EQ(m->Dx, 10);
  // Cells are numbered iy + ix * ny: column 7, row 0 gives 0 + 7 * 2 = 14.
  EXPECT_EQ(m->CellContainingPoint(TQ_Vec2(75, 5), -1), 14);

  // Beyond the radius the height stays at the rim instead of a root of a
  // negative number.
  m->Inclination = 20;
  // Length is still 100, so the rim vertices lie 50 from the axis and 20^2 - 50^2 is negative.
  m->SetToPlane("");
  for (int i = 0; i < m->NumVertices(); i++) {
    EXPECT_TRUE(std::isfinite(m->_x[i].z));
    EXPECT_LE(m->_x[i].z, 20);
  }
  EXPECT_EQ(m->_x[0].z, 20);
}

TEST(SW_Mesh, GridsThatCannotBeBuiltAreRefused) {
  Messages quiet;
  auto m = mesh_test::NewMesh();
  m->Dx = 1;
  m->Xor = TQ_Vec2(3, 2);
  m->SetToCartesianGrid("");
  ASSERT_EQ(m->NumCells(), 6);
  // NaN compares false with every number, so a test like dx <= 0 alone would let it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    double dx;
    // The trailing underscore is needed because xor is an operator token in C++.
    TQ_Vec2 xll, xor_;
    int nx, ny;
    double length, width;
    int command;  // 0 Cartesian, 1 honeycomb, 2 plane
    const char* why;  // the end of the status
  } cases[] = {
      {"zero Dx", 0, {0, 0}, {3, 2}, 1, 1, 1, 1, 0, "give no grid (the spacing must be"},
      {"negative Dx", -1, {0, 0}, {3, 2}, 1, 1, 1, 1, 1, "give no grid (the spacing must be"},
      {"NaN Dx", nan, {0, 0}, {3, 2}, 1, 1, 1, 1, 0, "give no grid (the spacing must be"},
      {"Xor below Xll", 1, {5, 5}, {3, 2}, 1, 1, 1, 1, 0, "give less than one cell along x"},
      {"less than a cell", 1, {0, 0}, {0.5, 2}, 1, 1, 1, 1, 0, "give less than one cell along x"},
      {"less than a cell in x, many in y", 5, {0, 0}, {4, 1000}, 1, 1, 1, 1, 0,
       "Dx, Xll and Xor give less than one cell along x (a grid needs a cell per side at least)"},
      {"less than a cell in y", 5, {0, 0}, {1000, 4}, 1, 1, 1, 1, 0, "less than one cell along y"},
      {"huge", 1e-6, {0, 0}, {1e6, 1e6}, 1, 1, 1, 1, 0, "give more than 100000000 vertices"},
      {"huge honeycomb", 1e-6, {0, 0}, {1e6, 1e6}, 1, 1, 1, 1, 1, "give more than 100000000 vertices"},
      {"area beyond the numbers", 1e306, {-1e307, -1e307}, {1e307, 1e307}, 1, 1, 1, 1, 0,
       "give a grid whose area is beyond the numbers"},
      {"NaN corner", 1, {nan, 0}, {3, 2}, 1, 1, 1, 1, 1, "give no grid (the spacing must be"},
      {"zero Nx", 1, {0, 0}, {3, 2}, 0, 3, 10, 10, 2, "Nx, Ny, Length and Width give less than one cell along x"},
      {"negative Ny", 1, {0, 0}, {3, 2}, 3, -2, 10, 10, 2, "give less than one cell along y"},
      {"overflowing Nx Ny", 1, {0, 0}, {3, 2}, 2000000000, 2000000000, 10, 10, 2, "give more than 100000000"},
      {"plane area beyond the numbers", 1, {0, 0}, {3, 2}, 3, 3, 1e300, 1e300, 2,
       "give a grid whose area is beyond the numbers"},
      {"zero Length", 1, {0, 0}, {3, 2}, 3, 3, 0, 10, 2, "Length and Width must be positive"},
      {"NaN Width", 1, {0, 0}, {3, 2}, 3, 3, 10, nan, 2, "Length and Width must be positive"},
  };
  for (const Case& c : cases) {
    m->Dx = c.dx;
    m->Xll = c.xll;
    m->Xor = c.xor_;
    m->_nx = c.nx;
    m->_ny = c.ny;
    m->Length = c.length;
    m->Width = c.width;
    // The status is static and neighbouring cases expect the same text, so a stale message could
    // pass for a new one.
    TQ_Object::_execStatus = "";
    if (c.command == 0) m->SetToCartesianGrid("");
    if (c.command == 1) m->SetToHoneyCombGrid("");
    if (c.command == 2) m->SetToPlane("");
    EXPECT_NE(std::string(TQ_Object::_execStatus.c_str()).find(c.why), std::string::npos)
        << c.what << ": " << TQ_Object::_execStatus.c_str();
    // The loop itself overwrites _nx and _ny, so the surviving 3 x 2 grid is recognised by its
    // cell count and flag instead.
    EXPECT_EQ(m->NumCells(), 6) << c.what;
    EXPECT_EQ(m->_cartesian, 1) << c.what;
  }
}
