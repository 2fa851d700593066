// Graph curves: the curve's draw pass (ranges, caption, mapped points, zero
// ranges), the curve data block, the attribute files of curves and viewers,
// and saving and loading curves in a project.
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
#include "graph_test_util.h"
#include "tq_test_support.h"
#include "vis_test_support.h"

using agl_test::Recorder;
using vis_test::S;

using graph_test::colorOf;
using graph_test::curve;
using graph_test::lastPrimitive;
using graph_test::points;

// Follows one imported curve through two draw passes, first with ranges taken from the data and
// then with fixed ones, and checks the ranges, caption text and mapped points after each.
TEST(TQ_Graph2d, CurveDrawPassMapsPointsAndWritesTheCaption) {
  vis_test::UseAttributeDirs();
  tq_test::WriteFile("run.dat", "t\th\ns\tm\n0 -0.5\n10 1.5\n5 0\n");
  TQ_Graph2dViewer v("g", nullptr);
  v.Set("Import", "run.dat");
  v.Set("X0", "0.1 0.2");
  v.Set("Size", "0.5 0.4");
  TQ_Graph2d* c = curve(v, 0);
  Recorder rec;
  // The draw pass stores the automatic ranges, so the limits are read only after it has run.
  c->Update();
  EXPECT_EQ(S(c->Get("Xmin")), "0");
  EXPECT_EQ(S(c->Get("Xmax")), "10");
  EXPECT_EQ(S(c->Get("Ymin")), "-0.5");
  EXPECT_EQ(S(c->Get("Ymax")), "1.5");
  EXPECT_EQ(S(c->Get("XVis")), "r");
  // The caption spells out the y mapping: subtracting the minimum -0.5 prints as +0.5, and 2 is
  // the range from -0.5 to 1.5. The x values stay unscaled and get their range in brackets.
  EXPECT_EQ(S(c->_components[0]->Get("Text")), "(run:h[m]+0.5)/2 x t[s] [0, 10]");
  EXPECT_EQ(S(c->_components[0]->Get("Color")), S(c->Get("Color")));
  // Each point lands at X0 + Size * (value - min) / range. The row 5 0 gives x = 0.1 + 0.5 * 5/10
  // = 0.35 and y = 0.2 + 0.4 * 0.5/2 = 0.3.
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
  // XVis follows XAuto without a draw pass: "r" while the range is automatic, "w" once it is
  // fixed.
  EXPECT_EQ(S(c->Get("XVis")), "w");
  rec.Clear();
  c->Update();
  EXPECT_EQ(S(c->Get("Xmin")), "5");
  EXPECT_EQ(S(c->_components[0]->Get("Text")), "(run:h[m]-1)/1 x t[s] [5, 15]");
  // Points outside a fixed range are mapped on past the viewer's box, not clamped: t = 0 gives 0.1
  // + 0.5 * (0 - 5)/10 = -0.15 and h = -0.5 gives 0.2 + 0.4 * (-0.5 - 1)/1 = -0.4.
  EXPECT_EQ(lastPrimitive(rec, "Begin(0x0003)").front(), "Vertex2f(-0.15 -0.4)");
}

// A range of zero would mean dividing by zero in the mapping, so such an axis puts its points at
// the middle of the box.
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
  // Without header lines the y name is 1 and the x name is empty, hence the two spaces. The -3 is
  // the subtracted minimum, and the zero range is printed as it is.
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
  // Only the count is cut, which leaves the curve under its viewer but with too few points for a
  // line.
  one->_points.count = 1;
  one->Set("XAuto", "1");
  rec.Clear();
  lone.Update();
  one->Update();
  EXPECT_TRUE(rec.CallsOf("Begin(0x0003)").empty());
  // The points of this curve reach x = 3, so a 0 here shows that no range was stored.
  EXPECT_EQ(S(lone.Get("Xmax")), "0");
  EXPECT_EQ(S(one->Get("Xmin")), "0");
}

