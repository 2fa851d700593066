// Merging geo-referenced texture tiles: canvas growth in every direction with
// gaps left white and later tiles winning overlaps, the written world file,
// the refusals of pass 1 (before any image is read) and pass 2, sizes that
// cannot be held, and an outside image tool reading the result.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TQ_VisibleObject.h"
#include "ppm_test_util.h"
#include "tq_failing_writes.h"
#include "tq_test_support.h"
#include "vis_test_support.h"

using ppm_test::Grey;
using vis_test::S;

namespace {

// A tile: name, size, grey value, top-left corner; pixel size px (north up).
struct Tile {
  // File name without extension; the helpers append ".ppm" for the image and ".pmw" for its world
  // file.
  std::string name;
  int w, h;
  unsigned char value;
  // The outer corner of the first pixel, not its centre: a tile covers x to x + w * px and y down
  // to y - h * px.
  double x, y;
};

// Must run before merge(), which only passes names on. The y step is written as -px because image
// rows run downwards while y grows upwards.
void writeTiles(const std::vector<Tile>& tiles, double px) {
  for (const Tile& t : tiles) {
    ppm_test::WritePpm(t.name + ".ppm", Grey(t.w, t.h, t.value));
    ppm_test::WriteWorld(t.name + ".pmw", px, 0, 0, -px, t.x, t.y);
  }
}

// Adds the tiles in vector order, which decides who wins an overlap, and returns the log of the
// load step alone. Success is not checked here; callers look at _execStatus themselves.
std::string merge(TQ_VisibleObject& o, const std::vector<Tile>& tiles, const char* out) {
  for (const Tile& t : tiles) o.Set("TextureTileAdd", TQ_String((t.name + ".ppm").c_str()));
  return tq_test::MaskLines(tq_test::CaptureStdout([&] { o.Set("TextureTilesLoad", out); }));
}

// The grey value the merge must leave at the centre of canvas pixel (col,
// row from the top), the canvas's top-left corner being (x0, y0).
unsigned char expectedAt(const std::vector<Tile>& tiles, double px, double x0, double y0, int col,
                         int row) {
  // Sampling at the pixel centre keeps the comparisons half a pixel away from tile edges, so
  // rounding cannot flip them. With px 2.5 and x0 95, column 0 is tested at x = 96.25.
  const double x = x0 + (col + 0.5) * px, y = y0 - (row + 0.5) * px;
  unsigned char v = 255;
  // There is no break: the last tile that covers the point sets the value, and a point no tile
  // covers keeps the white 255.
  for (const Tile& t : tiles)
    if (x > t.x && x < t.x + t.w * px && y < t.y && y > t.y - t.h * px) v = t.value;
  return v;
}

// The ASSERTs in here leave only this helper, not the calling test, so statements after the call
// still run.
void expectCanvas(const std::string& file, const std::vector<Tile>& tiles, double px, int w, int h,
                  double x0, double y0) {
  Grey g(0, 0, 0);
  ASSERT_TRUE(ppm_test::ReadPpm(file, g));
  ASSERT_EQ(g.width, w);
  ASSERT_EQ(g.height, h);
  int wrong = 0;
  for (int r = 0; r < h; r++)
    for (int c = 0; c < w; c++) {
      const unsigned char* p = g.at(c, r);
      const unsigned char e = expectedAt(tiles, px, x0, y0, c, r);
      // wrong++ is reached only for a bad pixel, so every bad pixel is counted but just the first
      // five are printed.
      if ((p[0] != e || p[1] != e || p[2] != e) && wrong++ < 5)
        ADD_FAILURE() << "pixel " << c << "," << r << " is " << int(p[0]) << ", not " << int(e);
    }
  EXPECT_EQ(wrong, 0);
}

// Tail of each expected log line, with N standing where the source line number would be, so edits
// to the source do not break the comparison.
const char* kLoc = "\t(src/TQ_VisibleObject_tiles:N)\n";

}  // namespace

