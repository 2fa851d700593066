// Colour bars: defaults, the colour ramps with fading, colour tables read
// from rgb files, unit and attribute names taken from the label, the steps
// of the scale, the per-unit memory of the user's range and steps, and the
// draw pass (range repair, layout, label texts, which labels are drawn, the
// bar's quads) with the 1D colour texture.
#include "TQ_Colorbar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "agl_recorder.h"
#include "tq_test_support.h"
#include "vis_test_support.h"

using agl_test::Recorder;
using vis_test::S;

namespace {

// Every test starts from the class-wide state of a fresh program.
class ColorbarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vis_test::UseAttributeDirs();
    reset();
  }
  void TearDown() override { reset(); }
  static void reset() {
    TQ_Colorbar::_greyscale = 0;
    TQ_Colorbar::_minColorToBackgroundFadingRange = 0;
    TQ_Colorbar::_colorTable = "none";
    TQ_Colorbar::_tableColors.count = 0;
    TQ_Colorbar::_classVariables.count = 0;  // the per-unit memory
  }
  static std::string color(float x) {
    float r, g, b;
    TQ_Colorbar::GetValueColor(x, r, g, b);
    const float c[3] = {r, g, b};
    return S(TQ_String(c, 3));
  }
  static std::string quiet(const std::function<void()>& fn) {
    return tq_test::MaskLines(tq_test::CaptureStdout(fn));
  }
};

}  // namespace

TEST_F(ColorbarTest, Defaults) {
  TQ_Colorbar c("cb", nullptr);
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"Autoscale", "1"},
      {"Min", "0"},
      {"Max", "1"},
      {"Segments", "10"},
      {"ArbitrarySteps", "0"},
      {"StepValues", ""},
      {"DisplayLabels", "1"},
      {"DisplayInterLabels", "0"},
      {"NumSignificantDigits", "5"},
      {"Font", "HELVETICA_12"},
      {"Size", "0.3 0.02"},
      {"HorizontalAlignment", "right"},
      {"VerticalAlignment", "bottom"},
      {"MinMaxVis", "r"},
      {"ArbitraryStepsVis", "r"},
      {"StepValuesVis", "r"},
      {"ColorTable", "none"},
      {"GreyscaleVis", "w"},
      {"ColorTableVis", "-"},
      {"Label", ""},
      {"Unit", ""},
      {"Attribute", ""},
      {"AttributeShort", ""},
      {"Transparent", "0"},
      {"DiscreteColors", "0"},
      {"Greyscale", "0"},
      {"MinColorToBackgroundFadingRange", "0"},
      {"AutoColored", "1"},
      {"PolygonsFilled", "1"},
      {"Position", "0 0"},
      {"Type", "Colorbar"},
      {"HorizontalAlignmentOpts", "left%TQ_SEP%center%TQ_SEP%right"},
      {"VerticalAlignmentOpts", "top%TQ_SEP%bottom"},
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(S(c.Get(id)), expected) << id;
  EXPECT_EQ(S(c.Get("TQ_Text2d::GetFontList")), S(TQ_Text2d::GetFontList()));
  EXPECT_EQ(S(c._headerLabel->_id), "cb_header");
  EXPECT_EQ(S(c._minLabel->_id), "cb_min_label");
  EXPECT_EQ(S(c._maxLabel->_text), "1");
  EXPECT_EQ(c._minLabel->_parent, nullptr);
  EXPECT_EQ(c._components.count, 0);  // the labels are not in the tree

  c.Set("Autoscale", "0");
  EXPECT_EQ(S(c.Get("MinMaxVis")), "w");
  EXPECT_EQ(S(c.Get("StepValuesVis")), "r");
  c.Set("ArbitrarySteps", "1");
  EXPECT_EQ(S(c.Get("StepValuesVis")), "w");
  c.Set("DiscreteColors", "1");
  EXPECT_EQ(S(c.Get("ColorTableVis")), "w");
  // Class-wide switches reach every bar.
  TQ_Colorbar other("o", nullptr);
  c.Set("Greyscale", "1");
  c.Set("MinColorToBackgroundFadingRange", "0.05");
  EXPECT_EQ(S(other.Get("Greyscale")), "1");
  EXPECT_EQ(S(other.Get("MinColorToBackgroundFadingRange")), "0.05");
  const std::string out = quiet([&] { c.Set("Size", "0.5"); });
  EXPECT_NE(out.find("WARNING:wrong input!"), std::string::npos);
  EXPECT_EQ(S(c.Get("Size")), "0.5 0.02");
}