// The block is a 4-byte length, a 13-character tag, a 4-byte count and then the points. Both
// directions return 0 on success and 1 on failure.
TEST(TQ_Graph2d, DataBlockRoundTripsAndRejectsBadBlocks) {
  vis_test::UseAttributeDirs();
  TQ_Graph2d c("c", nullptr);
  c._points.Append(TQ_Vec2(0.1, -2));
  // 1e300 does not fit in a float, so the round trip also shows that coordinates keep double
  // range.
  c._points.Append(TQ_Vec2(1e300, 3.25));
  {
    // The inner scope destroys the writing stream before the same file is opened for reading.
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
    // Overwrites the count, which follows the length and the tag at offset 4 + 13 = 17, and leaves
    // the rest of the block intact.
    std::memcpy(&t[4 + 13], &n, 4);
    return t;
  };
  struct Case {
    const char* what;
    std::string bytes;
    const char* line;  // which check fails: the tag or the points
  };
  // Two points are stored, so a count of 3 asks for one too many, and cutting at byte 17 ends the
  // file right after the tag. The explicit length 4 keeps the zero bytes of the first string.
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
    // A failed load must leave the curve's earlier points in place, so there is one to lose.
    g._points.Append(TQ_Vec2(7, 8));
    TQ_Stream s("bad.dat", "rb");
    // The status is shared by all objects, so it is emptied before each load to keep an earlier
    // failure from being read as this one.
    TQ_Object::_execStatus = "";
    EXPECT_EQ(g.LoadData(s), 1);
    EXPECT_EQ(points(g), "(7,8)");
    const std::string status = tq_test::MaskLines(S(TQ_Object::_execStatus));
    EXPECT_EQ(status, "g: IO error at src/TQ_Graph2d:N");
    const std::string raw = S(TQ_Object::_execStatus);
    // The first failure of each kind sets the reference text, line number included, which later
    // ones of that kind must repeat.
    std::string& seen = std::string(k.line) == "tag" ? tagStatus : pointStatus;
    if (seen.empty()) seen = raw;
    EXPECT_EQ(raw, seen);  // one location per kind of failure
  }
  EXPECT_NE(tagStatus, pointStatus);

  // A write that fails reports it.
  TQ_Stream full("/dev/full", "wb");
  if (full.file) {
    TQ_Graph2d big("big", nullptr);
    // A small block could wait in the stream's buffer and fail only on closing; this many points
    // force the write to fail inside SaveData.
    for (int i = 0; i < 100000; i++) big._points.Append(TQ_Vec2(i, i));
    TQ_Object::_execStatus = "";
    EXPECT_EQ(big.SaveData(full), 1);
    EXPECT_EQ(tq_test::MaskLines(S(TQ_Object::_execStatus)), "big: IO error at src/TQ_Graph2d:N");
  }
}

// Each attribute that can be read must have a value in the tables below, so a new one fails here
// until it gets a row. Nodes without a getter must be volatile and are skipped.
TEST(TQ_Graph2d, AttributeFilesAreHandledAndReloaded) {
  vis_test::UseAttributeDirs();
  // Values are compared as text after reloading, so they are written the way Get prints them, such
  // as 1e+20.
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
    // Catches the opposite case, a table row whose attribute no longer exists.
    EXPECT_EQ(saved, values.size());
    TQ_Object::_execStatus = "";
    o->SaveAttributes("saved.atr");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    std::unique_ptr<TQ_Object> copy = make(viewer);
    // Reloading must print nothing, so a value that the setter warns about fails here.
    EXPECT_EQ(tq_test::CaptureStdout([&] { copy->ExecMacro("saved.atr", 1); }), "");
    for (const auto& [id, value] : values) EXPECT_EQ(S(copy->Get(id.c_str())), value) << id;
  }
  TQ_Graph2dViewer v("v", nullptr);
  // The caller owns the created component. The viewer makes curves but answers null for a label
  // type.
  std::unique_ptr<TQ_Object> made(v.CreateComponent("k", "Graph2d"));
  EXPECT_NE(dynamic_cast<TQ_Graph2d*>(made.get()), nullptr);
  EXPECT_EQ(v.CreateComponent("k", "Text2d"), nullptr);
}

// Saves a viewer with two curves, loads the project into a fresh viewer and compares the two.
TEST(TQ_Graph2d, ProjectSaveAndLoadRestoreTheCurves) {
  vis_test::UseAttributeDirs();
  tq_test::WriteFile("run.dat", "t\th\tv\n0 1 -1\n1 3 -2.5\n2 2 0.125\n");
  TQ_Graph2dViewer v("g", nullptr);
  v.Set("Import", "run.dat");
  v.Set("NumRasterLines", "5");
  // Makes the second curve differ from the first, so settings swapped between the curves would
  // show up.
  curve(v, 1)->Set("YAuto", "0");
  // The first column supplies x, and each of the other two becomes a curve.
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
    // Curves are matched by id, so the order in which they are loaded does not matter.
    const TQ_Graph2d* b = dynamic_cast<TQ_Graph2d*>(back.Component(a->_id));
    ASSERT_NE(b, nullptr) << S(a->_id);
    EXPECT_EQ(points(*b), points(*a));
    EXPECT_EQ(S(b->Get("Color")), S(a->Get("Color")));
    EXPECT_EQ(S(b->Get("YAuto")), S(a->Get("YAuto")));
    EXPECT_EQ(b->_components.count, 1);  // the saved label went into the curve's own
  }
}
