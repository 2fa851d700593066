// Textures of visible objects: loading through the draw pass (failures,
// depth, halving, the drawing-table calls, the parameter file), the in-place
// halving itself, writing the parameter file, fitting the planes to the box
// and to control points, and the tile list.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "TQ_VisibleObject.h"
#include "TQ_agl.h"
#include "agl_recorder.h"
#include "ppm_test_util.h"
#include "tq_failing_writes.h"
#include "tq_test_support.h"
#include "vis_test_support.h"

using agl_test::IndexOf;
using agl_test::Recorder;
using vis_test::S;

namespace {

class BoxedObject : public TQ_VisibleObject {
 public:
  using TQ_VisibleObject::BoundingBox;
  using TQ_VisibleObject::TQ_VisibleObject;
  // The extents are 100 in x and 50 in y, which gives the round texture scales 0.01 and 0.02. The
  // bounds are plain members so that a test can flatten one axis.
  float lo[3] = {100, 50, 0}, hi[3] = {200, 100, 1};
  // Reports a box even when an axis has no extent, so the code that fits the texture has to detect
  // a flat box by itself.
  int BoundingBox(float* min, float* max) const override {
    for (int i = 0; i < 3; i++) {
      min[i] = lo[i];
      max[i] = hi[i];
    }
    return 1;
  }
};

// Runs one draw pass and returns its messages with masked line numbers. Textures are loaded during
// that pass, so this is also how the tests trigger loading.
std::string drawn(TQ_VisibleObject& o) {
  return tq_test::MaskLines(tq_test::CaptureStdout([&] { o.Update(); }));
}

// A mipmap builder that accepts the image, for the path after a successful
// hand-over; the recorder's (like the no-op table's) refuses it.
struct AcceptingMipmaps {
  // Member initialisers run before the constructor body, so this holds the previous entry before
  // the body replaces it. Where a Recorder is used too, this object must be created after it, or
  // the recorder's refusing builder would be the one in place.
  decltype(agluBuild2DMipmaps) saved = agluBuild2DMipmaps;
  // Static because the replacement must be a plain function pointer: a lambda without captures
  // converts to one but cannot reach an instance.
  static inline int width = 0, height = 0;
  AcceptingMipmaps() {
    agluBuild2DMipmaps = [](unsigned int, int, int w, int h, unsigned int, unsigned int,
                            const void*) {
      width = w;
      height = h;
      return 0;
    };
  }
  ~AcceptingMipmaps() { agluBuild2DMipmaps = saved; }
};

}  // namespace

TEST(TQ_Texture, UnreadableTexturesSwitchTexturingOff) {
  vis_test::UseAttributeDirs();
  tq_test::WriteFile("bad.ppm", "P5\n1 1\n255\nx");
  // The names fail in different ways: no such jpg, no extension, no such file, a file with the
  // wrong header, and a name whose only dot belongs to the directory part.
  for (const char* name : {"x.jpg", "noext", "missing.ppm", "bad.ppm", "dir.ppm/x"}) {
    SCOPED_TRACE(name);
    TQ_VisibleObject o("v", nullptr);
    o.Set("TextureFileName", name);
    ASSERT_EQ(S(o.Get("Textured")), "1");
    const std::string n = name;
    EXPECT_EQ(drawn(o),
              "loading texture file " + n + "...\t(src/TQ_VisibleObject_texture:N)\n" +
                  "loading texture from file " + n +
                  " failed - deactivating texturing!\t(src/TQ_VisibleObject_texture:N)\n");
    // An unreadable file switches texturing off and keeps the name. Images that were read but then
    // refused, as in the next two tests, do the opposite: the name is cleared and the switch stays
    // on.
    EXPECT_EQ(S(o.Get("Textured")), "0");
    EXPECT_EQ(S(o.Get("TextureFileName")), n);
  }
}

