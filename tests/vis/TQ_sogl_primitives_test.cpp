// Tests of the rasteriser's primitives, drawn through the drawing table after
// TQ_SetSoglContext: pixel coverage of points, lines and triangles, widths,
// polygon modes, depth test and offsets, blending, lighting, input far outside
// the buffer, and a picture written as PPM and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "TQ_agl.h"
#include "TQ_sogl.h"
#include "sogl_test_util.h"
#include "tq_test_support.h"

using sogl_test::kSize;
using sogl_test::PixelSet;
using sogl_test::Rgb;
using sogl_test::SoglTest;

namespace {

class SoglPrimitives : public SoglTest {
 protected:
  void SetUp() override {
    SoglTest::SetUp();
    TQ_SetSoglContext();
  }
};

// Vertices at pixel centres: (x, y) lands on window pixel (x, y).
void V(int x, int y, float z = 0) { aglVertex3f(x + 0.5f, y + 0.5f, z); }

void Line(int x0, int y0, int x1, int y1) {
  aglBegin(GL_LINES);
  V(x0, y0);
  V(x1, y1);
  aglEnd();
}

PixelSet Row(int y, int x0, int x1) {  // columns x0 .. x1 inclusive
  PixelSet s;
  for (int x = x0; x <= x1; ++x) s.insert({x, y});
  return s;
}

PixelSet Column(int x, int y0, int y1) {
  PixelSet s;
  for (int y = y0; y <= y1; ++y) s.insert({x, y});
  return s;
}

PixelSet Union(std::initializer_list<PixelSet> sets) {
  PixelSet out;
  for (const PixelSet& s : sets) out.insert(s.begin(), s.end());
  return out;
}

}  // namespace

