// Tests of the drawing table's do-nothing functions, the drawing helpers
// (observed through recording functions put into the table) and the PPM
// image reader and writer.
#include "TQ_agl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tq_test_support.h"

namespace {

// Puts a function into a table slot for the lifetime of the guard.
template <typename F>
class SlotGuard {
 public:
  // saved_ is filled from the slot before the body overwrites it; the other order would save the
  // replacement. Restoring matters because the table is global and other tests expect the
  // do-nothing functions in it.
  SlotGuard(F& slot, F replacement) : slot_(slot), saved_(slot) { slot_ = replacement; }
  ~SlotGuard() { slot_ = saved_; }
  // A copy would restore the slot a second time, possibly while another guard has its own function
  // there, so copying is disabled.
  SlotGuard(const SlotGuard&) = delete;
  SlotGuard& operator=(const SlotGuard&) = delete;

 private:
  F& slot_;
  F saved_;
};

// Both parameters share one type F, so an entry whose signature differs from its do-nothing
// function fails to compile, before any comparison is made.
template <typename F>
bool sameFunction(F a, F b) {
  return a == b;
}

}  // namespace

// ---------------------------------------------------------------------------
// The table.

TEST(TQ_agl, EveryEntryStartsAtItsDoNothingFunction) {
// The name is pasted after both prefixes, so uErrorString becomes agluErrorString and
// nogluErrorString. The semicolon is part of the macro, which lets several uses stand on one line,
// and the printed name tells which entry failed.
#define TQ_EXPECT_STUB(name) EXPECT_TRUE(sameFunction(agl##name, nogl##name)) << #name;
  // clang-format off
  TQ_EXPECT_STUB(FreeBuffers) TQ_EXPECT_STUB(AllocBuffers) TQ_EXPECT_STUB(WriteImageFile)
  TQ_EXPECT_STUB(ClearColor) TQ_EXPECT_STUB(Clear) TQ_EXPECT_STUB(Viewport)
  TQ_EXPECT_STUB(MatrixMode) TQ_EXPECT_STUB(PushMatrix) TQ_EXPECT_STUB(PopMatrix)
  TQ_EXPECT_STUB(LoadIdentity) TQ_EXPECT_STUB(MultMatrixf) TQ_EXPECT_STUB(Ortho)
  TQ_EXPECT_STUB(Translatef) TQ_EXPECT_STUB(Rotatef) TQ_EXPECT_STUB(Scalef)
  TQ_EXPECT_STUB(GetIntegerv) TQ_EXPECT_STUB(GetFloatv) TQ_EXPECT_STUB(PixelStorei)
  TQ_EXPECT_STUB(Lightfv) TQ_EXPECT_STUB(BlendFunc) TQ_EXPECT_STUB(Enable)
  TQ_EXPECT_STUB(Disable) TQ_EXPECT_STUB(DepthMask) TQ_EXPECT_STUB(PolygonMode)
  TQ_EXPECT_STUB(LineWidth) TQ_EXPECT_STUB(PointSize) TQ_EXPECT_STUB(Begin)
  TQ_EXPECT_STUB(End) TQ_EXPECT_STUB(Color3f) TQ_EXPECT_STUB(Color4f)
  TQ_EXPECT_STUB(Normal3f) TQ_EXPECT_STUB(FrontFace) TQ_EXPECT_STUB(Vertex2f)
  TQ_EXPECT_STUB(Vertex3f) TQ_EXPECT_STUB(RasterPos2f) TQ_EXPECT_STUB(RasterPos3f)
  TQ_EXPECT_STUB(Bitmap) TQ_EXPECT_STUB(PushName) TQ_EXPECT_STUB(PopName)
  TQ_EXPECT_STUB(PolygonOffset) TQ_EXPECT_STUB(DeleteTextures) TQ_EXPECT_STUB(GenTextures)
  TQ_EXPECT_STUB(BindTexture) TQ_EXPECT_STUB(TexParameteri) TQ_EXPECT_STUB(uBuild2DMipmaps)
  TQ_EXPECT_STUB(TexGeni) TQ_EXPECT_STUB(TexGenfv) TQ_EXPECT_STUB(TexEnvf)
  TQ_EXPECT_STUB(TexCoord1f) TQ_EXPECT_STUB(TexImage1D) TQ_EXPECT_STUB(uErrorString)
  TQ_EXPECT_STUB(GenLists) TQ_EXPECT_STUB(DeleteLists) TQ_EXPECT_STUB(NewList)
  TQ_EXPECT_STUB(CallList) TQ_EXPECT_STUB(EndList)
  // clang-format on
#undef TQ_EXPECT_STUB
}

