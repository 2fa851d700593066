// Tests of the software rasteriser's matrix stacks, state, buffers, raster
// position with bitmaps, and pixel write.
#include "TQ_sogl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sogl_test_util.h"
#include "tq_test_support.h"

using sogl_test::kSize;
using sogl_test::PixelSet;
using sogl_test::Rgb;
using sogl_test::SoglTest;

namespace {

// Drives the rasteriser through its own entries and checks the outcome by matrix queries, buffer
// reads and child processes. The matrix tests read a stack top as 16 floats and multiply points by
// it, while the pixel tests draw and then compare one colour or the set of lit pixels. The fixture
// gives every test a black 64 x 64 buffer and an identity modelview matrix. Inside a test the
// calls build on each other, so raster position, colour and matrices carry over until a line
// resets them. Argument errors that end the process run in a child, so the test itself survives.
std::vector<float> Top(unsigned int which) {
  std::vector<float> m(16);
  soglGetFloatv(which, m.data());
  return m;
}

std::vector<float> Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// m * (x, y, z, 1), column-major.
std::vector<double> Apply(const std::vector<float>& m, double x, double y, double z) {
  std::vector<double> out(4);
  const double v[4] = {x, y, z, 1};
  // Entry (r, c) sits at m[4 * c + r], so a translation is in m[12] to m[14]. The sums start from
  // the zeros of the vector constructor.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[r] += m[4 * c + r] * v[c];
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Matrices.

TEST_F(SoglTest, OrthoKeepsLargerEyeZInFront) {
  soglLoadIdentity();
  soglOrtho(0, 1, 0, 1, -1, 1);
  // x and y scale by 2 / (1 - 0) = 2 and shift by -1, which stands in the last column. The depth
  // scale is 2 / (1 - -1) = 1 and its shift is 0.
  const std::vector<float> expect = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
  EXPECT_EQ(Top(GL_MODELVIEW_MATRIX), expect);

  // The depth row is positive: eye z = near maps to clip -1, far to +1.
  soglLoadIdentity();
  // Here depth scales by 2 / (10 - 2) = 0.25 and shifts by -12 / 8 = -1.5, so z = 2 gives -1 and z
  // = 10 gives 1.
  soglOrtho(-2, 6, 1, 3, 2, 10);
  const std::vector<float> m = Top(GL_MODELVIEW_MATRIX);
  EXPECT_FLOAT_EQ(Apply(m, 0, 0, 2)[2], -1);
  EXPECT_FLOAT_EQ(Apply(m, 0, 0, 10)[2], 1);
  EXPECT_FLOAT_EQ(Apply(m, -2, 1, 0)[0], -1);
  EXPECT_FLOAT_EQ(Apply(m, 6, 3, 0)[1], 1);
}

TEST_F(SoglTest, MatricesMultiplyOnTheRight) {
  soglTranslatef(1, 2, 3);
  soglScalef(2, 3, 4);
  // The call made last acts on the point first: (1, 1, 1) scales to (2, 3, 4) and then moves to
  // (3, 5, 7). The other order would give (4, 9, 16).
  std::vector<double> p = Apply(Top(GL_MODELVIEW_MATRIX), 1, 1, 1);
  EXPECT_EQ(p, (std::vector<double>{3, 5, 7, 1}));

  // Rotation by 90 degrees about a non-unit axis turns x onto y.
  soglLoadIdentity();
  soglRotatef(90, 0, 0, 2);
  p = Apply(Top(GL_MODELVIEW_MATRIX), 1, 0, 0);
  EXPECT_NEAR(p[0], 0, 1e-6);
  EXPECT_NEAR(p[1], 1, 1e-6);
  EXPECT_NEAR(p[2], 0, 1e-6);

  // Read by columns, the second column is (1, 1, 0, 0), so x grows by y: (0, 1, 0) becomes (1, 1,
  // 0), and the earlier translation takes it to (6, 1, 0).
  const float shear[16] = {1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  soglLoadIdentity();
  soglTranslatef(5, 0, 0);
  soglMultMatrixf(shear);
  p = Apply(Top(GL_MODELVIEW_MATRIX), 0, 1, 0);
  EXPECT_EQ(p, (std::vector<double>{6, 1, 0, 1}));
  // A null matrix must leave the top of the stack as it was.
  soglMultMatrixf(nullptr);
  EXPECT_EQ(Apply(Top(GL_MODELVIEW_MATRIX), 0, 1, 0), p);
}

TEST_F(SoglTest, MirrorReflectsInThePlaneAndIgnoresAZeroNormal) {
  soglTranslatef(0, 0, 1);
  // The normal need not have unit length. The reflection turns z = 3 into -3, and the translation
  // made before it then adds 1, giving -2.
  soglMirrorf(0, 0, 5);
  EXPECT_EQ(Apply(Top(GL_MODELVIEW_MATRIX), 1, 2, 3), (std::vector<double>{1, 2, -2, 1}));
  soglLoadIdentity();
  soglMirrorf(1, 1, 0);
  // Reflecting takes away 2 (p.n) / (n.n) times n: for p = (1, 0, 0) and n = (1, 1, 0) that is n
  // itself, leaving (0, -1, 0).
  std::vector<double> p = Apply(Top(GL_MODELVIEW_MATRIX), 1, 0, 0);
  EXPECT_NEAR(p[0], 0, 1e-7);
  EXPECT_NEAR(p[1], -1, 1e-7);

  const std::vector<float> before = Top(GL_MODELVIEW_MATRIX);
  soglMirrorf(0, 0, 0);
  // NaN is unequal to itself, so the comparison below would also fail if a NaN had spread into the
  // matrix.
  soglMirrorf(NAN, 0, 1);
  EXPECT_EQ(Top(GL_MODELVIEW_MATRIX), before);
}

TEST_F(SoglTest, PushCopiesTheTopAndPopRestoresIt) {
  soglTranslatef(1, 0, 0);
  soglPushMatrix();
  EXPECT_EQ(Apply(Top(GL_MODELVIEW_MATRIX), 0, 0, 0)[0], 1);
  soglTranslatef(1, 0, 0);
  EXPECT_EQ(Apply(Top(GL_MODELVIEW_MATRIX), 0, 0, 0)[0], 2);

  // The projection stack is separate.
  soglMatrixMode(GL_PROJECTION);
  soglPushMatrix();
  soglLoadIdentity();
  EXPECT_EQ(Top(GL_PROJECTION_MATRIX), Identity());
  soglPopMatrix();
  // The fixture's projection is not the identity, so a difference here shows that the pop brought
  // it back.
  EXPECT_NE(Top(GL_PROJECTION_MATRIX), Identity());
  soglMatrixMode(GL_MODELVIEW);

  soglPopMatrix();
  // The x shift is 1 again, so neither the second translation nor the work on the projection stack
  // has touched the saved modelview matrix.
  EXPECT_EQ(Apply(Top(GL_MODELVIEW_MATRIX), 0, 0, 0)[0], 1);
}

TEST_F(SoglTest, GetFloatvAnswersOnlyMatrixQueries) {
  // The filler 7 makes any write by the unsupported query visible.
  std::vector<float> out(16, 7.0f);
  soglGetFloatv(GL_VIEWPORT, out.data());
  EXPECT_EQ(out, std::vector<float>(16, 7.0f));
  soglGetFloatv(GL_MODELVIEW_MATRIX, nullptr);
  // The nines would sum to 36 if the query wrote nothing.
  int vp[4] = {9, 9, 9, 9};
  soglGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[0] + vp[1] + vp[2] + vp[3], 0);
}

TEST_F(SoglTest, StackLimitsAndBadArgumentsEndTheProcess) {
  struct Case {
    const char* name;
    void (*body)();
    const char* message;  // "" when the body must end normally
  };
  // The bodies capture nothing, so they convert to plain function pointers. The starting matrix
  // takes one slot, which is why one push fewer than the stack size still fits, on each stack
  // separately. The axis check is strict: 1e-6f is slightly below the double 1.0e-6, and a
  // comparison with NaN is false, so both axes fail it.
  const Case cases[] = {
      {"31 pushes on each stack",
       [] {
         for (unsigned int mode : {GL_MODELVIEW, GL_PROJECTION}) {
           soglMatrixMode(mode);
           for (int i = 0; i < soglMatStackSize - 1; ++i) soglPushMatrix();
         }
       },
       ""},
      {"32nd push",
       [] {
         for (int i = 0; i < soglMatStackSize; ++i) soglPushMatrix();
       },
       "src/TQ_sogl:N: soglMatIndex[soglMatMode] < soglMatStackSize failed!"},
      {"pop at the bottom", [] { soglPopMatrix(); },
       "src/TQ_sogl:N: soglMatIndex[soglMatMode] >= 0 failed!"},
      {"push then two pops",
       [] {
         soglMatrixMode(GL_PROJECTION);
         soglPushMatrix();
         soglPopMatrix();
         soglPopMatrix();
       },
       "src/TQ_sogl:N: soglMatIndex[soglMatMode] >= 0 failed!"},
      {"texture matrix mode", [] { soglMatrixMode(GL_TEXTURE); },
       "src/TQ_sogl:N: !\"invalid matrix mode!\" failed!"},
      {"zero rotation axis", [] { soglRotatef(30, 0, 0, 0); },
       "src/TQ_sogl:N: fabs(div) > 1.0e-6 failed!"},
      {"rotation axis of length 1e-6", [] { soglRotatef(30, 0, 1e-6f, 0); },
       "src/TQ_sogl:N: fabs(div) > 1.0e-6 failed!"},
      {"NaN rotation axis", [] { soglRotatef(30, NAN, 0, 1); },
       "src/TQ_sogl:N: fabs(div) > 1.0e-6 failed!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tq_test::ChildResult r = tq_test::RunInChild(c.body);
    // A failure here leaves the whole test, because the exit code and output below mean something
    // only for a child that ended by exiting.
    ASSERT_TRUE(r.exited);
    if (*c.message) {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(tq_test::MaskLines(r.out), c.message);
    } else {
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_EQ(r.out, "");
    }
  }
}

// ---------------------------------------------------------------------------
// Buffers and the pixel write.

TEST_F(SoglTest, BadBufferSizesAllocateNothing) {
  // The last two pairs are positive but huge: 100000 x 100000 is 10^10 pixels, more than a 32-bit
  // int holds.
  const int sizes[][2] = {{0, 10}, {10, 0}, {-1, 5}, {5, -1}, {1 << 27, 1}, {100000, 100000}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(std::to_string(s[0]) + " x " + std::to_string(s[1]));
    EXPECT_EQ(soglAllocBuffers(s[0], s[1]), 1);
    int w = -1, h = -1;
    unsigned char *r = nullptr, *g = nullptr, *b = nullptr;
    soglGetWidthHeightBuf(&w, &h, &r, &g, &b);
    // The fixture had already allocated 64 x 64, so zero sizes and null pointers show that a
    // refused request also gives up the earlier buffers.
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(b, nullptr);
    // Drawing without buffers does nothing.
    soglClear(GL_COLOR_BUFFER_BIT);
    soglPixel(0, 0, 10, 255, 255, 255, 1);
    const unsigned char bits[1] = {0xFF};
    soglBitmap(8, 1, 0, 0, 1, 0, bits);
    soglBegin(GL_TRIANGLES);
    soglVertex2f(0, 0);
    soglVertex2f(10, 0);
    soglVertex2f(0, 10);
    soglEnd();
  }
  ASSERT_EQ(soglAllocBuffers(3, 2), 0);
  // The index is y * width + x, here 1 * 3 + 2 = 5, the last pixel of the 3 x 2 buffer.
  EXPECT_EQ(soglPixelIndex(2, 1), 5);
  soglClearColor(1, 0.5f, 0, 0.2f);
  soglClear(0);  // the mask is ignored
  // 0.5 * 255 = 127.5 is cut to 127, not rounded. Lit() must not be used at this point, since it
  // walks 64 x 64 pixels whatever the buffer's size.
  EXPECT_EQ(At(2, 1), (Rgb{255, 127, 0}));
}

TEST_F(SoglTest, PixelWriteDropsOutsidePixelsAndDepths) {
  // x, y, depth: only the in-buffer ones with depth 0 .. 65534 land.
  const int writes[][3] = {
      {-1, 0, 5},    {kSize, 0, 5}, {0, -1, 5},    {0, kSize, 5},           {1, 1, -1},
      {2, 2, 65535}, {3, 3, 0},     {4, 4, 65534}, {-2147483647 - 1, 0, 5}, {0, 2147483647, 5}};
  // The extreme int coordinates must be refused before any index is computed from them, as y *
  // width would overflow.
  for (const auto& w : writes) soglPixel(w[0], w[1], w[2], 200, 100, 50, 1);
  EXPECT_EQ(Lit(), (PixelSet{{3, 3}, {4, 4}}));
  EXPECT_EQ(At(4, 4), (Rgb{200, 100, 50}));
}

TEST_F(SoglTest, DepthTestKeepsTheLargerDepthAndPassesEqualOnes) {
  soglPixel(5, 5, 1000, 10, 10, 10, 1);
  soglPixel(5, 5, 999, 20, 20, 20, 1);  // behind
  EXPECT_EQ(At(5, 5), (Rgb{10, 10, 10}));
  soglPixel(5, 5, 1000, 30, 30, 30, 1);  // equal passes
  EXPECT_EQ(At(5, 5), (Rgb{30, 30, 30}));
  soglDisable(GL_DEPTH_TEST);
  soglPixel(5, 5, 1, 40, 40, 40, 1);
  EXPECT_EQ(At(5, 5), (Rgb{40, 40, 40}));
  // Without the test the depth is not stored either.
  soglEnable(GL_DEPTH_TEST);
  // 999 loses against the stored 1000. Had the untested write stored its depth of 1, this pixel
  // would have passed.
  soglPixel(5, 5, 999, 50, 50, 50, 1);
  EXPECT_EQ(At(5, 5), (Rgb{40, 40, 40}));
}

TEST_F(SoglTest, DepthMaskWritesOnlyForFlagOne) {
  const struct {
    unsigned char flag;
    bool stored;
  } cases[] = {{1, true}, {0, false}, {2, false}, {255, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.flag));
    Clear();
    soglDepthMask(c.flag);
    soglPixel(1, 1, 500, 10, 10, 10, 1);
    soglPixel(1, 1, 400, 20, 20, 20, 1);
    // If 500 was stored, the pixel at 400 is behind it and 10 stays; if not, 400 passes and 20
    // replaces it. Flags 2 and 255 act like 0.
    EXPECT_EQ(At(1, 1).r, c.stored ? 10 : 20);
  }
}

TEST_F(SoglTest, BlendingMixesByAlphaAndColor3fKeepsIt) {
  soglEnable(GL_BLEND);
  soglPixel(1, 1, 10, 255, 255, 255, 0.5f);
  EXPECT_EQ(At(1, 1), (Rgb{127, 127, 127}));
  // Both writes use depth 10, and equal depths pass, so this one blends over the 127 already
  // there: 63.5 is cut to 63.
  soglPixel(1, 1, 10, 0, 0, 0, 0.5f);
  EXPECT_EQ(At(1, 1), (Rgb{63, 63, 63}));

  // Color3f leaves the alpha of Color4f; a bitmap draws with it.
  soglColor4f(0, 0, 0, 0.3f);
  soglColor3f(1, 1, 1);
  soglRasterPos2f(10.5f, 10.5f);
  const unsigned char bit[1] = {0x80};
  soglBitmap(1, 1, 0, 0, 0, 0, bit);
  // White at alpha 0.3 over black gives 76. An alpha reset to 1 by the three-component call would
  // give 255.
  EXPECT_EQ(At(10, 10).r, int(255 * 0.3f));
}

// ---------------------------------------------------------------------------
// Raster position and bitmaps.

TEST_F(SoglTest, BitmapDrawsSetBitsAndAdvances) {
  // 10 bits wide: two bytes per row, most significant bit first, bottom row first.
  const unsigned char bits[] = {0x80, 0x40, 0x40, 0x00};
  soglColor3f(1, 0, 0);
  soglRasterPos2f(20.5f, 20.5f);
  soglBitmap(10, 2, 0, 0, 12, 1, bits);
  // In the lower row 0x80 sets column 0 and the second byte's 0x40 sets column 8 + 1 = 9, hence x
  // = 29. The upper row's 0x40 sets column 1.
  EXPECT_EQ(Lit(), (PixelSet{{20, 20}, {29, 20}, {21, 21}}));
  EXPECT_EQ(At(29, 20), (Rgb{255, 0, 0}));

  const unsigned char one[1] = {0x80};
  Clear();
  // Clear() keeps the raster position, which the last bitmap advanced by (12, 1) to (32.5, 21.5);
  // the offset of 2 then gives x = 30.
  soglBitmap(1, 1, 2, 0, 0, 0, one);  // the origin offset moves the bitmap left
  EXPECT_EQ(Lit(), (PixelSet{{30, 21}}));

  // A raster depth behind what is there hides the bitmap.
  Clear();
  soglPixel(5, 5, 40000, 9, 9, 9, 1);
  soglRasterPos3f(5.5f, 5.5f, 0);  // depth 32767
  soglBitmap(1, 1, 0, 0, 0, 0, one);
  EXPECT_EQ(At(5, 5), (Rgb{9, 9, 9}));
}

TEST_F(SoglTest, BitmapsAreClippedToTheBuffer) {
  // Only the bytes of columns inside the buffer are read, so a huge width
  // with a short array is safe.
  std::vector<unsigned char> row(16, 0xFF);
  soglRasterPos2f(60.5f, 5.5f);
  // The four visible columns all come from the first byte, while a full row of this width would
  // take 131072 bytes.
  soglBitmap(1 << 20, 1, 0, 0, 0, 0, row.data());
  EXPECT_EQ(Lit(), (PixelSet{{60, 5}, {61, 5}, {62, 5}, {63, 5}}));

  Clear();
  const unsigned char block[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  soglRasterPos2f(0.5f, 0.5f);
  soglBitmap(8, 4, 6, 2, 0, 0, block);  // starts at (-6, -2)
  // The block spans x from -6 to 1 and y from -2 to 1, so just its upper right 2 x 2 corner is
  // inside.
  EXPECT_EQ(Lit(), (PixelSet{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));

  // Empty and missing bitmaps draw nothing but still move the raster position.
  Clear();
  soglRasterPos2f(3.5f, 3.5f);
  soglBitmap(0, 0, 0, 0, 4, 0, nullptr);
  soglBitmap(-3, 2, 0, 0, 4, 0, block);
  // This one-pixel bitmap makes the position visible: 3 + 4 + 4 = 11.
  soglBitmap(1, 1, 0, 0, 0, 0, block);
  EXPECT_EQ(Lit(), (PixelSet{{11, 3}}));
}

// ---------------------------------------------------------------------------
// Entries without an effect here.

TEST_F(SoglTest, InertEntriesAnswerFailureOrNothing) {
  EXPECT_EQ(soglGenLists(3), 0u);
  EXPECT_EQ(sogluBuild2DMipmaps(GL_TEXTURE_2D, 3, 4, 4, GL_RGB, GL_UNSIGNED_BYTE, nullptr), 1);
  const unsigned char* text = sogluErrorString(1280);
  EXPECT_STREQ(reinterpret_cast<const char*>(text), "error code 1280");
  EXPECT_STREQ(reinterpret_cast<const char*>(sogluErrorString(7)), "error code 7");
  // The earlier pointer now shows the newest text, so a caller must use or copy a message before
  // asking for another. The code is printed as a signed number, hence -1 below.
  EXPECT_EQ(sogluErrorString(0xFFFFFFFFu), text);  // one buffer, overwritten
  EXPECT_STREQ(reinterpret_cast<const char*>(text), "error code -1");
  unsigned int names[2] = {5, 5};
  soglGenTextures(2, names);
  EXPECT_EQ(names[0] + names[1], 0u);
}
