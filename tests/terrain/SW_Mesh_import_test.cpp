// Terrain files: ESRI ASCII grid headers and values, halvings, refusal of
// broken files, raster tiles, the removal and the multigrid fill of no-data
// areas, the export, and real GIS tools reading what we write.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TQ_Stream.h"
#include "TQ_System.h"
#include "mesh_test_support.h"

using mesh_test::Messages;
using tq_test::ReadFile;
using tq_test::WriteFile;
using tq_fw_test::S;

namespace {

// A grid file: header lines then rows (north first) of f(ix, iy).
std::string grid(int ncols, int nrows, double x0, double y0, double ds, double (*f)(int, int),
                 const char* ll = "center", const char* nodata = "NODATA_value -9999\n") {
  std::ostringstream s;
  s.precision(17);
  s << "ncols " << ncols << "\nnrows " << nrows << "\nxll" << ll << " " << x0 << "\nyll" << ll
    << " " << y0 << "\ncellsize " << ds << "\n"
    << nodata;
  for (int iy = nrows - 1; iy >= 0; iy--) {
    for (int ix = 0; ix < ncols; ix++) s << f(ix, iy) << " ";
    s << "\n";
  }
  return s.str();
}

double ramp(int ix, int iy) { return 1000 + 3 * ix + 0.5 * iy; }

std::unique_ptr<SW_Mesh> load(const std::string& text, int halvings = 0, int fill = 0) {
  WriteFile("g.asc", text);
  auto m = mesh_test::NewMesh();
  m->NumNoDataValueInterpolationIterations = fill;
  TQ_Object::_execStatus = "";
  m->LoadE00("g.asc", halvings);
  return m;
}

bool haveGdal() { return std::system("command -v gdalinfo >/dev/null 2>&1") == 0; }


}  // namespace

TEST(SW_Mesh, GridValuesLandAtTheirVerticesAndCells) {
  Messages quiet;
  auto m = load("ncols 3\nnrows 2\nxllcenter 0\nyllcenter 0\ncellsize 1\nNODATA_value -9999\n"
                "1 2 3\n4 5 6\n");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_EQ(m->NumVertices(), 6);
  EXPECT_EQ(m->_x[1].z, 1);  // vertex (0, 1): first value
  EXPECT_EQ(m->_x[4].z, 6);  // vertex (2, 0): last value
  ASSERT_EQ(m->NumCells(), 2);
  EXPECT_EQ(m->_lcv[0], (IA4{{0, 2, 3, 1}}));
  EXPECT_EQ(m->_lcv[1], (IA4{{2, 4, 5, 3}}));
  EXPECT_EQ(m->_cartesian, 1);
  EXPECT_EQ(m->_nx, 2);
  EXPECT_EQ(m->_ny, 1);
  EXPECT_EQ(m->_lcc.count, 2);
  EXPECT_EQ(m->_vertexNormals.count, 6);
}