TEST(TQ_agl, StubsWithResultsAnswerFailureOrNothing) {
  EXPECT_EQ(aglAllocBuffers(640, 480), 1);
  EXPECT_EQ(aglWriteImageFile("x.ppm"), 1);
  unsigned char pixels[12] = {};
  EXPECT_EQ(agluBuild2DMipmaps(GL_TEXTURE_2D, 3, 2, 2, GL_RGB, GL_UNSIGNED_BYTE, pixels), 1);
  // Zero is the value glGenLists itself uses for failure, so a caller that checks for it needs no
  // special handling when nothing draws.
  EXPECT_EQ(aglGenLists(1), 0u);
  EXPECT_EQ(agluErrorString(1280), nullptr);
}

TEST(TQ_agl, StubsLeaveOutputArraysDefined) {
  // The arrays in this test start with values the functions would not write, so an untouched
  // element is told apart from one set to zero.
  unsigned int names[3] = {77, 77, 77};
  aglGenTextures(3, names);
  EXPECT_EQ(names[0], 0u);
  EXPECT_EQ(names[2], 0u);

  for (unsigned int query : {GL_MODELVIEW_MATRIX, GL_PROJECTION_MATRIX}) {
    float m[16];
    for (float& v : m) v = -7.0f;
    aglGetFloatv(query, m);
    // In a 4x4 matrix stored as 16 numbers the diagonal sits at 0, 5, 10 and 15, the multiples of
    // 5, so this expects the identity. A zero matrix would break callers that invert or multiply
    // it.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], i % 5 == 0 ? 1.0f : 0.0f) << query << " " << i;
  }

  int viewport[4] = {9, 9, 9, 9};
  aglGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[0], 0);
  EXPECT_EQ(viewport[3], 0);
  // This query has a single value and the variable has room for just one, so the function must
  // know the size of each query it answers.
  int alignment = 9;
  aglGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 0);

  // A query of unknown size: the caller's array may hold a single value, so
  // nothing is written at all.
  int unknown[2] = {5, 6};
  aglGetIntegerv(0x0B21 /* line width */, unknown);
  EXPECT_EQ(unknown[0], 5);
  EXPECT_EQ(unknown[1], 6);
}

// ---------------------------------------------------------------------------
// Mirror.

namespace {

// The table holds plain function pointers, which cannot carry captured state, so the recorder
// writes to a global. Clear it before each call under test.
std::vector<std::vector<float>> multiplied;
// The 16 numbers are copied because the caller's matrix may be a local array that is gone when the
// test looks at it.
void recordMultMatrixf(const float* m) { multiplied.emplace_back(m, m + 16); }

// Column-major 4x4 matrix times a 3-vector with w = 0.
std::vector<double> apply(const std::vector<float>& m, const double v[3]) {
  std::vector<double> r(3, 0.0);
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) r[row] += m[4 * col + row] * v[col];
  return r;
}

}  // namespace

