// Polygons: area sign, containment on the boundary, the true area on an
// inclined plane; and the mesh contour polygon's corners.
#include <gtest/gtest.h>

#include <cmath>

#include "SW_MeshContourPolygon.h"
#include "line_test_support.h"

using mesh_test::Messages;
using tq_fw_test::S;

namespace {

template <class T = SW_Polygon>
std::unique_ptr<T> polygonOf(std::initializer_list<TQ_Vec> points) {
  mesh_test::UseAttributeDirs();
  auto p = std::make_unique<T>("P", nullptr);
  for (const TQ_Vec& v : points) p->_polyline.points.Append(v);
  p->UpdateBoundingBox();
  return p;
}

}  // namespace

TEST(SW_Polygon, AreaIsNegativeCounterClockwiseAndAnsweredWithoutSign) {
  auto ccw = polygonOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  auto cw = polygonOf({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}});
  EXPECT_EQ(ccw->ProjectedAreaValue(), -1);
  EXPECT_EQ(cw->ProjectedAreaValue(), 1);
  EXPECT_EQ(S(ccw->Get("ProjectedArea")), "1");
  EXPECT_EQ(S(cw->Get("ProjectedArea")), "1");
  EXPECT_EQ(polygonOf({{0, 0, 0}, {5, 0, 0}})->ProjectedAreaValue(), 0);
  EXPECT_EQ(ccw->_closed, 1);
  EXPECT_EQ(S(ccw->Type()), "Polygon");
  EXPECT_TRUE(ccw->IsOfType("Polyline"));
}

TEST(SW_Polygon, ContainsOnTheBoundaryIsHalfOpenWhicheverTheOrder) {
  auto ccw = polygonOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  auto cw = polygonOf({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}});
  const struct {
    double x, y;
    int in;
  } cases[] = {
      {0.5, 0.5, 1}, {0.5, 1, 1},   // top edge: inside
      {0.5, 0, 0},                  // bottom edge: outside
      {0, 0.5, 1},   {1, 0.5, 0},   // west edge inside, east edge outside
      {0, 1, 1},     {1, 1, 0},     {0, 0, 0}, {1, 0, 0},  // corners
      {1.5, 0.5, 0}, {0.5, -0.1, 0}, {-1e-9, 0.5, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ccw->Contains(TQ_Vec(c.x, c.y, 99)), c.in) << c.x << " " << c.y;
    EXPECT_EQ(cw->Contains(TQ_Vec(c.x, c.y, 99)), c.in) << c.x << " " << c.y;
  }
  // Two triangles sharing a sloped edge, each drawn either way round:
  // exactly one of them holds a point on that edge, and the index agrees.
  for (const bool reversed : {false, true}) {
    auto pa = reversed ? polygonOf({{0, 2, 0}, {3, 1, 0}, {0, 0, 0}})
                       : polygonOf({{0, 0, 0}, {3, 1, 0}, {0, 2, 0}});
    auto pb = reversed ? polygonOf({{3, 1, 0}, {4, 3, 0}, {0, 2, 0}})
                       : polygonOf({{0, 2, 0}, {4, 3, 0}, {3, 1, 0}});
    const SW_ContainsIndex ia(*pa), ib(*pb);
    for (const double t : {0.25, 0.5, 2.0 / 3}) {
      const TQ_Vec p(3 - 3 * t, 1 + t, 0);
      EXPECT_EQ(pa->Contains(p) + pb->Contains(p), 1) << reversed << " " << t;
      EXPECT_EQ(ia.Contains(p), pa->Contains(p)) << reversed << " " << t;
      EXPECT_EQ(ib.Contains(p), pb->Contains(p)) << reversed << " " << t;
    }
  }
  // A concave outline: the notch is outside.
  auto u = polygonOf({{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {2, 3, 0}, {2, 1, 0}, {1, 1, 0}, {1, 3, 0}, {0, 3, 0}});
  EXPECT_EQ(u->Contains(TQ_Vec(1.5, 2, 0)), 0);
  EXPECT_EQ(u->Contains(TQ_Vec(0.5, 2, 0)), 1);
  EXPECT_EQ(u->Contains(TQ_Vec(1.5, 0.5, 0)), 1);
  // A pentagram winds twice around its centre: inside, as are its points.
  auto star = polygonOf({{0, 40, 0}, {23.5, -32.4, 0}, {-38, 12.4, 0}, {38, 12.4, 0}, {-23.5, -32.4, 0}});
  EXPECT_EQ(star->Contains(TQ_Vec(0, 0, 0)), 1);
  EXPECT_EQ(star->Contains(TQ_Vec(0, 30, 0)), 1);
  EXPECT_EQ(star->Contains(TQ_Vec(20, 30, 0)), 0);
}

