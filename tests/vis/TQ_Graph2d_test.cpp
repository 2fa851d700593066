// Graph viewers and curves: importing column files (labels, colours, odd
// files, short rows, long lines, unreadable files), the curve's draw pass
// (ranges, caption, mapped points, zero ranges), the viewer's box and raster,
// the curve data block, and the two classes' attribute files.
#include "TQ_Graph2d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TQ_Colorbar.h"
#include "TQ_Graph2dViewer.h"
#include "TQ_Stream.h"
#include "TQ_Text2d.h"
#include "agl_recorder.h"
#include "tq_test_support.h"
#include "vis_test_support.h"

using agl_test::Recorder;
using vis_test::S;

namespace {

std::string points(const TQ_Graph2d& g) {
  std::string s;
  for (int i = 0; i < g._points.count; i++)
    s += (i ? " " : "") + std::string("(") + S(TQ_String(g._points[i].x)) + "," +
         S(TQ_String(g._points[i].y)) + ")";
  return s;
}

TQ_Graph2d* curve(TQ_Graph2dViewer& v, int i) {
  return dynamic_cast<TQ_Graph2d*>(v._components[i]);
}

std::string colorOf(float x) {
  float c[3];
  TQ_Colorbar::GetValueColor(x, c[0], c[1], c[2]);
  return S(TQ_String(c[0]) + " " + TQ_String(c[1]) + " " + TQ_String(c[2]));
}

// The vertices of the last primitive of the given kind.
std::vector<std::string> lastPrimitive(const Recorder& rec, const std::string& begin) {
  const std::vector<std::string>& calls = rec.Calls();
  std::vector<std::string> out;
  int at = -1;
  for (int i = 0; i < static_cast<int>(calls.size()); i++)
    if (calls[i] == begin) at = i;
  if (at < 0) return out;
  for (int i = at + 1; i < static_cast<int>(calls.size()) && calls[i] != "End()"; i++)
    if (calls[i].rfind("Vertex", 0) == 0) out.push_back(calls[i]);
  return out;
}

}  // namespace