TEST(TQ_agl, MirrorMultipliesByTheReflectionInThePlane) {
  SlotGuard guard(aglMultMatrixf, recordMultMatrixf);
  // The normals have lengths other than 1, so the function has to normalise them. Each tangent is
  // perpendicular to its normal, as in 1 * 3 + 2 * 0 + 3 * -1 = 0.
  struct Case {
    float n[3];
    double tangent[3];  // a vector in the mirror plane
  } cases[] = {
      {{0, 0, 2}, {1, 1, 0}},
      {{0, -5, 0}, {3, 0, -1}},
      {{1, 1, 0}, {1, -1, 4}},
      {{1, 2, 3}, {3, 0, -1}},
  };
  for (const auto& c : cases) {
    multiplied.clear();
    aglMirrorf(c.n[0], c.n[1], c.n[2]);
    // This must stop the test on failure, as the next line refers to element 0.
    ASSERT_EQ(multiplied.size(), 1u);
    const std::vector<float>& m = multiplied[0];
    // Fourth row and column are those of the identity.
    for (int i = 0; i < 3; ++i) {
      // Indices 12 to 14 are the fourth column, the translation; 3, 7 and 11 are the fourth row.
      EXPECT_EQ(m[4 * 3 + i], 0.0f);
      EXPECT_EQ(m[4 * i + 3], 0.0f);
    }
    EXPECT_EQ(m[15], 1.0f);
    const double n[3] = {c.n[0], c.n[1], c.n[2]};
    const std::vector<double> mn = apply(m, n), mt = apply(m, c.tangent);
    for (int i = 0; i < 3; ++i) {
      // A reflection reverses the normal and keeps vectors in the plane. The bound grows with the
      // component, with a small fixed part for components that are 0.
      EXPECT_NEAR(mn[i], -n[i], 1e-5 * std::abs(n[i]) + 1e-6) << "normal flips";
      EXPECT_NEAR(mt[i], c.tangent[i], 1e-5) << "plane stays";
      for (int j = 0; j < 3; ++j) EXPECT_EQ(m[4 * j + i], m[4 * i + j]) << "symmetric";
    }
  }
  // An axis normal gives the exact reflection.
  multiplied.clear();
  // The matrix is the identity minus 2 * n * n^T / |n|^2. For (0, 0, 2) the last diagonal element
  // is 1 - 2 * 4 / 4 = -1, with no rounding on the way.
  aglMirrorf(0, 0, 2);
  EXPECT_EQ(multiplied[0], (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}));
}

TEST(TQ_agl, MirrorWithZeroNormalLeavesTheMatrixAlone) {
  SlotGuard guard(aglMultMatrixf, recordMultMatrixf);
  multiplied.clear();
  // A zero normal defines no plane, and normalising it would divide by zero and spoil the current
  // matrix. Hence no multiplication at all is expected, not one by the identity.
  aglMirrorf(0, 0, 0);
  EXPECT_TRUE(multiplied.empty());
}

// ---------------------------------------------------------------------------
// Sphere.

namespace {

// Collects what the sphere function sends through four table entries. The single global instance
// is reset before each call under test, otherwise the counts would add up.
struct SphereCalls {
  std::vector<unsigned int> begins;
  int ends = 0;
  std::vector<std::vector<float>> normals, vertices;
} sphere;

void recordBegin(unsigned int mode) { sphere.begins.push_back(mode); }
void recordEnd() { ++sphere.ends; }
void recordNormal(float x, float y, float z) { sphere.normals.push_back({x, y, z}); }
void recordVertex(float x, float y, float z) { sphere.vertices.push_back({x, y, z}); }

}  // namespace

TEST(TQ_agl, SphereEmitsQuadsOnEvenlySpacedRings) {
  SlotGuard g1(aglBegin, recordBegin);
  SlotGuard g2(aglEnd, recordEnd);
  SlotGuard g3(aglNormal3f, recordNormal);
  SlotGuard g4(aglVertex3f, recordVertex);
  const int slices = 6, stacks = 4;
  const float r = 2.0f;
  sphere = {};
  aglutSolidSphere(r, slices, stacks);
  EXPECT_EQ(sphere.begins, std::vector<unsigned int>{GL_QUADS});
  EXPECT_EQ(sphere.ends, 1);
  // One quad per slice and stack gives 4 * 6 * 4 = 96 vertices.
  ASSERT_EQ(sphere.vertices.size(), size_t(4 * slices * stacks));
  // The normals therefore have the sphere's radius as their length, here 2, and are not unit
  // vectors.
  EXPECT_EQ(sphere.normals, sphere.vertices);  // the normal is the position
  for (const auto& v : sphere.vertices) {
    EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), r, 1e-5);
    // Rings at z = -2, -1, 0, 1, 2.
    const float ring = (v[2] + r) / (2 * r / stacks);
    // Rings are spaced evenly in height, not in angle. With radius 2 and 4 stacks the spacing is
    // 1, so z + 2 must be close to a whole number.
    EXPECT_NEAR(ring, std::round(ring), 1e-5);
  }
  // First quad: previous angle 0, then the first slice's angle, bottom ring.
  EXPECT_EQ(sphere.vertices[0], (std::vector<float>{0, 0, -r}));
  // The third vertex lies on the ring at z = -1, whose radius is sqrt(4 - 1), at an angle of 60
  // degrees: 1.732 * 0.5 = 0.866.
  EXPECT_NEAR(sphere.vertices[2][0], std::sqrt(3.0f) * std::cos(6.2831854f / slices), 1e-5);

  sphere = {};
  // Without slices there is nothing to draw, yet begin and end must still come as a pair.
  aglutSolidSphere(1.0, 0, 3);
  EXPECT_EQ(sphere.begins.size(), 1u);
  EXPECT_EQ(sphere.ends, 1);
  EXPECT_TRUE(sphere.vertices.empty());
}