TEST(TQ_Texture, DeepImagesAreRefusedWithAStatus) {
  vis_test::UseAttributeDirs();
  ppm_test::WritePpm16("deep.ppm", 2, 2);
  TQ_VisibleObject o("v", nullptr);
  o.Set("TextureFileName", "deep.ppm");
  const std::string out = drawn(o);
  // The image is read completely before it is refused, so the success message with depth 16
  // appears as well.
  EXPECT_NE(out.find("loaded texture from file deep.ppm, size is 2x2x16"), std::string::npos);
  EXPECT_EQ(S(TQ_Object::_execStatus), "textures with color depth > 8 bits are not supported");
  EXPECT_EQ(S(o.Get("TextureFileName")), "");
  EXPECT_EQ(S(o.Get("Textured")), "1");
}

TEST(TQ_Texture, RefusedMipmapsWarnAndClearTheName) {
  vis_test::UseAttributeDirs();
  ppm_test::WritePpm("t.ppm", ppm_test::Grey(4, 2, 9));
  TQ_VisibleObject o("v", nullptr);
  o.Set("TextureFileName", "t.ppm");
  o.Set("TextureRepeat", "1");
  Recorder rec;
  // Chooses the name that the next GenTextures call hands out, so that the bind below can be
  // matched as texture 7.
  rec.SetNextTexture(7);
  const std::string out = drawn(o);
  EXPECT_EQ(out,
            "loading texture file t.ppm...\t(src/TQ_VisibleObject_texture:N)\n"
            "loaded texture from file t.ppm, size is 4x2x8\t(src/TQ_VisibleObject_texture:N)\n"
            "WARNING: could not apply texture due to OpenGL-error ! Please try to reduce texture "
            "image size!\t(src/TQ_VisibleObject_texture:N)\n");
  EXPECT_EQ(S(o.Get("TextureFileName")), "");
  EXPECT_EQ(S(o.Get("Textured")), "1");
  const std::vector<std::string>& calls = rec.Calls();
  // The load happens in the middle of a draw pass, so the list also holds ordinary state calls.
  // The comparison starts at the first call of the load and covers only the eight listed ones.
  int at = IndexOf(calls, "PixelStorei(0x0CF5 1)");
  ASSERT_GE(at, 0);
  const std::vector<std::string> expected = {
      "PixelStorei(0x0CF5 1)",
      "GenTextures(1)",
      "BindTexture(0x0DE1 7)",
      "TexParameteri(0x0DE1 0x2802 0x2901)",
      "TexParameteri(0x0DE1 0x2803 0x2901)",
      "TexParameteri(0x0DE1 0x2800 0x2701)",
      "TexParameteri(0x0DE1 0x2801 0x2701)",
      "uBuild2DMipmaps(4 2)",
  };
  for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ(calls[at + i], expected[i]);
}

