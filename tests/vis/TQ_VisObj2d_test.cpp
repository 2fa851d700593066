// Overlay objects: the position attribute, the wrap of negative positions
// into the window by the draw pass, and the overlay projection's calls.
#include "TQ_VisObj2d.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agl_recorder.h"
#include "tq_test_support.h"
#include "vis_test_support.h"

using agl_test::Recorder;
using vis_test::S;

TEST(TQ_VisObj2d, PositionAnswersAndShortInput) {
  vis_test::UseAttributeDirs();
  TQ_VisObj2d o("o", nullptr);
  EXPECT_EQ(S(o.Get("Position")), "0 0");
  EXPECT_EQ(S(o.Get("Type")), "VisObj2d");
  EXPECT_EQ(o.Set("Position", "0.25 0.75"), 1);
  EXPECT_EQ(S(o.Get("Position")), "0.25 0.75");
  TQ_VisObj2d fresh("f", nullptr);
  const std::string out = tq_test::CaptureStdout([&] { fresh.Set("Position", "0.3"); });
  EXPECT_NE(out.find("WARNING:wrong input!"), std::string::npos) << out;
  EXPECT_EQ(S(fresh.Get("Position")), "0.3 0");
  // The base level's ids still answer.
  EXPECT_EQ(S(o.Get("Opacity")), "0.5");
}

TEST(TQ_VisObj2d, DrawPassWrapsNegativePositions) {
  vis_test::UseAttributeDirs();
  struct Case {
    const char* set;
    const char* answer;
  } cases[] = {
      {"-0.25 -1.5", "0.75 0.5"}, {"-1 0", "0 0"},     {"1.5 2", "1.5 2"},
      {"-3.75 0.5", "0.25 0.5"},  {"-1e-30 0", "1 0"},  // +1 rounds to 1 in float
      {"-3e9 -16777217", "0 0"},  // beyond float's whole-number steps: still ends
  };
  for (const Case& c : cases) {
    TQ_VisObj2d o("o", nullptr);
    o.Set("Position", c.set);
    o.Update();
    EXPECT_EQ(S(o.Get("Position")), c.answer) << c.set;
  }
}

TEST(TQ_VisObj2d, DrawPassSetsTheUnitSquareProjection) {
  vis_test::UseAttributeDirs();
  TQ_VisObj2d o("o", nullptr);
  o.Set("Position", "0.25 -0.5");
  const int savedWidth = TQ_Object::_viewerWidth;
  TQ_Object::_viewerWidth = 1234;  // the projection does not depend on the window
  Recorder rec;
  o.Update();
  TQ_Object::_viewerWidth = savedWidth;
  const std::vector<std::string>& c = rec.Calls();
  const int start = agl_test::IndexOf(c, "MatrixMode(0x1701)");
  ASSERT_GE(start, 0) << rec.Text();
  EXPECT_EQ(std::vector<std::string>(c.begin() + start, c.end()),
            (std::vector<std::string>{
                "MatrixMode(0x1701)", "PopMatrix()", "PushMatrix()", "LoadIdentity()",
                "MultMatrixf(1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1)", "Ortho(0 1 0 1 -1 1)",
                "MatrixMode(0x1700)", "PopMatrix()", "PushMatrix()", "LoadIdentity()",
                "Translatef(0.25 0.5 0.999)", "Enable(0x0B71)"}));
  // The drawing state of the visible-object pass comes first.
  EXPECT_EQ(c.front(), "DepthMask(1)");

  // A replaced base matrix is multiplied into the projection.
  float m[16] = {};
  for (int i = 0; i < 16; i++) m[i] = static_cast<float>(i);
  TQ_VisObj2d::SetProjectionBaseMatrix(m);
  rec.Clear();
  TQ_VisObj2d::Set2dProjection();
  EXPECT_EQ(rec.CallsOf("MultMatrixf"),
            std::vector<std::string>{"MultMatrixf(0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15)"});
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  TQ_VisObj2d::SetProjectionBaseMatrix(identity);
}

TEST(TQ_VisObj2d, HiddenObjectsKeepTheirPositionAndDrawNothing) {
  vis_test::UseAttributeDirs();
  for (const char* id : {"Visibility", "Active"}) {
    TQ_VisObj2d o("o", nullptr);
    o.Set("Position", "-0.25 -0.25");
    o.Set(id, "0");
    Recorder rec;
    o.Update();
    EXPECT_TRUE(rec.Calls().empty()) << id;
    EXPECT_EQ(S(o.Get("Position")), "-0.25 -0.25") << id;
  }
}