// ---------------------------------------------------------------------------
// Bitmap-font text.

namespace {

const unsigned char kBits[2] = {0xF0, 0x0F};
// The order is width, height, x and y origin, advance and bits. The fractional advances 7.6 and
// 2.7 make truncation visible in the width tests.
const TQ_aglBitmapGlyph kGlyphA = {4, 2, 0.5f, 1.0f, 7.6f, kBits};
const TQ_aglBitmapGlyph kGlyphC = {2, 2, 0.0f, 0.0f, 2.7f, kBits};
// Codes 65 ('A') to 67 ('C'); 'B' has no glyph.
const TQ_aglBitmapGlyph* const kSlots[3] = {&kGlyphA, nullptr, &kGlyphC};
// The font holds 3 slots starting at code 65, so a character is looked up at its code minus 65:
// 'C' is 67 and finds slot 2.
const TQ_aglBitmapFont kFont = {"test", 3, 65, kSlots};

struct BitmapCalls {
  std::vector<std::pair<unsigned int, int>> stores;
  std::vector<unsigned int> queries;
  int bitmaps = 0;
  int width = 0, height = 0;
  float xorig = 0, yorig = 0, xmove = 0, ymove = 0;
  const unsigned char* bits = nullptr;
} bitmapCalls;

void recordStore(unsigned int pname, int value) { bitmapCalls.stores.emplace_back(pname, value); }
// Each setting is answered with its own value, 100 for the first up to 105 for the sixth, so that
// a restore that mixes up two settings is noticed.
void answerQuery(unsigned int pname, int* value) {
  bitmapCalls.queries.push_back(pname);
  *value = 100 + static_cast<int>(pname - GL_UNPACK_SWAP_BYTES);
}
void recordBitmap(int w, int h, float xo, float yo, float xm, float ym, const unsigned char* b) {
  ++bitmapCalls.bitmaps;
  bitmapCalls.width = w;
  bitmapCalls.height = h;
  bitmapCalls.xorig = xo;
  bitmapCalls.yorig = yo;
  bitmapCalls.xmove = xm;
  bitmapCalls.ymove = ym;
  bitmapCalls.bits = b;
}

// The guard types are written out because C++ does not deduce template arguments for data members.
// The members are built first, so the recorders are in place when the constructor clears the
// record.
struct BitmapRecorder {
  SlotGuard<void (*)(unsigned int, int)> store{aglPixelStorei, recordStore};
  SlotGuard<void (*)(unsigned int, int*)> query{aglGetIntegerv, answerQuery};
  SlotGuard<void (*)(int, int, float, float, float, float, const unsigned char*)> bitmap{
      aglBitmap, recordBitmap};
  BitmapRecorder() { bitmapCalls = {}; }
};

}  // namespace

TEST(TQ_agl, CharacterDrawsItsGlyphWithTightUnpackingAndRestoresIt) {
  BitmapRecorder recorder;
  aglutBitmapCharacter(&kFont, 'A');
  EXPECT_EQ(bitmapCalls.queries,
            (std::vector<unsigned int>{0x0CF0, 0x0CF1, 0x0CF2, 0x0CF3, 0x0CF4, 0x0CF5}));
  const std::vector<std::pair<unsigned int, int>> stores = {
      {0x0CF0, 0},   {0x0CF1, 0},   {0x0CF2, 0},   {0x0CF3, 0},   {0x0CF4, 0},   {0x0CF5, 1},
      {0x0CF0, 100}, {0x0CF1, 101}, {0x0CF2, 102}, {0x0CF3, 103}, {0x0CF4, 104}, {0x0CF5, 105}};
  // The first six stores prepare for the glyph, the last six put back the queried values.
  // Alignment 1 is essential: each glyph row takes one byte, and with alignment 4 the second row
  // would be read beyond the two bytes of kBits.
  EXPECT_EQ(bitmapCalls.stores, stores);
  EXPECT_EQ(bitmapCalls.bitmaps, 1);
  EXPECT_EQ(bitmapCalls.width, 4);
  EXPECT_EQ(bitmapCalls.height, 2);
  EXPECT_EQ(bitmapCalls.xorig, 0.5f);
  EXPECT_EQ(bitmapCalls.yorig, 1.0f);
  // Drawing moves by the full 7.6, although the width function reports 7 for the same glyph.
  EXPECT_EQ(bitmapCalls.xmove, 7.6f);
  EXPECT_EQ(bitmapCalls.ymove, 0.0f);
  EXPECT_EQ(bitmapCalls.bits, kBits);
}