TEST(TQ_TileMerge, TwoTilesSideBySide) {
  vis_test::UseAttributeDirs();
  const std::vector<Tile> tiles = {{"a", 100, 100, 10, 0, 100}, {"b", 100, 100, 20, 100, 100}};
  writeTiles(tiles, 1);
  TQ_VisibleObject o("v", nullptr);
  const std::string out = merge(o, tiles, "m.ppm");
  const std::string L = kLoc;
  // The whole log is compared, which also fixes the order of work: each tile is loaded and the
  // canvas size updated in turn, and only the second tile is reported as inserted.
  EXPECT_EQ(out, "loading texture file a.ppm..." + L +
                     "loaded texture from file a.ppm, size is 100x100x8" + L +
                     "setting total image size to 100 x 100" + L + "loading texture file b.ppm..." +
                     L + "loaded texture from file b.ppm, size is 100x100x8" + L +
                     "re-setting total image size to 200 x 100" + L + "inserting image 2" + L +
                     "writing image file 'm.ppm'" + L +
                     "geo-referencing saved to world-file 'm.pmw'" + L);
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  expectCanvas("m.ppm", tiles, 1, 200, 100, 0, 100);
  EXPECT_EQ(tq_test::ReadFile("m.pmw"), "1\n0\n0\n-1\n0\n100\n");
  // A successful merge uses up the tile list and makes the merged image the object's texture.
  EXPECT_EQ(S(o.Get("TextureTiles")), "");
  EXPECT_EQ(S(o.Get("TextureFileName")), "m.ppm");
  EXPECT_EQ(S(o.Get("Textured")), "1");
}

TEST(TQ_TileMerge, CanvasGrowsEveryWayLeavesGapsWhiteAndLaterTilesWin) {
  vis_test::UseAttributeDirs();
  struct Case {
    const char* what;
    double px;
    std::vector<Tile> tiles;
    int w, h;
    double x0, y0;  // top-left of the merged image
  };
  // In the first case a covers x 0 to 4, b 6 to 10 and c 3 to 7, while y runs from 4 down to -2: a
  // canvas of 10 x 6. Columns 4 and 5 of the top two rows stay white, and c overwrites a in column
  // 3 and b in column 6. In the second, x runs from 95 to 107.5 and y from 210 to 195, which at
  // 2.5 per pixel gives 5 x 6.
  const std::vector<Case> cases = {
      {"gap and overlap",
       1,
       {{"a", 4, 4, 10, 0, 4}, {"b", 4, 4, 20, 6, 4}, {"c", 4, 4, 30, 3, 2}},
       10,
       6,
       0,
       4},
      {"up and left, pixel 2.5",
       2.5,
       {{"a", 3, 2, 10, 100, 200}, {"b", 2, 3, 20, 95, 210}, {"c", 1, 1, 30, 105, 197.5}},
       5,
       6,
       95,
       210},
      {"inside the first", 0.5, {{"a", 6, 6, 10, 0, 3}, {"b", 2, 2, 20, 1, 2}}, 6, 6, 0, 3},
      // Offsets of 0.3 and -0.2 by pixels of 0.1 leave remainders just
      // below a whole pixel: still on the raster.
      {"decimal pixels",
       0.1,
       {{"a", 4, 4, 10, 0, 0.4}, {"b", 3, 2, 20, 0.3, 0.2}, {"c", 2, 2, 30, -0.2, 0.6}},
       8,
       6,
       -0.2,
       0.6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const Tile& t : c.tiles) std::remove((t.name + ".ppm").c_str());
    writeTiles(c.tiles, c.px);
    TQ_VisibleObject o("v", nullptr);
    (void)merge(o, c.tiles, "m.ppm");
    // Checked before the picture, because m.ppm from the previous case is still there and would
    // otherwise be compared after a failed merge.
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    expectCanvas("m.ppm", c.tiles, c.px, c.w, c.h, c.x0, c.y0);
    char world[256];
    // The expected text comes from the literals of the case. Fourteen digits hide the rounding
    // noise of a computed corner, so -0.2 has to appear as exactly "-0.2".
    std::snprintf(world, sizeof world, "%.14g\n0\n0\n%.14g\n%.14g\n%.14g\n", c.px, -c.px, c.x0,
                  c.y0);
    EXPECT_EQ(tq_test::ReadFile("m.pmw"), world);
  }
}

