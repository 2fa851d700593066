// Particles from per-cell depths: counts that are right on average, the
// documented area examples, exact cell masses, equal output for equal
// input, the messages, and input that must create nothing.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "SW_Particles.h"
#include "TQ_System.h"
#include "mesh_test_support.h"
#include "tq_test_support.h"

using mesh_test::Messages;

namespace {

struct Release {
  TQ_List<float> depth, enthalpy;
  TQ_List<TQ_Vec> velocity;
  TQ_List<unsigned char> flags;
  Release(int cells, float d) {
    for (int c = 0; c < cells; c++) {
      depth.Append(d);
      enthalpy.Append(-20500.0f + c);
      velocity.Append(TQ_Vec(c, -c, 0.5));
    }
  }
};

struct Scene {
  std::unique_ptr<SW_Mesh> mesh;
  std::unique_ptr<SW_Particles> set;
  explicit Scene(std::unique_ptr<SW_Mesh> m) : mesh(std::move(m)) {
    set = std::make_unique<SW_Particles>("Particles", nullptr);
    set->_baseMesh = mesh.get();
  }
  void Create(const Release& r, float density, float massPerParticle) {
    set->CreateFromDepthValues(r.depth, r.velocity, r.enthalpy, r.flags, density, massPerParticle);
  }
};

// A Cartesian grid of n by n cells of side dx.
std::unique_ptr<SW_Mesh> Squares(double dx, int n) {
  return mesh_test::Grid('c', dx, 0, 0, dx * n, dx * n);
}

// One rectangular cell of w by h.
std::unique_ptr<SW_Mesh> OneCell(double w, double h) {
  auto m = mesh_test::NewMesh();
  m->AddVertex(TQ_Vec(0, 0, 1));
  m->AddVertex(TQ_Vec(w, 0, 1));
  m->AddVertex(TQ_Vec(w, h, 1));
  m->AddVertex(TQ_Vec(0, h, 1));
  m->_lcv.Append({{0, 1, 2, 3}});
  m->ComputeConnectivity();
  return m;
}

uint64_t StateAfter(unsigned seed, int draws) {
  TQ_System::srand(seed);
  for (int i = 0; i < draws; i++) TQ_System::rand();
  return TQ_System::rand_next;
}

}  // namespace

TEST(SW_ParticlesCreate, DocumentedAreaExamples) {
  {
    Scene s(OneCell(5, 5));  // 25 m2, 1 m, 200 kg/m3, 1000 kg per particle
    Messages messages;
    s.Create(Release(1, 1), 200, 1000);
    ASSERT_EQ(s.set->NumParticles(), 5);
    for (int i = 0; i < 5; i++) EXPECT_EQ(s.set->_massValues[i], 1000);
    EXPECT_EQ(messages.all(),
              (std::vector<std::string>{"generating 5 particles...", "5 particles generated",
                                        "total mass:5000 kg"}));
  }
  // Many cells estimate the odds of the upper count.
  struct Case {
    double side;
    float depth;
    int low;
    double pHigh;
  };
  const Case cases[] = {
      {std::sqrt(27.0), 1, 5, 0.4},  // 27 m2: 5 x 1080 kg or 6 x 900 kg
      {5, 0.46f, 2, 0.3},            // u = 2.3
      {5, 0.1f, 0, 0.5},             // u = 0.5
      {5, 0.4f, 2, 0},               // u exactly 2: never 3
  };
  for (const Case& c : cases) {
    Scene s(Squares(c.side, 40));
    Messages quiet;
    s.Create(Release(1600, c.depth), 200, 1000);
    std::vector<int> perCell(1600, 0);
    for (int i = 0; i < s.set->NumParticles(); i++) perCell[s.set->_cells[i]]++;
    int high = 0;
    for (int cell = 0; cell < 1600; cell++) {
      ASSERT_TRUE(perCell[cell] == c.low || perCell[cell] == c.low + 1) << cell;
      high += perCell[cell] == c.low + 1;
    }
    EXPECT_NEAR(high / 1600.0, c.pHigh, 0.04) << c.side << " " << c.depth;
    for (int i = 0; i < s.set->NumParticles(); i++) {
      const double cellMass = c.side * c.side * c.depth * 200;
      ASSERT_NEAR(s.set->_massValues[i], cellMass / perCell[s.set->_cells[i]], 1e-3);
    }
  }
}