TEST(TQ_agl, CharacterWithoutGlyphTouchesNothing) {
  BitmapRecorder recorder;
  // 'B' has an empty slot, '@' is one below the first code and 'D' one past the last, so both ends
  // of the range check are covered. Not even the unpack settings may be queried.
  for (int c : {int{'B'}, int{'@'}, int{'D'}, -1, 0}) aglutBitmapCharacter(&kFont, c);
  aglutBitmapCharacter(nullptr, 'A');
  EXPECT_TRUE(bitmapCalls.queries.empty());
  EXPECT_TRUE(bitmapCalls.stores.empty());
  EXPECT_EQ(bitmapCalls.bitmaps, 0);
}

TEST(TQ_agl, WidthAndLengthSumTruncatedAdvances) {
  struct Case {
    const void* font;
    const char* text;
    int length;
  } cases[] = {
      // Truncation after every character: int(int(7 + 2.7) + 7.6), not int(17.9).
      {&kFont, "A", 7},
      {&kFont, "ACA", 16},
      // No glyph ('B') or outside the font ('x'): 0.
      {&kFont, "ABxA", 14},
      {&kFont, "", 0},
      {nullptr, "", 0},
      // No font is a font without glyphs.
      {nullptr, "ACA", 0},
      {&kFont, nullptr, 0},
  };
  // In "ABxA" the missing characters add 0 and the running sum stays 7; then 7 + 7.6 = 14.6 is cut
  // to 14. A null text counts as empty.
  for (const auto& c : cases)
    EXPECT_EQ(aglutBitmapLength(c.font, c.text), c.length) << (c.text ? c.text : "(null)");

  EXPECT_EQ(aglutBitmapWidth(&kFont, 'A'), 7);
  EXPECT_EQ(aglutBitmapWidth(&kFont, 'C'), 2);
  EXPECT_EQ(aglutBitmapWidth(&kFont, 'B'), 0);
  EXPECT_EQ(aglutBitmapWidth(&kFont, 'D'), 0);
  EXPECT_EQ(aglutBitmapWidth(&kFont, 64), 0);
  EXPECT_EQ(aglutBitmapWidth(nullptr, 'A'), 0);
}

TEST(TQ_agl, HighBytesCountInLengthButArriveNegativeAsCharacters) {
  // A font of all 256 codes with a glyph for 0xE9 only.
  std::vector<const TQ_aglBitmapGlyph*> slots(256, nullptr);
  // The font starts at code 0, so the code is also the index, and 0xE9 selects slot 233.
  slots[0xE9] = &kGlyphA;
  const TQ_aglBitmapFont latin = {"latin", 256, 0, slots.data()};
  const char text[] = "\xE9";
  // The length function has to read the text as unsigned bytes to arrive at 233; as a negative
  // number the byte would have no glyph and add 0.
  EXPECT_EQ(aglutBitmapLength(&latin, text), 7);
  BitmapRecorder recorder;
  aglutBitmapCharacter(&latin, text[0]);  // a signed char: -23
  EXPECT_EQ(bitmapCalls.bitmaps, 0);
  aglutBitmapCharacter(&latin, 0xE9);
  EXPECT_EQ(bitmapCalls.bitmaps, 1);
}

// ---------------------------------------------------------------------------
// PPM images.