TEST(SW_Mesh, GridHeaderVariants) {
  const std::string values = "1 2 3 4 5 6\n";
  struct Case {
    const char* name;
    const char* header;
    bool valid;
    double x0, y0;  // first vertex when valid
  } cases[] = {
      {"lower case", "ncols 3\nnrows 2\nxllcenter 100\nyllcenter 200\ncellsize 10\nnodata_value -1\n",
       true, 100, 200},
      {"capitals", "NCOLS 3\nNROWS 2\nXLLCORNER 100\nYLLCORNER 200\nCELLSIZE 10\nNODATA_VALUE -1\n",
       true, 105, 205},
      {"any order, tabs", "cellsize\t10\nyllcenter 200 xllcenter 100\nnrows 2\nncols 3\nNODATA_value -1\n",
       true, 100, 200},
      {"mixed corner and centre", "ncols 3\nnrows 2\nxllcorner 100\nyllcenter 200\ncellsize 10\nNODATA_value -1\n",
       true, 105, 205},
      {"mixed centre and corner", "ncols 3\nnrows 2\nxllcenter 100\nyllcorner 200\ncellsize 10\nNODATA_value -1\n",
       true, 105, 205},
      {"no NODATA_value", "ncols 3\nnrows 2\nxllcenter 100\nyllcenter 200\ncellsize 10\n", true, 100, 200},
      {"byte-order mark", "\xEF\xBB\xBFncols 3\nnrows 2\nxllcenter 100\nyllcenter 200\ncellsize 10\n", true,
       100, 200},
      {"CR line ends", "ncols 3\rnrows 2\rxllcenter 100\ryllcenter 200\rcellsize 10\r", true, 100, 200},
      {"keyword twice", "ncols 9\nncols 3\nnrows 2\nxllcenter 100\nyllcenter 200\ncellsize 10\n", true,
       100, 200},
      {"extra keyword", "ncols 3\nnrows 2\nxllcenter 100\nyllcenter 200\ndx 10\ndy 10\nNODATA_value -1\n",
       false, 0, 0},
      {"value not a number", "ncols three\nnrows 2\nxllcenter 100\nyllcenter 200\ncellsize 10\n", false, 0, 0},
      {"no cell size", "ncols 3\nnrows 2\nxllcenter 100\nyllcenter 200\nNODATA_value -1\n", false, 0, 0},
      {"zero cell size", "ncols 3\nnrows 2\nxllcenter 0\nyllcenter 0\ncellsize 0\n", false, 0, 0},
      {"one column", "ncols 1\nnrows 6\nxllcenter 0\nyllcenter 0\ncellsize 1\n", false, 0, 0},
      {"negative rows", "ncols 3\nnrows -2\nxllcenter 0\nyllcenter 0\ncellsize 1\n", false, 0, 0},
      {"huge sizes", "ncols 2000000000\nnrows 2000000000\nxllcenter 0\nyllcenter 0\ncellsize 1\n", false, 0, 0},
      {"more than the file holds", "ncols 3000\nnrows 3000\nxllcenter 0\nyllcenter 0\ncellsize 1\n", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Messages msgs;
    auto m = load(std::string(c.header) + values);
    if (c.valid) {
      ASSERT_EQ(S(TQ_Object::_execStatus), "");
      ASSERT_EQ(m->NumVertices(), 6);
      EXPECT_EQ(m->_x[0].x, c.x0);
      EXPECT_EQ(m->_x[0].y, c.y0);
      EXPECT_EQ(m->_x[1].z, 1);
    } else {
      EXPECT_NE(S(TQ_Object::_execStatus), "");
      EXPECT_EQ(m->NumVertices(), 0);
    }
  }
  // A sound header of too few rows or columns is told from a garbled one.
  const struct {
    const char* sizes;
    const char* status;
  } small[] = {
      {"ncols 2\nnrows 1\n", "the grid has fewer than 2 x 2 values (ncols 2, nrows 1)"},
      {"ncols 1\nnrows 6\n", "the grid has fewer than 2 x 2 values (ncols 1, nrows 6)"},
      {"ncols 3\nnrows -2\n", "the grid has fewer than 2 x 2 values (ncols 3, nrows -2)"},
      {"ncols 3\nnrows 2\ndx 1\n", "unkown input syntax!"},
  };
  for (const auto& c : small) {
    Messages msgs;
    auto m = mesh_test::Grid('c', 1, 0, 0, 2, 2);
    TQ_Object::_execStatus = "";
    WriteFile("small.asc", std::string(c.sizes) + "xllcenter 0\nyllcenter 0\ncellsize 1\n1 2\n");
    m->LoadE00("small.asc", 0);
    EXPECT_EQ(S(TQ_Object::_execStatus), c.status);
    EXPECT_EQ(m->NumVertices(), 9);
  }
}

TEST(SW_Mesh, BrokenGridLeavesTheMeshAsItWas) {
  Messages msgs;
  auto m = mesh_test::NewMesh();
  m->SetToCartesianGrid("");
  const int before = m->NumVertices();
  WriteFile("short.asc", "ncols 3\nnrows 2\nxllcenter 0\nyllcenter 0\ncellsize 1\n1 2 3 4 5\n");
  m->LoadE00("short.asc", 0);
  EXPECT_EQ(S(TQ_Object::_execStatus), "wrong number of z-values (5 instead of expected 6) in file!");
  m->LoadE00("missing.asc", 0);
  EXPECT_EQ(S(TQ_Object::_execStatus), "cannot open file 'missing.asc': No such file or directory");
  WriteFile("words.asc", "ncols 3\nnrows 2\nxllcenter 0\nyllcenter 0\ncellsize 1\n1 2 x 4 5 6\n");
  m->LoadE00("words.asc", 0);
  EXPECT_NE(S(TQ_Object::_execStatus), "");
  // Every value NODATA: nothing to fill from, refused rather than looping.
  m->NumNoDataValueInterpolationIterations = 50;
  WriteFile("empty.asc", "ncols 2\nnrows 2\nxllcenter 0\nyllcenter 0\ncellsize 1\nNODATA_value 7\n7 7 7 7\n");
  m->LoadE00("empty.asc", 0);
  EXPECT_NE(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(m->NumVertices(), before);
  EXPECT_EQ(m->_cartesian, 1);
}

TEST(SW_Mesh, HalvingAveragesBlocksAndDropsOddEdges) {
  Messages msgs;
  // 5 x 4 values, one NODATA in the top-right kept block.
  auto m = load(grid(5, 4, 0, 0, 10, [](int ix, int iy) { return ix == 3 && iy == 3 ? -9999.0 : ix + 10.0 * iy; }),
                1, 50);
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_EQ(m->NumVertices(), 4);
  EXPECT_EQ(m->Dx, 20);
  EXPECT_EQ(m->Xll.x, 5);
  EXPECT_EQ(m->Xll.y, 5);
  EXPECT_EQ(m->_x[0].z, (0 + 1 + 10 + 11) / 4.0);
  EXPECT_EQ(m->_x[2].z, (2 + 3 + 12 + 13) / 4.0);
  // The block with NODATA was filled from its neighbours, not averaged with -9999.
  EXPECT_GT(m->_x[3].z, 0);
  EXPECT_EQ(msgs.count("reducing resolution..."), 1);
  auto two = load(grid(9, 9, 0, 0, 1, ramp), 2);
  EXPECT_EQ(two->NumVertices(), 4);
}

TEST(SW_Mesh, RemovalRenumbersVerticesAndCells) {
  Messages msgs;
  // 4 x 3 values, one NODATA that four of the six cells use: the two
  // cells of the east column stay.
  auto m = load(grid(4, 3, 0, 0, 1, [](int ix, int iy) { return ix == 1 && iy == 1 ? -9999.0 : 1.0; }));
  EXPECT_EQ(m->NumVertices(), 11);
  EXPECT_EQ(m->NumCells(), 2);
  EXPECT_EQ(m->_cartesian, 0);
  EXPECT_EQ(msgs.count("removed 1 no-data-vertices"), 1);
  EXPECT_EQ(msgs.count("removed 4 no-data-cells"), 1);

  // Cells A B C D, B loses a vertex: A D C remain, renumbered.
  auto t = mesh_test::NewMesh();
  for (int i = 0; i < 6; i++) t->AddVertex(TQ_Vec(i, i % 2, i == 2 ? -5 : 0));
  t->_lcv.Append(IA4{{0, 1, 3, -1}});
  t->_lcv.Append(IA4{{1, 2, 3, -1}});
  t->_lcv.Append(IA4{{3, 4, 5, -1}});
  t->_lcv.Append(IA4{{0, 3, 5, 4}});
  t->RemoveNoDataAreas(-5);
  ASSERT_EQ(t->NumCells(), 3);
  EXPECT_EQ(t->_lcv[0], (IA4{{0, 1, 2, -1}}));
  EXPECT_EQ(t->_lcv[1], (IA4{{0, 2, 4, 3}}));
  EXPECT_EQ(t->_lcv[2], (IA4{{2, 3, 4, -1}}));
  EXPECT_EQ(t->NumVertices(), 5);

  // Every cell removed: no neighbour table of cells that are gone.
  auto g = mesh_test::Grid('c', 1, 0, 0, 3, 3);
  ASSERT_GT(g->_lcc.count, 0);
  for (int i = 0; i < g->_x.count; i++) g->_x.data[i].z = -5;
  g->RemoveNoDataAreas(-5);
  EXPECT_EQ(g->NumCells(), 0);
  EXPECT_EQ(g->_lcc.count, 0);
}

TEST(SW_Mesh, MultigridFillKeepsDataAndStaysInRange) {
  Messages msgs;
  // Irregular holes of several sizes, one touching the border.
  auto hole = [](int ix, int iy) {
    if ((ix - 20) * (ix - 20) + (iy - 15) * (iy - 15) < 64) return true;
    if (ix < 4 && iy > 30) return true;
    return ix == 40 && iy == 2;
  };
  const int nc = 51, nr = 37;
  auto m = mesh_test::NewMesh();
  m->Xor = TQ_Vec2(nc - 1, nr - 1);
  m->Dx = 1;
  m->SetToCartesianGrid("");
  ASSERT_EQ(m->NumVertices(), nc * nr);
  double lo = 1e30, hi = -1e30;
  for (int ix = 0; ix < nc; ix++)
    for (int iy = 0; iy < nr; iy++) {
      double z = std::sin(ix * 0.3) * 40 + iy * 2.5 + 0.1234567891;
      if (hole(ix, iy)) z = -9999;
      else lo = std::fmin(lo, z), hi = std::fmax(hi, z);
      m->_x[iy + ix * nr].z = z;
    }
  const TQ_List<TQ_Vec> before = m->_x;
  m->InterpolateNoDataValuesMultigrid(-9999);
  for (int ix = 0; ix < nc; ix++)
    for (int iy = 0; iy < nr; iy++) {
      const int k = iy + ix * nr;
      if (hole(ix, iy)) {
        EXPECT_GE(m->_x[k].z, lo);
        EXPECT_LE(m->_x[k].z, hi);
      } else {
        EXPECT_EQ(m->_x[k].z, before[k].z);  // bit for bit
      }
    }
  // A single hole is the mean of its four neighbours.
  EXPECT_DOUBLE_EQ(m->_x[2 + 40 * nr].z,
                   (before[1 + 40 * nr].z + before[3 + 40 * nr].z + before[2 + 39 * nr].z +
                    before[2 + 41 * nr].z) / 4);

  // No defined value: refused with a message, nothing filled, no endless recursion.
  TQ_List<double> none(9);
  none.count = 9;
  for (int i = 0; i < 9; i++) none[i] = 5;
  EXPECT_FALSE(m->InterpolateNoDataValuesMultigrid(2, 2, none, 5.0));
  EXPECT_EQ(none[4], 5);
  // A non-Cartesian mesh is refused.
  auto irregular = load(grid(3, 3, 0, 0, 1, [](int ix, int iy) { return ix + iy == 0 ? -9999.0 : 1.0; }));
  ASSERT_EQ(irregular->_cartesian, 0);
  irregular->InterpolateNoDataValuesMultigrid(1.0);
  EXPECT_EQ(msgs.count("cannot interpolate no data values for non-Cartesian grids"), 1);
}

TEST(SW_Mesh, TilesGiveTheSameMeshAsTheWholeRaster) {
  Messages msgs;
  auto whole = load(grid(21, 11, 0, 0, 10, ramp));
  // Two tiles sharing the column x = 100; the second wins there.
  WriteFile("a.asc", grid(11, 11, 0, 0, 10, [](int ix, int iy) { return ix == 10 ? -1.0 : ramp(ix, iy); }));
  WriteFile("b.asc", grid(11, 11, 100, 0, 10, [](int ix, int iy) { return ramp(ix + 10, iy); }));
  auto tiles = mesh_test::NewMesh();
  tiles->LoadTiles("missing.asc%TQ_SEP%a.asc%TQ_SEP%b.asc%TQ_SEP%");
  ASSERT_EQ(tiles->NumVertices(), whole->NumVertices());
  for (int i = 0; i < whole->NumVertices(); i++) EXPECT_EQ(tiles->_x[i], whole->_x[i]) << i;
  EXPECT_EQ(tiles->NumCells(), whole->NumCells());
  EXPECT_EQ(tiles->_cartesian, 1);

  // A gap between tiles is removed like NODATA.
  WriteFile("c.asc", grid(11, 11, 150, 0, 10, ramp));
  auto gap = mesh_test::NewMesh();
  gap->NumNoDataValueInterpolationIterations = 0;
  gap->LoadTiles("a.asc%TQ_SEP%c.asc%TQ_SEP%");
  EXPECT_EQ(gap->NumVertices(), 11 * 26 - 4 * 11);
  EXPECT_EQ(gap->_cartesian, 0);
}

TEST(SW_Mesh, ExportThenImportGivesTheSameMesh) {
  Messages msgs;
  auto m = load(grid(7, 5, 2600000.5, 1200000.25, 2.5, ramp, "corner"));
  m->Export("out.asc");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  const std::string text = ReadFile("out.asc");
  EXPECT_EQ(text.substr(0, 14), "ncols         ");
  EXPECT_NE(text.find("xllcenter     2600001.75\n"), std::string::npos);
  EXPECT_NE(text.find("NODATA_value  -9999\n"), std::string::npos);
  EXPECT_NE(text.find(" \n"), std::string::npos);  // every row ends in a blank
  auto back = load(text);
  ASSERT_EQ(back->NumVertices(), m->NumVertices());
  for (int i = 0; i < m->NumVertices(); i++) EXPECT_EQ(back->_x[i], m->_x[i]) << i;

  // Full precision points.
  m->Export("out.xyz");
  EXPECT_NE(ReadFile("out.xyz").find("2600001.75 1200001.5 1000\n"), std::string::npos);

  // A mesh that lost cells is exported over its box with -9999 where none are.
  auto holed = load(grid(4, 4, 0, 0, 1, [](int ix, int iy) { return ix == 3 && iy == 3 ? -9999.0 : 1.0; }));
  holed->Export("holed.asc");
  const std::string h = ReadFile("holed.asc");
  // The box of an irregular mesh spans one more node than its cells' extent.
  EXPECT_NE(h.find("ncols         5\nnrows         5\n"), std::string::npos) << h;
  EXPECT_NE(h.find("-9999 -9999 -9999 -9999 -9999 \n"), std::string::npos) << h;
  EXPECT_NE(h.find("\n1 1 1 -9999 -9999 \n"), std::string::npos) << h;

  // Unknown extension and an unwritable path fail with a status, no file.
  m->Export("out.grd");
  EXPECT_NE(S(TQ_Object::_execStatus), "");
  m->Export("no/such/dir/out.asc");
  EXPECT_EQ(S(TQ_Object::_execStatus), "cannot open file 'no/such/dir/out.asc'");
}

TEST(SW_Mesh, ImportChoosesTheReaderByExtension) {
  Messages msgs;
  WriteFile("t.ASC", grid(3, 3, 0, 0, 1, ramp));
  WriteFile("t.ppm", "P3 1 1 255 0 0 0\n");
  auto m = mesh_test::NewMesh();
  m->Import("t.ASC", 0);
  EXPECT_EQ(m->NumVertices(), 9);
  EXPECT_EQ(S(m->_textureFileName), "t.ppm");
  // Files named on other systems: the extension in any case.
  WriteFile("u.Asc", grid(4, 3, 0, 0, 1, ramp));
  TQ_Object::_execStatus = "";
  m->Import("u.Asc", 0);
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(m->NumVertices(), 12);
  // A directory under a terrain file's name is said to be one.
  for (const char* dir : {"d.asc", "d.tbp", "d.xyz"}) {
    TQ_System::CreateDir(dir);
    TQ_Object::_execStatus = "";
    m->Import(dir, 0);
    EXPECT_EQ(S(TQ_Object::_execStatus), std::string("cannot import '") + dir + "': Is a directory");
    EXPECT_EQ(m->NumVertices(), 12);
  }
  EXPECT_EQ(S(sw_FileExtension("data.d/terrain")), "");
  EXPECT_EQ(S(sw_FileExtension("a/b.c.asc")), "asc");
}

TEST(SW_Mesh, GisToolsReadOurGridsAndWeReadTheirs) {
  if (!haveGdal()) GTEST_SKIP() << "gdal-bin is not installed (scripts/deps.sh installs it)";
  Messages msgs;
  auto m = load(grid(6, 4, 2600000, 1200000, 5, ramp, "center"));
  m->Export("ours.asc");
  const std::string info = tq_test::RunCommand("gdalinfo -stats ours.asc");
  EXPECT_NE(info.find("Size is 6, 4"), std::string::npos) << info;
  // GDAL reports the outer corner: half a cell beyond the lower-left node.
  EXPECT_NE(info.find("Origin = (2599997.500000000000000,1200017.500000000000000)"), std::string::npos)
      << info;
  EXPECT_NE(info.find("NoData Value=-9999"), std::string::npos) << info;
  EXPECT_NE(info.find("STATISTICS_MINIMUM=1000"), std::string::npos) << info;
  // Node (ix 2, iy 1) is pixel 2, line 2 (lines count from the north).
  const std::string at = tq_test::RunCommand("gdallocationinfo -valonly ours.asc 2 2");
  EXPECT_EQ(std::stod(at), ramp(2, 1)) << at;

  // A GeoTIFF made here, written out by GDAL as an ASCII grid, read by us.
  WriteFile("src.asc", grid(5, 3, 500, 700, 2, [](int ix, int iy) { return 10.0 * ix + iy; }, "corner"));
  ASSERT_EQ(std::system("gdal_translate -q -of GTiff src.asc src.tif && "
                        "gdal_translate -q -of AAIGrid src.tif theirs.asc"), 0);
  auto theirs = load(ReadFile("theirs.asc"));
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_EQ(theirs->NumVertices(), 15);
  EXPECT_EQ(theirs->_x[0], TQ_Vec(501, 701, 0));
  EXPECT_EQ(theirs->_x[2 + 4 * 3].z, 42);
}

TEST(SW_Mesh, MultigridFillOfASmallHoleFollowsItsStencils) {
  // A 4 x 4 hole in a 7 x 7 grid of z = i^2 + 3j. The rim of the hole is
  // pre-filled from the data; the inner 2 x 2 get the coarse values
  // (full-weighting restriction, prolongation) and then one Gauss-Seidel
  // sweep over the pre-filled rim, in i-then-j order. The expected values
  // were worked out from those rules apart from this code.
  Messages msgs;
  auto m = mesh_test::NewMesh();
  const double nodata = -9999;
  const int n = 7;
  auto hole = [](int i, int j) { return i >= 2 && i <= 5 && j >= 1 && j <= 4; };
  TQ_List<double> v(n * n);
  v.count = n * n;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) v[j + i * n] = hole(i, j) ? nodata : i * i + 3 * j;
  ASSERT_TRUE(m->InterpolateNoDataValuesMultigrid(n - 1, n - 1, v, nodata));
  const double want[n][n] = {
      {0, 3, 6, 9, 12, 15, 18},
      {1, 4, 7, 10, 13, 16, 19},
      {4, 4, 7, 10, 16, 19, 22},
      {9, 9, 16.562087912087911, 20.391895604395604, 24, 24, 27},
      {16, 16, 26.391895604395607, 30.6959478021978, 31, 31, 34},
      {25, 32, 42, 45, 44, 40, 43},
      {36, 39, 42, 45, 48, 51, 54},
  };
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) EXPECT_NEAR(v[j + i * n], want[i][j], 1e-12) << i << " " << j;
}