TEST_F(ColorbarTest, ValueColours) {
  struct Case {
    float x;
    const char* rgb;
  } ramp[] = {{0, "0 0 1"},     {0.25f, "0 1 1"}, {0.5f, "0 1 0"},
              {0.75f, "1 1 0"}, {1, "1 0 0"},     {0.125f, "0 0.5 1"},
              {-3, "0 0 1"},    {7, "1 0 0"},     {0.625f, "0.5 1 0"}};
  for (const Case& c : ramp) EXPECT_EQ(color(c.x), c.rgb) << c.x;
  EXPECT_EQ(TQ_Colorbar::ChapeauFunc(-0.01f), 0);
  EXPECT_EQ(TQ_Colorbar::ChapeauFunc(1.01f), 0);
  EXPECT_EQ(TQ_Colorbar::ChapeauFunc(1), 0);

  TQ_Colorbar::_greyscale = 1;
  EXPECT_EQ(color(0), "0.95 0.95 0.95");
  EXPECT_EQ(color(1), "0 0 0");
  EXPECT_EQ(color(0.5f), "0.475 0.475 0.475");

  // Fading into the (black) background below the fading range.
  TQ_Colorbar::_greyscale = 0;
  TQ_Colorbar::_minColorToBackgroundFadingRange = 0.05f;
  EXPECT_EQ(color(0), "0 0 0");
  EXPECT_EQ(color(0.025f), "0 0.05 0.5");
  EXPECT_EQ(color(0.05f), "0 0.2 1");
  TQ_Colorbar::_greyscale = 1;
  EXPECT_EQ(color(0.025f), "0.463125 0.463125 0.463125");  // half of 0.92625
  // Towards a light background the fade goes to it.
  TQ_Object::_viewerBgCol[0] = 1;
  EXPECT_EQ(color(0), "1 0 0");
  TQ_Object::_viewerBgCol[0] = 0;
  TQ_Colorbar::_minColorToBackgroundFadingRange = -1;  // no fading at or below 0
  EXPECT_EQ(color(0), "0.95 0.95 0.95");
}

TEST_F(ColorbarTest, ColourTablesFromRgbFiles) {
  TQ_Colorbar c("cb", nullptr);
  std::string out = quiet([&] { c.Set("ColorTable", "three"); });
  EXPECT_NE(out.find("user-specific " + vis_test::DataDir() + "/three.rgb"), std::string::npos);
  EXPECT_EQ(out.find("W:"), std::string::npos) << out;
  EXPECT_EQ(S(c.Get("ColorTable")), "three");
  EXPECT_EQ(S(c.Get("GreyscaleVis")), "-");
  ASSERT_EQ(TQ_Colorbar::_tableColors.count, 9);
  const float expected[9] = {0, 0, 0, 1, 1, 1, 1, 0, 0.5f};
  for (int i = 0; i < 9; i++) EXPECT_EQ(TQ_Colorbar::_tableColors[i], expected[i]) << i;
  float r, g, b;
  TQ_Colorbar::GetTableColor(4, r, g, b);  // 4 modulo 3
  EXPECT_EQ(r + g + b, 3);
  TQ_Colorbar::GetTableColor(-1, r, g, b);  // never before the first colour
  EXPECT_EQ(r + g + b, 0);

  // A missing file, or one without colours, is a failed command that keeps
  // the table in use.
  out = quiet([&] { c.Set("ColorTable", "missing"); });
  EXPECT_NE(out.find("W: cannot open color table file "), std::string::npos) << out;
  EXPECT_NE(out.find("missing.rgb': No such file or directory\t(src/TQ_Colorbar:N)"), std::string::npos) << out;
  EXPECT_EQ(S(TQ_Object::_execStatus).find("cannot open color table file "), 0u);
  EXPECT_EQ(S(c.Get("ColorTable")), "three");
  out = quiet([&] { c.Set("ColorTable", "no_colors"); });
  EXPECT_NE(out.find("W: no rgb-colors could be read from "), std::string::npos) << out;
  EXPECT_EQ(S(TQ_Object::_execStatus).find("no rgb-colors could be read from "), 0u);
  EXPECT_EQ(S(c.Get("ColorTable")), "three");
  EXPECT_EQ(TQ_Colorbar::_tableColors.count, 9);
  c.Set("ColorTable", "none");
  TQ_Colorbar::GetTableColor(0, r, g, b);
  EXPECT_EQ(r, 0.5f);

  // Lines are read whole, however long; a number that is none reads as 0.
  quiet([&] { c.Set("ColorTable", "long_line"); });
  ASSERT_EQ(TQ_Colorbar::_tableColors.count, 6);
  EXPECT_EQ(TQ_Colorbar::_tableColors[1], 0.5f);
  EXPECT_EQ(TQ_Colorbar::_tableColors[5], 0);
  c.Set("ColorTable", "none");
  EXPECT_EQ(TQ_Colorbar::_tableColors.count, 0);
}

