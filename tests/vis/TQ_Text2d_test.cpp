// Overlay labels: defaults, the font table, the box layout of labels (lines,
// alignment, frame, minimum size) and what their draw passes send to the
// drawing table.
#include "TQ_Text2d.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agl_recorder.h"
#include "tq_test_support.h"
#include "vis_test_support.h"

using agl_test::Recorder;
using vis_test::S;

TEST(TQ_Text2d, DefaultsAndIds) {
  vis_test::UseAttributeDirs();
  TQ_Text2d t("caption", nullptr);
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"Text", "caption"},
      {"Font", "9_BY_15"},
      {"HorizontalAlignment", "left"},
      {"VerticalAlignment", "bottom"},
      {"Frame", "0"},
      {"MinSize", "0 0"},
      {"Xll", "0 0"},
      {"Xor", "0 0"},
      {"AutoColored", "1"},
      {"Type", "Text2d"},
      {"HorizontalAlignmentOpts", "left%TQ_SEP%center%TQ_SEP%right"},
      {"VerticalAlignmentOpts", "bottom%TQ_SEP%center%TQ_SEP%top"},
      {"GetFontList",
       "8_BY_13%TQ_SEP%9_BY_15%TQ_SEP%TIMES_ROMAN_10%TQ_SEP%TIMES_ROMAN_24%TQ_SEP%"
       "HELVETICA_10%TQ_SEP%HELVETICA_12%TQ_SEP%HELVETICA_18%TQ_SEP%"},
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(S(t.Get(id)), expected) << id;
  EXPECT_EQ(t.Set("Frame", "3x"), 1);  // no int: refused, the frame stays
  EXPECT_EQ(S(t.Get("Frame")), "0");
  const std::string out = tq_test::CaptureStdout([&] { EXPECT_EQ(t.Set("MinSize", "0.5"), 1); });
  EXPECT_NE(out.find("WARNING:wrong input!"), std::string::npos);
  EXPECT_EQ(S(t.Get("MinSize")), "0.5 0");
  EXPECT_GT(t.ExecTime("MinSize"), 0);
  // The corners are the draw pass's to write.
  EXPECT_EQ(t.Set("Xll", "1 1"), 0);

  struct Font {
    const char* name;
    float height;
  } fonts[] = {{"8_BY_13", 13},        {"9_BY_15", 15},      {"TIMES_ROMAN_10", 10},
               {"TIMES_ROMAN_24", 24}, {"HELVETICA_10", 10}, {"HELVETICA_12", 12},
               {"HELVETICA_18", 18},   {"helvetica_18", 10}, {"", 10}};
  for (const Font& f : fonts) EXPECT_EQ(TQ_Text2d::FontHeight(f.name), f.height) << f.name;
  // No font data: every text measures 0 and draws nothing.
  EXPECT_EQ(TQ_Text2d::FontPointer("HELVETICA_12"), nullptr);
  EXPECT_EQ(TQ_Text2d::Length(nullptr, "Hello"), 0);
}