namespace {

// The grid text of one node as the export writes it, from cell c.
std::string nodeText(const SW_Mesh& m, int c, const TQ_Vec2& p) {
  if (c < 0) return "-9999";
  double w[4];
  m.GetWeights(c, p, w);
  char t[40];
  std::snprintf(t, sizeof t, "%.8g", m.InterpolatedVector(c, w, m._x).z);
  return t;
}

// Checks every node of m's export against the cells that hold it, found by
// testing them all: a node in no cell is no data, a node on a shared edge
// or vertex has the value of one of its cells. Where a search from afar
// finds a cell, the export holds its value too. Answers the nodes in cells.
int expectExportHoldsTheContainingCells(SW_Mesh& m, const char* file) {
  m.Export(file);
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  std::istringstream in(ReadFile(file));
  std::string tok;
  for (int i = 0; i < 12; i++) in >> tok;  // the header
  const int ncols = static_cast<int>((m.Xor.x - m.Xll.x) / m.Dx + 1) + 1;
  const int nrows = static_cast<int>((m.Xor.y - m.Xll.y) / m.Dx + 1) + 1;
  int inside = 0;
  for (int iy = nrows - 1; iy >= 0; iy--)
    for (int ix = 0; ix < ncols; ix++) {
      const TQ_Vec2 p(m.Xll.x + ix * m.Dx, m.Xll.y + iy * m.Dx);
      EXPECT_TRUE(static_cast<bool>(in >> tok));
      std::vector<std::string> allowed;
      for (int c = 0; c < m.NumCells(); c++)
        if (m.IndexOfCellFaceSeeingPoint(p, c) < 0) allowed.push_back(nodeText(m, c, p));
      if (allowed.empty())
        allowed.push_back("-9999");
      else
        inside++;
      EXPECT_NE(std::find(allowed.begin(), allowed.end(), tok), allowed.end())
          << "node " << ix << " " << iy << ": " << tok;
      const int far = m.CellContainingPoint(p, -1);
      if (far >= 0 && allowed.size() == 1) {
        EXPECT_EQ(tok, nodeText(m, far, p)) << ix << " " << iy;
      }
    }
  return inside;
}

}  // namespace

