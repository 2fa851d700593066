// Line objects: vertex selection and editing, distances, projection onto a
// mesh, files by extension, and the data block.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "SW_PolylineSet.h"
#include "TQ_Stream.h"
#include "line_test_support.h"
#include "tq_failing_writes.h"

using mesh_test::Messages;
using tq_fw_test::S;

namespace {

// Points go straight into the list instead of through AppendPoint, so neither its checks nor its
// change of selection take place. The bounding box must therefore be brought up to date by hand
// before the line is used.
std::unique_ptr<SW_Polyline> lineOf(std::initializer_list<TQ_Vec> points) {
  mesh_test::UseAttributeDirs();
  auto l = std::make_unique<SW_Polyline>("L1", nullptr);
  for (const TQ_Vec& p : points) l->_polyline.points.Append(p);
  l->UpdateBoundingBox();
  return l;
}

}  // namespace

TEST(SW_Polyline, NewLineAnswersItsDefaults) {
  auto l = lineOf({});
  // The answer is one more than the stored index `_selectedVertex`, which is 0 here, so an empty
  // line already answers 1. An answer of 0 means that nothing is selected.
  EXPECT_EQ(S(l->Get("SelectedVertex")), "1");
  EXPECT_EQ(S(l->Get("NumVertices")), "0");
  EXPECT_EQ(S(l->Get("CoordsOfSelectedVertex")), "");
  EXPECT_EQ(S(l->Get("ProjectedLength")), "0");
  EXPECT_EQ(S(l->Get("DrawResampled")), "1");
  EXPECT_EQ(S(l->Get("PointSize")), "3");
  EXPECT_EQ(S(l->Type()), "Polyline");
}

TEST(SW_Polyline, SelectedVertexByNumberOrNearestPoint) {
  auto l = lineOf({{0, 0, 0}, {10, 0, 0}, {10, 3, 0}, {20, 0, 0}, {30, 0, 0}});
  // A single number is a one-based vertex number, clamped to the range from 0 to the vertex count;
  // text that is no number gives 0. Several numbers are a point and select the nearest vertex: "29
  // 1 0" is about 1.41 from (30,0,0), so the answer is 5.
  const struct {
    const char* value;
    const char* answer;
  } cases[] = {{"3", "3"}, {"9", "5"}, {"0", "0"}, {"abc", "0"}, {"-4", "0"},
               {"10.5 3 0", "3"}, {"2", "2"}, {"29 1 0", "5"},
               // one past the end, and numbers at the ends of the integer range
               {"6", "5"}, {"1", "1"}, {"-99999999999999999999", "0"},
               {"99999999999999999999", "5"},
               // (10,0,0) and (20,0,0) are equally near: the first wins
               {"15 0 0", "2"}};
  Messages quiet;
  for (const auto& c : cases) {
    // The cases share one line, so each starts from the selection the previous one left. "abc"
    // follows "0", and the later overflowing negative number follows "1", which shows that a bad
    // value clears the selection rather than keeping it.
    l->Set("SelectedVertex", c.value);
    EXPECT_EQ(S(l->Get("SelectedVertex")), c.answer) << c.value;
  }
}