namespace {

// Owns the pixel buffer and releases it with free, so the reader has to allocate with malloc. The
// -1 values show which outputs were never stored, and freeing a null pointer after a failed read
// does nothing.
struct Image {
  int result = -1, width = -1, height = -1, bits = -1;
  unsigned char* data = nullptr;
  ~Image() { std::free(data); }
};

void read(const std::string& path, Image& image) {
  image.result =
      aglReadPpmFile(path.c_str(), &image.width, &image.height, &image.bits, &image.data);
}

std::string dataFile(const char* name) { return std::string(TQ_TEST_DATA_DIR) + "/" + name; }

}  // namespace

TEST(TQ_aglPpm, WrittenFileHasHeaderAndTopRowFirstAndReadsBackUnchanged) {
  struct Case {
    int width, height, bits;
    std::string header;
    int bitsReadBack;
  } cases[] = {
      {2, 1, 8, "P6\n2 1\n255\n", 8},
      {3, 2, 16, "P6\n3 2\n65535\n", 16},
      {1, 3, 12, "P6\n1 3\n65535\n", 16},  // more than 8 bits means 16
      {2, 2, 0, "P6\n2 2\n255\n", 8},
  };
  for (const auto& c : cases) {
    // Three channels take one byte each up to 8 bits and two bytes each above that, so 12 bits is
    // stored like 16, with 6 bytes per pixel.
    const int bpp = c.bitsReadBack == 8 ? 3 : 6;
    const int rowBytes = c.width * bpp;
    std::vector<unsigned char> pixels(rowBytes * c.height);
    // The step 37 is odd, so values do not repeat within 256 bytes. The largest buffer here has 36
    // bytes, hence swapped rows or bytes cannot go unnoticed.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 37 + 1);
    ASSERT_EQ(aglWritePpmFile("out.ppm", c.width, c.height, c.bits, pixels.data()), 0);

    // The file holds the buffer's last row first.
    std::string expected = c.header;
    for (int row = c.height - 1; row >= 0; --row)
      expected.append(reinterpret_cast<const char*>(&pixels[row * rowBytes]), rowBytes);
    EXPECT_EQ(tq_test::ReadFile("out.ppm"), expected) << c.header;

    Image image;
    read("out.ppm", image);
    // The pixel comparison below reads image.data, which is null after a failure, so the test has
    // to stop here.
    ASSERT_EQ(image.result, 0);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.bits, c.bitsReadBack);
    // The reader turns the row order round again, which makes writing and reading cancel out.
    EXPECT_EQ(std::vector<unsigned char>(image.data, image.data + pixels.size()), pixels);
  }
}

TEST(TQ_aglPpm, CommentLinesAreSkippedBeforeEachHeaderLine) {
  Image image;
  read(dataFile("ppm_comments_16bit.ppm"), image);
  ASSERT_EQ(image.result, 0);
  EXPECT_EQ(image.width, 4);
  EXPECT_EQ(image.height, 3);
  EXPECT_EQ(image.bits, 16);
  // 72 pixel bytes; buffer row 0 is the file's last row (bytes 48..71).
  const std::string file = tq_test::ReadFile(dataFile("ppm_comments_16bit.ppm"));
  // Counting from the end avoids depending on the length of the header and its comments. The size
  // follows from 4 * 3 pixels of 6 bytes, with 24 bytes per row.
  const std::string pixels = file.substr(file.size() - 72);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(image.data), 24), pixels.substr(48, 24));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(image.data) + 48, 24), pixels.substr(0, 24));
}

TEST(TQ_aglPpm, CommentLongerThanAnyLineBufferIsSkippedWhole) {
  Image image;
  read(dataFile("ppm_long_comment.ppm"), image);
  ASSERT_EQ(image.result, 0);
  EXPECT_EQ(image.width, 2);
  EXPECT_EQ(image.height, 1);
  EXPECT_EQ(image.bits, 8);
  // This is the last byte of two 3-byte pixels. Had part of the comment been taken for header or
  // pixel data, the bytes would be shifted.
  EXPECT_EQ(image.data[5], 6);
}

