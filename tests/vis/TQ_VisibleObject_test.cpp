// The visible object base: default answers, number parsing with short
// vectors, the visibility answers, the class-wide display-list switch, the
// draw pass's calls into the drawing table, the inverse-colour rule, the
// bounding-box text and the copy of drawing attributes.
#include "TQ_VisibleObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "agl_recorder.h"
#include "tq_test_support.h"
#include "vis_test_support.h"

using agl_test::IndexOf;
using agl_test::Recorder;
using vis_test::S;

namespace {

// A visible object with a fixed box, for the box text.
class BoxedObject : public TQ_VisibleObject {
 public:
  using TQ_VisibleObject::BoundingBox;
  using TQ_VisibleObject::TQ_VisibleObject;
  // An int used as a switch: a test sets it to 0 to turn this into an object without a box after a
  // box text has already been stored.
  int hasBox = 1;
  // Returns 0 without touching min and max, so a caller must look at the result before reading
  // them. The bounds are exact in float, and 1e6f is there because it prints as 1e+06.
  int BoundingBox(float* min, float* max) const override {
    if (!hasBox) return 0;
    const float lo[3] = {-1, 0.5f, 2}, hi[3] = {3, 4.25f, 1e6f};
    for (int i = 0; i < 3; i++) {
      min[i] = lo[i];
      max[i] = hi[i];
    }
    return 1;
  }
};

// Runs fn, collects what it prints and masks the source line numbers in the messages, so that
// expectations don't change when the code that prints them moves.
std::string warnings(const std::function<void()>& fn) {
  return tq_test::MaskLines(tq_test::CaptureStdout(fn));
}

}  // namespace

TEST(TQ_VisibleObject, FreshObjectAnswersItsDefaults) {
  vis_test::UseAttributeDirs();
  TQ_VisibleObject o("v", nullptr);
  // The answers are compared as text, so the number format counts as much as the value: 0.5 must
  // not come back as 0.500000. VisColor and VisOpacity depend on other settings, and the values
  // here belong to AutoColored 0 and Blending 0.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"Visibility", "1"},
      {"AutoColored", "0"},
      {"Color", "0.5 0.5 0.5"},
      {"PointSize", "1"},
      {"LineWidth", "1"},
      {"AntialiasPoints", "0"},
      {"AntialiasLines", "0"},
      {"PolygonsFilled", "0"},
      {"Shaded", "0"},
      {"Blending", "0"},
      {"Opacity", "0.5"},
      {"Textured", "0"},
      {"TextureParametersS", "1 0 0 0"},
      {"TextureParametersT", "0 1 0 0"},
      {"TextureFileName", ""},
      {"TextureRepeat", "0"},
      {"TexturePosX0", "0 0"},
      {"TexturePosX1", "0 1"},
      {"TexturePosX2", "1 0"},
      {"TextureWorldPosX0", "0 0"},
      {"TextureWorldPosX1", "0 1"},
      {"TextureWorldPosX2", "1 0"},
      {"TextureMaxSize", "8192"},
      {"TextureTiles", ""},
      {"JpgQuality", "25"},
      {"PolygonOffsetFill", "0"},
      {"PolygonOffsetLine", "0"},
      {"PolygonOffsetFactors", "1 1"},
      {"BoundingBox", ""},
      {"VisColor", "w"},
      {"VisOpacity", "-"},
      {"Type", "VisibleObject"},
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(S(o.Get(id)), expected) << id;
}