TEST(SW_ParticlesCreate, ParticlesLieInTheirCellsAndKeepTheMass) {
  auto mesh = mesh_test::NewMesh();
  mesh_test::BuildJittered(*mesh, 12, 9, 3, 0.3, false, 5,
                           [](double x, double y) { return 100 + 0.4 * x - 0.2 * y; });
  const int C = mesh->NumCells();
  Scene s(std::move(mesh));
  Release r(C, 0);
  double expected = 0;
  for (int c = 0; c < C; c++) {
    r.depth[c] = 0.2f + 0.01f * static_cast<float>(c % 17);
    expected += s.mesh->CellNormal(c).Length() * static_cast<double>(r.depth[c]) * 250;
  }
  Messages quiet;
  s.Create(r, 250, 30);
  const int n = s.set->NumParticles();
  ASSERT_GT(n, 1000);
  EXPECT_NEAR(s.set->TotalMass(), expected, expected * 1e-6);
  EXPECT_EQ(s.set->_flags.count, 0);
  int previous = 0;
  for (int i = 0; i < n; i++) {
    const TQ_Vec p = s.set->_position->_x[i];
    const int c = s.set->_cells[i];
    ASSERT_GE(c, previous);  // cells ascending, a cell's particles consecutive
    previous = c;
    EXPECT_EQ(s.mesh->CellContainingPoint(TQ_Vec2(p.x, p.y), c), c) << i;
    EXPECT_NEAR(p.z, 100 + 0.4 * p.x - 0.2 * p.y, 1e-9);
    EXPECT_EQ(s.set->_velocityValues[i], r.velocity[c]);
    EXPECT_EQ(s.set->_totalEnthalpyValues[i], static_cast<float>(p.z * 9.81 + r.enthalpy[c]));
  }

  // Equal input, equal particles.
  std::vector<TQ_Vec> first(s.set->_position->_x.data, s.set->_position->_x.data + n);
  s.set->Clear();
  s.Create(r, 250, 30);
  ASSERT_EQ(s.set->NumParticles(), n);
  for (int i = 0; i < n; i++) ASSERT_EQ(s.set->_position->_x[i], first[i]) << i;
}

TEST(SW_ParticlesCreate, FlagsMarkParticlesOfSecondaryAreas) {
  Scene s(Squares(5, 4));
  Release r(16, 1);
  for (int c = 0; c < 16; c++) r.flags.Append(c < 8 ? 2 : 0);
  Messages messages;
  s.Create(r, 200, 1000);  // 5 particles per cell
  ASSERT_EQ(s.set->NumParticles(), 80);
  ASSERT_EQ(s.set->_flags.count, 80);
  for (int i = 0; i < 80; i++) EXPECT_EQ(s.set->_flags[i], s.set->_cells[i] < 8 ? 2 : 0);
  EXPECT_EQ(messages.all().back(), "40 particles in secondary release areas");
}

TEST(SW_ParticlesCreate, NothingToReleaseLeavesTheSetAlone) {
  struct Case {
    const char* name;
    float depth, massPerParticle;
    uint64_t generator;  // state afterwards
  };
  const Case cases[] = {
      {"no snow", 0, 1000, StateAfter(942, 16)},
      {"no particle mass", 1, 0, StateAfter(942, 0)},
      {"negative particle mass", 1, -5, StateAfter(942, 0)},
      {"NaN particle mass", 1, std::numeric_limits<float>::quiet_NaN(), StateAfter(942, 0)},
  };
  for (const Case& c : cases) {
    Scene s(Squares(5, 4));
    ASSERT_EQ(s.set->AddParticle(TQ_Vec(1, 1, 0), 3, TQ_Vec(), 0, 0, -1), 1);
    Messages messages;
    s.Create(Release(16, c.depth), 200, c.massPerParticle);
    EXPECT_EQ(s.set->NumParticles(), 1) << c.name;
    EXPECT_EQ(s.set->_massValues[0], 3) << c.name;
    EXPECT_TRUE(messages.all().empty()) << c.name;
    EXPECT_EQ(TQ_System::rand_next, c.generator) << c.name;
  }
}