TEST(TQ_aglPpm, BadOrHostileHeadersAndShortFilesAreRefused) {
  // Result 2 stands for a bad magic line, 3 for the size line, 4 for the maximum line or an image
  // too large, 5 for missing pixels. For example, 40000 * 20000 * 3 is 2.4 billion bytes, above
  // the int limit of 2147483647, while 10000 * 10000 * 3 is within it and fails later, for lack of
  // data.
  struct Case {
    const char* what;
    std::string content;
    int result;
  } cases[] = {
      {"grey magic", "P5\n2 1\n255\n" + std::string(2, 'x'), 2},
      {"empty file", "", 2},
      {"no size line", "P6\n", 3},
      {"one number", "P6\n4\n", 3},
      {"no number", "P6\nx y\n255\n", 3},
      {"negative width", "P6\n-4 3\n255\n" + std::string(36, 'x'), 3},
      {"zero height", "P6\n4 0\n255\n", 3},
      {"no maximum line", "P6\n4 3\n", 4},
      {"empty maximum line", "P6\n4 3\n\n" + std::string(36, 'x'), 4},
      {"width beyond int", "P6\n99999999999 3\n255\n", 4},
      {"product beyond 64 bits", "P6\n2147483647 2147483647\n65535\n", 4},
      {"beyond INT_MAX bytes", "P6\n40000 20000\n255\n", 4},
      {"pixels promised, file ends", "P6\n10000 10000\n255\nabc", 5},
      {"no pixels at all", "P6\n1 1\n255\n", 5},
      {"16-bit row short by one", "P6\n1 1\n65535\n12345", 5},
  };
  for (const auto& c : cases) {
    tq_test::WriteFile("bad.ppm", c.content);
    Image image;
    image.data = reinterpret_cast<unsigned char*>(std::malloc(1));
    std::free(image.data);  // a stale pointer the reader must not leave behind
    read("bad.ppm", image);
    EXPECT_EQ(image.result, c.result) << c.what;
    // The reader must null the pointer on failure, whatever it held before. Otherwise the
    // destructor of image would free the same block twice.
    EXPECT_EQ(image.data, nullptr) << c.what;
  }
}

TEST(TQ_aglPpm, TruncatedPixelDataIsAnErrorNotSuccess) {
  Image image;
  read(dataFile("ppm_truncated_pixels.ppm"), image);
  EXPECT_EQ(image.result, 5);
  EXPECT_EQ(image.data, nullptr);
  EXPECT_EQ(image.width, 4);  // sizes are stored as they are read
  EXPECT_EQ(image.height, 3);
}

TEST(TQ_aglPpm, SizesAreStoredEvenWhenALaterLineFails) {
  // The size line is valid but the maximum line is empty, so reading stops with 4 after width and
  // height have been stored.
  tq_test::WriteFile("bad.ppm", "P6\n# c\n4 3\n\n");
  Image image;
  read("bad.ppm", image);
  EXPECT_EQ(image.result, 4);
  EXPECT_EQ(image.width, 4);
  EXPECT_EQ(image.height, 3);
}

TEST(TQ_aglPpm, MissingFileIsResultOne) {
  Image image;
  // With nothing opened, the outputs keep their initial values, so data is still null.
  read("no/such/file.ppm", image);
  EXPECT_EQ(image.result, 1);
  EXPECT_EQ(image.data, nullptr);
}

TEST(TQ_aglPpm, WriterRefusesWhatItCannotWriteAndReportsFailedWrites) {
  // Six bytes are exactly one row of two 8-bit pixels, so the later calls with valid arguments
  // fail because of the path alone.
  const unsigned char px[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(aglWritePpmFile("a.ppm", 2, 1, 17, px), 3);
  EXPECT_EQ(aglWritePpmFile("a.ppm", 0, 1, 8, px), 3);
  EXPECT_EQ(aglWritePpmFile("a.ppm", 2, -1, 8, px), 3);
  EXPECT_EQ(aglWritePpmFile("a.ppm", 2, 1, 8, nullptr), 3);
  // The byte count 2147483647 * 2 * 3 exceeds an int, so the size has to be checked before the
  // buffer is read.
  EXPECT_EQ(aglWritePpmFile("a.ppm", 2147483647, 2, 8, px), 3);
  // Arguments must be checked before the file is opened, since opening it for writing would create
  // it or empty an existing one.
  EXPECT_FALSE(std::filesystem::exists("a.ppm")) << "nothing is created";
  // Result 1 means the file could not be opened, as distinct from 3 for refused arguments and 2
  // for a write that failed.
  EXPECT_EQ(aglWritePpmFile("no/such/dir/a.ppm", 2, 1, 8, px), 1);
  // The device that is always full: the failure shows when data reaches it.
  EXPECT_EQ(aglWritePpmFile("/dev/full", 2, 1, 8, px), 2);
}