TEST(SW_Polygon, TrueAreaOnAnInclinedPlane) {
  line_test::Tree t(30);
  t.polygons->Set("Create", "rel1");
  auto* p = static_cast<SW_Polygon*>(t.polygons->Component("rel1"));
  for (const char* v : {"20 0 0", "60 0 0", "60 30 0", "20 30 0"}) p->Set("AppendPoint", v);
  EXPECT_EQ(S(p->Get("TrueArea")), "0");
  EXPECT_EQ(S(p->Get("MeanInclination")), "0");
  Messages quiet;
  p->Set("ProjectOnto", "../../DHMs/plane");
  p->Set("UpdateTrueArea", "");
  const double c30 = std::cos(3.141592653589793 / 6);
  EXPECT_NEAR(p->_cosMeanInclination, c30, 1e-12);
  EXPECT_NEAR(std::stod(S(p->Get("MeanInclination"))), 30, 1e-9);
  EXPECT_NEAR(std::stod(S(p->Get("TrueArea"))), 1200 / c30, 1e-8);
  EXPECT_LT(p->_trueArea, 0);  // counter-clockwise keeps its sign inside
  // Without a mesh the true area is the plan area.
  auto flat = polygonOf({{0, 0, 0}, {0, 2, 0}, {2, 2, 0}, {2, 0, 0}});
  flat->Set("UpdateTrueArea", "");
  EXPECT_EQ(flat->_trueArea, 4);
  EXPECT_EQ(flat->_cosMeanInclination, 1);
}

TEST(SW_Polygon, AnOutlineThatCrossesItselfAnswersTheGroundItCovers) {
  // Its plan and true areas are those a run releases snow on: each loop
  // once, whether the loops cancel in the signed area or not.
  const struct {
    const char* name;
    std::initializer_list<TQ_Vec> outline;
    double covered;
  } cases[] = {
      {"unequal loops", {{20, 60, 0}, {100, 140, 0}, {100, 60, 0}, {20, 100, 0}}, 8000.0 / 3},
      {"equal loops", {{40, 40, 0}, {80, 80, 0}, {80, 40, 0}, {40, 80, 0}}, 800},
  };
  for (const auto& c : cases) {
    auto p = polygonOf(c.outline);
    EXPECT_NEAR(std::stod(S(p->Get("ProjectedArea"))), c.covered, 1e-3) << c.name;
    p->Set("UpdateTrueArea", "");
    EXPECT_NEAR(std::stod(S(p->Get("TrueArea"))), c.covered, 1e-3) << c.name;
  }
}

TEST(SW_Polygon, CosAngleAtVertex) {
  auto p = polygonOf({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}});
  EXPECT_DOUBLE_EQ(p->CosAngleAtVertex(1), 1);
  EXPECT_NEAR(p->CosAngleAtVertex(2), 0, 1e-15);
  EXPECT_EQ(p->CosAngleAtVertex(7), 1);
}