TEST(SW_ParticlesCreate, BadDepthsCreateNothingAndSaySo) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    float depth, density, massPerParticle;
    int cells;  // values given
    const char* message;
  };
  const Case cases[] = {
      {"negative depth", -1, 200, 1000, 16, "asks for"},
      {"NaN depth", nan, 200, 1000, 16, "asks for"},
      {"infinite depth", inf, 200, 1000, 16, "asks for"},
      {"huge depth", 1e30f, 200, 1000, 16, "asks for"},
      {"negative density", 1, -200, 1000, 16, "asks for"},
      {"tiny particle mass", 1, 200, 1e-30f, 16, "asks for"},
      // Each cell within the cap, the sum beyond it.
      {"over the cap", 1, 200, 5000.0f / 4000000, 16, "more than 50000000 particles"},
      {"too few values", 1, 200, 1000, 15, "16 cells needed"},
  };
  for (const Case& c : cases) {
    Scene s(Squares(5, 4));
    ASSERT_EQ(s.set->AddParticle(TQ_Vec(1, 1, 0), 3, TQ_Vec(), 0, 0, -1), 1);
    Release r(c.cells, 1);
    r.depth[c.cells - 1] = c.depth;
    Messages messages;
    TQ_Object::_execStatus = "";
    s.Create(r, c.density, c.massPerParticle);
    EXPECT_EQ(s.set->NumParticles(), 1) << c.name;
    EXPECT_EQ(s.set->_cells.count, 1) << c.name;
    EXPECT_EQ(s.set->_massValues[0], 3) << c.name;
    ASSERT_EQ(messages.all().size(), 1u) << c.name;
    EXPECT_EQ(messages.all()[0].rfind("ERROR: ", 0), 0u) << c.name;
    EXPECT_NE(messages.all()[0].find(c.message), std::string::npos) << messages.all()[0];
    EXPECT_NE(tq_fw_test::S(TQ_Object::_execStatus), "") << c.name;
  }
  TQ_Object::_execStatus = "";
}

// A count the memory cannot hold: the set stays empty, and the message
// names the memory a run of them takes as the set's owner counts it (the
// simulation's figure, not one of its own).
TEST(SW_ParticlesCreate, ACountTheMemoryCannotHoldNamesTheMemoryItsRunTakes) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves the address space itself";
#else
  const tq_test::ChildResult r = tq_test::RunInChild([] {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = rlim_t{1} << 29;
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
    Messages msgs;
    Scene s(Squares(1, 100));
    s.set->_runBytesPerParticle = 1000;
    // 2000 particles in each of 10000 cells: 20 million.
    s.Create(Release(10000, 2000), 1, 1);
    std::printf("%d [%s]\n", s.set->NumParticles(), TQ_Object::_execStatus.c_str());
    std::exit(0);
  });
  ASSERT_TRUE(r.exited) << "signal " << r.signal;
  EXPECT_EQ(r.out,
            "0 [Particles: not enough memory for 20000000 particles (about 19073 MB to run "
            "them)]\n");
#endif
}

TEST(SW_ParticlesCreate, WithoutBaseMeshNothingHappens) {
  mesh_test::UseAttributeDirs();
  SW_Particles set("Particles", nullptr);
  TQ_System::srand(77);
  Messages messages;
  Release r(4, 1);
  set.CreateFromDepthValues(r.depth, r.velocity, r.enthalpy, r.flags, 200, 1);
  EXPECT_EQ(set.NumParticles(), 0);
  EXPECT_TRUE(messages.all().empty());
  EXPECT_EQ(TQ_System::rand_next, StateAfter(77, 0));
}

