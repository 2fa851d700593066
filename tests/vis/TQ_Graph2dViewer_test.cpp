// The graph viewer: importing column files (labels, colours, any line end,
// odd files, short rows, long lines, unreadable files) and the viewer's box,
// raster and stacked captions.
#include "TQ_Graph2dViewer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TQ_Graph2d.h"
#include "agl_recorder.h"
#include "graph_test_util.h"
#include "tq_test_support.h"
#include "vis_test_support.h"

using agl_test::Recorder;
using graph_test::colorOf;
using graph_test::curve;
using graph_test::lastPrimitive;
using graph_test::points;
using vis_test::S;

TEST(TQ_Graph2dViewer, ImportMakesLabelledColouredCurves) {
  vis_test::UseAttributeDirs();
  tq_test::WriteFile("run.dat", "#t\th\ns\tm\n0 1\n1 3\n2 2\n");
  TQ_Graph2dViewer v("g", nullptr);
  v.Set("Import", "run.dat");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_EQ(v._components.count, 1);
  TQ_Graph2d* c = curve(v, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(S(c->_id), S(TQ_Object("run_h[m]", nullptr)._id));  // the id rules apply
  EXPECT_EQ(S(c->_sourceName), "run");
  EXPECT_EQ(S(c->_xLabel), "t[s]");
  EXPECT_EQ(S(c->_yLabel), "h[m]");
  EXPECT_EQ(points(*c), "(0,1) (1,3) (2,2)");
  EXPECT_EQ(S(c->Get("Color")), colorOf(0.5f));
  EXPECT_EQ(S(c->Get("AutoColored")), "0");
  EXPECT_EQ(S(c->Get("LineWidth")), "2");
  ASSERT_EQ(c->_components.count, 1);
  EXPECT_EQ(S(c->_components[0]->_id), "label");

  // A second import appends its own curves after the first's.
  std::filesystem::create_directory("dir.v2");
  tq_test::WriteFile("dir.v2/three.cols.txt", "0\t1  2\n\n 1 5\n2 6 7\n3 8 9 10\n4 11\n");
  v.Set("Import", "dir.v2/three.cols.txt");
  ASSERT_EQ(v._components.count, 3);
  TQ_Graph2d* a = curve(v, 1);
  TQ_Graph2d* b = curve(v, 2);
  EXPECT_EQ(S(a->_sourceName), "three");
  EXPECT_EQ(S(a->_yLabel), "1");
  EXPECT_EQ(S(b->_yLabel), "2");
  EXPECT_EQ(S(a->_xLabel), "");
  EXPECT_EQ(S(a->Get("Color")), colorOf(1.0f / 3));
  EXPECT_EQ(S(b->Get("Color")), colorOf(2.0f / 3));
  // The empty line adds nothing; " 1 5" has an empty x field (0); an extra
  // field is ignored; a short row adds nothing to the missing column.
  EXPECT_EQ(points(*a), "(0,1) (0,1) (2,6) (3,8) (4,11)");
  EXPECT_EQ(points(*b), "(0,2) (0,5) (2,7) (3,9)");
  EXPECT_EQ(points(*curve(v, 0)), "(0,1) (1,3) (2,2)");
}

TEST(TQ_Graph2dViewer, ImportReadsAnyLineEnd) {
  vis_test::UseAttributeDirs();
  for (const char* end : {"\r\n", "\r"}) {
    const std::string e = end;
    tq_test::WriteFile("run.dat", "#t\th" + e + "s\tm" + e + "0 1" + e + "1 3" + e + "2 2" + e);
    TQ_Graph2dViewer v("g", nullptr);
    v.Set("Import", "run.dat");
    ASSERT_EQ(v._components.count, 1);
    EXPECT_EQ(S(curve(v, 0)->_yLabel), "h[m]");
    EXPECT_EQ(points(*curve(v, 0)), "(0,1) (1,3) (2,2)");
  }
}

TEST(TQ_Graph2dViewer, ImportEdgeCases) {
  vis_test::UseAttributeDirs();
  struct Case {
    const char* what;
    std::string text;
    int curves;
    std::string first;  // points of the first curve
  };
  const std::string longLine = "1" + std::string(3000, ' ') + "2\t" + std::string(2000, '\t') + "3";
  const std::vector<Case> cases = {
      {"one field", "x\n5\n1 2\n", 0, ""},
      {"empty first line", "\n1 2\n3 4\n", 0, ""},
      {"text lines after the second are skipped", "a\tb\nu\tv\n1 2\nc\td\n3 4\n", 1, "(1,2) (3,4)"},
      {"a long line is read whole", "0 0 0\n" + longLine + "\n4 5 6\n", 2, "(0,0) (1,2) (4,5)"},
      {"exponents and signs", "-1.5e1 +2D0 3E-1\n", 2, "(-15,2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tq_test::WriteFile("f.dat", c.text);
    TQ_Graph2dViewer v("g", nullptr);
    v.Set("Import", "f.dat");
    EXPECT_EQ(S(TQ_Object::_execStatus), "");
    ASSERT_EQ(v._components.count, c.curves);
    if (c.curves == 0) continue;
    // strtod reads "2D0" as 2, up to the letter it cannot use.
    EXPECT_EQ(points(*curve(v, 0)), c.first);
  }
  // The last data line of "a long line" gave the second curve its third field.
  TQ_Graph2dViewer v("g", nullptr);
  tq_test::WriteFile("f.dat", "0 0 0\n" + longLine + "\n");
  v.Set("Import", "f.dat");
  ASSERT_EQ(v._components.count, 2);
  EXPECT_EQ(points(*curve(v, 1)), "(0,0) (1,3)");
}

TEST(TQ_Graph2dViewer, UnreadableImportSetsAStatus) {
  vis_test::UseAttributeDirs();
  TQ_Graph2dViewer v("g", nullptr);
  const std::string out = tq_test::MaskLines(
      tq_test::CaptureStdout([&] { EXPECT_EQ(v.Set("Import", "none.dat"), 1); }));
  EXPECT_EQ(out, "ERROR: cannot open file 'none.dat': No such file or directory\t(src/TQ_Graph2dViewer:N)\n");
  EXPECT_EQ(S(TQ_Object::_execStatus), "cannot open file 'none.dat': No such file or directory");
  EXPECT_EQ(v._components.count, 0);
}

TEST(TQ_Graph2dViewer, ViewerDrawsBoxRasterAndStacksCaptions) {
  vis_test::UseAttributeDirs();
  tq_test::WriteFile("b.dat", "0 1 2\n1 2 3\n");
  TQ_Graph2dViewer v("g", nullptr);
  v.Set("Import", "b.dat");
  v.Set("NumRasterLines", "4");
  const int savedHeight = TQ_Object::_viewerHeight;
  TQ_Object::_viewerHeight = 150;
  Recorder rec;
  v.Update();
  TQ_Object::_viewerHeight = savedHeight;
  EXPECT_EQ(lastPrimitive(rec, "Begin(0x0001)").size(), 12u);  // 3 lines each way
  // The box, filled in white, then framed in black.
  const std::vector<std::string>& calls = rec.Calls();
  const int fill = agl_test::IndexOf(calls, "Color3f(1 1 1)");
  ASSERT_GE(fill, 0);
  const std::vector<std::string> box = {"Begin(0x0007)",     "Vertex2f(0.1 0.1)",
                                        "Vertex2f(0.9 0.1)", "Vertex2f(0.9 0.9)",
                                        "Vertex2f(0.1 0.9)", "End()"};
  const int frame = agl_test::IndexOf(calls, "Color3f(0 0 0)", fill);
  ASSERT_GT(frame, fill);
  for (size_t i = 0; i < box.size(); i++) {
    EXPECT_EQ(calls[fill + 1 + i], box[i]);
    EXPECT_EQ(calls[frame + 1 + i], box[i]);
  }
  // 9_BY_15 labels: each line 1.1 * 15 / 150 = 0.11 below the last.
  auto* first = dynamic_cast<TQ_Text2d*>(curve(v, 0)->_components[0]);
  auto* second = dynamic_cast<TQ_Text2d*>(curve(v, 1)->_components[0]);
  EXPECT_FLOAT_EQ(first->_position[0], 0.1f);
  EXPECT_FLOAT_EQ(first->_position[1], 0.79f);
  EXPECT_FLOAT_EQ(second->_position[1], 0.68f);

  v.Set("NumRasterLines", "1");
  rec.Clear();
  v.Update();
  EXPECT_TRUE(lastPrimitive(rec, "Begin(0x0001)").empty());
}