// All rows run on one object and in order, so an answer may rest on an earlier row. The refused
// "x" for Color still answers 0.1 0.2 0.3 because the row before set it. Moving or removing a row
// can change what later rows must expect.
TEST(TQ_VisibleObject, NumbersAndShortVectors) {
  vis_test::UseAttributeDirs();
  TQ_VisibleObject o("v", nullptr);
  // The flag warns marks rows whose vector is too short: the missing components keep their old
  // values and a warning is printed. A refused value is not marked in the table, since the loop
  // recognises it by the status text.
  struct Case {
    const char* id;
    const char* value;
    const char* answer;
    bool warns;
  } cases[] = {
      {"Color", "1 0", "1 0 0.5", true},  // blue keeps its value
      {"Color", "0.1 0.2 0.3", "0.1 0.2 0.3", false},
      {"Color", "x", "0.1 0.2 0.3", false},
      {"TextureParametersS", "2 3", "2 3 0 0", true},
      {"TextureParametersT", "1 2 3 4 5", "0 1 0 0", false},  // too many: refused
      {"TexturePosX1", "7", "7 1", true},
      {"TextureWorldPosX2", "0.125 1e300", "0.125 1e+300", false},
      {"PolygonOffsetFactors", "", "1 1", false},
      {"Visibility", " 12 ", "12", false},
      {"Visibility", "abc", "12", false},
      {"Visibility", " 3xyz", "12", false},
      {"PointSize", "2.5", "2.5", false},
      {"LineWidth", "3", "3", false},
      {"LineWidth", "zz", "3", false},
      {"Opacity", "0.123456789", "0.123457", false},
      {"JpgQuality", "-3", "-3", false},
      {"TextureTiles", "a b%TQ_SEP%", "a b%TQ_SEP%", false},
  };
  for (const Case& c : cases) {
    // A known text is put in first, so that a refusal left by the previous row can't be taken for
    // one of this row.
    TQ_Object::_execStatus = "old";
    int handled = 0;
    // handled is captured by reference because the return value of Set is needed outside the
    // lambda whose output is being captured.
    const std::string out = warnings([&] { handled = o.Set(c.id, c.value); });
    EXPECT_EQ(handled, 1) << c.id;
    // A value that is no number is refused by name and the setting stays.
    const bool refused = S(TQ_Object::_execStatus).find("; it stays ") != std::string::npos;
    // Status and printed error must agree in both directions: a refusal without an ERROR line
    // fails, and so does an ERROR line without a refusal.
    EXPECT_EQ(refused, out.find("ERROR:") != std::string::npos) << c.id;
    EXPECT_EQ(S(o.Get(c.id)), c.answer) << c.id << "=" << c.value;
    EXPECT_EQ(out.find("WARNING:wrong input!") != std::string::npos, c.warns)
        << c.id << "=" << c.value << ": " << out;
    // Only an accepted value must leave a positive execution time; after a refusal the time is not
    // checked.
    if (!refused) {
      EXPECT_GT(o.ExecTime(c.id), 0) << c.id;
    }
  }
}

TEST(TQ_VisibleObject, VisibilityAnswersAndTextureName) {
  vis_test::UseAttributeDirs();
  TQ_VisibleObject o("v", nullptr);
  // A value other than 1 is used on purpose: any switch test that compares with exactly 1 would
  // still answer "-" here.
  o.Set("Blending", "2");
  EXPECT_EQ(S(o.Get("VisOpacity")), "w");
  o.Set("AutoColored", "1");
  EXPECT_EQ(S(o.Get("VisColor")), "-");
  // Get-only ids are not this class's to set.
  EXPECT_EQ(tq_test::CaptureStdout([&] { EXPECT_EQ(o.Set("VisColor", "w"), 0); }), "");
  // Set answers 0 for an id it does not handle. The box text can therefore be read by id but not
  // written, and the next line checks that it is still empty.
  EXPECT_EQ(o.Set("BoundingBox", "x"), 0);
  EXPECT_EQ(S(o.Get("BoundingBox")), "");

  // A name switches texturing on; an empty one leaves the switch alone.
  o.Set("TextureFileName", "a.ppm");
  EXPECT_EQ(S(o.Get("Textured")), "1");
  // Texturing is switched off first, since otherwise an empty name that wrongly switched it on
  // would go unnoticed.
  o.Set("Textured", "0");
  o.Set("TextureFileName", "");
  EXPECT_EQ(S(o.Get("Textured")), "0");
  EXPECT_EQ(S(o.Get("TextureFileName")), "");
}