TEST(SW_Particles_create, FromFieldsOfTheBaseMeshLikeFromTheirValues) {
  Scene byValues(Squares(5, 3));
  Scene byFields(Squares(5, 3));
  const Release r(9, 1.3f);
  byValues.Create(r, 200, 700);
  SW_ScalarField depth("depth", nullptr), enthalpy("enthalpy", nullptr);
  SW_VectorField velocity("velocity", nullptr);
  for (auto* f : {&depth, &enthalpy}) {
    f->perVertex = 0;
    f->SetMesh(byFields.mesh.get());
  }
  velocity.perVertex = 0;
  velocity.SetMesh(byFields.mesh.get());
  depth.values = r.depth;
  enthalpy.values = r.enthalpy;
  velocity.values = r.velocity;
  byFields.set->CreateFromDepthField(&depth, &velocity, &enthalpy, r.flags, 200, 700);
  ASSERT_GT(byValues.set->NumParticles(), 0);
  ASSERT_EQ(byFields.set->NumParticles(), byValues.set->NumParticles());
  for (int i = 0; i < byValues.set->NumParticles(); i++) {
    EXPECT_EQ(byFields.set->_position->_x[i], byValues.set->_position->_x[i]);
    EXPECT_EQ(byFields.set->_massValues[i], byValues.set->_massValues[i]);
    EXPECT_EQ(byFields.set->_totalEnthalpyValues[i], byValues.set->_totalEnthalpyValues[i]);
  }
  EXPECT_TRUE(byFields.set->_mass->ValuesFitMesh());
  EXPECT_TRUE(byFields.set->_velocity->ValuesFitMesh());

  Messages messages;
  TQ_Object::_execStatus = "";
  byFields.set->CreateFromDepthField(nullptr, &velocity, &enthalpy, r.flags, 200, 700);
  EXPECT_NE(std::string(TQ_Object::_execStatus.c_str()).find("release fields missing"),
            std::string::npos);
  TQ_Object::_execStatus = "";
}

// Fewer particles than cells, drawn cell by cell, fell at random, side by
// side in places. Tiled, each group gets the count its snow gives, its
// particles the same share of its snow each, spread as the snow lies: more
// where it is deeper, none where there is none, none side by side.
TEST(SW_ParticlesCreate, AReleaseOfFewerParticlesThanCellsIsTiledByItsSnow) {
  Scene s(Squares(5, 40));
  const SW_Mesh& mesh = *s.mesh;
  const int C = mesh.NumCells();
  Release r(C, 0);
  std::vector<int> group(C, -1);
  double snow[2] = {0, 0}, expected[2] = {0, 0};
  const float mp = 7000;  // about a quarter of a particle a cell
  for (int c = 0; c < C; c++) {
    const TQ_Vec x = mesh.CellCenter(c);
    if (x.x < 60 && x.y < 60) continue;  // a notch without snow
    r.depth[c] = static_cast<float>(0.1 + 0.5 * x.x / 200);  // deeper eastward
    group[c] = x.y < 100 ? 0 : 1;
    const double m = mesh.CellNormal(c).Length() * static_cast<double>(r.depth[c]) * 200;
    snow[group[c]] += m;
    expected[group[c]] += m / mp;
  }
  std::vector<SW_Particles::Spot> spots;
  int bad = -1;
  double badCount = 0;
  const long long n = SW_Particles::TileRelease(mesh, r.depth, 200, mp, group, spots, bad, badCount);
  ASSERT_EQ(n, std::lround(expected[0]) + std::lround(expected[1]));
  ASSERT_EQ(static_cast<long long>(spots.size()), n);
  double held[2] = {0, 0}, east = 0, west = 0;
  int count[2] = {0, 0}, offCentre = 0;
  for (const SW_Particles::Spot& spot : spots) {
    ASSERT_GE(group[spot.cell], 0);
    ASSERT_GT(r.depth[spot.cell], 0);
    const int g = group[spot.cell];
    held[g] += spot.mass;
    count[g]++;
    EXPECT_NEAR(spot.mass, snow[g] / std::lround(expected[g]), 1e-9 * snow[g]);
    // A part bent round the notch lies anywhere in its heaviest cell.
    if (!std::isfinite(spot.x.x)) {
      offCentre++;
      continue;
    }
    EXPECT_EQ(mesh.CellContainingPoint(spot.x, spot.cell), spot.cell);
    (spot.x.x < 100 ? west : east) += 1;
  }
  for (const int g : {0, 1}) {
    EXPECT_EQ(count[g], std::lround(expected[g])) << g;
    EXPECT_NEAR(held[g], snow[g], 1e-9 * snow[g]) << g;
  }
  EXPECT_LE(offCentre, 2) << n;
  // Deeper snow, more particles: as the snow east and west of x = 100.
  double snowEast = 0, snowWest = 0;
  for (int c = 0; c < C; c++) {
    const double m = mesh.CellNormal(c).Length() * static_cast<double>(r.depth[c]) * 200;
    (mesh.CellCenter(c).x < 100 ? snowWest : snowEast) += m;
  }
  EXPECT_NEAR(east / (east + west), snowEast / (snowEast + snowWest), 0.03);
  // No two side by side: the nearest neighbour lies about a part's side
  // away, as in a tiling.
  const double spacing = std::sqrt(mp / (0.35 * 200));  // at the mean depth
  double nearest = 1e30;
  for (size_t i = 0; i < spots.size(); i++)
    for (size_t j = i + 1; j < spots.size(); j++)
      if (std::isfinite(spots[i].x.x) && std::isfinite(spots[j].x.x))
        nearest = std::min(nearest, std::hypot(spots[i].x.x - spots[j].x.x,
                                             spots[i].x.y - spots[j].x.y));
  EXPECT_GT(nearest, 0.4 * spacing);

  // Equal input, equal spots; the set makes them where they are.
  std::vector<SW_Particles::Spot> again;
  SW_Particles::TileRelease(mesh, r.depth, 200, mp, group, again, bad, badCount);
  ASSERT_EQ(again.size(), spots.size());
  for (size_t i = 0; i < spots.size(); i++) {
    const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    EXPECT_TRUE(same(again[i].x.x, spots[i].x.x) && same(again[i].x.y, spots[i].x.y)) << i;
    EXPECT_EQ(again[i].mass, spots[i].mass) << i;
  }
  Messages quiet;
  s.set->CreateFromDepthValues(r.depth, r.velocity, r.enthalpy, r.flags, 200, mp, nullptr,
                               nullptr, &spots);
  ASSERT_EQ(s.set->NumParticles(), n);
  for (int i = 0; i < n; i++) {
    EXPECT_EQ(s.set->_cells[i], spots[i].cell);
    const TQ_Vec p = s.set->_position->_x[i];
    EXPECT_EQ(mesh.CellContainingPoint(TQ_Vec2(p.x, p.y), spots[i].cell), spots[i].cell);
    if (std::isfinite(spots[i].x.x)) {
      EXPECT_NEAR(p.x, spots[i].x.x, 1e-9);
      EXPECT_NEAR(p.y, spots[i].x.y, 1e-9);
    }
    EXPECT_EQ(s.set->_massValues[i], static_cast<float>(spots[i].mass));
    EXPECT_EQ(s.set->_velocityValues[i], r.velocity[spots[i].cell]);
  }
}