TEST(SW_MeshContourPolygon, CornersValidityAndSides) {
  auto p = polygonOf<SW_MeshContourPolygon>({{0, 10, 0}, {0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {5, 12, 0}, {2, 12, 0}});
  const char* corners[] = {"NWCorner", "SWCorner", "SECorner", "NECorner"};
  for (int k = 0; k < 4; k++) EXPECT_EQ(S(p->Get(corners[k])), std::to_string(k + 1));
  EXPECT_EQ(p->IsValid(), 1);
  EXPECT_DOUBLE_EQ(p->ProjectedSideLength(0), 10);
  // NE to NW runs through the wrap of the vertex list.
  EXPECT_DOUBLE_EQ(p->ProjectedSideLength(3), std::hypot(5, 2) + 3 + std::hypot(2, 2));
  p->Set("SECorner", "10");
  EXPECT_EQ(S(p->Get("SECorner")), "6");
  EXPECT_EQ(S(p->Get("SelectedVertex")), "6");
  Messages quiet;
  p->Set("NECorner", "9.5 9 0");
  EXPECT_EQ(S(p->Get("NECorner")), "4");
  p->Set("SECorner", "0");
  EXPECT_EQ(S(p->Get("SECorner")), "0");
  EXPECT_EQ(p->IsValid(), 0);
  EXPECT_EQ(p->ProjectedSideLength(0), 0);
  EXPECT_EQ(polygonOf<SW_MeshContourPolygon>({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}})->IsValid(), 0);
  EXPECT_EQ(S(p->Get("ProjectedArea")), S(polygonOf({{0, 10, 0}, {0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {5, 12, 0}, {2, 12, 0}})->Get("ProjectedArea")));
}

TEST(SW_MeshContourPolygon, ThreeVerticesAreNoOutlineEvenWithCornersInRange) {
  auto p = polygonOf<SW_MeshContourPolygon>({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
  const int corners[4] = {0, 1, 2, 0};
  for (int k = 0; k < 4; k++) p->_cornerVertices[k] = corners[k];
  EXPECT_EQ(p->IsValid(), 0);
  for (int k = 0; k < 4; k++) EXPECT_EQ(p->ProjectedSideLength(k), 0) << k;
  // One vertex more and the same corners make an outline.
  p->_polyline.points.Append(TQ_Vec(0, 10, 0));
  EXPECT_EQ(p->IsValid(), 1);
  EXPECT_DOUBLE_EQ(p->ProjectedSideLength(0), 10);
}

TEST(SW_Polygon, CoveredPlanAreaCountsEachPlaceTheOutlineCoversOnce) {
  const struct {
    const char* name;
    std::initializer_list<TQ_Vec> points;
    double covered;
    bool pieces;  // the outline crosses or touches itself
  } cases[] = {
      {"square", {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}, 16, false},
      {"square closed by its first point", {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 0, 0}},
       16, false},
      {"concave", {{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {2, 3, 0}, {2, 1, 0}, {1, 1, 0}, {1, 3, 0}, {0, 3, 0}},
       7, false},
      {"unequal loops", {{20, 60, 0}, {100, 140, 0}, {100, 60, 0}, {20, 100, 0}}, 8000.0 / 3, true},
      {"equal loops", {{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {0, 2, 0}}, 2, true},
      // A GPS track walked twice covers its ground once.
      {"square traced twice",
       {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}, 16,
       true},
      {"square traced twice, then once the other way",
       {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0},
        {0, 0, 0}, {0, 4, 0}, {4, 4, 0}, {4, 0, 0}},
       16, true},
      // Its centre, wound around twice, is covered too: the area of its
      // outer outline, 5 R r sin 36 degrees with r = R cos 72 / cos 36.
      {"pentagram",
       {{0, 40, 0}, {23.511410091698927, -32.36067977499789, 0},
        {-38.04226065180614, 12.360679774997898, 0}, {38.04226065180614, 12.360679774997898, 0},
        {-23.511410091698927, -32.36067977499789, 0}},
       5 * 40 * (40 * 0.30901699437494745 / 0.8090169943749475) * 0.5877852522924731, true},
      {"at map coordinates",
       {{600020, 150060, 0}, {600100, 150140, 0}, {600100, 150060, 0}, {600020, 150100, 0}},
       8000.0 / 3, true},
      {"two points", {{0, 0, 0}, {5, 0, 0}}, 0, false},
  };
  for (const auto& c : cases) {
    auto p = polygonOf(c.points);
    std::vector<TQ_Vec> pieces;
    EXPECT_NEAR(p->CoveredPlanArea(&pieces), c.covered, 1e-6) << c.name;
    EXPECT_EQ(!pieces.empty(), c.pieces && c.covered > 0) << c.name;
    // The pieces cover the same ground.
    double sum = 0;
    for (size_t i = 0; i + 3 < pieces.size(); i += 4) {
      double a = 0;
      for (int k = 0; k < 4; k++) {
        const TQ_Vec& u = pieces[i + k];
        const TQ_Vec& v = pieces[i + (k + 1) % 4];
        a += u.x * v.y - v.x * u.y;
      }
      sum += 0.5 * a;
    }
    if (!pieces.empty()) {
      EXPECT_NEAR(sum, c.covered, 1e-6) << c.name;
    }
  }
}

TEST(SW_Polygon, AnOutlineTooTangledToMeasureAnswersNoNumberAndIsToldOnce) {
  // A {1001/500} star crosses itself about half a million times.
  auto star = polygonOf({});
  const int n = 1001;
  for (int i = 0; i < n; i++) {
    const double a = 2 * 3.141592653589793 * 500 * i / n;
    star->_polyline.points.Append({40 * std::cos(a), 40 * std::sin(a), 0});
  }
  star->UpdateBoundingBox();
  Messages messages;
  star->UpdateTrueArea();
  for (const char* id : {"ProjectedArea", "TrueArea", "ProjectedArea"}) {
    TQ_Object::_execStatus = "";
    EXPECT_EQ(S(star->Get(id)), "") << id;
    EXPECT_NE(S(TQ_Object::_execStatus).find(std::string(id) + " cannot be measured"),
              std::string::npos)
        << S(TQ_Object::_execStatus);
  }
  EXPECT_EQ(messages.count("too often to measure"), 1);
  TQ_Object::_execStatus = "";
}

TEST(SW_Polygon, TheIndexForManyPointsAnswersAsContains) {
  // Points on a lattice that hits vertices, edges and the heights of
  // vertices, for outlines in both orders, crossing themselves, a zigzag of
  // tall edges and a random tangle.
  std::vector<std::unique_ptr<SW_Polygon>> outlines;
  outlines.push_back(polygonOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
  outlines.push_back(polygonOf({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}));
  outlines.push_back(polygonOf({{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {2, 3, 0}, {2, 1, 0}, {1, 1, 0}, {1, 3, 0}, {0, 3, 0}}));
  outlines.push_back(polygonOf({{0, 4, 0}, {2.5, -3, 0}, {-4, 1, 0}, {4, 1, 0}, {-2.5, -3, 0}}));
  outlines.push_back(polygonOf({{0, 0, 0}, {2, 2, 0}}));
  auto zigzag = polygonOf({});
  for (int i = 0; i <= 40; i++) zigzag->_polyline.points.Append(TQ_Vec(0.1 * i, i % 2 ? 4 : -4, 0));
  zigzag->_polyline.points.Append(TQ_Vec(4, -5, 0));
  zigzag->UpdateBoundingBox();
  outlines.push_back(std::move(zigzag));
  auto tangle = polygonOf({});
  uint64_t state = 7;
  for (int i = 0; i < 500; i++) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const double x = static_cast<double>((state >> 33) % 17) * 0.5 - 4;
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    tangle->_polyline.points.Append(TQ_Vec(x, static_cast<double>((state >> 33) % 17) * 0.5 - 4, 0));
  }
  tangle->UpdateBoundingBox();
  outlines.push_back(std::move(tangle));
  for (size_t o = 0; o < outlines.size(); o++) {
    const SW_ContainsIndex index(*outlines[o]);
    int inside = 0;
    for (double x = -5; x <= 5; x += 0.125)
      for (double y = -5; y <= 5; y += 0.125) {
        const TQ_Vec p(x, y, 0);
        ASSERT_EQ(index.Contains(p), outlines[o]->Contains(p)) << o << " at " << x << " " << y;
        inside += index.Contains(p);
      }
    EXPECT_GT(inside, o == 4 ? -1 : 0) << o;
  }
}

TEST(SW_Polygon, GroundOnAGridIsTheGroundOfEveryCellSwept) {
  // A grid is swept only about the polygons: the grounds must be those of
  // the same cells swept one by one, to the last bit, at map coordinates,
  // for outlines cut into parts, crossing the border, overlapping, and on a
  // grid whose origin no longer describes it.
  const double x0 = 2600000, y0 = 1200000, dx = 5;
  auto grid = mesh_test::Grid('c', dx, x0, y0, x0 + 60 * dx, y0 + 50 * dx);
  ASSERT_EQ(grid->NumCells(), 60 * 50);
  for (int i = 0; i < grid->_x.count; i++) {
    TQ_Vec& v = grid->_x.data[i];
    v.z = 1500 + 0.4 * (v.y - y0) + 20 * std::sin((v.x - x0) / 37.0);
  }
  std::vector<TQ_Vec> ring;  // many vertices: cut into parts of a cell
  for (int k = 0; k < 40; k++) {
    const double a = 2 * 3.141592653589793 * k / 40;
    ring.push_back({x0 + 150 + 61.3 * std::cos(a), y0 + 120 + 47.9 * std::sin(a), 0});
  }
  std::vector<std::unique_ptr<SW_Polygon>> polygons;
  polygons.push_back(polygonOf({{x0 + 12.3, y0 + 7.1, 0},
                                {x0 + 52.9, y0 + 7.1, 0},
                                {x0 + 52.9, y0 + 47.6, 0},
                                {x0 + 12.3, y0 + 47.6, 0}}));
  polygons.push_back(polygonOf({}));
  for (const TQ_Vec& v : ring) polygons.back()->_polyline.points.Append(v);
  polygons.back()->UpdateBoundingBox();
  polygons.push_back(polygonOf(
      {{x0 + 30, y0 + 30, 0}, {x0 + 170, y0 + 95, 0}, {x0 + 60, y0 + 140, 0}}));  // over both above
  polygons.push_back(polygonOf({{x0 + 280, y0 - 20, 0},
                                {x0 + 340, y0 - 20, 0},
                                {x0 + 340, y0 + 30, 0},
                                {x0 + 280, y0 + 30, 0}}));  // a corner off
  std::vector<const SW_Polygon*> list;
  for (const auto& p : polygons) list.push_back(p.get());

  const auto same = [](const std::vector<SW_GroundOnMesh>& a, const std::vector<SW_GroundOnMesh>& b,
                       const char* what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t k = 0; k < a.size(); k++) {
      EXPECT_EQ(a[k].plan, b[k].plan) << what << " polygon " << k;
      EXPECT_EQ(a[k].trueArea, b[k].trueArea) << what << " polygon " << k;
      EXPECT_EQ(a[k].heldPlan, b[k].heldPlan) << what << " polygon " << k;
      EXPECT_EQ(a[k].heldTrue, b[k].heldTrue) << what << " polygon " << k;
    }
  };
  const std::vector<SW_GroundOnMesh> onGrid = SW_GroundsOnMesh(list, *grid);
  EXPECT_GT(onGrid[0].plan, 0);
  EXPECT_GT(onGrid[3].plan, 0);
  EXPECT_LT(onGrid[0].heldPlan, onGrid[0].plan);  // the triangle holds some of it
  grid->_cartesian = 0;                           // now swept cell by cell
  same(onGrid, SW_GroundsOnMesh(list, *grid), "grid");
  const std::vector<SW_GroundOnMesh> ringSwept = SW_GroundsOnMesh({list[1]}, *grid);
  grid->_cartesian = 1;
  same(SW_GroundsOnMesh({list[1]}, *grid), ringSwept, "one polygon");
  const std::vector<SW_GroundOnMesh> moved = [&] {
    grid->Xll = TQ_Vec2(x0 + 100, y0);  // no longer where its vertices are
    return SW_GroundsOnMesh(list, *grid);
  }();
  same(onGrid, moved, "grid with another origin");
}