TEST(TQ_Texture, LargeImagesAreHalvedUntilTheyFitAndTheLoopEnds) {
  vis_test::UseAttributeDirs();
  ppm_test::WritePpm("big.ppm", ppm_test::Grey(16, 8, 3));
  ppm_test::WritePpm("odd.ppm", ppm_test::Grey(5, 3, 3));
  ppm_test::WritePpm("one.ppm", ppm_test::Grey(1, 1, 3));
  // An empty list of steps means that the image must go to the mipmap builder in its original size
  // and without a scaling message.
  struct Case {
    const char* file;
    int maxSize;
    std::vector<std::string> steps;  // the sizes after each halving
    std::string mipmap;
  };
  // For 16x8 and a limit of 3 the steps are 8x4, 4x2 and 2x1, where 2 fits. With a limit of 0
  // nothing ever fits, and the loop ends at 2x1 because a side of 1 cannot be halved. Odd sizes
  // round down, so 5x3 becomes 2x1 in one step, and 1x1 is left alone even with limit 0.
  const std::vector<Case> cases = {
      {"big.ppm", 16, {}, "uBuild2DMipmaps(16 8)"},
      {"big.ppm", 8, {"8x4"}, "uBuild2DMipmaps(8 4)"},
      {"big.ppm", 3, {"8x4", "4x2", "2x1"}, "uBuild2DMipmaps(2 1)"},
      {"odd.ppm", 4, {"2x1"}, "uBuild2DMipmaps(2 1)"},
      {"big.ppm", 0, {"8x4", "4x2", "2x1"}, "uBuild2DMipmaps(2 1)"},
      {"odd.ppm", -5, {"2x1"}, "uBuild2DMipmaps(2 1)"},
      {"one.ppm", 0, {}, "uBuild2DMipmaps(1 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.maxSize));
    TQ_VisibleObject o("v", nullptr);
    o.Set("TextureMaxSize", TQ_String(c.maxSize));
    o.Set("TextureFileName", c.file);
    Recorder rec;
    const std::string out = drawn(o);
    std::string expected;
    for (const std::string& s : c.steps)
      expected += "scaling texture size down to " + s + "\t(src/TQ_VisibleObject_texture:N)\n";
    // The scaling messages stand between the end of the "loaded texture" line and the warning
    // about the refused mipmaps. The recorder refuses in every case, so that warning can serve as
    // the end mark, and the assertion below guards the subtraction.
    const size_t from = out.find("\n", out.find("loaded texture")) + 1;
    const size_t to = out.find("WARNING");
    ASSERT_NE(to, std::string::npos);
    EXPECT_EQ(out.substr(from, to - from), expected);
    EXPECT_EQ(rec.CallsOf("uBuild2DMipmaps"), std::vector<std::string>{c.mipmap});
  }
}

TEST(TQ_Texture, HalfSizeAveragesBlocksInPlace) {
  // One channel of interest per case; the 2 x 2 block means round up at .5.
  struct Case {
    unsigned char v[4];
    unsigned char mean;
  };
  // The sums are 7, 2, 1019 and 1, so the means are 1.75, 0.5, 254.75 and 0.25, which round to 2,
  // 1, 255 and 0. The third case also shows that a bright block does not overflow a byte.
  for (const Case& c : {Case{{1, 2, 2, 2}, 2}, Case{{0, 0, 1, 1}, 1},
                        Case{{255, 255, 255, 254}, 255}, Case{{0, 0, 0, 1}, 0}}) {
    unsigned char* px = static_cast<unsigned char*>(std::malloc(12));
    for (int i = 0; i < 4; i++) px[3 * i] = px[3 * i + 1] = px[3 * i + 2] = c.v[i];
    int w = 2, h = 2;
    // Width and height are changed by the call to the halved size, and the averaged pixels are at
    // the start of the same buffer.
    HalfSize(px, w, h, 8);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(int(px[0]), int(c.mean));
    EXPECT_EQ(int(px[2]), int(c.mean));
    std::free(px);
  }
  // A 5 x 3 image with distinct bytes: in-place result equals a fresh
  // computation; the last column and row are dropped.
  const int W = 5, H = 3;
  // Keeps the untouched source, because the call overwrites its input and the expected means could
  // not be computed from px afterwards.
  std::vector<unsigned char> ref(W * H * 3);
  // The 45 values differ because 7 and 251 share no factor and 45 is below 251. A pixel read from
  // the wrong place therefore shows up in the result.
  for (size_t i = 0; i < ref.size(); i++) ref[i] = static_cast<unsigned char>(i * 7 % 251);
  unsigned char* px = static_cast<unsigned char*>(std::malloc(ref.size()));
  std::copy(ref.begin(), ref.end(), px);
  int w = W, h = H;
  HalfSize(px, w, h, 8);
  ASSERT_EQ(w, 2);
  ASSERT_EQ(h, 1);
  for (int j = 0; j < 2; j++)
    for (int k = 0; k < 3; k++) {
      // Block j takes columns 2j and 2j+1 of the first two rows, with W pixels from one row to the
      // next. For j = 1 and k = 0 the indices are 6, 9, 21 and 24, the bytes 42, 63, 147 and 168,
      // and the mean is 105.
      const int sum = ref[(2 * j) * 3 + k] + ref[(2 * j + 1) * 3 + k] + ref[(W + 2 * j) * 3 + k] +
                      ref[(W + 2 * j + 1) * 3 + k];
      EXPECT_EQ(int(px[j * 3 + k]), int(sum * 0.25 + 0.5)) << j << " " << k;
    }
  std::free(px);
}

TEST(TQ_Texture, AcceptedTextureReadsItsParameterFileAndTurnsWhite) {
  vis_test::UseAttributeDirs();
  ppm_test::WritePpm("t.ppm", ppm_test::Grey(2, 2, 9));
  {
    // The parameter file has the texture's name with the extension texpar. The blank line, the
    // double space and the tab are deliberate: the eight numbers must be found whatever white
    // space separates them.
    tq_test::WriteFile("t.texpar", "0.5 0 0 -1\n\n0  0.25\t0 -2\n");
    TQ_VisibleObject o("v", nullptr);
    o.Set("TextureFileName", "t.ppm");
    Recorder rec;
    rec.SetNextTexture(3);
    AcceptingMipmaps accept;
    (void)drawn(o);
    EXPECT_EQ(S(o.Get("TextureParametersS")), "0.5 0 0 -1");
    EXPECT_EQ(S(o.Get("TextureParametersT")), "0 0.25 0 -2");
    // The object started out grey at 0.5; an accepted texture sets its colour to white.
    EXPECT_EQ(S(o.Get("Color")), "1 1 1");
    EXPECT_EQ(S(o.Get("TextureFileName")), "t.ppm");
    EXPECT_EQ(o._textureHandle, 3u);
    // Loaded: the next pass binds without loading again; a new name releases.
    rec.Clear();
    // No output means no second load, since loading announces itself with a message.
    EXPECT_EQ(drawn(o), "");
    // The name is the one already set. It still releases the texture, so setting a name again is a
    // way to have a changed file reloaded.
    o.Set("TextureFileName", "t.ppm");
    EXPECT_EQ(rec.CallsOf("DeleteTextures"), std::vector<std::string>{"DeleteTextures(1 3)"});
    EXPECT_EQ(o._textureHandle, 0u);
  }
  {
    // A short parameter file changes nothing.
    tq_test::WriteFile("t.texpar", "0.5 0 0 -1\n0 0.25 0\n");
    TQ_VisibleObject o("v", nullptr);
    o.Set("TextureFileName", "t.ppm");
    AcceptingMipmaps accept;
    (void)drawn(o);
    EXPECT_EQ(S(o.Get("Color")), "1 1 1");
    EXPECT_EQ(S(o.Get("TextureParametersS")), "1 0 0 0");
    EXPECT_EQ(S(o.Get("TextureParametersT")), "0 1 0 0");
  }
}

TEST(TQ_Texture, SaveTexParWritesBesideTheTextureAndReadsBack) {
  vis_test::UseAttributeDirs();
  std::filesystem::create_directory("a");
  TQ_VisibleObject o("v", nullptr);
  o.Set("TextureFileName", "a/b.ppm");
  EXPECT_EQ(tq_test::MaskLines(tq_test::CaptureStdout([&] { o.Set("SaveTexPar", ""); })),
            "INFO: texture parameter saved to a/b.texpar\t(src/TQ_VisibleObject_texture:N)\n");
  EXPECT_EQ(tq_test::ReadFile("a/b.texpar"), "1 0 0 0\n0 1 0 0\n");

  // Values that float cannot hold exactly: the file gets up to 14 significant digits, so 0.1 is
  // written as 0.10000000149012. That is enough to get the same float back when the file is read.
  o.Set("TextureParametersS", "0.1 -2.5e-07 3 123456.7");
  o.Set("TextureFileName", "a/c.ppm");
  (void)tq_test::CaptureStdout([&] { o.Set("SaveTexPar", ""); });
  EXPECT_EQ(tq_test::ReadFile("a/c.texpar"),
            "0.10000000149012 -2.4999999936881e-07 3 123456.703125\n0 1 0 0\n");

  // A target that cannot be written is a failed command, and leaves no file.
  std::filesystem::create_directory("d.texpar");
  for (const char* texture : {"nodir/b.ppm", "d.ppm"}) {
    o.Set("TextureFileName", texture);
    const std::string out =
        tq_test::MaskLines(tq_test::CaptureStdout([&] { o.Set("SaveTexPar", ""); }));
    const TQ_String name = texture == std::string("d.ppm") ? "d.texpar" : "nodir/b.texpar";
    EXPECT_NE(out.find("ERROR: cannot open " + S(name)), std::string::npos) << out;
    EXPECT_EQ(S(TQ_Object::_execStatus), "cannot open " + S(name));
  }
  EXPECT_TRUE(std::filesystem::is_directory("d.texpar"));
  EXPECT_FALSE(std::filesystem::exists("nodir"));
}

TEST(TQ_Texture, SaveTexParThatFailsLeavesTheOldFile) {
  vis_test::UseAttributeDirs();
  TQ_VisibleObject o("v", nullptr);
  // Without a texture there is nothing to save the parameters beside.
  (void)tq_test::CaptureStdout([&] { o.Set("SaveTexPar", ""); });
  EXPECT_EQ(S(TQ_Object::_execStatus),
            "SaveTexPar: v has no texture file to save the parameters beside");
  // The listing includes hidden names, so a temporary file left in the working directory would be
  // seen.
  EXPECT_EQ(tq_test::RunCommand("ls -A"), "");
  o.Set("TextureFileName", "b.ppm");
  TQ_Object::_execStatus = "";
  (void)tq_test::CaptureStdout([&] { o.Set("SaveTexPar", ""); });
  // The old content must be in place before the failing save; without it the comparison at the end
  // would prove nothing.
  ASSERT_EQ(tq_test::ReadFile("b.texpar"), "1 0 0 0\n0 1 0 0\n");
  o.Set("TextureParametersS", "0.25 0.5 0 2");
  // A file-size limit the new text does not fit in: the write fails.
  {
    // The new text needs 21 bytes, 13 for the first row and 8 for the second, so it cannot be
    // written in full under a limit of 16. The file already there is exactly 16 bytes long.
    tq_test::FileSizeLimit limit(16);
    o.Set("SaveTexPar", "");
  }
  EXPECT_EQ(S(TQ_Object::_execStatus), "cannot write b.texpar");
  EXPECT_EQ(tq_test::ReadFile("b.texpar"), "1 0 0 0\n0 1 0 0\n");
  // After the failed write only the old file may remain, with no partly written one beside it.
  EXPECT_EQ(tq_test::RunCommand("ls -A"), "b.texpar\n");
}

TEST(TQ_Texture, TextureFitMapsTheBoxToTheUnitSquare) {
  vis_test::UseAttributeDirs();
  BoxedObject b("b", nullptr);
  TQ_Object::_execStatus = "";
  b.Set("TextureFit", "");
  // With these planes s is 0.01 * x - 1, which is 0 at x = 100 and 1 at x = 200. Likewise t is
  // 0.02 * y - 1, which is 0 at y = 50 and 1 at y = 100.
  EXPECT_EQ(S(b.Get("TextureParametersS")), "0.01 0 0 -1");
  EXPECT_EQ(S(b.Get("TextureParametersT")), "0 0.02 0 -1");

  EXPECT_EQ(S(TQ_Object::_execStatus), "");

  // Nothing to fit to, or no extent along x or y: refused, planes kept.
  TQ_VisibleObject plain("p", nullptr);
  plain.Set("TextureParametersS", "2 3 4 5");
  (void)tq_test::CaptureStdout([&] { plain.Set("TextureFit", ""); });
  EXPECT_EQ(S(TQ_Object::_execStatus), "TextureFit: p has no extent to fit the texture to");
  EXPECT_EQ(S(plain.Get("TextureParametersS")), "2 3 4 5");

  // Each axis is flattened in turn, since a zero extent in either one would mean a division by
  // zero in the scale. Both planes are checked, so a refusal must come before the first of them is
  // changed.
  for (int axis : {0, 1}) {
    BoxedObject flat("f", nullptr);
    flat.hi[axis] = flat.lo[axis];
    flat.Set("TextureParametersS", "2 3 4 5");
    flat.Set("TextureParametersT", "6 7 8 9");
    TQ_Object::_execStatus = "";
    (void)tq_test::CaptureStdout([&] { flat.Set("TextureFit", ""); });
    EXPECT_NE(S(TQ_Object::_execStatus).find("spans no area in plan"), std::string::npos) << axis;
    EXPECT_EQ(S(flat.Get("TextureParametersS")), "2 3 4 5");
    EXPECT_EQ(S(flat.Get("TextureParametersT")), "6 7 8 9");
  }
}

TEST(TQ_Texture, ApplyTextureReferenceMovesTheTexture) {
  vis_test::UseAttributeDirs();
  {
    TQ_VisibleObject o("v", nullptr);
    o.Set("TextureParametersS", "0.5 0.25 7 -1");
    o.Set("TextureParametersT", "-0.125 2 0 3");
    // Texture and world positions have the same defaults, so this first call moves nothing. It
    // only sets the third coefficient of S from 7 to 0, as the reference is worked out in x and y
    // alone.
    o.Set("ApplyTextureReference", "");
    EXPECT_EQ(S(o.Get("TextureParametersS")), "0.5 0.25 0 -1");
    EXPECT_EQ(S(o.Get("TextureParametersT")), "-0.125 2 0 3");
    for (const char* id : {"TextureWorldPosX0", "TextureWorldPosX1", "TextureWorldPosX2"}) {
      double p[2];
      o.Get(id).f2(p);
      // Moves each world position by 10 in x. The texture must move along, so the offsets become
      // -1 - 0.5 * 10 = -6 for S and 3 + 0.125 * 10 = 4.25 for T, while the slopes stay.
      o.Set(id, TQ_String(p[0] + 10) + " " + TQ_String(p[1]));
    }
    o.Set("ApplyTextureReference", "");
    EXPECT_EQ(S(o.Get("TextureParametersS")), "0.5 0.25 0 -6");
    EXPECT_EQ(S(o.Get("TextureParametersT")), "-0.125 2 0 4.25");
  }
  {
    // General control points: each world point gets its control point's
    // old texture coordinate.
    TQ_VisibleObject o("v", nullptr);
    o.Set("TextureParametersS", "0.01 0.002 0 -0.5");
    o.Set("TextureParametersT", "-0.003 0.02 0 0.25");
    const double px[3][2] = {{100, 50}, {300, 80}, {150, 400}};
    const double wx[3][2] = {{1000, 2000}, {1210, 2050}, {1020, 2390}};
    const char* pids[3] = {"TexturePosX0", "TexturePosX1", "TexturePosX2"};
    const char* wids[3] = {"TextureWorldPosX0", "TextureWorldPosX1", "TextureWorldPosX2"};
    for (int i = 0; i < 3; i++) {
      o.Set(pids[i], TQ_String(px[i], 2));
      o.Set(wids[i], TQ_String(wx[i], 2));
    }
    // The starting planes are kept as floats, like the object stores them, because the command
    // overwrites the object's own.
    const float s0[4] = {0.01f, 0.002f, 0, -0.5f}, t0[4] = {-0.003f, 0.02f, 0, 0.25f};
    o.Set("ApplyTextureReference", "");
    const float* s = o._textureParametersS;
    const float* t = o._textureParametersT;
    for (int i = 0; i < 3; i++) {
      // For the second point the old plane gives 0.01 * 300 + 0.002 * 80 - 0.5 = 2.66, and the new
      // plane must give the same at its world position 1210, 2050. The tolerance allows for float
      // coefficients multiplied by coordinates in the thousands.
      const double sOld = s0[0] * px[i][0] + s0[1] * px[i][1] + s0[3];
      const double tOld = t0[0] * px[i][0] + t0[1] * px[i][1] + t0[3];
      EXPECT_NEAR(s[0] * wx[i][0] + s[1] * wx[i][1] + s[3], sOld, 1e-4) << i;
      EXPECT_NEAR(t[0] * wx[i][0] + t[1] * wx[i][1] + t[3], tOld, 1e-4) << i;
    }
  }
}

TEST(TQ_Texture, ApplyTextureReferenceRefusesPointsThatSpanNoTriangle) {
  vis_test::UseAttributeDirs();
  // Each row replaces one point of the default triangle 0 0, 0 1, 1 0 and names the reason
  // expected in the status. Coinciding points have their own message although they also lie on one
  // line.
  struct Case {
    const char* id;
    const char* value;
    const char* why;
  } cases[] = {
      {"TextureWorldPosX2", "0 2", "the three world positions lie on one line"},
      {"TextureWorldPosX2", "600000 200000", "the three world positions lie on one line"},
      {"TextureWorldPosX1", "0 0", "two of the three world positions are the same point"},
      {"TextureWorldPosX0", "nan 0", "the world positions are not all finite numbers"},
      {"TextureWorldPosX1", "inf 1", "the world positions are not all finite numbers"},
      {"TexturePosX2", "0 5", "the three texture positions lie on one line"},
      {"TexturePosX1", "0 0", "two of the three texture positions are the same point"},
  };
  for (const Case& c : cases) {
    TQ_VisibleObject o("v", nullptr);
    o.Set("TextureParametersS", "0.5 0.25 7 -1");
    o.Set("TextureParametersT", "-0.125 2 0 3");
    // This row needs the other world positions moved as well, so it is picked out by its value.
    if (std::string(c.value) == "600000 200000") {
      // Far from the origin and nearly, but not quite, a line.
      o.Set("TextureWorldPosX0", "0 0");
      o.Set("TextureWorldPosX1", "300000 100000");
    }
    o.Set(c.id, c.value);
    const std::string out =
        tq_test::MaskLines(tq_test::CaptureStdout([&] { o.Set("ApplyTextureReference", ""); }));
    EXPECT_EQ(S(TQ_Object::_execStatus), std::string("ApplyTextureReference: ") + c.why +
                                             "; the texture planes are left as they are")
        << c.id << " " << c.value;
    EXPECT_NE(out.find("ERROR: ApplyTextureReference: "), std::string::npos) << out;
    // The third coefficient is still 7. A call that went through would have set it to 0, so this
    // also catches a refusal that comes too late.
    EXPECT_EQ(S(o.Get("TextureParametersS")), "0.5 0.25 7 -1");
    EXPECT_EQ(S(o.Get("TextureParametersT")), "-0.125 2 0 3");
  }
  // Points far from the origin that do span a triangle are taken.
  TQ_VisibleObject o("v", nullptr);
  // The sides are only 1 long while the coordinates are in the hundred thousands. A test for
  // collinear points that measures against the distance from the origin instead of the side
  // lengths would wrongly refuse them.
  o.Set("TextureWorldPosX0", "600000 200000");
  o.Set("TextureWorldPosX1", "600000 200001");
  o.Set("TextureWorldPosX2", "600001 200000");
  o.Set("ApplyTextureReference", "");
  // The status is not reset after the loop, so the refusal of the last row must have been cleared
  // by now.
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_TRUE(std::isfinite(o._textureParametersS[3]));
}

TEST(TQ_Texture, TileListKeepsEachNameOnce) {
  vis_test::UseAttributeDirs();
  TQ_VisibleObject o("v", nullptr);
  o.Set("TextureTileAdd", "a.ppm");
  o.Set("TextureTileAdd", "a.ppm");
  EXPECT_EQ(S(o.Get("TextureTiles")), "a.ppm%TQ_SEP%");
  // A list set directly may lack the closing separator. Adding to it must supply that separator
  // first, or the two names would run together as a.ppmb.ppm.
  o.Set("TextureTiles", "a.ppm");
  o.Set("TextureTileAdd", "b.ppm");
  EXPECT_EQ(S(o.Get("TextureTiles")), "a.ppm%TQ_SEP%b.ppm%TQ_SEP%");
  // The repeated name is now the last entry rather than the only one, so the search has to cover
  // the whole list.
  o.Set("TextureTileAdd", "b.ppm");
  EXPECT_EQ(S(o.Get("TextureTiles")), "a.ppm%TQ_SEP%b.ppm%TQ_SEP%");
}