TEST_F(ColorbarTest, ColourTableOptionsListBothDirectories) {
  std::filesystem::create_directories("sys");
  std::filesystem::create_directories("user");
  tq_test::WriteFile("sys/b.rgb", "1 0 0\n");
  tq_test::WriteFile("sys/notes.txt", "");
  tq_test::WriteFile("user/a.rgb", "0 1 0\n");
  TQ_Object::SetAttributesDirectory(TQ_String((tq_test::TestDir() + "/sys").c_str()));
  TQ_Object::SetUserAttributesDirectory(TQ_String((tq_test::TestDir() + "/user").c_str()));
  EXPECT_EQ(S(TQ_Colorbar::ColorTableOptions()), "none%TQ_SEP%b%TQ_SEP%a%TQ_SEP%");
  vis_test::UseAttributeDirs();
}

TEST_F(ColorbarTest, UnitAndAttributeFromTheLabel) {
  struct Case {
    const char* label;
    const char* unit;
    const char* attribute;
  } cases[] = {
      {"sim1 peak flow depth [m] at 12.5", "m", "peak flow depth"},
      {"flow depth [m]", "m", "depth"},
      {"sim1:PeakPressure:kPa", "kPa", "PeakPressure"},
      {"sim1:Velocity:m/s:vec.x", "m/s", "Velocity"},
      {"no brackets or colons", "", ""},
      {"", "", ""},
      {"h [m]", "m", ""},
      {"a]b[c", "", ""},  // "]" before "[": no bracketed unit
      {"x:y:kg m-3", "kg", "y"},
      {":kPa", "kPa", ""},
      {"m/s:vec.y", "m/s", ""},  // no ':' before ":vec.": from the label's start
  };
  TQ_Colorbar c("cb", nullptr);
  for (const Case& k : cases) {
    c._headerLabel->_text = k.label;
    EXPECT_EQ(S(c.Get("Label")), k.label);
    EXPECT_EQ(S(c.Get("Unit")), k.unit) << k.label;
    EXPECT_EQ(S(c.Get("Attribute")), k.attribute) << k.label;
  }
}

TEST_F(ColorbarTest, StepsOfTheScale) {
  TQ_Colorbar c("cb", nullptr);
  c.Set("Min", "0");
  c.Set("Max", "10");
  c.Set("Segments", "4");
  ASSERT_EQ(c.NumSteps(), 4);
  EXPECT_EQ(c.Step(1), 2.5);
  EXPECT_EQ(c.Step(4), 10);

  c.Set("ArbitrarySteps", "1");
  c.Set("StepValues", "5 2 abc 12  7");
  ASSERT_EQ(c.NumSteps(), 4);
  const double expected[5] = {0, 5, 2, 7, 10};  // not sorted; 12 lies outside
  for (int i = 0; i <= 4; i++) EXPECT_EQ(c.Step(i), expected[i]) << i;
  c.Set("StepValues", "");
  EXPECT_EQ(c.NumSteps(), 1);

  // No segments: no division, every step is the start.
  c.Set("ArbitrarySteps", "0");
  c.Set("Segments", "0");
  EXPECT_EQ(c.Step(3), 0);
}