TEST_F(SoglPrimitives, ContextPointsTheTableAtTheRasteriser) {
  // Fresh stubs first, so the entries that must be kept are recognisable.
  aglFreeBuffers = noglFreeBuffers;
  aglAllocBuffers = noglAllocBuffers;
  aglWriteImageFile = noglWriteImageFile;
  aglBlendFunc = noglBlendFunc;
  aglTexCoord1f = noglTexCoord1f;
  aglTexImage1D = noglTexImage1D;
  aglPushName = noglPushName;
  aglPopName = noglPopName;
  TQ_SetSoglContext();
  // Each entry the rasteriser provides, by name, so that a failure names it.
  struct Wired {
    const char* name;
    bool toSogl;
  };
#define WIRED(name) \
  Wired { #name, agl##name == sogl##name }
  const Wired wired[] = {
      WIRED(ClearColor),  WIRED(Clear),         WIRED(Viewport),        WIRED(MatrixMode),
      WIRED(PushMatrix),  WIRED(PopMatrix),     WIRED(LoadIdentity),    WIRED(MultMatrixf),
      WIRED(Ortho),       WIRED(Translatef),    WIRED(Rotatef),         WIRED(Scalef),
      WIRED(GetIntegerv), WIRED(GetFloatv),     WIRED(PixelStorei),     WIRED(Lightfv),
      WIRED(Enable),      WIRED(Disable),       WIRED(DepthMask),       WIRED(PolygonMode),
      WIRED(LineWidth),   WIRED(PointSize),     WIRED(Begin),           WIRED(End),
      WIRED(Color3f),     WIRED(Color4f),       WIRED(Normal3f),        WIRED(FrontFace),
      WIRED(Vertex2f),    WIRED(Vertex3f),      WIRED(RasterPos2f),     WIRED(RasterPos3f),
      WIRED(Bitmap),      WIRED(PolygonOffset), WIRED(DeleteTextures),  WIRED(GenTextures),
      WIRED(BindTexture), WIRED(TexParameteri), WIRED(uBuild2DMipmaps), WIRED(TexGeni),
      WIRED(TexGenfv),    WIRED(TexEnvf),       WIRED(uErrorString),    WIRED(GenLists),
      WIRED(DeleteLists), WIRED(NewList),       WIRED(CallList),        WIRED(EndList),
  };
#undef WIRED
  for (const Wired& w : wired) EXPECT_TRUE(w.toSogl) << "agl" << w.name << " is not sogl" << w.name;
  EXPECT_EQ(aglFreeBuffers, noglFreeBuffers);
  EXPECT_EQ(aglAllocBuffers, noglAllocBuffers);
  EXPECT_EQ(aglWriteImageFile, noglWriteImageFile);
  EXPECT_EQ(aglBlendFunc, noglBlendFunc);
  EXPECT_EQ(aglTexCoord1f, noglTexCoord1f);
  EXPECT_EQ(aglTexImage1D, noglTexImage1D);
  EXPECT_EQ(aglPushName, noglPushName);
  EXPECT_EQ(aglPopName, noglPopName);
}

// ---------------------------------------------------------------------------
// Points and lines.

TEST_F(SoglPrimitives, PointSizesCoverSquares) {
  // A point covers size x size pixels from int(p - size/2).
  const struct {
    float size;
    PixelSet covered;
  } cases[] = {
      {1, {{9, 9}}},
      {2, {{9, 9}, {10, 9}, {9, 10}, {10, 10}}},
      {3, Union({Row(8, 8, 10), Row(9, 8, 10), Row(10, 8, 10)})},
      {0.4f, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Clear();
    aglPointSize(c.size);
    aglBegin(GL_POINTS);
    V(10, 10);
    aglEnd();
    EXPECT_EQ(Lit(), c.covered);
  }
  Clear();
  aglPointSize(2);
  aglColor3f(0.2f, 0.4f, 1);
  aglBegin(GL_POINTS);
  V(0, 0);
  V(63, 63);  // both squares are clipped by the buffer's edges
  aglEnd();
  EXPECT_EQ(Lit(), (PixelSet{{0, 0}, {62, 62}, {63, 62}, {62, 63}, {63, 63}}));
  EXPECT_EQ(At(0, 0), (Rgb{51, 102, 255}));
}

TEST_F(SoglPrimitives, LinesStopBeforeTheirEndAndHaveTheirWidth) {
  Line(10, 30, 20, 30);
  EXPECT_EQ(Lit(), Row(30, 10, 19));
  Clear();
  Line(20, 30, 10, 30);  // the other way round starts at 20
  EXPECT_EQ(Lit(), Row(30, 11, 20));
  Clear();
  aglBegin(GL_LINES);
  aglVertex2f(10.2f, 10.2f);
  aglVertex2f(10.7f, 10.7f);  // both ends on one pixel
  aglEnd();
  EXPECT_EQ(Lit(), PixelSet{});

  const struct {
    float width;
    int below, above;  // rows (or columns) drawn around the centre
  } widths[] = {{1, 0, 0}, {2, 1, 0}, {3, 1, 1}, {4, 2, 1}, {0.2f, 0, -1}};
  for (const auto& w : widths) {
    SCOPED_TRACE(w.width);
    aglLineWidth(w.width);
    Clear();
    Line(10, 30, 20, 30);
    PixelSet expect;
    for (int d = -w.below; d <= w.above; ++d) expect = Union({expect, Row(30 + d, 10, 19)});
    EXPECT_EQ(Lit(), expect);
    Clear();
    Line(40, 5, 40, 15);  // steep: the width runs across columns
    expect.clear();
    for (int d = -w.below; d <= w.above; ++d) expect = Union({expect, Column(40 + d, 5, 14)});
    EXPECT_EQ(Lit(), expect);
  }
}

TEST_F(SoglPrimitives, LinesInterpolateColourAndRoundTheirRows) {
  aglBegin(GL_LINES);
  aglColor3f(0, 0, 0);
  V(0, 0);
  aglColor3f(1, 1, 1);
  V(8, 4);
  aglEnd();
  // The first pixel has colour 0 (black), so check it through the others.
  const PixelSet expect = {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}, {7, 4}};
  EXPECT_EQ(Lit(), expect);
  EXPECT_EQ(At(4, 2).r, 127);  // half way
}

TEST_F(SoglPrimitives, LineStripsJoinAndLineCountsStayPaired) {
  aglBegin(GL_LINE_STRIP);
  V(5, 5);
  V(15, 5);
  V(15, 15);
  aglEnd();
  EXPECT_EQ(Lit(), Union({Row(5, 5, 14), Column(15, 5, 14)}));
  Clear();
  aglBegin(GL_LINES);
  V(5, 5);
  V(15, 5);
  V(30, 30);  // unpaired: dropped at End
  aglEnd();
  aglBegin(GL_LINES);
  V(5, 7);
  V(15, 7);
  aglEnd();
  EXPECT_EQ(Lit(), Union({Row(5, 5, 14), Row(7, 5, 14)}));
}

// ---------------------------------------------------------------------------
// Triangles.

// Lit pixels of the triangle (10,10), (26,10), (10,26): the fill puts the
// columns one to the left of the window mapping and stops below the top edge.
PixelSet RightTriangle() {
  PixelSet s;
  for (int x = 9; x <= 24; ++x) s = Union({s, Column(x, 10, 34 - x)});
  return s;
}

TEST_F(SoglPrimitives, TrianglesFillTheirColumns) {
  aglBegin(GL_TRIANGLES);
  V(10, 10);
  V(26, 10);
  V(10, 26);
  aglEnd();
  EXPECT_EQ(Lit(), RightTriangle());
  EXPECT_EQ(Lit().size(), 136u);

  // Winding and vertex order do not matter when both faces are filled.
  Clear();
  aglBegin(GL_TRIANGLES);
  V(10, 26);
  V(26, 10);
  V(10, 10);
  aglEnd();
  EXPECT_EQ(Lit(), RightTriangle());

  // Colours are interpolated along the edges and up each column.
  Clear();
  aglBegin(GL_TRIANGLES);
  aglColor3f(0, 0, 1);
  V(10, 10);
  V(26, 10);
  aglColor3f(1, 0, 1);
  V(10, 26);
  aglEnd();
  EXPECT_EQ(At(9, 10), (Rgb{0, 0, 255}));
  EXPECT_EQ(At(9, 18), (Rgb{127, 0, 255}));
}

TEST_F(SoglPrimitives, DegenerateTrianglesDrawNothing) {
  const int tris[][6] = {
      {10, 10, 10, 30, 10, 50},   // one column
      {10, 10, 20, 20, 30, 30},   // one line
      {10, 10, 20, 10, 40, 10},   // one row
      {-40, 5, -30, 5, -35, 20},  // wholly left
      {70, 5, 90, 5, 80, 20},     // wholly right
      {5, 70, 20, 70, 10, 90},    // wholly above
  };
  for (const auto& t : tris) {
    aglBegin(GL_TRIANGLES);
    V(t[0], t[1]);
    V(t[2], t[3]);
    V(t[4], t[5]);
    aglEnd();
  }
  EXPECT_EQ(Lit(), PixelSet{});
}

TEST_F(SoglPrimitives, TrianglesPartlyOutsideDrawTheirVisiblePart) {
  aglBegin(GL_TRIANGLES);
  V(-20, 10);
  V(30, 10);
  V(5, 80);
  aglEnd();
  const PixelSet lit = Lit();
  EXPECT_TRUE(lit.count({0, 10}));
  EXPECT_TRUE(lit.count({0, 40}));
  EXPECT_TRUE(lit.count({5, 63}));
  EXPECT_TRUE(lit.count({28, 10}));
  EXPECT_FALSE(lit.count({0, 9}));
  EXPECT_FALSE(lit.count({29, 10}));
  EXPECT_FALSE(lit.count({28, 30}));
}

TEST_F(SoglPrimitives, QuadsAndPolygonsInLineModeDrawTheirOutline) {
  aglPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  aglBegin(GL_QUADS);
  V(10, 10);
  V(30, 10);
  V(30, 30);
  V(10, 30);
  aglEnd();
  const PixelSet square =
      Union({Row(10, 10, 30), Row(30, 10, 30), Column(10, 10, 30), Column(30, 10, 30)});
  EXPECT_EQ(Lit(), square);

  // Five vertices: the five edges of a line strip that returns to the start,
  // the last one drawn at End; no inner fan edges.
  const int pts[][2] = {{10, 10}, {40, 12}, {50, 35}, {28, 55}, {8, 40}};
  aglPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  Clear();
  aglBegin(GL_LINE_STRIP);
  for (const auto& p : pts) V(p[0], p[1]);
  V(pts[0][0], pts[0][1]);
  aglEnd();
  const PixelSet outline = Lit();
  aglPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  Clear();
  aglBegin(GL_POLYGON);
  for (const auto& p : pts) V(p[0], p[1]);
  aglEnd();
  EXPECT_EQ(Lit(), outline);

  // In point mode a quad draws its four corners.
  aglPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
  Clear();
  aglBegin(GL_QUADS);
  V(10, 10);
  V(30, 10);
  V(30, 30);
  V(10, 30);
  aglEnd();
  EXPECT_EQ(Lit(), (PixelSet{{9, 9}, {29, 9}, {29, 29}, {9, 29}}));
}

TEST_F(SoglPrimitives, FacingChoosesThePolygonMode) {
  // Front faces are the clockwise ones on screen.
  aglPolygonMode(GL_FRONT, GL_FILL);
  aglPolygonMode(GL_BACK, GL_LINE);
  aglBegin(GL_TRIANGLES);
  V(10, 10);
  V(10, 26);
  V(26, 10);  // clockwise: filled
  aglEnd();
  EXPECT_EQ(Lit(), RightTriangle());
  Clear();
  aglBegin(GL_TRIANGLES);
  V(10, 10);
  V(26, 10);
  V(10, 26);  // counter-clockwise: outlined
  aglEnd();
  EXPECT_FALSE(Lit().count({12, 12}));
  EXPECT_TRUE(Lit().count({12, 10}));
}

TEST_F(SoglPrimitives, QuadsAndPolygonsFillAsFans) {
  aglBegin(GL_QUADS);
  V(10, 10);
  V(26, 10);
  V(26, 26);
  V(10, 26);
  V(40, 40);  // a second quad begins, unfinished
  V(50, 40);
  aglEnd();
  // The two triangles share the diagonal without gap or overlap.
  PixelSet quad;
  for (int x = 9; x <= 24; ++x) quad = Union({quad, Column(x, 10, 25)});
  EXPECT_EQ(Lit(), quad);

  Clear();
  aglBegin(GL_POLYGON);
  V(10, 10);
  V(26, 10);
  V(26, 26);
  V(10, 26);
  aglEnd();
  EXPECT_EQ(Lit(), quad);
}

// ---------------------------------------------------------------------------
// Depth, offsets, blending.

TEST_F(SoglPrimitives, DepthTestKeepsWhatLiesAtLargerEyeZ) {
  // Eye z from 0 (near) to 10 (far); the far triangle is in front.
  aglMatrixMode(GL_PROJECTION);
  aglLoadIdentity();
  aglOrtho(0, kSize, 0, kSize, 0, 10);
  aglMatrixMode(GL_MODELVIEW);
  auto tri = [](float r, float g, float z) {
    aglColor3f(r, g, 0);
    aglBegin(GL_TRIANGLES);
    V(10, 10, z);
    V(26, 10, z);
    V(10, 26, z);
    aglEnd();
  };
  tri(1, 0, 8);
  tri(0, 1, 2);
  EXPECT_EQ(At(12, 12), (Rgb{255, 0, 0}));
  Clear();
  tri(0, 1, 2);
  tri(1, 0, 8);
  EXPECT_EQ(At(12, 12), (Rgb{255, 0, 0}));
  aglDisable(GL_DEPTH_TEST);
  tri(0, 1, 2);
  EXPECT_EQ(At(12, 12), (Rgb{0, 255, 0}));
}

TEST_F(SoglPrimitives, PolygonOffsetPushesFillsBehindTheirOutline) {
  // A point at the triangle's own depth: equal depth lets the fill over it,
  // an offset fill stays behind.
  for (bool offset : {false, true}) {
    SCOPED_TRACE(offset);
    Clear();
    if (offset) aglEnable(GL_POLYGON_OFFSET_FILL);
    aglPolygonOffset(1, 1);
    aglColor3f(1, 0, 0);
    aglBegin(GL_POINTS);
    V(15, 15);  // lands on (14, 14)
    aglEnd();
    aglColor3f(0, 1, 0);
    aglBegin(GL_TRIANGLES);
    V(10, 10);
    V(26, 10);
    V(10, 26);
    aglEnd();
    EXPECT_EQ(At(14, 14), offset ? (Rgb{255, 0, 0}) : (Rgb{0, 255, 0}));
    EXPECT_EQ(At(11, 11), (Rgb{0, 255, 0}));
  }
  // The offset belongs to the triangle: a later point slightly behind the
  // triangle's plane, but in front of the offset fill, is drawn.
  aglColor3f(0, 0, 1);
  aglBegin(GL_POINTS);
  V(13, 13, -0.001f);
  aglEnd();
  EXPECT_EQ(At(12, 12), (Rgb{0, 0, 255}));
}

TEST_F(SoglPrimitives, BlendingMixesEachPrimitiveWithTheBuffer) {
  aglEnable(GL_BLEND);
  aglColor4f(1, 1, 1, 0.5f);
  aglBegin(GL_TRIANGLES);
  V(10, 10);
  V(26, 10);
  V(10, 26);
  aglEnd();
  EXPECT_EQ(At(12, 12), (Rgb{127, 127, 127}));
  aglColor4f(0, 1, 0, 0.5f);
  aglLineWidth(1);
  Line(5, 12, 20, 12);
  EXPECT_EQ(At(12, 12), (Rgb{63, 191, 63}));
}

// ---------------------------------------------------------------------------
// Lighting.

TEST_F(SoglPrimitives, LightingScalesTheVertexColour) {
  aglEnable(GL_LIGHTING);
  const struct {
    const char* name;
    float normal[3];
    float light[4];
    int x;
    int expect;
  } cases[] = {
      {"facing the light", {0, 0, 1}, {0, 0, 1, 0}, 10, 255},
      {"across the light", {1, 0, 0}, {0, 0, 1, 0}, 10, 51},
      {"facing away", {0, 0, -1}, {0, 0, 1, 0}, 10, 255},  // points light both sides
      {"positional above", {0, 0, 1}, {10.5f, 20.5f, 3, 1}, 10, 255},
      {"positional aslant", {0, 0, 1}, {10.5f, 20.5f, 3, 1}, 14, 204},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    aglLightfv(GL_LIGHT0, GL_POSITION, c.light);
    aglNormal3f(c.normal[0], c.normal[1], c.normal[2]);
    aglColor3f(1, 1, 1);
    aglBegin(GL_POINTS);
    V(c.x, 20);
    aglEnd();
    EXPECT_EQ(At(c.x - 1, 19), (Rgb{c.expect, c.expect, c.expect}));
  }
}

TEST_F(SoglPrimitives, NormalsFollowTheModelviewAndTheWinding) {
  aglEnable(GL_LIGHTING);
  // (1, 0, 0) turned onto the light direction by the modelview of Normal3f.
  aglRotatef(-90, 0, 1, 0);
  aglNormal3f(1, 0, 0);
  aglLoadIdentity();
  aglColor3f(1, 1, 1);
  aglBegin(GL_POINTS);
  V(10, 20);
  aglEnd();
  EXPECT_EQ(At(9, 19).r, 255);

  // Faces filled on the front only are lit from the front only; GL_CW flips
  // the normal.
  aglPolygonMode(GL_BACK, GL_LINE);
  for (unsigned int winding : {GL_CCW, GL_CW}) {
    SCOPED_TRACE(winding);
    Clear();
    aglFrontFace(winding);
    aglNormal3f(0, 0, 1);
    aglBegin(GL_TRIANGLES);
    V(10, 10);
    V(10, 26);
    V(26, 10);
    aglEnd();
    EXPECT_EQ(At(12, 12).r, winding == GL_CCW ? 255 : 51);
  }
}

// ---------------------------------------------------------------------------
// Input that draws nothing, and input far outside.

TEST_F(SoglPrimitives, VerticesOutsideADrawingPrimitiveAreIgnored) {
  for (int i = 0; i < 1000; ++i) V(i % 60, i % 50);  // no primitive open
  aglBegin(GL_TRIANGLE_STRIP);
  for (int i = 0; i < 100; ++i) V(10 + i % 20, 10 + (i * 7) % 20);
  aglEnd();
  for (unsigned int mode : {GL_LINE_LOOP, GL_TRIANGLE_FAN, GL_QUAD_STRIP, 77u}) {
    aglBegin(mode);
    V(10, 10);
    V(30, 10);
    V(10, 30);
    V(30, 30);
    aglEnd();
  }
  aglEnd();
  aglEnd();
  // An outlined polygon with fewer than two vertices has no closing edge.
  aglPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  aglBegin(GL_POLYGON);
  V(40, 40);
  aglEnd();
  aglBegin(GL_POLYGON);
  aglEnd();
  EXPECT_EQ(Lit(), PixelSet{});

  // Drawing still works afterwards.
  aglBegin(GL_POINTS);
  V(10, 10);
  aglEnd();
  EXPECT_EQ(Lit(), (PixelSet{{9, 9}}));
}

TEST_F(SoglPrimitives, FarAndNonFiniteInputStaysInsideTheBuffer) {
  const float far = 1e30f;
  aglLineWidth(1e9f);
  aglPointSize(3e9f);
  aglBegin(GL_LINES);
  aglVertex2f(-far, 5);
  aglVertex2f(far, 7);
  aglVertex2f(NAN, 5);
  aglVertex2f(5, INFINITY);
  aglEnd();
  aglBegin(GL_POINTS);
  aglVertex2f(5, 5);
  aglVertex2f(NAN, NAN);
  aglEnd();
  aglBegin(GL_TRIANGLES);
  aglVertex2f(-far, -far);
  aglVertex2f(far, 0);
  aglVertex2f(0, far);
  aglVertex2f(NAN, 1);
  aglVertex2f(5, 9);
  aglVertex2f(9, 5);
  aglEnd();
  aglPointSize(NAN);
  aglLineWidth(-INFINITY);
  aglBegin(GL_POINTS);
  aglVertex2f(5, 5);
  aglEnd();
  Line(1, 1, 30, 30);

  // A degenerate projection gives non-finite clip coordinates: nothing lands.
  Clear();
  aglPointSize(1);
  aglLineWidth(1);
  aglMatrixMode(GL_PROJECTION);
  aglOrtho(0, 0, 0, 0, 0, 0);
  aglMatrixMode(GL_MODELVIEW);
  aglBegin(GL_TRIANGLES);
  V(10, 10);
  V(26, 10);
  V(10, 26);
  aglEnd();
  Line(1, 1, 30, 30);
  EXPECT_EQ(Lit(), PixelSet{});
}

// ---------------------------------------------------------------------------
// A picture through the PPM writer.

TEST_F(SoglPrimitives, RenderedPictureRoundTripsThroughPpm) {
  aglColor3f(1, 0, 0);
  aglBegin(GL_TRIANGLES);
  V(10, 10);
  V(26, 10);
  V(10, 26);
  aglEnd();
  aglColor3f(0, 0, 1);
  aglPointSize(1);
  aglBegin(GL_POINTS);
  V(41, 64);  // top row, column 40
  aglEnd();

  int w, h;
  unsigned char *r, *g, *b;
  soglGetWidthHeightBuf(&w, &h, &r, &g, &b);
  ASSERT_EQ(w, kSize);
  std::vector<unsigned char> rgb(size_t(w) * h * 3);
  for (int i = 0; i < w * h; ++i) {
    rgb[3 * i] = r[i];
    rgb[3 * i + 1] = g[i];
    rgb[3 * i + 2] = b[i];
  }
  ASSERT_EQ(aglWritePpmFile("picture.ppm", w, h, 8, rgb.data()), 0);

  // The file holds the top row first.
  const std::string file = tq_test::ReadFile("picture.ppm");
  const std::string header = "P6\n64 64\n255\n";
  ASSERT_EQ(file.size(), header.size() + rgb.size());
  EXPECT_EQ(file.substr(0, header.size()), header);
  EXPECT_EQ(file.substr(header.size() + 40 * 3, 3), std::string("\0\0\xff", 3));

  int rw = 0, rh = 0, bits = 0;
  unsigned char* back = nullptr;
  ASSERT_EQ(aglReadPpmFile("picture.ppm", &rw, &rh, &bits, &back), 0);
  EXPECT_EQ(rw, kSize);
  EXPECT_EQ(rh, kSize);
  EXPECT_EQ(bits, 8);
  EXPECT_EQ(std::vector<unsigned char>(back, back + rgb.size()), rgb);
  std::free(back);
  EXPECT_EQ(rgb[3 * soglPixelIndex(12, 12)], 255);
}
