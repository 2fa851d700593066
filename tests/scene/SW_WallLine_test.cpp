// Wall lines: the height and slope lists, per-vertex edits, foot points on
// flat and sloped terrain, crossings of particle paths, walls leaving the
// mesh, and the container.
#include "SW_WallLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "SW_WallLines.h"
#include "scene_test_support.h"
#include "tq_test_support.h"

using mesh_test::Messages;
using scene_test::S;

namespace {

struct Walls {
  scene_test::Tree t;
  SW_WallLine* wall;
  // A plane of cells cells a side, size m each.
  template <class F>
  explicit Walls(F height, int cells = 10, double size = 1) {
    t.dhms->AddComponent(scene_test::Plane("terrain", cells, cells, size, height));
    wall = new SW_WallLine("wall", nullptr);
    t.project->AddComponent(wall);
    wall->_baseMeshName = "root/Project/DHMs/terrain";
  }
  void Line(const std::vector<std::pair<double, double>>& points) {
    wall->_polyline.points.count = 0;
    for (auto [x, y] : points) wall->_polyline.points.Append(TQ_Vec(x, y, 0));
    wall->UpdateBoundingBox();
  }
};

void ExpectVec(const TQ_Vec& v, double x, double y, double z, const char* what) {
  EXPECT_NEAR(v.x, x, 1e-9) << what;
  EXPECT_NEAR(v.y, y, 1e-9) << what;
  EXPECT_NEAR(v.z, z, 1e-9) << what;
}

}  // namespace

TEST(SW_WallLine, HeightsAndSlopesAsListsAndPerVertex) {
  Walls w(mesh_test::Flat);
  SW_WallLine& wall = *w.wall;
  EXPECT_EQ(S(wall.Type()), "WallLine");
  EXPECT_EQ(S(wall.Get("Heights")), "1%TQ_SEP%");
  EXPECT_EQ(S(wall.Get("Slopes")), "30%TQ_SEP%");
  EXPECT_EQ(S(wall.Get("AbsHeightAtCurrentVertex")), "0");
  EXPECT_EQ(S(wall.Get("SlopeAngleAtCurrentVertex")), "0");
  EXPECT_EQ(S(wall.Get("Color")), "0 1 0");

  // A flank flatter than the least slope stands at that slope.
  wall.Set("Slopes", "10%TQ_SEP%0.3%TQ_SEP%");
  ASSERT_EQ(wall.Slopes.count, 2);
  EXPECT_DOUBLE_EQ(wall.Slopes[0], std::tan(10 * 3.141592653589793 / 180));
  EXPECT_EQ(wall.Slopes[1], 0.01);
  EXPECT_EQ(S(wall.Get("Slopes")), "10%TQ_SEP%0.572938697683486%TQ_SEP%");

  w.Line({{0, 0}, {1, 0}, {2, 0}, {3, 0}});
  wall.Set("Heights", "10%TQ_SEP%20");
  wall.Set("SelectedVertex", "3");
  wall.Set("AbsHeightAtCurrentVertex", "15");
  EXPECT_EQ(S(wall.Get("Heights")), "10%TQ_SEP%20%TQ_SEP%15%TQ_SEP%20%TQ_SEP%");
  EXPECT_EQ(S(wall.Get("AbsHeightAtCurrentVertex")), "15");
  wall.Set("SlopeAngleAtCurrentVertex", "45");
  EXPECT_EQ(wall.Slopes.count, 4);
  EXPECT_NEAR(wall.Slopes[2], 1, 1e-12);
  EXPECT_EQ(wall.Slopes[3], 0.01);
  wall.Set("UnselectVertex", "");
  wall.Set("AbsHeightAtCurrentVertex", "99");
  EXPECT_EQ(S(wall.Get("Heights")), "10%TQ_SEP%20%TQ_SEP%15%TQ_SEP%20%TQ_SEP%");

  // Every reader takes an entry modulo the count: empty lists are refused.
  Messages messages;
  for (const char* id : {"Heights", "Slopes"}) {
    TQ_Object::_execStatus = "";
    wall.Set(id, "");
    EXPECT_NE(S(TQ_Object::_execStatus), "") << id;
  }
  EXPECT_EQ(wall.Heights.count, 4);
  EXPECT_EQ(wall.Slopes.count, 4);

  // A height or angle that is no number would leave the wall without a
  // foot line: refused, the lists unchanged.
  const std::string heights = S(wall.Get("Heights")), slopes = S(wall.Get("Slopes"));
  wall.Set("SelectedVertex", "1");
  const struct {
    const char* id;
    const char* value;
  } notFinite[] = {{"Heights", "nan%TQ_SEP%"},
                   {"Heights", "10%TQ_SEP%inf%TQ_SEP%"},
                   {"Heights", "-inf"},
                   {"Slopes", "nan%TQ_SEP%"},
                   {"AbsHeightAtCurrentVertex", "nan"},
                   {"SlopeAngleAtCurrentVertex", "nan"}};
  for (const auto& c : notFinite) {
    TQ_Object::_execStatus = "";
    const int errors = messages.count("ERROR:");
    wall.Set(c.id, c.value);
    EXPECT_NE(S(TQ_Object::_execStatus).find("not a finite number"), std::string::npos)
        << c.id << " " << c.value;
    EXPECT_EQ(messages.count("ERROR:"), errors + 1) << c.id << " " << c.value;
    EXPECT_EQ(S(wall.Get("Heights")), heights) << c.id << " " << c.value;
    EXPECT_EQ(S(wall.Get("Slopes")), slopes) << c.id << " " << c.value;
  }

  // Typed or loaded, a text that is no number is refused by name, never
  // read as its leading digits or as 0; a flank angle outside (0, 90)
  // degrees is refused naming the range.
  const struct {
    const char* id;
    const char* value;
    const char* why;
  } refused[] = {
      {"Heights", "abc%TQ_SEP%", "Heights 'abc%TQ_SEP%': \"abc\" is no number; it stays"},
      {"Heights", "40,5%TQ_SEP%", "\"40,5\" is no number"},
      {"Heights", "10%TQ_SEP%2OOO%TQ_SEP%", "\"2OOO\" is no number"},
      {"Heights", "10%TQ_SEP% %TQ_SEP%20", "\" \" is no number"},
      {"Slopes", "abc", "Slopes 'abc': \"abc\" is no number"},
      {"Slopes", "-10", "-10 degrees lies outside the flank angles (0, 90) degrees"},
      {"Slopes", "30%TQ_SEP%100%TQ_SEP%", "100 degrees lies outside the flank angles (0, 90)"},
      {"Slopes", "0", "0 degrees lies outside the flank angles (0, 90)"},
      {"Slopes", "90", "90 degrees lies outside the flank angles (0, 90)"},
      {"AbsHeightAtCurrentVertex", "12x", "\"12x\" is no number"},
      {"AbsHeightAtCurrentVertex", "", "holds no number"},
      {"SlopeAngleAtCurrentVertex", "95", "95 degrees lies outside the flank angles"},
  };
  for (const auto& c : refused) {
    TQ_Object::_execStatus = "";
    wall.Set(c.id, c.value);
    EXPECT_NE(S(TQ_Object::_execStatus).find(c.why), std::string::npos)
        << c.id << " " << c.value << ": " << S(TQ_Object::_execStatus);
    EXPECT_EQ(S(wall.Get("Heights")), heights) << c.id << " " << c.value;
    EXPECT_EQ(S(wall.Get("Slopes")), slopes) << c.id << " " << c.value;
  }
  // Blanks round a number are no part of it.
  TQ_Object::_execStatus = "";
  wall.Set("Heights", " 12.5 %TQ_SEP%1e1%TQ_SEP%");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(S(wall.Get("Heights")), "12.5%TQ_SEP%10%TQ_SEP%");
  TQ_Object::_execStatus = "";
}