TEST_F(ColorbarTest, UserRangesAndStepsAreRememberedPerUnit) {
  TQ_Colorbar a("a", nullptr), b("b", nullptr);
  a._headerLabel->_text = "h [mpu1]";
  a.Set("Autoscale", "0");
  a.Set("Min", "2");
  EXPECT_STREQ(TQ_Object::ClassVariable(TQ_Colorbar::_classVariables, "scaling.mpu1"), "2 1");
  // The other bar of that unit takes the range over when it switches to a
  // user range.
  b._headerLabel->_text = "depth [mpu1]";
  b.Set("Autoscale", "0");
  EXPECT_EQ(S(b.Get("Min")), "2");
  b.Update();
  EXPECT_EQ(S(b.Get("Min")), "2");
  EXPECT_EQ(S(b.Get("Max")), "1");  // a reversed range is kept; only zero width is repaired
  EXPECT_EQ(S(b._maxLabel->_text), "1");

  // With Autoscale on nothing is remembered.
  TQ_Colorbar c("c", nullptr);
  c._headerLabel->_text = "h [mpu2]";
  c.Set("Max", "9");
  EXPECT_EQ(TQ_Object::ClassVariable(TQ_Colorbar::_classVariables, "scaling.mpu2"), nullptr);

  // A unit never seen remembers what it is asked with.
  double lo = 3, hi = 4;
  EXPECT_EQ(TQ_Colorbar::GetUnitScaling("mpu3", lo, hi), 0);
  EXPECT_STREQ(TQ_Object::ClassVariable(TQ_Colorbar::_classVariables, "scaling.mpu3"), "3 4");
  lo = hi = 0;
  EXPECT_EQ(TQ_Colorbar::GetUnitScaling("mpu3", lo, hi), 1);
  EXPECT_EQ(lo + hi, 7);
  EXPECT_EQ(TQ_Colorbar::GetUnitScaling("", lo, hi), 0);
  TQ_Colorbar::SetUnitSteps("", "1 2");
  EXPECT_EQ(TQ_Object::ClassVariable(TQ_Colorbar::_classVariables, "steps."), nullptr);

  // Steps: set after the switch, they are remembered; a bar that switched
  // later takes the remembered ones over.
  TQ_Colorbar d("d", nullptr), e("e", nullptr);
  d._headerLabel->_text = "x [mpu4]";
  d.Set("ArbitrarySteps", "1");
  d.Set("StepValues", "0.25 0.5");
  EXPECT_STREQ(TQ_Object::ClassVariable(TQ_Colorbar::_classVariables, "steps.mpu4"), "0.25 0.5");
  e._headerLabel->_text = "y [mpu4]";
  e.Set("StepValues", "0.9");
  e.Set("ArbitrarySteps", "1");
  EXPECT_EQ(S(e.Get("StepValues")), "0.25 0.5");
  e.Update();
  EXPECT_EQ(S(e.Get("StepValues")), "0.25 0.5");

  // Two bars of one unit keep their own ranges and steps through any draw
  // pass: the memory never overrides what was set on a bar.
  TQ_Colorbar f("f", nullptr), g("g", nullptr);
  for (TQ_Colorbar* bar : {&f, &g}) {
    bar->_headerLabel->_text = "p [mpu5]";
    bar->Set("Autoscale", "0");
    bar->Set("ArbitrarySteps", "1");
  }
  f.Set("Max", "5");
  f.Set("StepValues", "1 2");
  g.Set("Max", "50");
  g.Set("StepValues", "10 20");
  for (int pass = 0; pass < 2; pass++) {
    f.Update();
    g.Update();
    EXPECT_EQ(S(f.Get("Max")), "5");
    EXPECT_EQ(S(f.Get("StepValues")), "1 2");
    EXPECT_EQ(S(g.Get("Max")), "50");
    EXPECT_EQ(S(g.Get("StepValues")), "10 20");
  }
}