TEST(SW_Polyline, InsertAppendMoveRemoveKeepTheSelectionRules) {
  auto l = lineOf({});
  l->Set("InsertPoint", "1 1 1");  // no vertex: nothing
  EXPECT_EQ(l->NumVertices(), 0);
  // Each append selects the vertex it adds, so after three of them the last one is selected.
  for (const char* p : {"0 0 0", "10 0 0", "20 0 0"}) l->Set("AppendPoint", p);
  EXPECT_EQ(S(l->Get("SelectedVertex")), "3");
  // The new point takes the place of the selected vertex, number 3, and becomes the selection.
  // (20,0,0) moves up to number 4, which is index 3 for `Vertex`.
  l->Set("InsertPoint", "15 5 0");
  ASSERT_EQ(l->NumVertices(), 4);
  EXPECT_EQ(S(l->Get("CoordsOfSelectedVertex")), "15 5 0");
  EXPECT_EQ(l->Vertex(3).x, 20);
  l->Set("MoveVertex", "15 -5 2");
  EXPECT_EQ(S(l->Get("CoordsOfSelectedVertex")), "15 -5 2");
  // Moving a vertex has to refresh the box as well as the point: no vertex had a y below 0 before
  // this move.
  EXPECT_EQ(l->_bboxMin.y, -5);
  l->Set("SelectedVertex", "4");
  l->Set("RemoveVertex", "");  // the last: the new last is selected
  EXPECT_EQ(l->NumVertices(), 3);
  EXPECT_EQ(S(l->Get("SelectedVertex")), "3");
  // With no selection the three editing commands have no vertex to work on, so they must leave the
  // count at 3.
  l->Set("UnselectVertex", "");
  l->Set("InsertPoint", "1 1 1");
  l->Set("MoveVertex", "1 1 1");
  l->Set("RemoveVertex", "");
  EXPECT_EQ(l->NumVertices(), 3);
  auto one = lineOf({{1, 2, 3}});
  one->Set("RemoveVertex", "");
  EXPECT_EQ(one->NumVertices(), 0);
  // Removing the only vertex leaves the stored index at 0, as in a new line. Only Clear goes on to
  // drop the selection, and the answer then changes to 0.
  EXPECT_EQ(one->_selectedVertex, 0);
  one->Set("Clear", "");
  EXPECT_EQ(S(one->Get("SelectedVertex")), "0");
}

TEST(SW_Polyline, TextThatIsNoPointIsRefusedAndNothingChanges) {
  // "x y z" or "x y" separated by blanks; anything else is refused by name,
  // never a vertex at 0.
  for (const char* bad : {"5", "abc", "1040,2140,0", "", "1 2 3 4", "1|2|3", "1 2 x"}) {
    auto l = lineOf({{0, 0, 0}, {10, 0, 0}});
    l->Set("SelectedVertex", "1");
    Messages messages;
    for (const char* command : {"AppendPoint", "InsertPoint", "MoveVertex"}) {
      // The status is emptied before each command, so the text found below can only come from that
      // command and not from the one before it.
      TQ_Object::_execStatus = "";
      l->Set(command, bad);
      // The refusal must name the command and quote the value exactly as given, including an empty
      // value, which shows up as two adjacent quotes.
      EXPECT_NE(std::string(TQ_Object::_execStatus.c_str()).find(std::string(command) + ": '" + bad + "' "),
                std::string::npos)
          << command << " " << bad << ": " << TQ_Object::_execStatus.c_str();
    }
    EXPECT_EQ(l->NumVertices(), 2) << bad;
    // This catches two slips at once: a MoveVertex that took effect would change the coordinates,
    // and an accepted append or insert would change which vertex is selected.
    EXPECT_EQ(S(l->Get("CoordsOfSelectedVertex")), "0 0 0") << bad;
    TQ_Object::_execStatus = "";
    l->Set("ProjectedDistance", bad);
    EXPECT_GT(TQ_Object::_execStatus.Length(), 0) << bad;
  }
  auto l = lineOf({});
  Messages messages;
  l->Set("AppendPoint", "1040 2140");
  // Tabs, leading and trailing blanks and exponents are all allowed, because only the numbers
  // between the blanks count.
  l->Set("AppendPoint", "  1e3\t2e3 5 ");
  EXPECT_EQ(l->NumVertices(), 2);
  EXPECT_EQ(S(l->Get("CoordsOfSelectedVertex")), "1000 2000 5");
}