TEST(TQ_VisibleObject, DisplayListSwitchIsShared) {
  vis_test::UseAttributeDirs();
  TQ_VisibleObject a("a", nullptr), b("b", nullptr);
  // Each object writes once and the other one reads, so a copy held per object would fail in at
  // least one direction. The last write leaves the shared switch at 0.
  a.Set("EnabledDisplayLists", "1");
  EXPECT_EQ(S(b.Get("EnabledDisplayLists")), "1");
  b.Set("EnabledDisplayLists", "0");
  EXPECT_EQ(S(a.Get("EnabledDisplayLists")), "0");
}

TEST(TQ_VisibleObject, DrawPassSetsTheDrawingStateAfterTheChildren) {
  vis_test::UseAttributeDirs();
  TQ_VisibleObject o("v", nullptr);
  TQ_VisibleObject* child = new TQ_VisibleObject("c", &o);
  o.AddComponent(child);
  child->Set("Color", "0.2 0.4 0.6");
  // Created after the set-up and directly before the draw, so the recorded list starts with the
  // calls made by Update.
  Recorder rec;
  o.Update();
  // The child is drawn first, between its name.
  const std::vector<std::string> expectedDefault = {
      "DepthMask(1)",    "Disable(0x0BE2)", "Color4f(0.5 0.5 0.5 1)", "Disable(0x0B10)",
      "Disable(0x0B20)", "PointSize(1)",    "LineWidth(1)",           "PolygonMode(0x0408 0x1B01)",
      "Disable(0x8037)", "Disable(0x2A02)", "Disable(0x0B50)",        "Disable(0x0DE1)",
  };
  // The child differs from its parent only in colour. Its first calls are spelled out up to the
  // colour, and the rest is taken from the default list from index 3 on, just behind the Color4f
  // entry. If a call is added before the colour, that 3 has to change too.
  std::vector<std::string> expected = {"PushName(0)", "DepthMask(1)", "Disable(0x0BE2)",
                                       "Color4f(0.2 0.4 0.6 1)"};
  expected.insert(expected.end(), expectedDefault.begin() + 3, expectedDefault.end());
  expected.push_back("PopName()");
  // The parent's own calls come after PopName, so its state is not set inside the child's name.
  expected.insert(expected.end(), expectedDefault.begin(), expectedDefault.end());
  EXPECT_EQ(rec.Calls(), expected);

  // Every switch on: blending with the opacity as alpha, offsets twice with
  // the same factors, texturing without a loaded texture.
  o.DeleteComponent("c");
  for (const char* id : {"AntialiasPoints", "AntialiasLines", "PolygonsFilled", "Shaded",
                         "Blending", "PolygonOffsetFill", "PolygonOffsetLine", "Textured"})
    o.Set(id, "1");
  // The opacity reaches the colour only while blending is on: the first pass drew with alpha 1
  // although the default opacity is 0.5, and this one must draw with 0.25.
  o.Set("Opacity", "0.25");
  o.Set("PointSize", "4");
  o.Set("PolygonOffsetFactors", "1.5 -2");
  rec.Clear();
  o.Update();
  // The whole list is compared, so an extra call fails as well. Texturing is on but there is no
  // texture handle, which is why no BindTexture and no TexGen call appears while the environment
  // and the three enables still do.
  EXPECT_EQ(rec.Calls(), (std::vector<std::string>{
                             "DepthMask(0)",
                             "Enable(0x0BE2)",
                             "BlendFunc(0x0302 0x0303)",
                             "Color4f(0.5 0.5 0.5 0.25)",
                             "Enable(0x0B10)",
                             "Enable(0x0B20)",
                             "PointSize(4)",
                             "LineWidth(1)",
                             "PolygonMode(0x0408 0x1B02)",
                             "Enable(0x8037)",
                             "PolygonOffset(1.5 -2)",
                             "Enable(0x2A02)",
                             "PolygonOffset(1.5 -2)",
                             "Enable(0x0B50)",
                             "TexEnvf(0x2300 0x2200 8448)",
                             "Enable(0x0C60)",
                             "Enable(0x0C61)",
                             "Enable(0x0DE1)",
                         }));
}