TEST(SW_WallLine, FootPointsOnFlatAndSlopedTerrain) {
  const double tan30 = scene_test::kTan30;
  {
    Walls w(mesh_test::Flat);
    w.Line({{0, 0.5}, {10, 0.5}});
    w.wall->Set("Heights", "3");
    w.wall->UpdateTangentsAndNormals();
    ASSERT_EQ(w.wall->_footPoints.count, 2);
    ExpectVec(w.wall->_tangents[0], 1, 0, 0, "tangent");
    ExpectVec(w.wall->_footPoints[0], 0, 0.5 + 3 / tan30, 0, "left of the direction");
    ExpectVec(w.wall->_footPoints[1], 10, 0.5 + 3 / tan30, 0, "second foot");
    // A first height of 0 or less: the feet are the vertices.
    w.wall->Set("Heights", "0%TQ_SEP%5");
    w.wall->UpdateTangentsAndNormals();
    ExpectVec(w.wall->_footPoints[1], 10, 0.5, 0, "zero height");
  }
  {
    // Terrain rising 0.2 m per m to the north; crown 3 m above the ground.
    Walls w([](double, double y) { return 0.2 * y; });
    w.Line({{1, 2}, {9, 2}});
    w.wall->Set("ProjectOnto", "root/Project/DHMs/terrain");
    w.wall->Set("Heights", "3.4");
    w.wall->UpdateTangentsAndNormals();
    const double u = 3 / (tan30 + 0.2);
    ExpectVec(w.wall->_footPoints[0], 1, 2 + u, 0.2 * (2 + u), "uphill foot");
    // Reversed, the flank descends south, downhill.
    w.Line({{9, 5}, {1, 5}});
    w.wall->Set("ProjectOnto", "root/Project/DHMs/terrain");
    w.wall->Set("Heights", "2");
    w.wall->UpdateTangentsAndNormals();
    const double d = 1 / (tan30 - 0.2);
    ExpectVec(w.wall->_footPoints[1], 1, 5 - d, 0.2 * (5 - d), "downhill foot");
  }
}