TEST(TQ_Text2d, BoxLayout) {
  vis_test::UseAttributeDirs();
  // Widths are 0 without font data; heights come from the font table.
  // 15-pixel font, viewer 500 x 500: one line is 0.03 high.
  struct Case {
    const char* text;
    const char* halign;
    const char* valign;
    int frame;
    const char* minSize;
    const char* position;
    float xll[2];
    float xor_[2];
  } cases[] = {
      {"x", "left", "bottom", 0, "0 0", "0 0", {0, -0.006f}, {0, 0.024f}},
      {"x", "left", "bottom", 1, "0 0", "0 0", {0, -0.006f}, {0, 0.036f}},
      {"x", "left", "bottom", 2, "0 0", "0 0", {0, -0.006f}, {0, 0.036f}},
      // Three lines (the empty middle one counts); a final newline adds none.
      {"a\n\nb", "left", "bottom", 0, "0 0", "0 0", {0, -0.018f}, {0, 0.072f}},
      {"a\n", "left", "bottom", 0, "0 0", "0 0", {0, -0.006f}, {0, 0.024f}},
      {"", "left", "bottom", 0, "0 0", "0 0", {0, -0.006f}, {0, 0.024f}},
      {"x", "left", "top", 0, "0 0", "0 0", {0, -0.036f}, {0, -0.006f}},
      {"x", "left", "center", 0, "0 0", "0 0", {0, -0.021f}, {0, 0.009f}},
      // A minimum size widens the box as the alignment says.
      {"x", "center", "center", 0, "0.2 0.1", "0 0", {-0.1f, -0.056f}, {0.1f, 0.044f}},
      {"x", "right", "top", 0, "0.2 0.1", "0 0", {-0.2f, -0.106f}, {0, -0.006f}},
      {"x", "other", "other", 0, "0.2 0.1", "0 0", {0, -0.006f}, {0.2f, 0.094f}},
      // Corners are window coordinates: the position is added.
      {"x", "left", "bottom", 0, "0 0", "0.5 0.25", {0.5f, 0.244f}, {0.5f, 0.274f}},
  };
  for (const Case& c : cases) {
    TQ_Text2d t("t", nullptr);
    t.Set("Text", c.text);
    t.Set("HorizontalAlignment", c.halign);
    t.Set("VerticalAlignment", c.valign);
    t.Set("Frame", TQ_String(c.frame));
    t.Set("MinSize", c.minSize);
    t.Set("Position", c.position);
    t.Update();
    const std::string what = std::string(c.text) + "|" + c.halign + "|" + c.valign;
    EXPECT_NEAR(t._xll[0], c.xll[0], 1e-6) << what;
    EXPECT_NEAR(t._xll[1], c.xll[1], 1e-6) << what;
    EXPECT_NEAR(t._xor[0], c.xor_[0], 1e-6) << what;
    EXPECT_NEAR(t._xor[1], c.xor_[1], 1e-6) << what;
  }
}

TEST(TQ_Text2d, DrawPassCalls) {
  vis_test::UseAttributeDirs();
  TQ_Text2d t("t", nullptr);
  t.Set("Text", "one\ntwo");
  t.Set("Opacity", "0.123456789");
  t.Set("Frame", "1");
  Recorder rec;
  t.Update();
  const std::vector<std::string>& c = rec.Calls();
  const int start = agl_test::IndexOf(c, "Translatef(0 0 0.999)");
  ASSERT_GE(start, 0) << rec.Text();
  EXPECT_EQ(
      std::vector<std::string>(c.begin() + start + 2, c.end()),
      (std::vector<std::string>{
          // Background box in the background colour, depth test off.
          "PolygonMode(0x0408 0x1B02)", "Color4f(0 0 0 0.123457)", "Begin(0x0007)",
          "Vertex2f(0 -0.012)", "Vertex2f(0 -0.012)", "Vertex2f(0 0.072)", "Vertex2f(0 0.072)",
          "End()", "Disable(0x0B71)",
          // White text (inverse of black), the frame, then the lines top first.
          "Color4f(1 1 1 0.123457)", "PolygonMode(0x0408 0x1B01)", "Begin(0x0007)",
          "Vertex2f(0 -0.012)", "Vertex2f(0 -0.012)", "Vertex2f(0 0.072)", "Vertex2f(0 0.072)",
          "End()", "RasterPos2f(0 0.03)", "RasterPos2f(0 0)", "Enable(0x0B71)"}));
  // Frame 2 widens like 1 but draws no frame; an own colour replaces white.
  t.Set("Frame", "2");
  t.Set("AutoColored", "0");
  t.Set("Color", "0.2 0.3 0.4");
  rec.Clear();
  t.Update();
  EXPECT_EQ(rec.CallsOf("Begin").size(), 1u);
  EXPECT_EQ(rec.CallsOf("Color4f").back(), "Color4f(0.2 0.3 0.4 0.123457)");
  EXPECT_NEAR(t._xor[1], 0.072, 1e-6);
  // Hidden labels keep their box and draw nothing.
  t.Set("Visibility", "0");
  t.Set("Position", "0.5 0.5");
  rec.Clear();
  t.Update();
  EXPECT_TRUE(rec.Calls().empty());
  EXPECT_NEAR(t._xor[1], 0.072, 1e-6);
}