TEST(SW_Polyline, DistanceIsSignedByTheSideOfTravel) {
  auto l = lineOf({{0, 0, 0}, {10, 0, 0}});
  const struct {
    // Travel is along +x, so points with positive y lie to the left and get a positive distance.
    // Beyond the ends the distance runs to the end vertex: (-3,4) is 5 from (0,0).
    double x, y, want;
  } cases[] = {{5, 1, 1}, {5, -1, -1}, {12, 0, 2}, {-3, 4, 5}, {10, 0, 0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(l->Distance(TQ_Vec2(c.x, c.y)), c.want) << c.x << " " << c.y;
  // A line without vertices has no nearest point and answers this fixed value, which callers must
  // tell apart from a real distance.
  EXPECT_EQ(lineOf({})->Distance(TQ_Vec2(1, 1)), -1e30);
  // A single vertex has no direction and so no sides; the result is the plain distance, 5 for the
  // offsets 3 and 4.
  EXPECT_DOUBLE_EQ(lineOf({{0, 0, 0}})->Distance(TQ_Vec2(3, 4)), 5);
  // A left turn makes the corner's outer side negative.
  auto corner = lineOf({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
  // The nearest point is the corner (10,0), at offsets 1 and -1, hence the root of 2. The sign
  // comes from the turn at the vertex, since neither segment alone holds the foot.
  EXPECT_DOUBLE_EQ(corner->Distance(TQ_Vec2(11, -1)), -std::sqrt(2.0));
  // Level with the first segment's start, the foot is on the segment (its
  // end included), not the wrapped turn at the start vertex.
  EXPECT_DOUBLE_EQ(corner->Distance(TQ_Vec2(0, 1)), 1);
  // An outline closed by repeating its first point turns left there too.
  auto closed = lineOf({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}});
  // The first and last points coincide here, so the sign must come from the turn between the
  // closing segment and the first one. Treating (0,0) as a loose end would miss that turn.
  EXPECT_DOUBLE_EQ(closed->Distance(TQ_Vec2(-1, -1)), -std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(closed->Distance(TQ_Vec2(11, 11)), -std::sqrt(2.0));
  // The nearest segment is the closing one, travelled downwards from (0,10) to (0,0). The point
  // lies 1 to its left, inside the outline, so the distance is positive.
  EXPECT_DOUBLE_EQ(closed->Distance(TQ_Vec2(1, 2)), 1);
}

// Points from commands must be finite and keep the line measurable: a point
// that is not, or that makes its length or (closed) area overflow, is
// refused with a message and a status, and the line stays as it was.
TEST(SW_Polyline, PointCommandsRefuseWhatHasNoFiniteMeasure) {
  struct Case {
    bool polygon;
    const char* command;
    const char* value;
    const char* why;  // "" when the point is taken
  };
  // The open line starts as (1e308,0), (0,0), (1,1), with a length near 1e308. Bringing in -1e308
  // adds about as much again, and 2e308 is beyond the largest double, about 1.8e308. The last case
  // passes because height plays no part in length or area.
  const Case cases[] = {
      {false, "AppendPoint", "nan 0 0", "is no finite point"},
      {false, "AppendPoint", "0 0 inf", "is no finite point"},
      {false, "InsertPoint", "0 -inf 0", "is no finite point"},
      {false, "MoveVertex", "1e400 0 0", "is no finite point"},
      {false, "AppendPoint", "-1e308 0 0", "makes the length or area of the line overflow"},
      {false, "InsertPoint", "-1e308 0 0", "makes the length or area of the line overflow"},
      {false, "MoveVertex", "-1e308 0 0", "makes the length or area of the line overflow"},
      // the length of the open line stays finite, but not the area
      {true, "AppendPoint", "1e200 1e200 0", "makes the length or area of the line overflow"},
      {false, "AppendPoint", "1e200 1e200 0", ""},
      {true, "MoveVertex", "5 5 1e300", ""},
  };
  for (const Case& c : cases) {
    mesh_test::UseAttributeDirs();
    std::unique_ptr<SW_Polyline> l;
    if (c.polygon)
      l = std::make_unique<SW_Polygon>("P", nullptr);
    else
      l = std::make_unique<SW_Polyline>("L", nullptr);
    for (const TQ_Vec& p : {TQ_Vec(1e308, 0, 0), TQ_Vec(0, 0, 0), TQ_Vec(1, 1, 0)})
      l->_polyline.points.Append(p);
    // The polygon needs a smaller first point. With 1e308, moving a vertex to (5,5) would give
    // area products of 5e308 and overflow, while 1e200 gives 5e200. Appending (1e200,1e200) still
    // overflows, as its product is 1e400.
    if (c.polygon) l->_polyline.points[0] = TQ_Vec(1e200, 0, 0);
    l->UpdateBoundingBox();
    // The stored index is zero-based, so this selects the second vertex, (0,0,0). Moving that one
    // to -1e308 leaves a jump of 2e308 from the first point, which is what the MoveVertex case
    // depends on.
    l->_selectedVertex = 1;
    const TQ_List<TQ_Vec> before = l->_polyline.points;
    Messages msgs;
    TQ_Object::_execStatus = "";
    // The return value is 1 for refused points as well as for accepted ones, so success can be
    // read only from the status.
    EXPECT_EQ(l->Set(c.command, c.value), 1);
    const std::string label = std::string(c.command) + " " + c.value;
    if (*c.why == '\0') {
      EXPECT_EQ(S(TQ_Object::_execStatus), "") << label;
      continue;
    }
    const std::string want = S(l->IdAbs()) + ": " + c.command + ": '" + c.value + "' " + c.why;
    EXPECT_EQ(S(TQ_Object::_execStatus), want) << label;
    // The same text goes out once as an error message and is kept as the status; a second report
    // of one refusal would fail here.
    EXPECT_EQ(msgs.count("ERROR: " + want), 1) << label;
    ASSERT_EQ(l->NumVertices(), before.count) << label;
    for (int i = 0; i < before.count; i++) EXPECT_EQ(l->Vertex(i), before[i]) << label << " " << i;
    EXPECT_EQ(l->_selectedVertex, 1) << label;
    EXPECT_TRUE(std::isfinite(std::stod(S(l->Get("ProjectedLength"))))) << label;
  }
  // A line already beyond measure (read so) still takes points.
  auto wide = lineOf({{1e308, 0, 0}, {-1e308, 0, 0}});
  TQ_Object::_execStatus = "";
  // The length is already beyond the range before the append, so the overflow is not this point's
  // doing and the point is accepted.
  wide->Set("AppendPoint", "0 0 0");
  EXPECT_EQ(wide->NumVertices(), 3);
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
}

TEST(SW_Polyline, LengthsChecksumReverseAndListing) {
  auto l = lineOf({{0, 0, 0}, {1.5, 2, 3}});
  // The projected length leaves out height: the root of 1.5² + 2² is 2.5. The checksum below takes
  // in the height difference of 3 as well.
  EXPECT_EQ(S(l->Get("ProjectedLength")), "2.5");
  EXPECT_DOUBLE_EQ(l->CheckSum(), std::sqrt(1.5 * 1.5 + 4 + 9));
  Messages messages;
  l->Set("ListPoints", "");
  ASSERT_EQ(messages.all().size(), 1u);
  EXPECT_EQ(messages.all()[0], "INFO:index: x y z:\n1:  0  0  0\n2:  1.5  2  3\n");
  l->Set("Reverse", "");
  EXPECT_EQ(l->Vertex(0).z, 3);
  // (0.75,1) is the midpoint of the segment, so the distance is 0 whichever way the line runs
  // after Reverse.
  l->Set("ProjectedDistance", "0.75 1");
  EXPECT_EQ(messages.count("INFO: distance to 0.75 1 is 0"), 1);
}

TEST(SW_Polyline, ProjectionTakesMeshHeightsInsideOnly) {
  line_test::Tree t(30);
  t.polylines->Set("Create", "road");
  auto* road = static_cast<SW_Polyline*>(t.polylines->Component("road"));
  road->_polyline.points.Append(TQ_Vec(50, 20, 0));
  road->_polyline.points.Append(TQ_Vec(150, 20, 7));
  Messages quiet;
  road->Set("ProjectOnto", "../../DHMs/plane");
  EXPECT_EQ(S(road->Get("BaseMeshName")), "../../DHMs/plane");
  // The plane rises along x at 30 degrees, so its height at x = 50 is 50·tan(30°), about 28.87.
  // The vertex at x = 150 lies outside the mesh and keeps its own height of 7.
  EXPECT_NEAR(road->Vertex(0).z, 50 * std::tan(3.141592653589793 / 6), 1e-9);
  EXPECT_EQ(road->Vertex(1).z, 7);
  // The line stays bound to the mesh after ProjectOnto, so a vertex added later is projected too,
  // and the given height 0 becomes about 11.55.
  road->Set("AppendPoint", "20 10 0");
  EXPECT_NEAR(road->Vertex(2).z, 20 * std::tan(3.141592653589793 / 6), 1e-9);
  // A path to an object that is no mesh binds nothing.
  t.polylines->Set("Create", "other");
  auto* other = static_cast<SW_Polyline*>(t.polylines->Component("other"));
  other->Set("ProjectOnto", "../road");
  EXPECT_EQ(S(other->Get("BaseMeshName")), "");
  // The first draw binds an unbound line to the first mesh.
  other->Update();
  EXPECT_EQ(S(other->Get("BaseMeshName")), "../../DHMs/plane");
}

TEST(SW_Polyline, ProgressMessagesOnlyAboveHundredVertices) {
  line_test::Tree t;
  for (int n : {100, 101}) {
    t.polylines->Set("Create", "l");
    // Both rounds create a line under the same name, so the new one is taken from the top of the
    // component list rather than looked up by name.
    auto* l = static_cast<SW_Polyline*>(t.polylines->_components.Top());
    for (int i = 0; i < n; i++) l->_polyline.points.Append(TQ_Vec(i * 0.5, 1, 0));
    Messages messages;
    l->ProjectOnto(t.mesh);
    // The limit is exclusive: 100 vertices give no message, 101 give two.
    EXPECT_EQ(messages.count("projecting polygon "), n > 100 ? 2 : 0) << n;
  }
}

TEST(SW_Polyline, ExtensionRule) {
  // Only a dot in the last part of the path counts, so "dir.d/file" has no extension. The result
  // is in lower case, which lets callers compare it with fixed names.
  const struct {
    const char* path;
    const char* ext;
  } cases[] = {{"a.xy", "xy"}, {"dir.d/file", ""}, {"a.b/c.DXF", "dxf"}, {"c.Dxf", "dxf"}, {"noext", ""}, {"x.", ""}};
  for (const auto& c : cases) EXPECT_EQ(S(SW_Polyline::Extension(c.path)), c.ext) << c.path;
  // Only the last extension is cut off, so a dot inside the name survives.
  EXPECT_EQ(S(SW_Polyline::Stem("/a.b/roads.v1.xy")), "roads.v1");
}

TEST(SW_Polyline, ImportRenamesAndAppendsAnnotations) {
  line_test::Tree t(0);
  // The header's name entry becomes the object's name on import. The line ends here include
  // carriage returns, which must not end up in the name or the coordinates.
  line_test::WriteFile("crest.xy", "name=Crest;\r\n0 0\r\n10 5\r\n");
  line_test::WriteFile("more.xyz", "d0=1.5;\n1 2 3\n");
  t.polylines->Set("Create", "a");
  auto* a = static_cast<SW_Polyline*>(t.polylines->Component("a"));
  a->Set("Import", "crest.xy");
  EXPECT_EQ(S(a->Id()), "Crest");
  EXPECT_EQ(a->NumVertices(), 2);
  EXPECT_EQ(a->Vertex(1).z, 0);
  a->Set("Import", "more.xyz");
  // A second import replaces the points but adds its annotations behind the existing ones, so the
  // two have to be handled separately.
  EXPECT_EQ(S(a->Get("Annotations")), "name=Crest;d0=1.5;");
  EXPECT_EQ(a->NumVertices(), 1);
  EXPECT_EQ(TQ_Object::_execStatus.Length(), 0);
}

TEST(SW_Polyline, FailedImportsAndExportsKeepTheLineAndSetAStatus) {
  auto l = lineOf({{1, 2, 3}});
  line_test::WriteFile("upper.XY", "0 0\n");
  line_test::WriteFile("upper.XYW", "0 0\n");
  // The file announces 5 points and holds one, so reading fails only after the header and a point
  // were read. The line must not have taken over anything by then.
  line_test::WriteFile("broken.nxyz", "name=x;\n5\n1 2 3\n");
  const struct {
    const char* command;
    const char* value;
    const char* status;
  } cases[] = {
      {"Import", "missing.xy", "cannot open file 'missing.xy': No such file or directory"},
      {"Import", "upper.XYW", "cannot import 'upper.XYW': unknown extension 'xyw'"},
      {"Import", "broken.nxyz", "error occurred during import from 'broken.nxyz'"},
      {"Export", "no/such/dir/a.xy", "error occurred during export to 'no/such/dir/a.xy'"},
      {"Export", "a.txt", "cannot export 'a.txt': unknown extension 'txt'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(l->Set(c.command, c.value), 1);
    EXPECT_EQ(S(TQ_Object::_execStatus), c.status) << c.value;
    ASSERT_EQ(l->NumVertices(), 1);
    EXPECT_EQ(l->Vertex(0), TQ_Vec(1, 2, 3));
  }
  // A file named on another system: its extension in any case.
  EXPECT_EQ(l->Set("Import", "upper.XY"), 1);
  // The status left by the last refused export must be gone after a command that succeeds.
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(l->Vertex(0), TQ_Vec(0, 0, 0));
}

TEST(SW_Polyline, ExportsReadBack) {
  auto l = lineOf({{0.5, 1, 2}, {3, 4.25, 5}});
  l->_polyline.header = "name=L1;d0=2;";
  // The xy format is left out because importing it gives heights of 0, so the comparison with
  // (3,4.25,5) could not hold.
  for (const char* file : {"l.xyz", "l.nxyz", "l.dxf"}) {
    l->Set("Export", file);
    ASSERT_EQ(TQ_Object::_execStatus.Length(), 0) << file;
    auto back = lineOf({});
    back->Set("Import", file);
    ASSERT_EQ(back->NumVertices(), 2) << file;
    EXPECT_EQ(back->Vertex(1), TQ_Vec(3, 4.25, 5)) << file;
  }
  const std::string dxf = line_test::ReadFile("l.dxf");
  EXPECT_EQ(dxf.rfind("  0\nSECTION\n  2\nENTITIES\n", 0), 0u);
  EXPECT_EQ(dxf.substr(dxf.size() - 19), "  0\nENDSEC\n  0\nEOF\n");
}

TEST(SW_Polyline, DataBlockRoundTripAndRefusals) {
  auto l = lineOf({{1, 2, 3}, {4, 5, 6}});
  {
    TQ_Stream out("l.dat", "wb");
    EXPECT_EQ(l->SaveData(out), 0);
  }
  // The size fixes the layout: 4 bytes of tag length, 14 for "SW_Polyline:v0", 4 for the count and
  // 2 · 3 · 8 = 48 for the coordinates, together 70.
  EXPECT_EQ(line_test::ReadFile("l.dat").size(), 70u);
  auto back = lineOf({});
  {
    TQ_Stream in("l.dat", "rb");
    EXPECT_EQ(back->LoadData(in), 0);
  }
  ASSERT_EQ(back->NumVertices(), 2);
  EXPECT_EQ(back->Vertex(1), TQ_Vec(4, 5, 6));
  EXPECT_EQ(back->_bboxMax, TQ_Vec(4, 5, 6));

  // Builds a block by hand in the machine's own byte order. The count and the number of doubles
  // are set independently, so a block can announce more than it holds.
  auto block = [](const std::string& tag, int count, int doubles) {
    std::string b;
    const int length = static_cast<int>(tag.size());
    b.append(reinterpret_cast<const char*>(&length), 4).append(tag);
    b.append(reinterpret_cast<const char*>(&count), 4);
    for (int i = 0; i < doubles; i++) {
      const double v = i;
      b.append(reinterpret_cast<const char*>(&v), 8);
    }
    return b;
  };
  const struct {
    // A polygon's tag is accepted by a line, a mesh's is not. The short body has 4 doubles where
    // two vertices need 6.
    std::string bytes;
    int result;
    int vertices;
  } cases[] = {
      {block("SW_Polygon:v0", 1, 3), 0, 1},
      {block("SW_Mesh:v1", 1, 3), 1, 2},
      {block("SW_Polyline:v0", 2, 4), 1, 2},           // short body
      {block("SW_Polyline:v0", 2000000000, 3), 1, 2},  // count the file cannot hold
      {block("SW_Polyline:v0", -1, 0), 1, 2},
      {std::string("\xff\xff\xff\x7f", 4), 1, 2},      // absurd tag length
  };
  for (const auto& c : cases) {
    auto target = lineOf({{7, 7, 7}, {8, 8, 8}});
    line_test::WriteFile("b.dat", c.bytes);
    TQ_Stream in("b.dat", "rb");
    TQ_Object::_execStatus = "";
    EXPECT_EQ(target->LoadData(in), c.result);
    // The target starts with two vertices: a good block replaces them with its one, and a refused
    // block must leave two.
    EXPECT_EQ(target->NumVertices(), c.vertices);
    if (c.result) {
      EXPECT_NE(S(TQ_Object::_execStatus).find(": IO error at src/SW_Polyline_files:"),
                std::string::npos);
    }
  }
}

TEST(SW_Polyline, LegacyBodyReader) {
  auto l = lineOf({{9, 9, 9}});
  // The text holds a count and then x y pairs, with no heights. Line breaks carry no meaning: the
  // third pair is 10 10, even though the pairs are split unevenly over the lines.
  std::istringstream square("4\n0 0 10\n0\n\n10 10 0 10\n");
  EXPECT_EQ(l->ReadFromKOVIR99Ascii(square), 0);
  ASSERT_EQ(l->NumVertices(), 4);
  EXPECT_EQ(l->Vertex(2), TQ_Vec(10, 10, 0));
  std::istringstream cut("2 5");
  EXPECT_EQ(l->ReadFromKOVIR99Ascii(cut), 1);
  // Unlike a failed import, this reader drops the old points even when it reports an error. The
  // vertex at which the text ran out is kept, with 0 for what was missing.
  ASSERT_EQ(l->NumVertices(), 1);
  EXPECT_EQ(l->Vertex(0), TQ_Vec(5, 0, 0));
  std::istringstream nothing("x");
  EXPECT_EQ(l->ReadFromKOVIR99Ascii(nothing), 1);
  EXPECT_EQ(l->NumVertices(), 0);
  // A huge count reads what is there and allocates nothing for the rest.
  std::istringstream huge("2000000000 1 2");
  EXPECT_EQ(l->ReadFromKOVIR99Ascii(huge), 1);
  // The second vertex is the one at which reading stopped: the text holds just one full pair,
  // (1,2).
  EXPECT_EQ(l->NumVertices(), 2);
}

// A line or set export whose write fails leaves the file it would have
// replaced as it was.
TEST(SW_Polyline, AFailedExportLeavesTheOldFile) {
  auto l = lineOf({{0.5, 1, 2}, {3, 4.25, 5}, {7, 8, 9}});
  line_test::Tree tree;
  auto* set = new SW_PolylineSet("S", tree.polylines);
  tree.polylines->AddComponent(set);
  set->AppendMember(l->_polyline, "a");
  for (TQ_Object* o : {static_cast<TQ_Object*>(l.get()), static_cast<TQ_Object*>(set)}) {
    // A set writes no xy or xyz files.
    std::vector<const char*> files = {"old.nxyz", "old.dxf"};
    if (o == l.get()) files.insert(files.end(), {"old.xy", "old.xyz"});
    for (const char* file : files) {
      line_test::WriteFile(file, "old text\n");
      {
        // Writes beyond 12 bytes fail while this object lives. Its block must end before the
        // second export, which has to succeed.
        tq_test::FileSizeLimit limit(12);
        o->Set("Export", file);
      }
      EXPECT_NE(TQ_Object::_execStatus.Length(), 0) << file;
      EXPECT_EQ(line_test::ReadFile(file), "old text\n") << file;
      // The same export without the limit succeeds, which shows that the limit caused the failure
      // and that the failed attempt does not block a later one.
      o->Set("Export", file);
      EXPECT_EQ(TQ_Object::_execStatus.Length(), 0) << file;
      EXPECT_NE(line_test::ReadFile(file), "old text\n") << file;
    }
  }
  // Neither the failed nor the successful exports may leave a file with "tmp" in its name in the
  // working directory, hidden files included.
  EXPECT_EQ(tq_test::RunCommand("ls -A | grep tmp"), "");
}