TEST(TQ_VisibleObject, ALoadedTextureIsBoundWithItsPlanes) {
  vis_test::UseAttributeDirs();
  TQ_VisibleObject o("v", nullptr);
  o.Set("Textured", "1");
  o.Set("TextureParametersS", "0.5 0 0 -1");
  // No file name is set, so the pass has nothing to load and must use this handle as it finds it.
  o._textureHandle = 7;  // as a back end that loaded it would leave it
  {
    Recorder rec;
    o.Update();
    const std::vector<std::string>& c = rec.Calls();
    const int bind = IndexOf(c, "BindTexture(0x0DE1 7)");
    // This has to stop the test, because a negative index would put the start of the tail before
    // the beginning of the list.
    ASSERT_GE(bind, 0) << rec.Text();
    // Everything from the bind to the end is compared, so no call may follow the last Enable. The
    // state calls before the bind are covered by the draw pass test.
    const std::vector<std::string> tail(c.begin() + bind, c.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "BindTexture(0x0DE1 7)",
                        "TexGeni(0x2000 0x2500 0x2401)",
                        "TexGeni(0x2001 0x2500 0x2401)",
                        "TexGenfv(0x2000 0x2501 0.5 0 0 -1)",
                        "TexGenfv(0x2001 0x2501 0 1 0 0)",
                        "TexEnvf(0x2300 0x2200 8448)",
                        "Enable(0x0C60)",
                        "Enable(0x0C61)",
                        "Enable(0x0DE1)",
                    }));
    // A new name or wrap mode releases it, so the next pass loads it again.
    rec.Clear();
    o.Set("TextureRepeat", "1");
    // The release happens inside Set itself, with no draw pass in between, and the handle then
    // goes back to 0, which means that no texture is loaded.
    EXPECT_EQ(rec.Calls(), std::vector<std::string>{"DeleteTextures(1 7)"});
    EXPECT_EQ(o._textureHandle, 0u);
  }
}

TEST(TQ_VisibleObject, InvisibleOrInactiveObjectsMakeNoCallAndSkipTheirChildren) {
  vis_test::UseAttributeDirs();
  for (const char* id : {"Visibility", "Active"}) {
    TQ_VisibleObject o("v", nullptr);
    TQ_VisibleObject* child = new TQ_VisibleObject("c", &o);
    // The child keeps its own default of being visible and would draw if it were reached. An empty
    // call list therefore proves that the whole subtree is skipped, including the name pushed
    // around a child.
    o.AddComponent(child);
    o.Set(id, "0");
    Recorder rec;
    o.Update();
    EXPECT_EQ(rec.Calls().size(), 0u) << id << "\n" << rec.Text();
  }
}