TEST(TQ_TileMerge, SingleTileKeepsItsPixelsAndGeoReference) {
  vis_test::UseAttributeDirs();
  Grey g(3, 2, 0);
  // The 18 bytes get the distinct values 0 to 221, so a swapped channel, a mirrored row or a
  // flipped image would show.
  for (size_t i = 0; i < g.rgb.size(); i++) g.rgb[i] = static_cast<unsigned char>(i * 13);
  ppm_test::WritePpm("t.ppm", g);
  // North up, and turned (pixel vectors at right angles, not on the axes).
  const double worlds[2][6] = {{0.5, 0, 0, -0.25, 1234.125, 5678.875},
                               {0.6, 0.8, 1.6, -1.2, -300.5, 42.25}};
  // The six numbers are the pixel x vector, the pixel y vector and the position. The turned pair
  // is at right angles since 0.6 * 1.6 + 0.8 * -1.2 = 0, with pixel sides of 1 and 2.
  for (const double* w : worlds) {
    ppm_test::WriteWorld("t.pmw", w[0], w[1], w[2], w[3], w[4], w[5]);
    TQ_VisibleObject o("v", nullptr);
    o.Set("TextureTiles", "t.ppm");
    (void)tq_test::CaptureStdout([&] { o.Set("TextureTilesLoad", "m.ppm"); });
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    Grey back(0, 0, 0);
    ASSERT_TRUE(ppm_test::ReadPpm("m.ppm", back));
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.rgb, g.rgb);
    std::string expected;
    for (int i = 0; i < 6; i++) {
      char b[64];
      std::snprintf(b, sizeof b, "%.14g\n", w[i]);
      expected += b;
    }
    EXPECT_EQ(tq_test::ReadFile("m.pmw"), expected);
  }
}