TEST(TQ_Graph2d, ImportMakesLabelledColouredCurves) {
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

TEST(TQ_Graph2d, ImportReadsAnyLineEnd) {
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

TEST(TQ_Graph2d, ImportEdgeCases) {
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

TEST(TQ_Graph2d, UnreadableImportSetsAStatus) {
  vis_test::UseAttributeDirs();
  TQ_Graph2dViewer v("g", nullptr);
  const std::string out = tq_test::MaskLines(
      tq_test::CaptureStdout([&] { EXPECT_EQ(v.Set("Import", "none.dat"), 1); }));
  EXPECT_EQ(out, "ERROR: cannot open none.dat\t(src/TQ_Graph2dViewer:N)\n");
  EXPECT_EQ(S(TQ_Object::_execStatus), "cannot open file 'none.dat'");
  EXPECT_EQ(v._components.count, 0);
}

TEST(TQ_Graph2d, CurveDrawPassMapsPointsAndWritesTheCaption) {
  vis_test::UseAttributeDirs();
  tq_test::WriteFile("run.dat", "t\th\ns\tm\n0 -0.5\n10 1.5\n5 0\n");
  TQ_Graph2dViewer v("g", nullptr);
  v.Set("Import", "run.dat");
  v.Set("X0", "0.1 0.2");
  v.Set("Size", "0.5 0.4");
  TQ_Graph2d* c = curve(v, 0);
  Recorder rec;
  c->Update();
  EXPECT_EQ(S(c->Get("Xmin")), "0");
  EXPECT_EQ(S(c->Get("Xmax")), "10");
  EXPECT_EQ(S(c->Get("Ymin")), "-0.5");
  EXPECT_EQ(S(c->Get("Ymax")), "1.5");
  EXPECT_EQ(S(c->Get("XVis")), "r");
  EXPECT_EQ(S(c->_components[0]->Get("Text")), "(run:h[m]+0.5)/2 x t[s] [0, 10]");
  EXPECT_EQ(S(c->_components[0]->Get("Color")), S(c->Get("Color")));
  EXPECT_EQ(
      lastPrimitive(rec, "Begin(0x0003)"),
      (std::vector<std::string>{"Vertex2f(0.1 0.2)", "Vertex2f(0.6 0.6)", "Vertex2f(0.35 0.3)"}));

  // Fixed ranges are used as set; a positive minimum is subtracted.
  c->Set("XAuto", "0");
  c->Set("Xmin", "5");
  c->Set("Xmax", "15");
  c->Set("YAuto", "0");
  c->Set("Ymin", "1");
  c->Set("Ymax", "2");
  EXPECT_EQ(S(c->Get("XVis")), "w");
  rec.Clear();
  c->Update();
  EXPECT_EQ(S(c->Get("Xmin")), "5");
  EXPECT_EQ(S(c->_components[0]->Get("Text")), "(run:h[m]-1)/1 x t[s] [5, 15]");
  EXPECT_EQ(lastPrimitive(rec, "Begin(0x0003)").front(), "Vertex2f(-0.15 -0.4)");
}

TEST(TQ_Graph2d, ZeroRangesDrawInTheMiddleAndShortCurvesDrawNothing) {
  vis_test::UseAttributeDirs();
  tq_test::WriteFile("flat.dat", "0 3\n1 3\n2 3\n");
  TQ_Graph2dViewer v("g", nullptr);
  v.Set("Import", "flat.dat");
  TQ_Graph2d* c = curve(v, 0);
  Recorder rec;
  c->Update();
  EXPECT_EQ(
      lastPrimitive(rec, "Begin(0x0003)"),
      (std::vector<std::string>{"Vertex2f(0.1 0.5)", "Vertex2f(0.5 0.5)", "Vertex2f(0.9 0.5)"}));
  EXPECT_EQ(S(c->_components[0]->Get("Text")), "(flat:1-3)/0 x  [0, 2]");
  c->Set("XAuto", "0");  // Xmin = Xmax = 0 now stay as set: the x range is flat too
  c->Set("Xmax", "0");
  rec.Clear();
  c->Update();
  for (const std::string& p : lastPrimitive(rec, "Begin(0x0003)"))
    EXPECT_EQ(p, "Vertex2f(0.5 0.5)");

  // One point, or no viewer above: nothing drawn, range untouched.
  TQ_Graph2d lone("lone", nullptr);
  lone._points.Append(TQ_Vec2(1, 2));
  lone._points.Append(TQ_Vec2(3, 4));
  TQ_Graph2d* one = curve(v, 0);
  one->_points.count = 1;
  one->Set("XAuto", "1");
  rec.Clear();
  lone.Update();
  one->Update();
  EXPECT_TRUE(rec.CallsOf("Begin(0x0003)").empty());
  EXPECT_EQ(S(lone.Get("Xmax")), "0");
  EXPECT_EQ(S(one->Get("Xmin")), "0");
}

TEST(TQ_Graph2d, ViewerDrawsBoxRasterAndStacksCaptions) {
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

TEST(TQ_Graph2d, DataBlockRoundTripsAndRejectsBadBlocks) {
  vis_test::UseAttributeDirs();
  TQ_Graph2d c("c", nullptr);
  c._points.Append(TQ_Vec2(0.1, -2));
  c._points.Append(TQ_Vec2(1e300, 3.25));
  {
    TQ_Stream s("c.dat", "wb");
    EXPECT_EQ(c.SaveData(s), 0);
  }
  TQ_Graph2d back("b", nullptr);
  {
    TQ_Stream s("c.dat", "rb");
    EXPECT_EQ(back.LoadData(s), 0);
  }
  EXPECT_EQ(points(back), points(c));

  const std::string good = tq_test::ReadFile("c.dat");
  auto withCount = [&](int n) {
    std::string t = good;
    std::memcpy(&t[4 + 13], &n, 4);
    return t;
  };
  struct Case {
    const char* what;
    std::string bytes;
    const char* line;  // which check fails: the tag or the points
  };
  const std::vector<Case> cases = {
      {"other tag", std::string("\x0d\0\0\0", 4) + "TQ_Graph2d:v1" + good.substr(17), "tag"},
      {"empty file", "", "tag"},
      {"negative count", withCount(-1), "points"},
      {"count beyond the data", withCount(3), "points"},
      {"huge count", withCount(0x7fffffff), "points"},
      {"no count", good.substr(0, 17), "points"},
      {"short points", good.substr(0, good.size() - 4), "points"},
  };
  std::string tagStatus, pointStatus;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    tq_test::WriteFile("bad.dat", k.bytes);
    TQ_Graph2d g("g", nullptr);
    g._points.Append(TQ_Vec2(7, 8));
    TQ_Stream s("bad.dat", "rb");
    TQ_Object::_execStatus = "";
    EXPECT_EQ(g.LoadData(s), 1);
    EXPECT_EQ(points(g), "(7,8)");
    const std::string status = tq_test::MaskLines(S(TQ_Object::_execStatus));
    EXPECT_EQ(status, "g: IO error at src/TQ_Graph2d:N");
    const std::string raw = S(TQ_Object::_execStatus);
    std::string& seen = std::string(k.line) == "tag" ? tagStatus : pointStatus;
    if (seen.empty()) seen = raw;
    EXPECT_EQ(raw, seen);  // one location per kind of failure
  }
  EXPECT_NE(tagStatus, pointStatus);

  // A write that fails reports it.
  TQ_Stream full("/dev/full", "wb");
  if (full.file) {
    TQ_Graph2d big("big", nullptr);
    for (int i = 0; i < 100000; i++) big._points.Append(TQ_Vec2(i, i));
    TQ_Object::_execStatus = "";
    EXPECT_EQ(big.SaveData(full), 1);
    EXPECT_EQ(tq_test::MaskLines(S(TQ_Object::_execStatus)), "big: IO error at src/TQ_Graph2d:N");
  }
}

TEST(TQ_Graph2d, AttributeFilesAreHandledAndReloaded) {
  vis_test::UseAttributeDirs();
  const std::vector<std::pair<std::string, std::string>> curveValues = {
      {"XAuto", "0"}, {"Xmin", "-1.5"}, {"Xmax", "2.25"},
      {"YAuto", "0"}, {"Ymin", "3"},    {"Ymax", "1e+20"}};
  const std::vector<std::pair<std::string, std::string>> viewerValues = {
      {"X0", "0.2 0.15"}, {"Size", "0.5 0.25"}, {"NumRasterLines", "6"}};
  auto make = [](bool viewer) -> std::unique_ptr<TQ_Object> {
    if (viewer) return std::make_unique<TQ_Graph2dViewer>("v", nullptr);
    return std::make_unique<TQ_Graph2d>("c", nullptr);
  };
  for (bool viewer : {false, true}) {
    SCOPED_TRACE(viewer ? "viewer" : "curve");
    std::unique_ptr<TQ_Object> o = make(viewer);
    EXPECT_EQ(S(o->Type()), viewer ? "Graph2dViewer" : "Graph2d");
    const auto& values = viewer ? viewerValues : curveValues;
    size_t saved = 0;
    for (const vis_test::AtrNode& n : vis_test::OwnNodes(*o)) {
      EXPECT_TRUE(n.documented) << n.get << n.set;
      if (n.get.empty()) {
        EXPECT_TRUE(n.isVolatile) << n.set;
        continue;
      }
      EXPECT_FALSE(n.isVolatile) << n.get;
      bool known = false;
      for (const auto& [id, value] : values)
        if (id == n.set) {
          known = true;
          EXPECT_EQ(o->Set(id.c_str(), value.c_str()), 1) << id;
        }
      EXPECT_TRUE(known) << n.set;
      saved++;
    }
    EXPECT_EQ(saved, values.size());
    TQ_Object::_execStatus = "";
    o->SaveAttributes("saved.atr");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    std::unique_ptr<TQ_Object> copy = make(viewer);
    EXPECT_EQ(tq_test::CaptureStdout([&] { copy->ExecMacro("saved.atr", 1); }), "");
    for (const auto& [id, value] : values) EXPECT_EQ(S(copy->Get(id.c_str())), value) << id;
  }
  TQ_Graph2dViewer v("v", nullptr);
  std::unique_ptr<TQ_Object> made(v.CreateComponent("k", "Graph2d"));
  EXPECT_NE(dynamic_cast<TQ_Graph2d*>(made.get()), nullptr);
  EXPECT_EQ(v.CreateComponent("k", "Text2d"), nullptr);
}

TEST(TQ_Graph2d, ProjectSaveAndLoadRestoreTheCurves) {
  vis_test::UseAttributeDirs();
  tq_test::WriteFile("run.dat", "t\th\tv\n0 1 -1\n1 3 -2.5\n2 2 0.125\n");
  TQ_Graph2dViewer v("g", nullptr);
  v.Set("Import", "run.dat");
  v.Set("NumRasterLines", "5");
  curve(v, 1)->Set("YAuto", "0");
  ASSERT_EQ(v._components.count, 2);
  v.Set("ProjectDir", "proj");
  (void)tq_test::CaptureStdout([&] { v.Set("SaveProject", ""); });
  ASSERT_EQ(S(TQ_Object::_execStatus), "");

  TQ_Graph2dViewer back("g", nullptr);
  back.Set("ProjectDir", "proj");
  (void)tq_test::CaptureStdout([&] { back.Set("LoadProject", ""); });
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(S(back.Get("NumRasterLines")), "5");
  ASSERT_EQ(back._components.count, 2);
  for (int i = 0; i < 2; i++) {
    const TQ_Graph2d* a = curve(v, i);
    const TQ_Graph2d* b = dynamic_cast<TQ_Graph2d*>(back.Component(a->_id));
    ASSERT_NE(b, nullptr) << S(a->_id);
    EXPECT_EQ(points(*b), points(*a));
    EXPECT_EQ(S(b->Get("Color")), S(a->Get("Color")));
    EXPECT_EQ(S(b->Get("YAuto")), S(a->Get("YAuto")));
    EXPECT_EQ(b->_components.count, 1);  // the saved label went into the curve's own
  }
}