TEST(TQ_VisibleObject, InverseColourRule) {
  // The step lies between 0.5002 and 0.5003: below it a channel becomes 1, above it and up to 1 it
  // becomes 0. Inputs outside 0 to 1 are not clamped to that range, as 2 gives -2 and -0.6 gives
  // 2. For 1e30 the size is limited, and 1 - 1e9f rounds to -1e9 in float.
  struct Case {
    float in;
    float out;
  } cases[] = {{0, 1},  {0.5f, 1},  {0.5002f, 1},      {0.5003f, 0}, {0.6f, 0}, {1, 0},
               {2, -2}, {-0.6f, 2}, {1e30f, 1 - 1e9f}, {NAN, 1}};  // far out: still a number
  for (const Case& c : cases) {
    const float rgb[3] = {c.in, c.in, c.in};
    float out[3];
    TQ_VisibleObject::InverseColor(rgb, out);
    EXPECT_EQ(out[0], c.out) << c.in;
    EXPECT_EQ(out[2], c.out) << c.in;
  }
  // Different values per channel show that each is inverted by itself and not by a common
  // brightness.
  const float mixed[3] = {0.9f, 0.1f, 0.50025f};
  float out[3];
  TQ_VisibleObject::InverseColor(mixed, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 1);

  // Auto-coloured objects draw the inverse of the black background: white,
  // with the alpha of the blending rule.
  vis_test::UseAttributeDirs();
  TQ_VisibleObject o("v", nullptr);
  o.Set("AutoColored", "1");
  o.Set("Blending", "1");
  o.Set("Opacity", "0.75");
  Recorder rec;
  o.Update();
  EXPECT_EQ(rec.CallsOf("Color"), std::vector<std::string>{"Color4f(1 1 1 0.75)"});

  // ResetColor: the flag asks for the inverse of the own colour; otherwise
  // the background's inverse or the own colour, alpha untouched (3 floats).
  rec.Clear();
  // The inverse of this colour is 0 1 1, which differs from both the colour itself and the white
  // of the background's inverse. The three ResetColor results can therefore not be confused.
  o.Set("Color", "0.6 0.2 0.5");
  o.ResetColor(1);
  o.ResetColor(0);
  o.Set("AutoColored", "0");
  o.ResetColor(0);
  const float grey[3] = {0.5f, 0.5f, 0.5f};
  o.SetInverseColor(grey);
  EXPECT_EQ(rec.Calls(), (std::vector<std::string>{"Color3f(0 1 1)", "Color3f(1 1 1)",
                                                   "Color3f(0.6 0.2 0.5)", "Color3f(1 1 1)"}));
}

TEST(TQ_VisibleObject, BoundingBoxText) {
  vis_test::UseAttributeDirs();
  BoxedObject o("b", nullptr);
  // This overload takes a string, asks the float overload for the box and stores the text that Get
  // returns. The argument has no influence on the result.
  o.BoundingBox(TQ_String("unused"));
  EXPECT_EQ(S(o.Get("BoundingBox")), "min:-1 0.5 2, max:3 4.25 1e+06");
  // An object without a box keeps the last text.
  o.hasBox = 0;
  o.BoundingBox(TQ_String(""));
  EXPECT_EQ(S(o.Get("BoundingBox")), "min:-1 0.5 2, max:3 4.25 1e+06");
  // With no box and no earlier text there is nothing to keep, so the answer stays empty.
  TQ_VisibleObject plain("p", nullptr);
  plain.BoundingBox(TQ_String(""));
  EXPECT_EQ(S(plain.Get("BoundingBox")), "");
}

TEST(TQ_VisibleObject, CopyTakesTheDrawingAttributesButNotTheTexture) {
  vis_test::UseAttributeDirs();
  TQ_VisibleObject a("a", nullptr), b("b", nullptr);
  a.Set("Color", "0.1 0.2 0.3");
  a.Set("TextureFileName", "t.ppm");
  a.Set("TexturePosX2", "5 6");
  a.Set("PolygonOffsetFactors", "3 4");
  // Written directly to the member, because Set does not accept the BoundingBox id.
  a._boundingBox = "min:0 0 0, max:1 1 1";
  a._textureHandle = 0;
  // The target holds a texture of its own, so the assignment has to release it; merely overwriting
  // the handle would leave texture 9 allocated with nothing referring to it.
  b._textureHandle = 9;
  Recorder rec;
  b = a;
  EXPECT_EQ(rec.Calls(), std::vector<std::string>{"DeleteTextures(1 9)"});
  EXPECT_EQ(b._textureHandle, 0u);
  for (const char* id : {"Color", "TextureFileName", "Textured", "TexturePosX2",
                         "PolygonOffsetFactors", "BoundingBox"})
    EXPECT_EQ(S(b.Get(id)), S(a.Get(id))) << id;
  // The name identifies the object and is not a drawing attribute, so it must survive the
  // assignment.
  EXPECT_EQ(S(b.Get("Id")), "b");
}