TEST(TQ_TileMerge, GeoReferencingErrorsStopBeforeAnyImageIsRead) {
  vis_test::UseAttributeDirs();
  struct Case {
    const char* world;  // b.pmw; a.pmw is 1 0 0 -1 0 100
    std::string status;
  };
  // Positions must lie a whole number of pixels from the first tile: 100.5 is half a pixel off and
  // 99.9 a tenth. The entry with only five numbers is reported with 0 as its missing y. 1e400 does
  // not fit a double, and a zero pixel vector spans no area.
  const std::vector<Case> cases = {
      {nullptr, "cannot open world file 'b.pmw': No such file or directory"},
      {"1 0 0 -1 100.5 100",
       "inconsistent pixel raster in 'b.pmw', position 100.5 100 not "
       "consistent with 0 100"},
      {"1 0 0 -1 100 99.9",
       "inconsistent pixel raster in 'b.pmw', position 100 99.9 not "
       "consistent with 0 100"},
      {"2 0 0 -1 100 100",
       "inconsistent geo-referencing in 'b.pmw', pixel-x-vector 2 0 does not "
       "match 1 0"},
      {"1 0 0.5 -1 100 100",
       "inconsistent geo-referencing in 'b.pmw', pixel-y-vector 0.5 -1 does "
       "not match 0 -1"},
      {"1 0 0 -1 0.5",
       "inconsistent pixel raster in 'b.pmw', position 0.5 0 not consistent with "
       "0 100"},
      {"1 0 0 nan 100 100", "invalid geo-referencing in 'b.pmw'"},
      {"1 0 0 -1 1e400 100", "invalid geo-referencing in 'b.pmw'"},
      {"0 0 0 -1 100 100", "invalid geo-referencing in 'b.pmw'"},
  };
  ppm_test::WriteWorld("a.pmw", 1, 0, 0, -1, 0, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // The case without a world file needs b.pmw to be absent, whatever an earlier case or run left
    // behind.
    std::remove("b.pmw");
    if (c.world) tq_test::WriteFile("b.pmw", c.world);
    TQ_VisibleObject o("v", nullptr);
    o.Set("TextureTiles", "a.ppm%TQ_SEP%b.ppm%TQ_SEP%");
    o.Set("TextureFileName", "old.ppm");
    const std::string out = tq_test::CaptureStdout([&] { o.Set("TextureTilesLoad", "m.ppm"); });
    EXPECT_EQ(out, "");  // no image was read (neither exists)
    EXPECT_EQ(S(TQ_Object::_execStatus), c.status);
    // A refused merge keeps both the list and the old texture name, so the call can be repeated
    // once the world file is corrected.
    EXPECT_EQ(S(o.Get("TextureTiles")), "a.ppm%TQ_SEP%b.ppm%TQ_SEP%");
    EXPECT_EQ(S(o.Get("TextureFileName")), "old.ppm");
  }
  // The first tile is checked too.
  tq_test::WriteFile("z.pmw", "0 0 0 0 0 0");
  TQ_VisibleObject o("v", nullptr);
  o.Set("TextureTiles", "z.ppm");
  o.Set("TextureTilesLoad", "m.ppm");
  EXPECT_EQ(S(TQ_Object::_execStatus), "invalid geo-referencing in 'z.pmw'");
}

