// Overlay connectors: defaults and the line shapes their draw pass sends to
// the drawing table.
#include "TQ_Connector2d.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agl_recorder.h"
#include "vis_test_support.h"

using agl_test::Recorder;
using vis_test::S;

// Checks the defaults on an untouched connector, then runs each case through one draw pass and
// compares the recorded calls with the expected corner points.
TEST(TQ_Connector2d, LineShapes) {
  vis_test::UseAttributeDirs();
  {
    TQ_Connector2d c("c", nullptr);
    EXPECT_EQ(S(c.Get("Pt1")), "0.4 0.4");
    EXPECT_EQ(S(c.Get("Pt2")), "0.6 0.6");
    EXPECT_EQ(S(c.Get("Dir1")), "0");
    EXPECT_EQ(S(c.Get("Dir2")), "1");
    EXPECT_EQ(S(c.Get("Len")), "0.01");
    EXPECT_EQ(S(c.Get("AutoColored")), "1");
    EXPECT_EQ(S(c.Get("Type")), "Connector2d");
  }
  struct Case {
    const char* pt1;
    const char* pt2;
    // In these cases 0 leaves its point towards larger x and 1 towards smaller x; the 5 in the
    // last case gives the same shape as 0.
    int dir1, dir2;
    const char* len;
    // Facing ends with room between them turn at the middle x, (0.4 + 0.6) / 2 = 0.5. With the
    // second x at 0.41 the stubs reach 0.41 and 0.4 and overlap, so the line crosses over at the
    // middle y, 0.5.
    std::vector<std::string> points;
  } cases[] = {
      {"0.4 0.4", "0.6 0.6", 0, 1, "0.01", {"0.4 0.4", "0.5 0.4", "0.5 0.6", "0.6 0.6"}},
      {"0.4 0.4",
       "0.41 0.6",
       0,
       1,
       "0.01",
       {"0.4 0.4", "0.41 0.4", "0.41 0.5", "0.4 0.5", "0.4 0.6", "0.41 0.6"}},
      {"0.4 0.4", "0.6 0.6", 0, 0, "0.01", {"0.4 0.4", "0.61 0.4", "0.61 0.6", "0.6 0.6"}},
      {"0.4 0.4", "0.6 0.6", 1, 1, "0.01", {"0.4 0.4", "0.39 0.4", "0.39 0.6", "0.6 0.6"}},
      {"0.6 0.4", "0.4 0.6", 1, 0, "0.01", {"0.6 0.4", "0.5 0.4", "0.5 0.6", "0.4 0.6"}},
      {"0.4 0.4",
       "0.6 0.6",
       1,
       5,
       "0.01",
       {"0.4 0.4", "0.39 0.4", "0.39 0.5", "0.61 0.5", "0.61 0.6", "0.6 0.6"}},
  };
  for (const Case& k : cases) {
    TQ_Connector2d c("c", nullptr);
    c.Set("Pt1", k.pt1);
    c.Set("Pt2", k.pt2);
    c.Set("Dir1", TQ_String(k.dir1));
    c.Set("Dir2", TQ_String(k.dir2));
    c.Set("Len", k.len);
    Recorder rec;
    c.Update();
    std::vector<std::string> expected = {"Disable(0x0B71)", "Begin(0x0003)"};
    for (const std::string& p : k.points) expected.push_back("Vertex2f(" + p + ")");
    expected.push_back("End()");
    expected.push_back("Enable(0x0B71)");
    // Only the tail is compared, so calls recorded before the line do not matter, but nothing may
    // follow the closing Enable.
    const std::vector<std::string>& calls = rec.Calls();
    ASSERT_GE(calls.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(calls.end() - expected.size(), calls.end()), expected)
        << k.pt1 << " " << k.pt2 << " " << k.dir1 << k.dir2;
    EXPECT_EQ(calls[calls.size() - expected.size() - 1], "Color4f(1 1 1 0.5)");
  }
}