TEST(SW_Mesh, ExportOfAnIrregularMeshFindsEveryNodesCell) {
  Messages quiet;
  // Triangulated points: a lattice of spacing 2 (nodes of spacing 1 fall on
  // its vertices and on the middle of its edges) and random points between;
  // the grid reaches 3 m beyond the hull on every side.
  auto tri = mesh_test::NewMesh();
  mesh_test::Rng rng(7);
  auto z = [](double x, double y) { return 1000 + 0.37 * x * x - 1.3 * y + 0.01 * x * y; };
  for (int i = 0; i <= 8; i++)
    for (int j = 0; j <= 8; j++) tri->AddVertex(TQ_Vec(2 * i, 2 * j, z(2 * i, 2 * j)));
  for (int k = 0; k < 60; k++) {
    const double x = 16 * rng.uniform(), y = 16 * rng.uniform();
    tri->AddVertex(TQ_Vec(x, y, z(x, y)));
  }
  tri->TriangulatePoints();
  tri->Xll = TQ_Vec2(-3, -3);
  tri->Xor = TQ_Vec2(19, 19);
  tri->Dx = 1;
  EXPECT_GT(expectExportHoldsTheContainingCells(*tri, "tri.asc"), 200);

  // A cell size too small for any grid over the mesh is named with the grid
  // it would give; the mesh keeps its counts.
  const std::string before = S(tri->Get("NumCells"));
  tri->Xll = TQ_Vec2(600000, 5000000);
  tri->Xor = TQ_Vec2(600016, 5000016);
  for (double dx : {1e-6, 1e-12}) {
    tri->Dx = dx;
    tri->Export("tiny.asc");
    EXPECT_EQ(S(TQ_Object::_execStatus).rfind("cannot export '" + S(tri->_id) + "' as a grid: cell size ", 0), 0u)
        << S(TQ_Object::_execStatus);
    EXPECT_NE(S(TQ_Object::_execStatus).find(dx == 1e-6 ? "16000002 x 16000002 points, more than the 400000000"
                                                        : "points, more than the 400000000"),
              std::string::npos)
        << S(TQ_Object::_execStatus);
    EXPECT_FALSE(std::filesystem::exists("tiny.asc"));
  }
  EXPECT_EQ(S(tri->Get("NumCells")), before);
  TQ_Object::_execStatus = "";

  // A U-shaped outline: a row's walk leaves the left arm across the bay and
  // must still find the cells of the right arm.
  for (bool quads : {false, true}) {
    auto u = mesh_test::NewMesh();
    mesh_test::BuildJittered(*u, 6, 4, 2.0, 0.2, quads, 11, z);
    TQ_List<IA4> kept(8);
    const int perColumn = quads ? 4 : 8;
    for (int c = 0; c < u->NumCells(); c++) {
      const int column = c / perColumn, row = (c % perColumn) / (quads ? 1 : 2);
      if (!(column >= 2 && column <= 3 && row >= 1)) kept.Append(u->_lcv[c]);
    }
    u->_lcv = kept;
    u->ComputeConnectivity();
    u->Xll = TQ_Vec2(-1.5, -1.5);
    u->Xor = TQ_Vec2(13.5, 9.5);
    u->Dx = 0.5;
    EXPECT_GT(expectExportHoldsTheContainingCells(*u, "u.asc"), 200) << quads;
  }
}