TEST(TQ_TileMerge, ImageAndOutputErrorsLeaveTheObjectAsItWas) {
  vis_test::UseAttributeDirs();
  writeTiles({{"a", 2, 2, 10, 0, 2}, {"b", 2, 2, 20, 2, 2}}, 1);
  ppm_test::WritePpm16("d.ppm", 2, 2);
  ppm_test::WriteWorld("d.pmw", 1, 0, 0, -1, 4, 2);
  // Only the world file of j.jpg is created, so the tile passes the geo-reference checks and fails
  // when its image is loaded.
  ppm_test::WriteWorld("j.jgw", 1, 0, 0, -1, 4, 2);
  // The position alone makes the canvas huge, while the tile is one pixel. Columns run from 0 to
  // 1e12 + 1, and two rows of three bytes each give 6000000000006 bytes; the size must therefore
  // be computed in more than 32 bits.
  ppm_test::WriteWorld("far.pmw", 1, 0, 0, -1, 1e12, 2);
  ppm_test::WriteWorld("tall.pmw", 1, 0, 0, -1, 0, 1e9);
  ppm_test::WritePpm("far.ppm", Grey(1, 1, 0));
  ppm_test::WritePpm("tall.ppm", Grey(1, 1, 0));
  struct Case {
    std::string tiles, out, status;
  };
  // The 16-bit tile is tried in both places because the first tile sets up the canvas and later
  // ones are inserted into it. For nodir the status names the world file, although the image could
  // not be created there either.
  const std::vector<Case> cases = {
      {"", "m.ppm", "no texture tiles to merge"},
      {"a.ppm%TQ_SEP%j.jpg%TQ_SEP%", "m.ppm",
       "loading texture from file j.jpg failed - deactivating texturing!"},
      {"a.ppm%TQ_SEP%d.ppm%TQ_SEP%", "m.ppm",
       "textures with color depth > 8 bits are not supported"},
      {"d.ppm%TQ_SEP%a.ppm%TQ_SEP%", "m.ppm",
       "textures with color depth > 8 bits are not supported"},
      {"a.ppm%TQ_SEP%b.ppm%TQ_SEP%", "m.jpg", "could not write image file 'm.jpg'"},
      {"a.ppm%TQ_SEP%b.ppm%TQ_SEP%", "nodir/m.ppm", "could not write world file 'nodir/m.pmw'"},
      {"a.ppm%TQ_SEP%far.ppm%TQ_SEP%", "m.ppm",
       "merged image too large: 1000000000001 x 2 pixels take 6000000000006 bytes, the limit is "
       "2147483647 bytes"},
      {"a.ppm%TQ_SEP%tall.ppm%TQ_SEP%", "m.ppm",
       "merged image too large: 2 x 1000000000 pixels take 6000000000 bytes, the limit is "
       "2147483647 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tiles + " -> " + c.out);
    TQ_VisibleObject o("v", nullptr);
    o.Set("TextureTiles", c.tiles.c_str());
    o.Set("JpgQuality", "300");
    (void)tq_test::CaptureStdout([&] { o.Set("TextureTilesLoad", c.out.c_str()); });
    EXPECT_EQ(S(TQ_Object::_execStatus), c.status);
    EXPECT_EQ(S(o.Get("TextureTiles")), c.tiles);
    EXPECT_EQ(S(o.Get("TextureFileName")), "");
    EXPECT_EQ(S(o.Get("Textured")), "0");
  }
  EXPECT_FALSE(std::filesystem::exists("m.jpg"));
  // A failed image must not leave a world file behind without its picture.
  EXPECT_FALSE(std::filesystem::exists("m.jgw"));
  EXPECT_FALSE(std::filesystem::exists("m.ppm"));
}

TEST(TQ_TileMerge, MergeThatCannotBeWrittenLeavesTheLastGoodImage) {
  vis_test::UseAttributeDirs();
  const std::vector<Tile> tiles = {{"a", 30, 30, 10, 0, 30}, {"b", 30, 30, 20, 30, 30}};
  writeTiles(tiles, 1);
  TQ_VisibleObject o("v", nullptr);
  (void)merge(o, tiles, "m.ppm");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  const std::string image = tq_test::ReadFile("m.ppm"), world = tq_test::ReadFile("m.pmw");
  // 60 x 30 pixels of three bytes are 5400, plus the 13 bytes of the header "P6", "60 30", "255"
  // with their line ends.
  ASSERT_EQ(image.size(), 30u * 60 * 3 + 13);

  // The same merge again with a file-size limit the image does not fit in.
  writeTiles({{"a", 30, 30, 99, 0, 30}}, 1);
  TQ_VisibleObject again("w", nullptr);
  for (const char* tile : {"a.ppm", "b.ppm"}) again.Set("TextureTileAdd", tile);
  {
    // 2000 bytes are enough for the world file but not for the 5413 of the image. The tiles are
    // written before the limit applies, as a.ppm alone is larger than it.
    tq_test::FileSizeLimit limit(2000);
    again.Set("TextureTilesLoad", "m.ppm");
  }
  EXPECT_EQ(S(TQ_Object::_execStatus), "could not write image file 'm.ppm'");
  // Tile a is now 99 instead of 10, so even a partly replaced image would differ from the saved
  // bytes.
  EXPECT_EQ(tq_test::ReadFile("m.ppm"), image);
  EXPECT_EQ(tq_test::ReadFile("m.pmw"), world);
  EXPECT_EQ(S(again.Get("TextureFileName")), "");
  EXPECT_EQ(tq_test::RunCommand("ls -A | grep tmp"), "");
}

TEST(TQ_TileMerge, MergedImageServesAsATileAndAnUnwritableWorldFileFailsTheMerge) {
  vis_test::UseAttributeDirs();
  const std::vector<Tile> first = {{"a", 2, 2, 10, 0, 2}, {"b", 2, 2, 20, 2, 2}};
  writeTiles(first, 1);
  TQ_VisibleObject o("v", nullptr);
  // A quality above the range is not an error; it reads back as 100 after the merge.
  o.Set("JpgQuality", "300");
  (void)merge(o, first, "m.ppm");
  EXPECT_EQ(S(o.Get("JpgQuality")), "100");
  writeTiles({{"c", 4, 1, 30, 0, 0}}, 1);
  // Works as a tile because the first merge also wrote m.pmw. The list was emptied by that merge,
  // so it now holds just m.ppm and c.ppm.
  o.Set("TextureTileAdd", "m.ppm");
  o.Set("TextureTileAdd", "c.ppm");
  const TQ_String tiles = o.Get("TextureTiles");

  // A world file that cannot be written: no image without its geo-reference.
  std::filesystem::create_directory("n.pmw");
  // An existing n.ppm shows whether the failed merge touches the old picture; the directory named
  // n.pmw blocks the world file.
  ppm_test::WritePpm("n.ppm", Grey(1, 1, 7));
  const std::string before = tq_test::ReadFile("n.ppm");
  const std::string out =
      tq_test::MaskLines(tq_test::CaptureStdout([&] { o.Set("TextureTilesLoad", "n.ppm"); }));
  EXPECT_EQ(S(TQ_Object::_execStatus), "could not write world file 'n.pmw'");
  EXPECT_NE(out.find(std::string("ERROR: cannot open world file 'n.pmw'") + kLoc),
            std::string::npos);
  EXPECT_EQ(tq_test::ReadFile("n.ppm"), before);
  EXPECT_EQ(S(o.Get("TextureFileName")), "m.ppm");
  EXPECT_EQ(S(o.Get("TextureTiles")), S(tiles));

  // With the obstacle gone the same object merges again without adding the tiles anew, since the
  // failure kept its list.
  std::filesystem::remove("n.pmw");
  (void)tq_test::CaptureStdout([&] { o.Set("TextureTilesLoad", "n.ppm"); });
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  // The expectation uses the original a and b in place of m.ppm, so their pixels must survive two
  // merges. c lies directly below them, from y 0 to -1, which makes three rows.
  expectCanvas("n.ppm", {first[0], first[1], {"c", 4, 1, 30, 0, 0}}, 1, 4, 3, 0, 2);
  EXPECT_EQ(S(o.Get("TextureFileName")), "n.ppm");
  EXPECT_EQ(tq_test::RunCommand("ls -A | grep tmp"), "");
}

// An outside image tool reads the merged image with the expected size.
TEST(TQ_TileMerge, ImageToolReadsTheMergedImage) {
  if (std::system("command -v identify >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "ImageMagick's identify is not installed";
  vis_test::UseAttributeDirs();
  // At 2 units per pixel x runs from 500 to 590 and y from 1000 to 950, giving 45 x 25. b starts
  // at column 15, row 5, so pixel (44,0) lies above b and right of a and stays white.
  const std::vector<Tile> tiles = {{"a", 30, 20, 10, 500, 1000}, {"b", 30, 20, 200, 530, 990}};
  writeTiles(tiles, 2);
  TQ_VisibleObject o("v", nullptr);
  (void)merge(o, tiles, "m.ppm");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  // Error output goes into the same file, so a failing call shows the tool's message and even a
  // mere warning breaks the comparison below.
  ASSERT_EQ(std::system("identify -format '%m %w %h %z %[pixel:p{0,0}] %[pixel:p{44,0}] "
                        "%[pixel:p{44,24}]\\n' m.ppm > id.txt 2>&1"),
            0)
      << tq_test::ReadFile("id.txt");
  EXPECT_EQ(tq_test::ReadFile("id.txt"),
            "PPM 45 25 8 srgb(10,10,10) srgb(255,255,255) srgb(200,200,200)\n");
  EXPECT_EQ(tq_test::ReadFile("m.pmw"), "2\n0\n0\n-2\n500\n1000\n");
}