TEST_F(ColorbarTest, DrawPassLayout) {
  TQ_Colorbar c("cb", nullptr);
  c.Update();
  EXPECT_EQ(S(c.Get("Position")), "0.956 0.072");
  const TQ_Text2d* labels[3] = {c._headerLabel, c._minLabel, c._maxLabel};
  const char* y[3] = {"0.048", "0.072", "0.3768"};
  const char* va[3] = {"top", "top", "bottom"};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(S(labels[i]->Get("Position")), std::string("0.976 ") + y[i]) << i;
    EXPECT_EQ(S(labels[i]->_horizontalAlignment), "right");
    EXPECT_EQ(S(labels[i]->_verticalAlignment), va[i]);
    EXPECT_EQ(S(labels[i]->_font), "HELVETICA_12");
  }
  EXPECT_EQ(S(c._minLabel->_text), "0");
  EXPECT_EQ(S(c._maxLabel->_text), "1");

  struct Case {
    const char* h;
    const char* v;
    const char* bar;
    const char* header;
    const char* minLabel;
    const char* maxLabel;
  } cases[] = {
      {"left", "top", "0.024 0.628", "0.024 0.9568", "0.024 0.628", "0.024 0.9328"},
      {"center", "bottom", "0.35 0.024", "0.5 0.0512", "0.3452 0.034", "0.6548 0.034"},
      {"center", "top", "0.35 0.932", "0.5 0.9592", "0.3452 0.942", "0.6548 0.942"},
  };
  for (const Case& k : cases) {
    TQ_Colorbar b("b", nullptr);
    b.Set("HorizontalAlignment", k.h);
    b.Set("VerticalAlignment", k.v);
    b.Set("Blending", "1");
    b.Set("Opacity", "0.3333333");
    b.Update();
    EXPECT_EQ(S(b.Get("Position")), k.bar) << k.h << k.v;
    EXPECT_EQ(S(b._headerLabel->Get("Position")), k.header) << k.h << k.v;
    EXPECT_EQ(S(b._minLabel->Get("Position")), k.minLabel) << k.h << k.v;
    EXPECT_EQ(S(b._maxLabel->Get("Position")), k.maxLabel) << k.h << k.v;
    EXPECT_EQ(S(b._maxLabel->Get("Blending")), "1");
    EXPECT_EQ(S(b._maxLabel->Get("Opacity")), "0.333333");
  }
}

TEST_F(ColorbarTest, DrawPassChangesNoSettingAndFormatsLabels) {
  TQ_Colorbar c("cb", nullptr);
  // A range of zero width is drawn, and kept as it was set.
  for (const char* v : {"5", "0"}) {
    c.Set("Min", v);
    c.Set("Max", v);
    c.Update();
    EXPECT_EQ(S(c.Get("Max")), v);
    EXPECT_EQ(c.Step(1), std::atof(v));
  }

  // The steps are the same before and after a draw pass: Segments as set,
  // or the colours of a colour table.
  c.Set("Min", "0");
  c.Set("Max", "1");
  c.Set("Segments", "1");
  EXPECT_EQ(c.NumSteps(), 1);
  c.Update();
  EXPECT_EQ(S(c.Get("Segments")), "1");
  EXPECT_EQ(c.NumSteps(), 1);
  quiet([&] { c.ColorTable("seven"); });
  EXPECT_EQ(c.NumSteps(), 7);
  EXPECT_EQ(c.Step(7), 1);
  c.Update();
  EXPECT_EQ(S(c.Get("Segments")), "1");
  EXPECT_EQ(c.NumSteps(), 7);
  c.ColorTable("none");
  EXPECT_EQ(c.NumSteps(), 1);

  struct Case {
    const char* digits;
    const char* max;
    const char* label;
  } cases[] = {
      {"3", "0.0000123", "1.23e-05"}, {"5", "123456789", "1.2346e+08"},       {"0", "0.25", "0.2"},
      {"-7", "0.25", "0.2"},          {"1000", "0.1", "0.10000000000000001"},
  };
  for (const Case& k : cases) {
    c.Set("NumSignificantDigits", k.digits);
    c.Set("Max", k.max);
    c.Update();
    EXPECT_EQ(S(c._maxLabel->_text), k.label) << k.digits;
  }
  // A user range: the root's prefix and suffix frame the maximum.
  TQ_Object root("root", nullptr);
  TQ_Colorbar* child = new TQ_Colorbar("child", &root);
  root.AddComponent(child);
  root.SetVariableValue("$cb_max_prefix", ">");
  root.SetVariableValue("$cb_max_suffix", " m");
  child->Set("NumSignificantDigits", "3");
  child->Set("Max", "0.0000123");
  child->Update();
  EXPECT_EQ(S(child->_maxLabel->_text), "1.23e-05");
  child->Set("Autoscale", "0");
  child->Update();
  EXPECT_EQ(S(child->_maxLabel->_text), ">1.23e-05 m");
  // A bar without such variables creates them empty.
  TQ_Colorbar alone("alone", nullptr);
  alone.Set("Autoscale", "0");
  alone.Update();
  EXPECT_EQ(S(alone._maxLabel->_text), "1");
  EXPECT_EQ(S(alone.VariableValue("$cb_max_prefix")), "");
}