TEST(SW_Mesh, HeightsThatAreNoNumberAreNoData) {
  struct Case {
    const char* name;
    const char* nodata;
    const char* body;
  } cases[] = {
      {"nan with NODATA_value", "NODATA_value -9999\n", "1 2 3 4\n5 nan 7 8\n9 10 11 12\n13 14 15 16\n"},
      {"inf without NODATA_value", "", "1 2 3 4\n5 inf 7 8\n9 10 -inf 12\n13 14 15 16\n"},
      {"NODATA_value nan", "NODATA_value nan\n", "1 2 3 4\n5 NaN 7 8\n9 10 11 12\n13 14 15 16\n"},
      {"beyond the doubles", "NODATA_value -9999\n", "1 2 3 4\n5 1e400 7 8\n9 10 -1e999 12\n13 14 15 16\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Messages msgs;
    const std::string header = std::string("ncols 4\nnrows 4\nxllcenter 0\nyllcenter 0\ncellsize 1\n") + c.nodata;
    auto m = load(header + c.body, 0, 1000);
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    ASSERT_EQ(m->NumVertices(), 16);
    for (int i = 0; i < 16; i++) EXPECT_TRUE(std::isfinite(m->_x[i].z)) << i;
    EXPECT_GT(m->_x[1 + 2 * 4].z, 1);  // (1, 2), filled between its neighbours
    EXPECT_LT(m->_x[1 + 2 * 4].z, 16);
    EXPECT_EQ(msgs.count("(nan or inf)"), 1);
    m->Export("back.asc");
    EXPECT_EQ(ReadFile("back.asc").find("nan"), std::string::npos);
    EXPECT_EQ(ReadFile("back.asc").find("inf"), std::string::npos);
    // Without the fill the no-number points are cut out like NODATA.
    auto cut = load(header + c.body, 0, 0);
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    EXPECT_LT(cut->NumCells(), 9);
    for (int i = 0; i < cut->NumVertices(); i++) EXPECT_TRUE(std::isfinite(cut->_x[i].z)) << i;
  }
  Messages msgs;
  load("ncols 2\nnrows 2\nxllcenter 0\nyllcenter 0\ncellsize 1\nnan inf nan -inf\n", 0, 1000);
  EXPECT_EQ(S(TQ_Object::_execStatus), "no height in the grid: every value is NODATA");
}

TEST(SW_Mesh, AReductionThatLeavesNoHeightIsRefused) {
  // Every 2 x 2 block holds one NODATA value: the full grid has heights, the
  // halved one none.
  const std::string grid =
      "ncols 4\nnrows 4\nxllcenter 0\nyllcenter 0\ncellsize 1\nNODATA_value -9999\n"
      "-9999 1 1 -9999\n1 1 1 1\n1 1 1 1\n-9999 1 1 -9999\n";
  Messages msgs;
  auto full = load(grid, 0);
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_GT(full->NumCells(), 0);
  auto reduced = load(grid, 1);
  EXPECT_NE(S(TQ_Object::_execStatus).find("every reduced value is NODATA"), std::string::npos)
      << S(TQ_Object::_execStatus);
  EXPECT_EQ(reduced->NumCells(), 0);
}

TEST(SW_Mesh, HeightsTooSmallForTheDoublesAreZero) {
  // However the smallness is written: an exponent or a run of zeros.
  const std::string tiny = "0." + std::string(400, '0') + "1";
  Messages msgs;
  auto m = load("ncols 3\nnrows 2\nxllcenter 0\nyllcenter 0\ncellsize 1\nNODATA_value -9999\n"
                "1e-400 " + tiny + " -" + tiny + "\n-1e-400 4.5e-999999999999999999999 7\n");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_EQ(m->NumVertices(), 6);
  EXPECT_EQ(m->NumCells(), 2);
  for (int k = 0; k < 5; k++) {
    const int col = k % 3, row = 1 - k / 3;
    EXPECT_EQ(m->_x[row + col * 2].z, 0.0) << k;
  }
  EXPECT_EQ(msgs.count("(nan or inf)"), 0);
  // So are a grid header's numbers and a triangle file's coordinates.
  auto h = load("ncols 2\nnrows 2\nxllcenter 1e-400\nyllcenter -" + tiny +
                "\ncellsize 1\nNODATA_value 1E-400\n1 2\n3 4\n");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_EQ(h->NumVertices(), 4);
  EXPECT_EQ(h->_x[0].x, 0.0);
  EXPECT_EQ(h->_x[0].y, 0.0);
  WriteFile("t.tbp", "1e-400 0 0 10 10 1\n3\n0 0 " + tiny + "\n10 1e-400 0\n0 10 -1e-400\n1\n1 2 3 0\n");
  auto t = mesh_test::NewMesh();
  TQ_Object::_execStatus = "";
  t->Import("t.tbp", 0);
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_EQ(t->NumCells(), 1);
  EXPECT_EQ(t->_x[0].z, 0.0);
  EXPECT_EQ(t->_x[1].y, 0.0);
}

TEST(SW_Mesh, GridHeadersOfNoUsableGridAreRefused) {
  const char* const headers[] = {
      "ncols 3\nnrows 3\nxllcenter 0\nyllcenter 0\ncellsize 1e308\n",
      "ncols 3\nnrows 3\nxllcenter 0\nyllcenter 0\ncellsize 5e-324\n",
      "ncols 3\nnrows 3\nxllcenter 1e308\nyllcenter 0\ncellsize 1\n",
      "ncols 3\nnrows 3\nxllcenter 0\nyllcenter -1e300\ncellsize 1e290\n",
      "ncols 3\nnrows 3\nxllcenter 2600000\nyllcenter 0\ncellsize 1e-9\n",
      "ncols 3\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize -1\n",
      "ncols 3\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize nan\n",
      "ncols 3\nnrows 3\nxllcorner inf\nyllcorner 0\ncellsize 1\n",
      "ncols 3\nnrows 3\nxllcenter nan\nyllcenter 45\ncellsize 1\n",
      "ncols 3\nnrows 3\nxllcenter 0\nyllcenter nan\ncellsize 1\n",
      "ncols 3\nnrows 3\nxllcorner nan\nyllcorner 0\ncellsize 1\n",
  };
  for (const char* header : headers) {
    SCOPED_TRACE(header);
    Messages msgs;
    auto m = load(std::string(header) + "1 2 3 4 5 6 7 8 9\n");
    EXPECT_NE(S(TQ_Object::_execStatus).find("unusable grid header: cell size"), std::string::npos)
        << S(TQ_Object::_execStatus);
    EXPECT_EQ(m->NumVertices(), 0);
  }
  // Map coordinates with a fine but real spacing pass.
  Messages msgs;
  auto m = load("ncols 3\nnrows 3\nxllcenter 2600000\nyllcenter 1200000\ncellsize 0.01\n1 2 3 4 5 6 7 8 9\n");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(m->NumVertices(), 9);
}

TEST(SW_Mesh, TileSetFailsOnABadTileOrTooLittleCover) {
  WriteFile("a.asc", grid(3, 3, 0, 0, 1, ramp));
  WriteFile("b.asc", grid(3, 3, 2, 0, 1, ramp));
  WriteFile("short.asc", "ncols 3\nnrows 3\nxllcenter 2\nyllcenter 0\ncellsize 1\n1 2 3 4 5 6 7 8\n");
  WriteFile("garbled.asc", "ncols 3\nnrows 3\nxllcenter 2\nyllcenter 0\ncellsize 1\n1 2 3 4 x 6 7 8 9\n");
  WriteFile("far.asc", grid(3, 3, 20, 0, 1, ramp));
  WriteFile("lying.asc", "ncols 300\nnrows 300\nxllcenter 2\nyllcenter 0\ncellsize 1\n1 2 3 4\n");
  // Tiles that lie on one another count once: a.asc under other names, and
  // copies of it.
  WriteFile("copy1.asc", grid(3, 3, 0, 0, 1, ramp));
  WriteFile("copy2.asc", grid(3, 3, 0, 0, 1, ramp));
  WriteFile("copy3.asc", grid(3, 3, 0, 0, 1, ramp));
  const std::string here = S(TQ_System::CurrentWorkingDirectory());
  const std::string sameFile =
      "./a.asc%TQ_SEP%" + here + "/a.asc%TQ_SEP%../" + here.substr(here.rfind('/') + 1) +
      "/a.asc%TQ_SEP%far.asc";
  struct Case {
    std::string second;
    const char* status;
  } cases[] = {
      {sameFile, "the tiles cover less than half of the grid they span (18 values for 69 points)"},
      {"copy1.asc%TQ_SEP%copy2.asc%TQ_SEP%copy3.asc%TQ_SEP%far.asc",
       "the tiles cover less than half of the grid they span (18 of 69 points)"},
      {"short.asc", "wrong number of z-values (8 instead of expected 9) in tile 'short.asc'"},
      {"garbled.asc", "wrong number of z-values (4 instead of expected 9) in tile 'garbled.asc'"},
      {"far.asc", "the tiles cover less than half of the grid they span (18 values for 69 points)"},
      {"lying.asc", "tile 'lying.asc': grid of 300 x 300 values does not fit the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    Messages msgs;
    auto m = mesh_test::Grid('c', 1, 0, 0, 2, 2);
    const TQ_Vec before = m->_x[4];
    TQ_Object::_execStatus = "";
    m->LoadTiles(TQ_String("a.asc%TQ_SEP%") + c.second.c_str() + "%TQ_SEP%");
    EXPECT_EQ(S(TQ_Object::_execStatus), c.status);
    EXPECT_EQ(m->NumVertices(), 9);  // the mesh as it was
    EXPECT_EQ(m->_x[4], before);
    EXPECT_EQ(m->_cartesian, 1);
  }
  // The same pair with the good tile loads.
  Messages msgs;
  auto m = mesh_test::NewMesh();
  TQ_Object::_execStatus = "";
  m->LoadTiles("a.asc%TQ_SEP%b.asc%TQ_SEP%");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(m->NumVertices(), 15);
}

TEST(SW_Mesh, FilesTooLargeForTheMemoryFailWithAMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves the address space itself";
#else
  // The header's sizes fit the size the reader is told the file has; the
  // memory does not hold them.
  const std::string text = "ncols 10000\nnrows 10000\nxllcenter 0\nyllcenter 0\ncellsize 1\n1 2 3\n";
  const tq_test::ChildResult r = tq_test::RunInChild([&] {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = rlim_t{1} << 30;
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
    Messages msgs;
    auto m = mesh_test::Grid('c', 1, 0, 0, 2, 2);
    std::string bytes = text;
    std::FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
    const int failed = m->LoadE00(f, 400000000, 0);
    std::fclose(f);
    std::printf("%d %d [%s]\n", failed, m->NumVertices(), TQ_Object::_execStatus.c_str());
    std::exit(0);
  });
  ASSERT_TRUE(r.exited) << "signal " << r.signal;
  EXPECT_EQ(r.out, "1 9 [not enough memory for a grid of 100000000 points]\n");
  // A triangle file's counts likewise: the vertices claimed are allocated
  // only as they are read.
  const tq_test::ChildResult t = tq_test::RunInChild([&] {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = rlim_t{1} << 30;
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
    Messages msgs;
    auto m = mesh_test::Grid('c', 1, 0, 0, 2, 2);
    std::string bytes = "0 0 0 1 1 1\n100000000\n0 0 0\n1 0 0\n";
    std::FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
    const int failed = m->LoadTbp(f, 1000000000, "t.tbp");
    std::fclose(f);
    std::printf("%d %d [%s]\n", failed, m->NumVertices(), TQ_Object::_execStatus.c_str());
    std::exit(0);
  });
  ASSERT_TRUE(t.exited) << "signal " << t.signal;
  EXPECT_EQ(t.out, "1 9 [malformed tbp file t.tbp at line 4: a vertex needs three numbers]\n");
#endif
}

namespace {

// Imports $TQ_IMPORT_FILE (a tile list when it holds "%TQ_SEP%") into a
// Cartesian mesh of 9 vertices with $TQ_IMPORT_MB megabytes of address space
// beyond what the process holds, prints "<vertices> [<status>]" and ends
// the process. The process must be fresh: one that freed memory before
// would serve the read from that memory, beyond the limit.
[[noreturn]] void importWithLittleMemory(const char* file, long mb) {
  Messages msgs;
  auto m = mesh_test::Grid('c', 1, 0, 0, 2, 2);
  tq_test::LimitAddressSpaceAbove(mb);
  TQ_Object::_execStatus = "";
  if (std::strstr(file, "%TQ_SEP%")) {
    m->LoadTiles(file);
  } else if (std::strstr(file, ".dat")) {
    TQ_Stream s(file, "rb");
    (void)m->LoadData(s);
  } else {
    m->Import(file, 0);
  }
  std::printf("%d [%s]\n", m->NumVertices(), TQ_Object::_execStatus.c_str());
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace

// Every allocation of a read, on every thread, either succeeds or fails the
// read with a message, the mesh as it was: never an abort.
TEST(SW_Mesh, TerrainFilesReadWithLittleMemoryLoadOrFailCleanly) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves the address space itself";
#else
  if (const char* file = std::getenv("TQ_IMPORT_FILE"))
    importWithLittleMemory(file, std::atol(std::getenv("TQ_IMPORT_MB")));
  // 1000 x 1000 values, read in parallel batches of lines; the same values
  // on one line; two tiles of half the grid; scattered points.
  const int n = 1000;
  std::string rows, line;
  for (int iy = n - 1; iy >= 0; iy--) {
    for (int ix = 0; ix < n; ix++) rows += std::to_string((ix * 7 + iy * 3) % 1000) + ".5 ";
    rows += "\n";
  }
  const std::string header = "ncols 1000\nnrows 1000\nxllcenter 0\nyllcenter 0\ncellsize 1\n";
  WriteFile("big.asc", header + rows);
  std::string oneLine = rows;
  std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
  WriteFile("line.asc", header + oneLine);
  std::string west, east;
  size_t at = 0;
  for (int iy = 0; iy < n; iy++) {
    const size_t end = rows.find('\n', at);
    const std::string row = rows.substr(at, end - at);
    size_t half = 0;
    for (int k = 0; k < n / 2; k++) half = row.find(' ', half) + 1;
    west += row.substr(0, half) + "\n";
    east += row.substr(half) + "\n";
    at = end + 1;
  }
  WriteFile("west.asc", "ncols 500\nnrows 1000\nxllcenter 0\nyllcenter 0\ncellsize 1\n" + west);
  WriteFile("east.asc", "ncols 500\nnrows 1000\nxllcenter 500\nyllcenter 0\ncellsize 1\n" + east);
  std::string points;
  mesh_test::Rng rng(5);
  for (int i = 0; i < 50000; i++)
    points += std::to_string(1000 * rng.uniform()) + " " + std::to_string(1000 * rng.uniform()) + " 1\n";
  WriteFile("points.xyz", points);
  const std::string dir = tq_test::TestDir() + "/";
  {
    // The grid as a saved project holds it.
    Messages msgs;
    auto saved = mesh_test::NewMesh();
    saved->Import("big.asc", 0);
    ASSERT_EQ(saved->NumVertices(), n * n);
    TQ_Stream s("big.dat", "wb");
    ASSERT_EQ(saved->SaveData(s), 0);
  }
  struct Case {
    std::string file;
    std::vector<long> mb;  // the last one suffices
    int vertices;
  } cases[] = {
      {dir + "big.asc", {8, 30, 60, 90, 2000}, n * n},
      {dir + "line.asc", {8, 60, 2000}, n * n},
      {dir + "west.asc%TQ_SEP%" + dir + "east.asc%TQ_SEP%", {8, 60, 2000}, n * n},
      {dir + "points.xyz", {4, 2000}, 50000},
      {dir + "big.dat", {8, 45, 60, 75, 2000}, n * n},
  };
  for (const Case& c : cases) {
    for (long mb : c.mb) {
      SCOPED_TRACE(c.file + " with " + std::to_string(mb) + " MB");
      const tq_test::ChildResult r = tq_test::RunInChild([&] {
        setenv("TQ_IMPORT_FILE", c.file.c_str(), 1);
        setenv("TQ_IMPORT_MB", std::to_string(mb).c_str(), 1);
        execl("/proc/self/exe", "terrain_tests",
              "--gtest_filter=SW_Mesh.TerrainFilesReadWithLittleMemoryLoadOrFailCleanly", nullptr);
        std::_Exit(5);
      });
      ASSERT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.out;
      ASSERT_EQ(r.exitCode, 0) << r.out;
      const std::string loaded = std::to_string(c.vertices) + " []\n";
      const bool whole = r.out.find(loaded) != std::string::npos;
      const size_t row9 = r.out.find("\n9 [");
      const bool refused = row9 != std::string::npos &&
                           r.out.find("not enough memory", row9) < r.out.find('\n', row9 + 1);
      EXPECT_TRUE(whole || refused) << r.out;
      if (mb == c.mb.front()) {
        EXPECT_TRUE(refused) << r.out;
      }
      if (mb == c.mb.back()) {
        EXPECT_TRUE(whole) << r.out;
      }
    }
  }
#endif
}

TEST(SW_Mesh, TerrainFilesAreReadFromAPipe) {
  // A pipe has no size to bound the header's counts by: what it yields does.
  struct Case {
    const char* name;
    std::string text;
    int vertices;
  } cases[] = {
      {"p.asc", grid(3, 3, 0, 0, 1, ramp), 9},
      {"p.tbp", "0 0 0 1 1 0\n3\n0 0 0\n1 0 0\n0 1 0\n1\n1 2 3 0\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(mkfifo(c.name, 0600), 0);
    // Opening either end waits for the other.
    std::thread writer([&] {
      std::FILE* f = std::fopen(c.name, "wb");
      std::fwrite(c.text.data(), 1, c.text.size(), f);
      std::fclose(f);
    });
    Messages msgs;
    auto m = mesh_test::NewMesh();
    TQ_Object::_execStatus = "";
    m->Import(c.name, 0);
    writer.join();
    EXPECT_EQ(S(TQ_Object::_execStatus), "");
    EXPECT_EQ(m->NumVertices(), c.vertices);
  }
}

TEST(SW_Mesh, LargeGridsReadTheSameWordsWhateverTheLineLayout) {
  // More values than a grid that is read on one thread, laid out in lines of
  // any length (values on the header's last line, tabs, empty lines).
  const int ncols = 300, nrows = 230, total = ncols * nrows;
  std::vector<double> z(total);
  mesh_test::Rng rng(7);
  for (double& v : z) v = std::round((1000 + 500 * rng.uniform()) * 1e4) / 1e4 + 1e-9 * rng.uniform();
  std::string text = "ncols 300\nnrows 230\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999 ";
  std::vector<size_t> at(total);  // where each value starts
  mesh_test::Rng layout(3);
  char number[32];
  int onLine = 0, lineLength = 3;
  for (int k = 0; k < total; k++) {
    at[k] = text.size();
    std::snprintf(number, sizeof number, "%.17g", z[k]);
    text += number;
    if (++onLine == lineLength) {
      text += layout.uniform() < 0.1 ? "\n\n" : "\n";
      onLine = 0;
      lineLength = 1 + static_cast<int>(700 * layout.uniform());
    } else {
      text += layout.uniform() < 0.2 ? "\t" : " ";
    }
  }
  Messages msgs;
  auto m = load(text + " trailing words are never read");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_EQ(m->NumVertices(), total);
  for (int k = 0; k < total; k++) {
    const int col = k % ncols, row = nrows - 1 - k / ncols;
    ASSERT_EQ(m->_x[row + col * nrows].z, z[k]) << k;
  }
  // Its cells, filled in bands of columns, are those of the index rules.
  ASSERT_EQ(m->NumCells(), (ncols - 1) * (nrows - 1));
  for (int ix = 0; ix + 1 < ncols; ix++)
    for (int iy = 0; iy + 1 < nrows; iy++) {
      const int a = iy + ix * nrows, b = a + nrows;
      ASSERT_EQ(m->_lcv[iy + ix * (nrows - 1)], (IA4{{a, b, b + 1, a + 1}})) << ix << " " << iy;
    }
  // A height beyond the doubles is no-data here too, not the end of the values.
  {
    Messages overflow;
    auto o = load(text.substr(0, at[50001]) + "-1e400 " + text.substr(at[50002]));
    EXPECT_EQ(S(TQ_Object::_execStatus), "");
    EXPECT_EQ(o->NumVertices(), total - 1);
    EXPECT_EQ(overflow.count("1 heights that are no number (nan or inf) in the grid"), 1);
  }
  // A word that is no number before value k, or a file that ends early.
  struct Case {
    std::string text;
    const char* status;
  } cases[] = {
      {text.substr(0, at[50001]) + "1.5x " + text.substr(at[50001]),
       "wrong number of z-values (50001 instead of expected 69000) in file!"},
      {text.substr(0, at[total - 7]), "wrong number of z-values (68993 instead of expected 69000) in file!"},
      {text.substr(0, at[0]) + "x" + text.substr(at[0]),
       "wrong number of z-values (0 instead of expected 69000) in file!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    load(c.text);
    EXPECT_EQ(S(TQ_Object::_execStatus), c.status);
  }
}