// At a bend the two segments' flanks meet along a line that reaches the
// ground where their foot lines meet: inside the bend (a valley) and
// outside it (a ridge), also where a flank facing down a slope steeper
// than itself stands upright. Taken along the bisector of the bend, the
// foot of a corner whose bisector runs down such a slope lay far down it,
// across the ring. A ring's two ends meet as any other bend does.
TEST(SW_WallLine, TheFootOfABendIsWhereItsFootLinesMeet) {
  auto ground = [](double x, double) { return 0.6 * (10 - x); };
  const double level = 1 / scene_test::kTan30;       // across the slope
  const double uphill = 1 / (scene_test::kTan30 + 0.6);  // facing up it
  const struct {
    const char* what;
    std::initializer_list<std::pair<double, double>> line;
    double feet[5][2];
  } cases[] = {
      {"drawn anticlockwise: the flank inside",
       {{2, 2}, {8, 2}, {8, 8}, {2, 8}, {2, 2}},
       {{2, 2 + level},
        {8 - uphill, 2 + level},
        {8 - uphill, 8 - level},
        {2, 8 - level},
        {2, 2 + level}}},
      {"drawn clockwise: the flank outside",
       {{2, 2}, {2, 8}, {8, 8}, {8, 2}, {2, 2}},
       {{2 - uphill, 2 - level},
        {2 - uphill, 8 + level},
        {8, 8 + level},
        {8, 2 - level},
        {2 - uphill, 2 - level}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Walls w(ground);
    w.Line(c.line);
    std::string heights;
    for (const auto& [x, y] : c.line) heights += std::to_string(ground(x, y) + 1) + "%TQ_SEP%";
    w.wall->Set("Heights", heights.c_str());
    w.wall->UpdateTangentsAndNormals();
    ASSERT_EQ(w.wall->_footPoints.count, 5);
    for (int j = 0; j < 5; j++) {
      const TQ_Vec& f = w.wall->_footPoints[j];
      EXPECT_NEAR(f.x, c.feet[j][0], 1e-9) << j;
      EXPECT_NEAR(f.y, c.feet[j][1], 1e-9) << j;
      EXPECT_NEAR(f.z, ground(f.x, f.y), 1e-9) << j;
    }
    // Closed on itself: no face across the ends.
    for (int i = 0; i < w.wall->_nodeKind.count; i++) EXPECT_LT(w.wall->_nodeKind[i], 2) << i;
  }
}

// A V narrower than its flanks are wide: its inner flanks overlap far up
// its arms, down to where the arms' foot lines meet. The apex's foot was
// drawn back to four flank widths from the crown, and the ground between
// there and the true meeting counted as open inside the dam's body; with
// vertices on the arms, drawn at whole millimetres or a few centimetres
// off the arm, the apex stood on its crown point or its foot moved by the
// rounding. However the arms are drawn, the foot lies where the flanks
// meet and the ground short of it lies under them.
TEST(SW_WallLine, TheFeetOfANarrowVMeetWhereItsFlanksDo) {
  // A 10 degree V 1 m tall at 45 degrees on flat ground, 28 m arms: the
  // inner feet meet 1 / sin 5 degrees = 11.47 m from the apex at (30, 15).
  const double half = 5 * std::acos(-1.0) / 180, meet = 1 / std::sin(half);
  using Points = std::vector<std::pair<double, double>>;
  Points arms;  // each arm in 7 pieces, the first vertex to the apex to the last
  for (int k = 0; k <= 14; k++) {
    const double d = 28 * std::fabs(7 - k) / 7.0;
    arms.push_back({30 - d * std::cos(half), 15 + (k < 7 ? -1 : 1) * d * std::sin(half)});
  }
  Points rounded = arms, off = arms;
  for (auto& [x, y] : rounded) x = std::round(x * 1000) / 1000, y = std::round(y * 1000) / 1000;
  off[6].second -= 0.01;
  off[8].second += 0.01;
  const struct {
    const char* what;
    Points line;
    int apex;
    double within;  // m, of the apex foot
  } cases[] = {
      {"three vertices", {arms[0], arms[7], arms[14]}, 1, 1e-9},
      {"vertices on the arms", arms, 7, 1e-9},
      {"vertices at whole millimetres", rounded, 7, 0.02},
      {"five vertices at whole millimetres",
       {rounded[0], rounded[4], rounded[7], rounded[10], rounded[14]}, 2, 0.02},
      // The apex's segments turned by 1 cm in 4 m (a quarter of a degree,
      // as 3 cm in 16 m): the arms' foot lines beyond them are those drawn.
      {"the vertices next to the apex 1 cm off the arms", off, 7, 0.02},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Walls w(mesh_test::Flat, 32);
    w.Line(c.line);
    w.wall->Set("Heights", "1");
    w.wall->Set("Slopes", "45");
    w.wall->UpdateTangentsAndNormals();
    ASSERT_EQ(w.wall->_footPoints.count, static_cast<int>(c.line.size()));
    const TQ_Vec& apexFoot = w.wall->_footPoints[c.apex];
    EXPECT_NEAR(apexFoot.x, 30 - meet, c.within);
    EXPECT_NEAR(apexFoot.y, 15, c.within);
    TQ_Vec out;
    for (double d = 0.5; d < 28; d += 0.5) {
      // Across the V at d from the apex: under a flank short of the
      // meeting, between the foot lines beyond it.
      const double x = 30 - d * std::cos(half), across = d * std::sin(half);
      for (const double f : {0.0, 0.5, -0.5}) {
        const double y = 15 + f * across;
        const double fromFoot = across - std::fabs(y - 15) - 1;  // m, inside the foot lines
        if (std::fabs(fromFoot) < 0.05 || std::fabs(d - meet) < 0.05) continue;
        const int in = w.wall->OutOfBody(TQ_Vec(x, y, 0), out);
        if (d < meet - 0.05 || fromFoot < 0)
          EXPECT_NE(in, 0) << "at " << d << " m, " << f << " across";
        else
          EXPECT_EQ(in, 0) << "at " << d << " m, " << f << " across";
      }
    }
  }
}

// Between the crowns of a narrow V, short of where its inner feet meet,
// both flanks lie over the ground: snow there stays, held by the crowns.
// Put out where the feet meet, a release lying in the V was heaped on
// that one point and thrown apart at the first step.
TEST(SW_WallLine, SnowBetweenTheOverlappingFlanksOfANarrowVStays) {
  // 10 degrees, 1 m tall at 45 degrees: the feet meet 11.47 m from (30, 15).
  const double half = 5 * std::acos(-1.0) / 180, meet = 1 / std::sin(half);
  Walls w(mesh_test::Flat, 32);
  w.Line({{30 - 28 * std::cos(half), 15 - 28 * std::sin(half)},
          {30, 15},
          {30 - 28 * std::cos(half), 15 + 28 * std::sin(half)}});
  w.wall->Set("Heights", "1");
  w.wall->Set("Slopes", "45");
  w.wall->UpdateTangentsAndNormals();
  const TQ_Vec keep(-1, -1, -1);
  for (const double d : {0.5, 3.0, 6.0, meet - 2, meet - 0.5})
    for (const double f : {0.0, 0.6, -0.6}) {
      const double x = 30 - d * std::cos(half), y = 15 + f * d * std::sin(half);
      TQ_Vec out = keep;
      EXPECT_EQ(w.wall->OutOfBody(TQ_Vec(x, y, 0), out), 2) << d << " m, " << f << " across";
      EXPECT_EQ(out, keep);
    }
  // Past the meeting, under one flank beside the open ground: put out.
  TQ_Vec out;
  const double d = meet + 3, across = d * std::sin(half);
  ASSERT_EQ(w.wall->OutOfBody(TQ_Vec(30 - d * std::cos(half), 15 + 0.9 * across, 0), out), 1);
  EXPECT_EQ(w.wall->OutOfBody(out, out), 0);
}

TEST(SW_WallLine, PathsCrossTheFootLine) {
  Walls w(mesh_test::Flat);
  // Crowns 1 and 2 m high at 45 degrees: feet zigzag between y = 2 and 3.
  w.Line({{1, 1}, {4, 1}, {7, 1}, {9, 1}});
  w.wall->Set("Heights", "1%TQ_SEP%2%TQ_SEP%");
  w.wall->Set("Slopes", "45");
  w.wall->UpdateTangentsAndNormals();
  ExpectVec(w.wall->_footPoints[1], 4, 3, 0, "foot");
  const TQ_Vec keep(-1, -1, -1);
  TQ_Vec foot = keep, crown = keep, tangent = keep;
  EXPECT_EQ(w.wall->GetIntersection(TQ_Vec(0, 3.5, 0), TQ_Vec(9, 3.5, 0), foot, crown, tangent), 0);
  EXPECT_EQ(foot, keep);
  EXPECT_EQ(crown, keep);
  EXPECT_EQ(tangent, keep);
  // A path from the east in and out of the zigzag: the first segment it
  // enters the wall through wins; leaving it is no crossing.
  ASSERT_EQ(w.wall->GetIntersection(TQ_Vec(10, 2.5, 0), TQ_Vec(0, 2.5, 0), foot, crown, tangent),
            1);
  ExpectVec(foot, 5.5, 2.5, 0, "foot");
  ExpectVec(crown, 5.5, 1, 1.5, "crown");
  // The direction of the foot line it was met on, from (4, 3) to (7, 2).
  ExpectVec(tangent, 3 / std::sqrt(10.0), -1 / std::sqrt(10.0), 0, "tangent");
  // The same flank on the other side, met from the south: feet at y = 0
  // and -1, the line drawn back from (7, 0) to (4, -1).
  ASSERT_EQ(w.wall->GetIntersection(TQ_Vec(5, -3, 0), TQ_Vec(5, 0.5, 0), foot, crown, tangent), 1);
  ExpectVec(foot, 5, -2.0 / 3, 0, "southern foot");
  ExpectVec(crown, 5, 1, 5.0 / 3, "southern crown");
  ExpectVec(tangent, -3 / std::sqrt(10.0), -1 / std::sqrt(10.0), 0, "southern tangent");
  foot = crown = tangent = keep;
  EXPECT_EQ(w.wall->GetIntersection(TQ_Vec(5, 0.5, 0), TQ_Vec(5, -3, 0), foot, crown, tangent), 0);
  EXPECT_EQ(foot, keep);
  // The wall's ends are faces from the crown down to the foot.
  ASSERT_EQ(w.wall->GetIntersection(TQ_Vec(0, 1.5, 0), TQ_Vec(2, 1.5, 0), foot, crown, tangent), 1);
  ExpectVec(foot, 1, 1.5, 0, "at the start");
  ExpectVec(tangent, 0, 1, 0, "from the crown down to the foot");
  ASSERT_EQ(w.wall->GetIntersection(TQ_Vec(10, 2, 0), TQ_Vec(8, 2, 0), foot, crown, tangent), 1);
  ExpectVec(foot, 9, 2, 0, "at the end");
  ExpectVec(tangent, 0, -1, 0, "from the foot up to the crown");
}

// Snow on the foot line is outside the dam's body, as the crossing test
// takes it (a path ending on the foot line does not enter): snow at rest
// against a dam lies there, and was put out of the body again every step.
// Just inside the foot it is put a centimetre past it.
TEST(SW_WallLine, SnowOnTheFootLineIsOutsideTheBody) {
  Walls w(mesh_test::Flat);
  w.Line({{1, 1}, {9, 1}});
  w.wall->Set("Heights", "1");
  w.wall->Set("Slopes", "45");
  w.wall->UpdateTangentsAndNormals();
  // The northern foot lies at y = 2.
  TQ_Vec out, f, c, t;
  EXPECT_EQ(w.wall->OutOfBody(TQ_Vec(5, 2, 0), out), 0);
  EXPECT_EQ(w.wall->GetIntersection(TQ_Vec(5, 2.5, 0), TQ_Vec(5, 2, 0), f, c, t), 0);
  ASSERT_EQ(w.wall->OutOfBody(TQ_Vec(5, 1.999, 0), out), 1);
  ExpectVec(out, 5, 2.01, 0, "a centimetre past the foot");
  EXPECT_EQ(w.wall->OutOfBody(out, out), 0);
}

// Snow under both flanks at a bend, nearer the second segment's crown,
// lies in the first flank's body too: the way straight out from the
// second crown ran on along that body to the mesh border (the wall comes
// from off the mesh) without crossing a foot, and the snow counted as
// outside, free to leave over the crown.
TEST(SW_WallLine, SnowUnderBothFlanksAtABendIsInsideTheBody) {
  Walls w(mesh_test::Flat);
  w.Line({{-5, 3}, {7, 3}, {7, 9}});
  w.wall->Set("Heights", "1");
  w.wall->Set("Slopes", "45");
  w.wall->UpdateTangentsAndNormals();
  // The feet on the left lie at y 4 and x 6; the corner's at (6, 4).
  TQ_Vec out;
  ASSERT_EQ(w.wall->OutOfBody(TQ_Vec(6.8, 3.5, 0), out), 1);
  EXPECT_LT(out.x, 6);
  EXPECT_GT(out.y, 4);
  EXPECT_NEAR(std::hypot(out.x - 6, out.y - 4), 0.01, 1e-9);
  EXPECT_EQ(w.wall->OutOfBody(out, out), 0);
  // Outside the bend, past the foot of either flank, and on the other side.
  for (const TQ_Vec& p : {TQ_Vec(5, 5, 0), TQ_Vec(2, 4.5, 0), TQ_Vec(8.5, 2, 0)})
    EXPECT_EQ(w.wall->OutOfBody(p, out), 0) << p.x << " " << p.y;
}

TEST(SW_WallLine, AWallLeavingTheMeshEndsAtItsBorder) {
  Walls w(mesh_test::Flat);
  w.Line({{2, 2}, {8, 2}, {15, 2}, {18, 9}});
  w.wall->UpdateTangentsAndNormals();
  ASSERT_EQ(w.wall->_footPoints.count, 4);
  ExpectVec(w.wall->_footPoints[2], 15, 2, 0, "a vertex off the mesh keeps its place");
  TQ_Vec foot, crown, tangent;
  const double y = 2 + 1 / scene_test::kTan30;
  EXPECT_EQ(w.wall->GetIntersection(TQ_Vec(5, 6, 0), TQ_Vec(5, 1, 0), foot, crown, tangent), 1);
  ExpectVec(foot, 5, y, 0, "inside");
  // The segment leaving the mesh stands up to the border.
  ASSERT_EQ(w.wall->GetIntersection(TQ_Vec(9.5, 6, 0), TQ_Vec(9.5, 1, 0), foot, crown, tangent), 1);
  ExpectVec(foot, 9.5, y, 0, "up to the border");
  ExpectVec(crown, 9.5, 2, 1, "crown up to the border");
  EXPECT_EQ(w.wall->GetIntersection(TQ_Vec(10.5, 6, 0), TQ_Vec(10.5, 1, 0), foot, crown, tangent),
            0);
  // Without a mesh nothing is computed.
  w.wall->_baseMeshName = "root/Project/DHMs/none";
  w.wall->_footPoints.count = 0;
  w.wall->UpdateTangentsAndNormals();
  EXPECT_EQ(w.wall->_footPoints.count, 0);
}

// A wall drawn on the border, or from off the mesh across it, once had no
// foot line at all: its vertices there were taken as off the mesh.
TEST(SW_WallLine, AWallOnOrAcrossTheBorderStandsOnTheMesh) {
  const double d = 1 / scene_test::kTan30;  // crown 1 m, flank at 30 degrees
  const struct {
    const char* what;
    std::initializer_list<std::pair<double, double>> line;
    TQ_Vec a, b;  // a path crossing the foot line into the wall
    double footX, footY;
  } cases[] = {
      {"on the southern border", {{0, 0}, {10, 0}}, {5, 3, 0}, {5, 0.1, 0}, 5, d},
      {"on the northern border, corner to corner",
       {{10, 10}, {0, 10}},
       {5, 7, 0},
       {5, 9.9, 0},
       5,
       10 - d},
      {"on the eastern border", {{10, 0}, {10, 10}}, {7, 5, 0}, {9.9, 5, 0}, 10 - d, 5},
      {"edge to edge across the mesh", {{5, 0}, {5, 10}}, {2, 5, 0}, {4, 5, 0}, 5 - d, 5},
      {"from off the mesh across it", {{-5, 5}, {15, 5}}, {0.5, 8, 0}, {0.5, 5, 0}, 0.5, 5 + d},
      {"both ends off the mesh", {{-5, 5}, {15, 5}}, {9.5, 8, 0}, {9.5, 5, 0}, 9.5, 5 + d},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Walls w(mesh_test::Flat);
    w.Line(c.line);
    w.wall->UpdateTangentsAndNormals();
    TQ_Vec foot, crown, tangent;
    ASSERT_EQ(w.wall->GetIntersection(c.a, c.b, foot, crown, tangent), 1);
    ExpectVec(foot, c.footX, c.footY, 0, "foot");
    EXPECT_NEAR(crown.z, 1, 1e-9);
  }
}

TEST(SW_WallLine, ContainerMakesWallsAndCopiesLines) {
  scene_test::Tree t;
  auto* walls = new SW_WallLines("WallLines", nullptr);
  t.project->AddComponent(walls);
  ASSERT_EQ(walls->Set("AddWallLine", "dam"), 1);
  auto* wall = dynamic_cast<SW_WallLine*>(walls->Component("dam"));
  ASSERT_NE(wall, nullptr);
  EXPECT_EQ(wall->_parent, walls);
  std::unique_ptr<TQ_Object> made(walls->CreateComponent("x", "WallLine"));
  EXPECT_NE(dynamic_cast<SW_WallLine*>(made.get()), nullptr);
  EXPECT_EQ(walls->CreateComponent("x", "SourceLine"), nullptr);

  auto* line = new SW_Polyline("line", nullptr);
  t.project->AddComponent(line);
  for (int i = 0; i < 5; i++) line->_polyline.points.Append(TQ_Vec(i, 2 * i, 0));
  line->_polyline.header = "name=line;";
  line->_baseMeshName = "somewhere";
  wall->Set("Polyline", "root/Project/line");
  EXPECT_EQ(wall->NumVertices(), 5);
  EXPECT_EQ(S(wall->Get("Annotations")), "name=line;");
  EXPECT_EQ(S(wall->Get("BaseMeshName")), "");
}

// A dam drawn in pieces (a drawing's several polylines, on one layer or
// on several, some drawn the other way round) is one wall: once only its
// first piece was kept, without a word, and the snow passed the rest.
// Pieces whose ends do not meet are refused naming their count.
TEST(SW_WallLine, ImportJoinsTheDrawnPiecesOfADam) {
  if (std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 with ezdxf is not installed";
  }
  tq_test::WriteFile("make_dams.py", R"(import ezdxf
def drawing(name, pieces):
    doc = ezdxf.new()
    msp = doc.modelspace()
    for layer, points in pieces:
        msp.add_lwpolyline(points, dxfattribs={"layer": layer})
    doc.saveas(name)
drawing("two.dxf", [("dam", [(0.5, 1), (0.5, 5)]), ("dam", [(0.5, 5), (0.5, 9)])])
# Three layers; the middle piece drawn backwards, its ends 5 cm off.
drawing("three.dxf", [("a", [(0.5, 1), (2, 3)]), ("b", [(4, 7), (2.03, 3.04)]),
                      ("c", [(4, 7), (8, 9)])])
# The last piece drawn first, toward the others.
drawing("backwards.dxf", [("a", [(8, 9), (4, 7)]), ("a", [(0.5, 1), (2, 3)]),
                          ("a", [(2, 3), (4, 7)])])
drawing("apart.dxf", [("a", [(0.5, 1), (0.5, 4)]), ("a", [(0.5, 6), (0.5, 9)])])
drawing("one.dxf", [("a", [(1, 1), (9, 1)])])
)");
  ASSERT_EQ(tq_test::RunCommand("/usr/bin/python3 make_dams.py"), "");
  using Points = std::vector<std::pair<double, double>>;
  const struct {
    const char* file;
    Points points;
  } joined[] = {
      {"two.dxf", {{0.5, 1}, {0.5, 5}, {0.5, 9}}},
      {"three.dxf", {{0.5, 1}, {2, 3}, {4, 7}, {8, 9}}},
      {"backwards.dxf", {{8, 9}, {4, 7}, {2, 3}, {0.5, 1}}},
      {"one.dxf", {{1, 1}, {9, 1}}},
  };
  for (const auto& c : joined) {
    Walls w(mesh_test::Flat);
    TQ_Object::_execStatus = "";
    w.wall->Set("Import", c.file);
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << c.file;
    ASSERT_EQ(w.wall->NumVertices(), static_cast<int>(c.points.size())) << c.file;
    for (size_t k = 0; k < c.points.size(); k++) {
      EXPECT_NEAR(w.wall->Vertex(k).x, c.points[k].first, 1e-9) << c.file << " " << k;
      EXPECT_NEAR(w.wall->Vertex(k).y, c.points[k].second, 1e-9) << c.file << " " << k;
    }
  }
  Walls w(mesh_test::Flat);
  w.Line({{1, 1}, {2, 2}});
  Messages messages;
  TQ_Object::_execStatus = "";
  w.wall->Set("Import", "apart.dxf");
  EXPECT_NE(S(TQ_Object::_execStatus).find("apart.dxf': it holds 2 lines whose ends do not meet"),
            std::string::npos)
      << S(TQ_Object::_execStatus);
  EXPECT_EQ(w.wall->NumVertices(), 2);
  EXPECT_EQ(w.wall->Vertex(1).x, 2);
}

namespace {
// Ground under a dam on flat ground at z = 0: within the flank of one of
// its segments (crown heights linear along it, flank slope s as a
// tangent), margin m clear of that flank's edges and of the crown line;
// or clear of every flank by m.
struct Strips {
  std::vector<std::pair<double, double>> line;
  std::vector<double> h;
  double s;
  // +1 under a flank, -1 clear of all, 0 within m of an edge.
  int At(double x, double y, double m) const {
    bool near = false;
    for (size_t j = 0; j + 1 < line.size(); j++) {
      const double ax = line[j].first, ay = line[j].second, bx = line[j + 1].first,
                   by = line[j + 1].second;
      const double dx = bx - ax, dy = by - ay, l = std::hypot(dx, dy);
      if (!(l > 0)) continue;
      const double t = ((x - ax) * dx + (y - ay) * dy) / l;  // m along
      const double off = std::fabs(((x - ax) * dy - (y - ay) * dx) / l);
      const double w = (h[j] + (h[j + 1] - h[j]) * std::clamp(t / l, 0.0, 1.0)) / s;
      // On the crown line itself either side may answer.
      if (t > -m && t < l + m && off < m) return 0;
      if (t > m && t < l - m && off < w - m) return 1;
      if (t > -w - m && t < l + w + m && off < w + m) near = true;
    }
    return near ? 0 : -1;
  }
};
}  // namespace

// A V dam's body covers the ground under its flanks (the union of its
// segments' flanks) however its arms run: bent past where the flanks
// meet, of unequal length, narrow or wide, with tapering ends, two valleys
// sharing an arm, both arms ending short of where the flanks meet, or the
// apex cut off by a short front or rounded. An arm shorter than the
// distance to where the foot lines meet put the apex on its crown point
// and drew the long arm's feet in towards it (6.5 m2 of flank ground
// open); crowns tapering at the arms' ends had their feet drawn on one
// straight line from the arm's end to the apex, metres inside the flanks.
// Two arms both short of it left 11.9 m2 open; a 1 m front 18.2 m2, whose
// two corners' feet lay apart near the front. Past the mouth of a V closed
// where its arms' end faces cross, the ground under each flank across the
// other arm's end lay open (3.6 m2); chamfers or a ring's sides whose own
// flanks reach past where their neighbours' part, taken for a nose, left
// 0.1-0.7 m2 of their own flanks open. A crown stepping up along the arms
// stopped the walk to where the foot lines meet: the body was a sliver
// along the axis between crossed feet. Stepping up 4 m from a 5 degree
// V's apex, one arm walked on and the walk gave up where its foot line met
// the other's first behind the apex: 18 m2 of flank open.
TEST(SW_WallLine, TheBodyOfAVCoversItsFlanksHoweverItsArmsRun) {
  const double deg = std::acos(-1.0) / 180;
  using Points = std::vector<std::pair<double, double>>;
  // A V with its apex at (30, 15) opening towards -x by `opening` degrees;
  // each arm `len` long in `pieces` pieces, turning by `bend` degrees away
  // from the other arm at `at` m from the apex.
  auto vee = [&](double opening, double lenL, double lenR, int pieces, double bend, double at,
                 bool bendL = true, bool bendR = true) {
    Points left, right;
    for (const int side : {-1, 1}) {
      const double len = side < 0 ? lenL : lenR;
      const bool bends = side < 0 ? bendL : bendR;
      Points& arm = side < 0 ? left : right;
      double x = 30, y = 15, a = (180 - side * 0.5 * opening) * deg;  // heading away
      double done = 0;
      std::vector<double> stops;
      for (int k = 1; k <= pieces; k++) stops.push_back(len * k / pieces);
      if (bends && at > 0 && at < len) stops.push_back(at);
      std::sort(stops.begin(), stops.end());
      for (double s : stops) {
        if (s - done < 1e-9) continue;
        x += (s - done) * std::cos(a), y += (s - done) * std::sin(a);
        done = s;
        arm.push_back({x, y});
        if (bends && std::fabs(s - at) < 1e-9) a -= side * bend * deg;
      }
    }
    Points line(left.rbegin(), left.rend());
    line.push_back({30, 15});
    line.insert(line.end(), right.begin(), right.end());
    return line;
  };
  auto split = [](const Points& line, int pieces) {
    Points out{line[0]};
    for (size_t j = 0; j + 1 < line.size(); j++)
      for (int k = 1; k <= pieces; k++)
        out.push_back({line[j].first + (line[j + 1].first - line[j].first) * k / pieces,
                       line[j].second + (line[j + 1].second - line[j].second) * k / pieces});
    return out;
  };
  // The same V with its apex cut off: by a straight front `front` m wide,
  // or rounded to radius `radius` in chords of `chord` degrees.
  auto nose = [&](double opening, double len, double front, double radius, double chord) {
    const double half = 0.5 * opening * deg;
    Points line;
    for (const int side : {-1, 1}) {
      const double a = (180 - side * 0.5 * opening) * deg;
      const double at = front > 0 ? 0.5 * front / std::sin(half) : radius / std::tan(half);
      Points arm = {{30 + at * std::cos(a), 15 + at * std::sin(a)},
                    {30 + len * std::cos(a), 15 + len * std::sin(a)}};
      if (side < 0) {
        line.assign(arm.rbegin(), arm.rend());
        if (radius > 0) {
          // From the left arm's tangent point round the nose to the right's.
          const double cx = 30 - radius / std::sin(half), turn = 180 * deg - 2 * half;
          const int n = static_cast<int>(std::ceil(turn / (chord * deg)));
          const double from = half - 90 * deg;
          for (int k = 1; k < n; k++) {
            const double b = from + turn * k / n;
            line.push_back({cx + radius * std::cos(b), 15 + radius * std::sin(b)});
          }
        }
      } else {
        line.insert(line.end(), arm.begin(), arm.end());
      }
    }
    return line;
  };
  // A closed ring of `sides` straight sides round (15, 15), `r` to its corners.
  auto ring = [&](double r, int sides) {
    Points line;
    for (int k = 0; k < sides; k++) {
      const double a = (180.0 + 360.0 * k) / sides * deg;
      line.push_back({15 + r * std::cos(a), 15 + r * std::sin(a)});
    }
    line.push_back(line.front());
    return line;
  };
  const struct {
    const char* what;
    Points line;
    std::vector<double> h;  // per vertex; one for all
    double slope;           // degrees
  } cases[] = {
      // Closed where the end faces cross, just past the mouth (slivers of
      // a few square centimetres there between the crossed faces count
      // open): the mouth lies off the ground looked at.
      {"10 deg V, flanks overlapping past the mouth", vee(10, 29.5, 29.5, 1, 0, 0), {3}, 45},
      {"10 deg V in pieces, flanks overlapping past the mouth", vee(10, 29.5, 29.5, 7, 0, 0),
       {3}, 45},
      {"30 deg V, 1 m front", nose(30, 28, 1, 0, 0), {2}, 45},
      // The flanks part short of the mouth: past it each arm's flank
      // reaches across the other's end.
      {"30 deg V, arms ending short of where the flanks meet", vee(30, 20, 20, 1, 0, 0), {8},
       45},
      // Corners turning the same way whose own flanks reach past where
      // their neighbours' flanks part: no nose.
      {"U's end cut off by chamfers as long as its flank is wide",
       {{2, 12}, {28, 12}, {30, 14}, {30, 16}, {28, 18}, {2, 18}}, {2}, 45},
      {"octagon ring 6 m across, its flanks short of the centre", ring(3, 8), {2}, 45},
      // Fronts and noses too wide for the arms' flanks to meet past them
      // leave the ground inside open.
      {"30 deg V, 4 m front", nose(30, 28, 4, 0, 0), {2}, 45},
      {"30 deg V, 0.1 m front", nose(30, 28, 0.1, 0, 0), {2}, 45},
      {"30 deg V, 1 m front, all in 4 pieces", split(nose(30, 28, 1, 0, 0), 4), {2}, 45},
      {"10 deg V, 1 m front", nose(10, 28, 1, 0, 0), {1}, 45},
      {"30 deg V, nose R 1 m in 3 deg chords", nose(30, 28, 0, 1, 3), {2}, 45},
      {"30 deg V, nose R 2.5 m in 3 deg chords", nose(30, 28, 0, 2.5, 3), {2}, 45},
      {"30 deg V, nose R 1 m in 30 deg chords", nose(30, 28, 0, 1, 30), {2}, 45},
      {"10 deg V, straight arms", vee(10, 28, 28, 7, 0, 0), {1}, 45},
      {"10 deg V, arms bending 5 deg out at 20 m", vee(10, 28, 28, 7, 5, 20), {1}, 45},
      {"10 deg V, one arm 8 m", vee(10, 28, 8, 7, 0, 0), {1}, 45},
      {"10 deg V, one arm 8 m, 3 vertices", vee(10, 28, 8, 1, 0, 0), {1}, 45},
      {"10 deg V, one arm 11 m", vee(10, 28, 11, 7, 0, 0), {1}, 45},
      {"20 deg V, straight arms, 30 deg flanks", vee(20, 28, 28, 7, 0, 0), {1}, 30},
      {"30 deg V, 60 deg flanks", vee(30, 28, 28, 7, 0, 0), {2}, 60},
      {"5 deg V", vee(5, 28, 28, 7, 0, 0), {0.6}, 45},
      {"narrow W", {{2, 8}, {30, 10.5}, {2, 13}, {30, 15.5}, {2, 18}}, {1}, 45},
      {"narrow W, arms in 4 pieces", split({{2, 8}, {30, 10.5}, {2, 13}, {30, 15.5}, {2, 18}}, 4),
       {1}, 45},
      // Arms drawn straight, their ends lower: the crowns taper in the last piece.
      {"10 deg V, arm ends 0.3 m", vee(10, 28, 28, 7, 0, 0),
       {0.3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.3}, 45},
      // The crown stepping up along both arms, 8 to 12 m from the apex:
      // the foot lines of the stepping segments lean.
      {"10 deg V, crown 1 m near the apex, 3 m past 12 m", vee(10, 28, 28, 7, 0, 0),
       {3, 3, 3, 3, 3, 1, 1, 1, 1, 1, 3, 3, 3, 3, 3}, 45},
      {"10 deg V, crown 1 m near the apex, 1.5 m past 12 m", vee(10, 28, 28, 7, 0, 0),
       {1.5, 1.5, 1.5, 1.5, 1.5, 1, 1, 1, 1, 1, 1.5, 1.5, 1.5, 1.5, 1.5}, 45},
      {"10 deg V, crown 3 m near the apex, 1 m past 12 m", vee(10, 28, 28, 7, 0, 0),
       {1, 1, 1, 1, 1, 3, 3, 3, 3, 3, 1, 1, 1, 1, 1}, 45},
      // The crown stepping up 4 m from the apex: the stepping segment's foot
      // line meets the other arm's first one behind the apex.
      {"5 deg V, crown 1 m near the apex, 2 m past 4 m", vee(5, 28, 28, 7, 0, 0),
       {2, 2, 2, 2, 2, 2, 1, 1, 1, 2, 2, 2, 2, 2, 2}, 45},
      {"10 deg V, crown 1 m near the apex, 2 m past 4 m", vee(10, 28, 28, 7, 0, 0),
       {2, 2, 2, 2, 2, 2, 1, 1, 1, 2, 2, 2, 2, 2, 2}, 45},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Walls w(mesh_test::Flat, 32);
    w.Line(c.line);
    std::vector<double> h = c.h;
    while (h.size() < c.line.size()) h.push_back(h.back());
    std::string hs;
    for (double v : h) hs += std::to_string(v) + "%TQ_SEP%";
    w.wall->Set("Heights", hs.c_str());
    w.wall->Set("Slopes", std::to_string(c.slope).c_str());
    w.wall->UpdateTangentsAndNormals();
    const Strips truth{c.line, h, std::tan(c.slope * deg)};
    int missing = 0, extra = 0;
    double dMin = HUGE_VAL, dMax = 0;  // m from the apex, of the ground missed
    std::string firstMissing, firstExtra;
    TQ_Vec out;
    for (double x = 1; x < 30; x += 0.1)
      for (double y = 1; y < 30; y += 0.1) {
        const int t = truth.At(x, y, 0.05);
        if (t == 0) continue;
        const int in = w.wall->OutOfBody(TQ_Vec(x, y, 0), out);
        if (t > 0 && in == 0) {
          const double d = std::hypot(x - 30, y - 15);
          dMin = std::min(dMin, d), dMax = std::max(dMax, d);
        }
        if (t > 0 && in == 0 && missing++ == 0)
          firstMissing = std::to_string(x) + "," + std::to_string(y);
        // Only inside the V, near nothing but valleys: between the arms
        // as drawn.
        if (t < 0 && in != 0) {
          bool inside = false;
          for (size_t j = 0; j + 1 < c.line.size(); j++) {
            const auto [ax, ay] = c.line[j];
            const auto [bx, by] = c.line[j + 1];
            if (x >= std::min(ax, bx) && x < std::max(ax, bx)) {
              const double yy = ay + (by - ay) * (x - ax) / (bx - ax);
              inside ^= (y < yy);
            }
          }
          if (inside) extra++;
          if (inside && extra == 1) firstExtra = std::to_string(x) + "," + std::to_string(y);
        }
      }
    EXPECT_EQ(missing, 0) << missing * 0.01 << " m2 under a flank counted open, " << dMin << " to "
                          << dMax << " m from the apex, first at " << firstMissing;
    EXPECT_EQ(extra, 0) << extra * 0.01 << " m2 clear of the flanks inside the V counted in the "
                        << "body, first at " << firstExtra;
  }
}

// A curve drawn in short chords tighter than its flank is wide: 20 m of
// radius over 120 degrees, the flank 15 degrees steep and the crown 15 m
// up, 56 m wide across a 35 degree slope. Taken side by side, the feet of
// its vertices lay past the curve's centre in reverse order, up to 100 m
// out across its open side, and the body took in that open ground. The
// flank meets itself at the centre: nothing past it is in the body, and
// the ground between the crown and the centre is.
TEST(SW_WallLine, AFlankWiderThanATightCurveEndsAtItsCentre) {
  const double deg = std::acos(-1.0) / 180, drop = std::tan(35 * deg);
  auto ground = [=](double x, double) { return (300 - x) * drop; };
  // 2, 0.5, 10.9 and 17.1 degree chords.
  for (const int n : {60, 240, 11, 7}) {
    SCOPED_TRACE(std::to_string(n) + " chords");
    std::vector<std::pair<double, double>> line;
    for (int k = 0; k <= n; k++) {
      const double a = (-150 + 120.0 * k / n) * deg;
      line.push_back({170 + 20 * std::cos(a), 125 + 20 * std::sin(a)});
    }
    Walls w(ground, 60, 5);
    w.Line(line);
    std::string heights;
    for (const auto& [x, y] : line) heights += std::to_string(ground(x, y) + 15) + "%TQ_SEP%";
    w.wall->Set("Heights", heights.c_str());
    w.wall->Set("Slopes", "15");
    w.wall->UpdateTangentsAndNormals();
    TQ_Vec out;
    int past = 0;
    double farthest = 0;  // m past the centre
    for (double x = 100.25; x < 250; x += 0.5)
      for (double y = n > 20 ? 125.75 : 127.25; y < 250; y += 0.5)
        if (w.wall->OutOfBody(TQ_Vec(x, y, ground(x, y)), out) != 0)
          past++, farthest = std::max(farthest, y - 125);
    EXPECT_EQ(past, 0) << past * 0.25 << " m2 past the centre in the body, up to " << farthest
                       << " m";
    // Coarse chords on the slope put their feet within 2 m either side of
    // the centre, and draw them in towards the crown a little.
    for (double y = 106; y < (n > 20 ? 124.5 : 121); y += 1)
      EXPECT_NE(w.wall->OutOfBody(TQ_Vec(170, y, ground(170, y)), out), 0) << y << " m";
  }
}

// A curve digitised with a few centimetres of noise turns by tens of
// degrees at some vertices and back at the next: read vertex by vertex,
// those stood the flank upright and its body lost 39% of the clean
// curve's (5747 m2 against 9383). Its body is the clean curve's.
TEST(SW_WallLine, ACurveDrawnWithNoiseHasTheCleanCurvesBody) {
  const double deg = std::acos(-1.0) / 180;
  auto area = [](const std::vector<std::pair<double, double>>& line) {
    Walls w(mesh_test::Flat, 120, 5);
    w.Line(line);
    w.wall->Set("Heights", "15");
    w.wall->Set("Slopes", "15");
    w.wall->UpdateTangentsAndNormals();
    TQ_Vec out;
    double sum = 0;
    for (double x = 200.25; x < 400; x += 0.5)
      for (double y = 160.25; y < 290; y += 0.5)
        if (w.wall->OutOfBody(TQ_Vec(x, y, 0), out) != 0) sum += 0.25;
    return sum;
  };
  // 80 m of radius over 60 degrees in 0.5 degree chords, the flank 56 m
  // wide; the noise +-5 cm each way.
  std::vector<std::pair<double, double>> clean, noisy;
  unsigned seed = 12345;
  auto noise = [&] {
    seed = seed * 1103515245u + 12345u;
    return 0.1 * (((seed >> 8) & 0xffff) / 65535.0 - 0.5);
  };
  for (int k = 0; k <= 120; k++) {
    const double a = (-120 + 0.5 * k) * deg;
    clean.push_back({300 + 80 * std::cos(a), 300 + 80 * std::sin(a)});
    noisy.push_back({clean.back().first + noise(), clean.back().second + noise()});
  }
  const double body = area(clean);
  EXPECT_NEAR(area(noisy), body, 0.02 * body);
}