TEST_F(ColorbarTest, WhichLabelsAndQuadsAreDrawn) {
  struct Case {
    const char* displayLabels;
    const char* transparent;
    const char* inter;
    const char* segments;
    size_t labels;  // one raster position per one-line label
    size_t quads;
  } cases[] = {
      {"1", "0", "0", "10", 3, 10},  {"1", "1", "0", "10", 1, 0},   {"0", "1", "0", "10", 0, 0},
      {"0", "0", "0", "10", 0, 10},  {"1", "0", "1", "10", 12, 10},  // every inner step
      {"1", "0", "1", "20", 13, 20},  // only every other inner step has room
  };
  for (const Case& k : cases) {
    TQ_Colorbar c("cb", nullptr);
    c.Set("DisplayLabels", k.displayLabels);
    c.Set("Transparent", k.transparent);
    c.Set("DisplayInterLabels", k.inter);
    c.Set("Segments", k.segments);
    c.Set("Max", "1");
    Recorder rec;
    c.Update();
    const std::string what = std::string(k.displayLabels) + k.transparent + k.inter + k.segments;
    EXPECT_EQ(rec.CallsOf("RasterPos2f").size(), k.labels) << what << "\n" << rec.Text();
    EXPECT_EQ(rec.CallsOf("Vertex2f(0.02").size(), 2 * k.quads) << what;
  }
  // The bar's quads: inset by 5 % of a step, coloured from blue to red.
  TQ_Colorbar c("cb", nullptr);
  c.Set("Segments", "2");
  c.Set("DisplayLabels", "0");
  Recorder rec;
  c.Update();
  const std::vector<std::string>& calls = rec.Calls();
  const int begin = agl_test::IndexOf(calls, "Begin(0x0007)");
  ASSERT_GE(begin, 0);
  EXPECT_EQ(
      std::vector<std::string>(calls.begin() + begin - 1, calls.end()),
      (std::vector<std::string>{"PolygonMode(0x0408 0x1B02)", "Begin(0x0007)", "Color4f(0 0 1 0.5)",
                                "Vertex2f(0 0.0075)", "Vertex2f(0.02 0.0075)", "Color4f(0 1 0 0.5)",
                                "Vertex2f(0.02 0.1425)", "Vertex2f(0 0.1425)", "Color4f(0 1 0 0.5)",
                                "Vertex2f(0 0.1575)", "Vertex2f(0.02 0.1575)", "Color4f(1 0 0 0.5)",
                                "Vertex2f(0.02 0.2925)", "Vertex2f(0 0.2925)", "End()"}));
}