TEST(SW_Particles_create, WithoutVelocitiesAtRestAndDrawnCountsAsGiven) {
  // No velocity list is snow at rest, as a list of zeroes is; counts drawn
  // by the caller are made as given, a negative one as none.
  const Release r(16, 0.9f);
  Release still(16, 0.9f);
  for (int c = 0; c < 16; c++) still.velocity.data[c] = TQ_Vec(0, 0, 0);
  for (const int negative : {0, 1}) {
    TQ_List<int> drawn;
    for (int c = 0; c < 16; c++) drawn.Append(c % 3);
    TQ_List<int> given = drawn;
    if (negative) drawn.data[4] = -2, given.data[4] = 0;
    Scene zeroes(Squares(5, 4)), none(Squares(5, 4));
    zeroes.set->CreateFromDepthValues(r.depth, still.velocity, r.enthalpy, r.flags, 200, 700,
                                      nullptr, nullptr, nullptr, &given);
    none.set->CreateFromDepthValues(r.depth, TQ_List<TQ_Vec>(), r.enthalpy, r.flags, 200, 700,
                                    nullptr, nullptr, nullptr, &drawn);
    int made = 0;
    for (int c = 0; c < 16; c++) made += given.data[c];
    ASSERT_EQ(zeroes.set->NumParticles(), made) << negative;
    ASSERT_EQ(none.set->NumParticles(), made) << negative;
    for (int i = 0; i < made; i++) {
      EXPECT_EQ(none.set->_cells[i], zeroes.set->_cells[i]);
      EXPECT_EQ(none.set->_position->_x[i], zeroes.set->_position->_x[i]);
      EXPECT_EQ(none.set->_massValues[i], zeroes.set->_massValues[i]);
      EXPECT_EQ(none.set->_velocityValues[i], TQ_Vec(0, 0, 0));
    }
  }
  // A velocity list shorter than the cells is still refused.
  Messages messages;
  Scene s(Squares(5, 4));
  TQ_List<TQ_Vec> short_;
  short_.Append(TQ_Vec(1, 0, 0));
  s.set->CreateFromDepthValues(r.depth, short_, r.enthalpy, r.flags, 200, 700);
  EXPECT_EQ(s.set->NumParticles(), 0);
  TQ_Object::_execStatus = "";
}