TEST_F(ColorbarTest, ColourTexture) {
  TQ_Colorbar c("cb", nullptr);
  // The stubs hand out no texture: vertex colours, no texture calls.
  c.Set("DiscreteColors", "1");
  {
    Recorder rec;
    c.BeginColor();
    c.SetColor(0.5f, 1);
    c.EndColor();
    EXPECT_EQ(rec.Calls(), (std::vector<std::string>{"GenTextures(1)", "Color4f(0 1 0 1)"}));
  }
  struct Case {
    const char* segments;
    int width;
    float scale;
  } cases[] = {{"10", 16, 0.625f}, {"2", 2, 1}, {"3", 4, 0.75f}, {"1", 2, 0.5f}, {"0", 2, 0}};
  for (const Case& k : cases) {
    TQ_Colorbar t("t", nullptr);
    t.Set("DiscreteColors", "1");
    t.Set("Segments", k.segments);
    Recorder rec;
    rec.SetNextTexture(5);
    t.BeginColor();
    EXPECT_EQ(t._colorTextureScale, k.scale) << k.segments;
    EXPECT_EQ(rec.CallsOf("TexImage1D"),
              std::vector<std::string>{"TexImage1D(0x0DE0 0 0x1908 " + std::to_string(k.width) +
                                       " 0 0x1908 0x1401)"})
        << k.segments;
    // Texel 0 is the start of the ramp; the texels past the steps repeat the last.
    EXPECT_EQ(t._colorTexturePixels[2], 255);
    EXPECT_EQ(t._colorTexturePixels[3], 255);
  }

  // The first bar's key is taken although no texture came of it: same
  // inputs, no new attempt.
  Recorder rec;
  rec.SetNextTexture(5);
  c.BeginColor();
  EXPECT_TRUE(rec.CallsOf("GenTextures").empty());
  c.Set("Segments", "11");
  c.Set("Segments", "10");
  c.ClearTexture();  // nothing to release: the key stays
  c._colorTextureKey = 0;
  c.BeginColor();
  ASSERT_EQ(c._colorTextureHandle, 5u);
  const std::vector<std::string>& calls = rec.Calls();
  ASSERT_GE(calls.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(calls.end() - 5, calls.end()),
            (std::vector<std::string>{"BindTexture(0x0DE0 5)", "TexEnvf(0x2300 0x2200 8448)",
                                      "Disable(0x0C60)", "Enable(0x0DE0)", "Color3f(1 1 1)"}));
  // Last step red; texels 10..15 repeat it.
  EXPECT_EQ(c._colorTexturePixels[4 * 9 + 0], 255);
  EXPECT_EQ(c._colorTexturePixels[4 * 15 + 0], 255);
  EXPECT_EQ(c._colorTexturePixels[4 * 15 + 2], 0);

  // Same inputs: the texture is kept.
  rec.Clear();
  c.BeginColor();
  EXPECT_TRUE(rec.CallsOf("GenTextures").empty());

  // Values become texture coordinates, scaled to the used part.
  rec.Clear();
  c.SetColor(0.5f, 1);
  c.Set("ArbitrarySteps", "1");
  c.Set("Max", "10");
  c.Set("StepValues", "2");
  c.BeginColor();  // new steps: new texture
  c.SetColor(6, 1);
  c.SetColor(12, 1);
  c.SetColor(2, 1);
  c.EndColor();
  const std::vector<std::string> coords = rec.CallsOf("TexCoord1f");
  ASSERT_EQ(coords.size(), 4u);
  EXPECT_EQ(coords[0], "TexCoord1f(0.3125)");
  EXPECT_EQ(coords[1], "TexCoord1f(" + S(TQ_String(0.75f * c._colorTextureScale)) + ")");
  EXPECT_EQ(coords[2], "TexCoord1f(" + S(TQ_String(c._colorTextureScale)) + ")");
  EXPECT_EQ(coords[3], "TexCoord1f(" + S(TQ_String(0.5f * c._colorTextureScale)) + ")");
  EXPECT_EQ(rec.Calls().back(), "Disable(0x0DE0)");

  // Fading makes the lowest step transparent; a table gives its colours.
  TQ_Colorbar::_minColorToBackgroundFadingRange = 0.05f;
  c.Set("ArbitrarySteps", "0");
  c.BeginColor();
  EXPECT_EQ(c._colorTexturePixels[3], 0);
  EXPECT_EQ(c._colorTexturePixels[7], 255);
  quiet([&] { c.ColorTable("three"); });
  EXPECT_EQ(c._colorTextureKey, 0);
  c.BeginColor();
  // The table's colours are the steps, as many before a draw pass as after.
  EXPECT_EQ(c.NumSteps(), 3);
  EXPECT_EQ(c._colorTextureScale, 0.75f);
  EXPECT_EQ(c._colorTexturePixels[4 * 1 + 0], 255);  // white
  EXPECT_EQ(c._colorTexturePixels[4 * 2 + 2], 127);  // 1 0 0.5
  for (int k = 0; k < 3; k++)                        // past the steps: the last step's colour
    EXPECT_EQ(c._colorTexturePixels[4 * 3 + k], c._colorTexturePixels[4 * 2 + k]);

  // Switched off: released.
  rec.Clear();
  const unsigned int handle = c._colorTextureHandle;
  c.Set("DiscreteColors", "0");
  c.BeginColor();
  EXPECT_EQ(rec.Calls(),
            std::vector<std::string>{"DeleteTextures(1 " + std::to_string(handle) + ")"});
  EXPECT_EQ(c._colorTextureHandle, 0u);
  EXPECT_EQ(c._colorTexturePixels, nullptr);
}

TEST_F(ColorbarTest, ZeroRangesAndTransparentBarsSetNoColour) {
  TQ_Colorbar c("cb", nullptr);
  c.Set("Min", "3");
  c.Set("Max", "3");
  Recorder rec;
  c.SetColor(3, 1);  // before any draw pass: no division by zero
  EXPECT_EQ(rec.Calls(), std::vector<std::string>{"Color4f(0 0 1 1)"});
  rec.Clear();
  c.Set("Transparent", "1");
  c.SetColor(3, 1);
  EXPECT_TRUE(rec.Calls().empty());
}
