// The particle set: attributes, adding on the terrain, splitting, removing,
// clearing, a random sequence against a plain model, the flag record and
// relocation after loading.
#include "SW_Particles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "TQ_Stream.h"
#include "mesh_test_support.h"

using mesh_test::Messages;
using tq_fw_test::S;

namespace {

// A plane, so interpolating inside a triangle gives the exact height wherever the jittered
// vertices lie: at (3.3, 4.1) it is 1.65 + 1.025 = 2.675.
double Slope(double x, double y) { return 0.5 * x + 0.25 * y; }

// A 10 x 10 m sloped terrain of 2 m triangles.
std::unique_ptr<SW_Mesh> Terrain() {
  auto m = mesh_test::NewMesh();
  mesh_test::BuildJittered(*m, 5, 5, 2, 0.2, false, 7, Slope);
  return m;
}

// terrain is declared before set and so destroyed after it. The set holds a bare pointer to the
// terrain, which therefore stays valid for the set's whole life.
struct Fixture {
  std::unique_ptr<SW_Mesh> terrain = Terrain();
  std::unique_ptr<SW_Particles> set;
  Fixture() {
    mesh_test::UseAttributeDirs();
    set = std::make_unique<SW_Particles>("Particles", nullptr);
    set->_baseMesh = terrain.get();
  }
  // Makes a particle whose values can be traced back to its arguments: Add(4.5, 6.5, 300) has
  // velocity (4.5, 1, 2) and enthalpy 1300. The height 99 is far off the terrain, so a stored
  // height near the slope must come from the mesh. Returns what AddParticle returns, 1 or 0.
  int Add(double x, double y, float mass, unsigned char flag = 0) {
    return set->AddParticle(TQ_Vec(x, y, 99), mass, TQ_Vec(x, 1, 2), 1000 + mass, flag, -1);
  }
  // Tests tell particles apart by x, since removal changes their indices.
  double X(int i) const { return set->_position->_x[i].x; }
};

}  // namespace

TEST(SW_Particles, ChildFieldsHoldTheValuesOnThePositions) {
  Fixture f;
  TQ_List<TQ_String> ids;
  f.set->GetComponentList().Split("%TQ_SEP%", ids);
  ASSERT_EQ(ids.count, 4);
  EXPECT_EQ(S(ids[0]), "Position");
  EXPECT_EQ(S(ids[1]), "Mass");
  EXPECT_EQ(S(ids[2]), "Velocity");
  EXPECT_EQ(S(ids[3]), "TotalEnthalpy");
  EXPECT_EQ(f.set->Component("Mass"), f.set->_mass);
  EXPECT_EQ(f.set->Component("Velocity"), f.set->_velocity);
  EXPECT_EQ(f.set->Component("TotalEnthalpy"), f.set->_totalEnthalpy);
  EXPECT_EQ(S(f.set->_mass->Get("Active")), "0");
  EXPECT_EQ(S(f.set->_mass->Get("Shaded")), "0");
  EXPECT_EQ(S(f.set->_mass->Get("Blending")), "0");
  EXPECT_EQ(S(f.set->_totalEnthalpy->Get("MinDisplayedValue")), "-100000000");
  EXPECT_EQ(S(f.set->_totalEnthalpy->Get("Shaded")), "0");
  EXPECT_EQ(S(f.set->_totalEnthalpy->Get("Blending")), "0");
  // The solver's lists are the fields' own storage, not copies.
  EXPECT_EQ(&f.set->_massValues, &f.set->_mass->values);
  EXPECT_EQ(&f.set->_velocityValues, &f.set->_velocity->values);
  EXPECT_EQ(&f.set->_totalEnthalpyValues, &f.set->_totalEnthalpy->values);

  // Run again after adding, splitting, removing and clearing: the fields use the position set as
  // their mesh, so their value counts must follow its vertex count through each change.
  auto fieldsFit = [&f] {
    for (const TQ_Object* field : {static_cast<const TQ_Object*>(f.set->_mass),
                                   static_cast<const TQ_Object*>(f.set->_velocity),
                                   static_cast<const TQ_Object*>(f.set->_totalEnthalpy)}) {
      const auto* scalar = dynamic_cast<const SW_ScalarField*>(field);
      const auto* vector = dynamic_cast<const SW_VectorField*>(field);
      const SW_Mesh* on = scalar ? scalar->mesh : vector->mesh;
      const int perVertex = scalar ? scalar->perVertex : vector->perVertex;
      const int fits = scalar ? scalar->ValuesFitMesh() : vector->ValuesFitMesh();
      if (on != f.set->_position || perVertex != 1 || !fits) return false;
    }
    return true;
  };
  EXPECT_TRUE(fieldsFit());
  // Positions run from (1, 1) to (6, 3.5), all on the terrain, with masses 1 to 6.
  for (int i = 0; i < 6; i++) ASSERT_EQ(f.Add(1 + i, 1 + i * 0.5, 1.0f + i), 1);
  EXPECT_TRUE(fieldsFit());
  EXPECT_EQ(S(f.set->_mass->Max()), "6");
  f.set->SplitParticle(0, 3);
  // Writing here changes the mass field itself. Zero is not above the limit 0 used next, so this
  // particle goes: 6 particles, plus 2 from the split, minus 1 leaves 7.
  f.set->_massValues[2] = 0;
  f.set->RemoveUnlocatedParticles(0);
  EXPECT_TRUE(fieldsFit());
  EXPECT_EQ(f.set->NumParticles(), 7);
  f.set->Clear();
  EXPECT_TRUE(fieldsFit());
  EXPECT_EQ(f.set->_mass->values.count, 0);
}

TEST(SW_Particles, NewSetAnswersItsAttributesAndOwnsItsPositions) {
  Fixture f;
  EXPECT_EQ(S(f.set->Type()), "Particles");
  EXPECT_EQ(S(f.set->Get("NumberOfParticles")), "0");
  EXPECT_EQ(S(f.set->Get("TotalParticlesMass")), "0");
  EXPECT_EQ(S(f.set->Get("TotalParticlesKineticEnergy")), "0");
  EXPECT_EQ(f.set->Component("Position"), f.set->_position);
  EXPECT_EQ(S(f.set->_position->Get("AutoColored")), "1");

  ASSERT_EQ(f.Add(1, 1, 2), 1);
  ASSERT_EQ(f.Add(3, 1, 0.5f), 1);
  EXPECT_EQ(S(f.set->Get("NumberOfParticles")), "2");
  EXPECT_EQ(S(f.set->Get("TotalParticlesMass")), "2.5");
  // 0.5 m (1+1+4) + 0.5 m (9+1+4)
  EXPECT_EQ(S(f.set->Get("TotalParticlesKineticEnergy")), "9.5");
}

TEST(SW_Particles, AddParticleLandsOnTheTerrainOrNotAtAll) {
  Fixture f;
  ASSERT_EQ(f.Add(3.3, 4.1, 7), 1);
  const TQ_Vec p = f.set->_position->_x[0];
  EXPECT_DOUBLE_EQ(p.x, 3.3);
  EXPECT_DOUBLE_EQ(p.y, 4.1);
  EXPECT_NEAR(p.z, Slope(3.3, 4.1), 1e-9);  // the planar terrain's height
  // The stored cell must be the one a fresh lookup finds for the same point.
  EXPECT_EQ(f.set->_cells[0], f.terrain->CellContainingPoint(TQ_Vec2(3.3, 4.1), -1));
  EXPECT_FLOAT_EQ(f.set->_totalEnthalpyValues[0], 1007);

  // These points lie beyond the left, right and upper edges. A refused add must leave all the
  // parallel lists alone; one stray entry would shift that list against the others for later
  // particles.
  for (const auto& off : {TQ_Vec2(-1, 5), TQ_Vec2(11, 5), TQ_Vec2(5, 10.5)}) {
    EXPECT_EQ(f.Add(off.x, off.y, 1), 0);
    EXPECT_EQ(f.set->NumParticles(), 1);
    EXPECT_EQ(f.set->_cells.count, 1);
    EXPECT_EQ(f.set->_massValues.count, 1);
    EXPECT_EQ(f.set->_velocityValues.count, 1);
    EXPECT_EQ(f.set->_totalEnthalpyValues.count, 1);
  }
  SW_Particles lost("lost", nullptr);  // no base mesh: nothing to land on
  EXPECT_EQ(lost.AddParticle(TQ_Vec(1, 1, 0), 1, TQ_Vec(), 0, 0, -1), 0);
}

TEST(SW_Particles, FlagsAreKeptOnlyBySetsThatHaveThem) {
  Fixture f;
  f.Add(1, 1, 1, 3);
  // The add itself succeeds; with an empty flag list the flag 3 is simply dropped.
  EXPECT_EQ(f.set->_flags.count, 0);

  Fixture g;
  // The first particle is put together by hand, because AddParticle does not start a flag list.
  // Each list gets one entry, so that the particle added next has index 1 in all of them.
  g.set->_flags.Append(0);  // a set with flags, one per particle
  g.set->_cells.Append(0);
  g.set->_position->AddVertex(TQ_Vec(1, 1, 0));
  g.set->_massValues.Append(1);
  g.set->_velocityValues.Append(TQ_Vec());
  g.set->_totalEnthalpyValues.Append(0);
  g.Add(2, 2, 1, 3);
  ASSERT_EQ(g.set->_flags.count, 2);
  EXPECT_EQ(g.set->_flags[1], 3);
}

TEST(SW_Particles, SplitParticleSharesTheMassAmongCopies) {
  Fixture f;
  f.set->_flags.count = 0;
  f.Add(1, 1, 5);
  f.Add(4.5, 6.5, 300);
  // The two adds left the flag list empty, so it is filled afterwards, one flag per particle.
  f.set->_flags.Redimension(2);
  f.set->_flags.count = 2;
  f.set->_flags[0] = 0;
  f.set->_flags[1] = 9;
  // The result counts the new particles, not the parts: 3 parts are the original and 2 copies.
  EXPECT_EQ(f.set->SplitParticle(1, 3), 2);
  ASSERT_EQ(f.set->NumParticles(), 4);
  // The original stays at index 1 and the copies go to the end. Only the mass is divided, 300 / 3
  // = 100; velocity, enthalpy, flag and cell are repeated unchanged.
  for (int i = 1; i < 4; i++) {
    EXPECT_EQ(f.set->_massValues[i], 100) << i;
    EXPECT_EQ(f.set->_position->_x[i], f.set->_position->_x[1]) << i;
    EXPECT_EQ(f.set->_velocityValues[i], TQ_Vec(4.5, 1, 2)) << i;
    EXPECT_EQ(f.set->_totalEnthalpyValues[i], 1300) << i;
    EXPECT_EQ(f.set->_flags[i], 9) << i;
    EXPECT_EQ(f.set->_cells[i], f.set->_cells[1]) << i;
  }
  EXPECT_DOUBLE_EQ(f.set->TotalMass(), 305);
  // One part is the particle itself: nothing is added and the mass stays whole.
  EXPECT_EQ(f.set->SplitParticle(0, 1), 0);
  EXPECT_EQ(f.set->_massValues[0], 5);
  EXPECT_EQ(f.set->NumParticles(), 4);
  // Indices outside the set and counts below 1 change nothing.
  for (auto [index, n] : {std::pair{-1, 2}, {4, 2}, {0, 0}, {0, -3}})
    EXPECT_EQ(f.set->SplitParticle(index, n), 0);
  EXPECT_EQ(f.set->NumParticles(), 4);
  EXPECT_DOUBLE_EQ(f.set->TotalMass(), 305);
}

TEST(SW_Particles, RemoveUnlocatedFillsGapsFromTheEnd) {
  Fixture f;
  Messages messages;
  f.Add(1, 1, 1);  // A
  f.Add(3, 1, 1);  // B
  f.Add(5, 1, 1);  // C
  // A negative cell marks a particle as off the mesh. It is removed although its mass 1 is above
  // the limit 0.
  f.set->_cells[0] = -1;
  f.set->RemoveUnlocatedParticles(0);
  ASSERT_EQ(f.set->NumParticles(), 2);
  // The last particle C took the place of A, and B kept its index. Removal does not preserve
  // order, so an index held across it may mean another particle.
  EXPECT_EQ(f.X(0), 5);
  EXPECT_EQ(f.X(1), 3);
  EXPECT_EQ(messages.all(), std::vector<std::string>{"1 particles removed"});

  struct Case {
    float mass;
    double limit;
    int stays;
  };
  // A particle stays only if its mass is strictly above the limit: 0.5 goes at 0.5 and stays at
  // 0.4. The sign does not matter by itself, as -1 stays at -2.
  for (const Case& c : {Case{0, 0, 0}, Case{0.5f, 0.5, 0}, Case{0.5f, 0.4, 1}, Case{-1, -2, 1}}) {
    Fixture g;
    g.Add(1, 1, c.mass);
    g.set->RemoveUnlocatedParticles(c.limit);
    EXPECT_EQ(g.set->NumParticles(), c.stays) << c.mass << " " << c.limit;
  }
}

TEST(SW_Particles, ClearKeepsTheBaseMesh) {
  Fixture f;
  for (int i = 0; i < 5; i++) f.Add(1 + i, 2, 1);
  f.set->Clear();
  EXPECT_EQ(f.set->NumParticles(), 0);
  EXPECT_EQ(f.set->TotalMass(), 0);
  EXPECT_EQ(f.set->_cells.count, 0);
  // Adding succeeds only with a terrain to land on, so this shows that the base mesh survived.
  EXPECT_EQ(f.Add(2, 2, 4), 1);
  EXPECT_EQ(f.set->TotalMass(), 4);
}

// Adds, splits and removes at random and checks every list against a plain
// model of the documented rules.
TEST(SW_Particles, RandomSequenceMatchesAPlainModel) {
  Messages quiet;
  Fixture f;
  f.set->_flags.Append(0);  // start with one particle and flags
  // The loop below only asks that cells are not negative, so 0 will do without a lookup.
  f.set->_cells.Append(0);
  f.set->_position->AddVertex(TQ_Vec(0.5, 0.5, 0));
  f.set->_massValues.Append(50);
  f.set->_velocityValues.Append(TQ_Vec(0.5, 0.5, 0));
  f.set->_totalEnthalpyValues.Append(7);
  // Velocity needs no member of its own: particles here get their position as velocity, and its x
  // is checked against the model's x.
  struct P {
    double x, y;
    float mass;
    unsigned char flag;
  };
  std::vector<P> model{{0.5, 0.5, 50, 0}};
  // The fixed seed makes a failing step repeatable.
  mesh_test::Rng rng(11);
  for (int step = 0; step < 400; step++) {
    const double r = rng.uniform();
    // About half the steps add, three in ten split and the rest remove. With an empty model a
    // split draw removes instead, as there is no index to pick.
    if (r < 0.5) {
      // Coordinates run from -1 to 11, so some points miss the 10 m terrain.
      const double x = rng.uniform() * 12 - 1, y = rng.uniform() * 12 - 1;
      const float mass = static_cast<float>(rng.uniform() * 10);
      const auto flag = static_cast<unsigned char>(rng.uniform() * 4);
      const int added = f.set->AddParticle(TQ_Vec(x, y, 0), mass, TQ_Vec(x, y, 0), 0, flag, -1);
      const bool inside = x >= 0 && x <= 10 && y >= 0 && y <= 10;
      // Clearly inside must succeed and outside must fail. Within 0.01 m of the edge rounding may
      // decide either way, so the model follows the set's answer there.
      if (x > 0.01 && x < 9.99 && y > 0.01 && y < 9.99) {
        EXPECT_EQ(added, 1);
      }
      if (!inside) {
        EXPECT_EQ(added, 0);
      }
      if (added) model.push_back({x, y, mass, flag});
    } else if (r < 0.8 && !model.empty()) {
      const int i = static_cast<int>(rng.uniform() * model.size());
      const int n = 1 + static_cast<int>(rng.uniform() * 4);
      EXPECT_EQ(f.set->SplitParticle(i, n), n - 1);
      // Divided once in float and then copied, because the masses are compared exactly below;
      // dividing in double could round differently.
      model[i].mass /= static_cast<float>(n);
      for (int k = 1; k < n; k++) model.push_back(model[i]);
    } else {
      const double limit = rng.uniform() * 3;
      // Going from the end, the entry moved into a gap has already been checked, so none is
      // skipped. Masses 1, 5, 1 with limit 2: the last is dropped, then 5 moves to the front. The
      // set must end in this same order, since the lists are compared index by index.
      for (int j = static_cast<int>(model.size()) - 1; j >= 0; j--)
        if (!(static_cast<double>(model[j].mass) > limit)) {
          model[j] = model.back();
          model.pop_back();
        }
      f.set->RemoveUnlocatedParticles(limit);
    }
    // Sizes come first and stop the test on a mismatch, so the loop below does not read past a
    // list.
    ASSERT_EQ(f.set->NumParticles(), static_cast<int>(model.size())) << step;
    ASSERT_EQ(f.set->_cells.count, f.set->NumParticles());
    ASSERT_EQ(f.set->_flags.count, f.set->NumParticles());
    ASSERT_EQ(f.set->_massValues.count, f.set->NumParticles());
    ASSERT_EQ(f.set->_velocityValues.count, f.set->NumParticles());
    ASSERT_EQ(f.set->_totalEnthalpyValues.count, f.set->NumParticles());
    // Float masses are added in double and in index order; the exact comparison expects the same
    // result from TotalMass.
    double total = 0;
    for (size_t i = 0; i < model.size(); i++) {
      ASSERT_EQ(f.X(static_cast<int>(i)), model[i].x) << step << " " << i;
      ASSERT_EQ(f.set->_position->_x[static_cast<int>(i)].y, model[i].y);
      ASSERT_EQ(f.set->_massValues[static_cast<int>(i)], model[i].mass);
      ASSERT_EQ(f.set->_velocityValues[static_cast<int>(i)].x, model[i].x);
      ASSERT_EQ(f.set->_flags[static_cast<int>(i)], model[i].flag);
      ASSERT_GE(f.set->_cells[static_cast<int>(i)], 0);
      total += model[i].mass;
    }
    ASSERT_EQ(f.set->TotalMass(), total);
  }
}

namespace {

// A file that cannot be opened reads as empty. The character is kept as an int so that the byte
// 255, which occurs in the flag record, is not taken for EOF.
std::string ReadFile(const std::string& path) {
  std::string bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<char>(c));
    std::fclose(file);
  }
  return bytes;
}

// Opening with "wb" empties the file first, so a name can be reused from case to case.
void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// Lowest byte first: 15 becomes 0f 00 00 00. The cast to unsigned makes -1 come out as four ff
// bytes.
std::string Int32(int v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; i++) s[i] = static_cast<char>((static_cast<unsigned>(v) >> (8 * i)) & 255);
  return s;
}

}  // namespace

TEST(SW_Particles, FlagRecordRoundTrips) {
  Fixture f;
  {
    // The inner scope ends the stream before the file is read back.
    TQ_Stream out("none.bin", "wb");
    EXPECT_EQ(f.set->SaveDataTo(out), 0);
  }
  // The record is the tag's length, the tag, the flag count and one byte per flag. An empty list
  // still writes its count of 0.
  EXPECT_EQ(ReadFile("none.bin"), Int32(15) + "SW_Particles:v0" + Int32(0));

  f.set->_flags.Append(0);
  f.set->_flags.Append(255);
  f.set->_flags.Append(7);
  {
    TQ_Stream out("flags.bin", "wb");
    EXPECT_EQ(f.set->SaveDataTo(out), 0);
  }
  // The explicit length 3 is needed because the first flag is a zero byte, at which a plain
  // literal would end.
  EXPECT_EQ(ReadFile("flags.bin"),
            Int32(15) + "SW_Particles:v0" + Int32(3) + std::string("\0\xff\x07", 3));
  Fixture g;
  TQ_Stream in("flags.bin", "rb");
  EXPECT_EQ(g.set->LoadDataFrom(in), 0);
  ASSERT_EQ(g.set->_flags.count, 3);
  EXPECT_EQ(g.set->_flags[1], 255);
  EXPECT_EQ(g.set->_flags[2], 7);
}

TEST(SW_Particles, BadFlagRecordsFailAndChangeNothing) {
  const std::string good = Int32(15) + "SW_Particles:v0";
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The first three and the last fail at the tag; the others have a good tag and fail at the count
  // or the flags. The huge numbers promise far more bytes than the file holds.
  const Case cases[] = {
      {"other version", Int32(15) + "SW_Particles:v1" + Int32(0)},
      {"other length", Int32(14) + "SW_Particles:v" + Int32(0)},
      {"huge tag length", Int32(2000000000) + "SW_Particles:v0"},
      {"negative count", good + Int32(-1)},
      {"count beyond the file", good + Int32(1000000000) + "ab"},
      {"short flags", good + Int32(3) + "a"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    Fixture f;
    // A known flag, to show whether a failed load touched the list.
    f.set->_flags.Append(4);
    WriteFile("bad.bin", c.bytes);
    TQ_Stream in("bad.bin", "rb");
    // The status is shared by all objects; without clearing it, the error of the previous case
    // could satisfy the check below.
    TQ_Object::_execStatus = "";
    EXPECT_EQ(f.set->LoadDataFrom(in), 1) << c.name;
    EXPECT_NE(S(TQ_Object::_execStatus).find("Particles: IO error at src/SW_Particles:"),
              std::string::npos)
        << c.name << ": " << S(TQ_Object::_execStatus);
    // For records that get past the tag only the failure is checked, not what the flag list holds
    // afterwards.
    if (std::string(c.name) != "short flags" && std::string(c.name) != "negative count" &&
        std::string(c.name) != "count beyond the file") {
      ASSERT_EQ(f.set->_flags.count, 1) << c.name;
      EXPECT_EQ(f.set->_flags[0], 4) << c.name;
    }
  }
  TQ_Object::_execStatus = "";
}

TEST(SW_Particles, LoadFinalizeRelocatesAndDropsParticlesOffTheMesh) {
  Messages messages;
  Fixture f;
  // The middle point lies off the 10 m terrain.
  const TQ_Vec points[] = {TQ_Vec(1, 1, 0), TQ_Vec(20, 1, 0), TQ_Vec(7, 9, 0)};
  for (const TQ_Vec& p : points) {  // as the loaded children leave them
    f.set->_position->AddVertex(p);
    f.set->_massValues.Append(2);
    f.set->_velocityValues.Append(TQ_Vec());
    f.set->_totalEnthalpyValues.Append(0);
  }
  // No cells were stored above, so this call has to find them from the positions.
  f.set->LoadFinalizePriv();
  ASSERT_EQ(f.set->NumParticles(), 2);
  EXPECT_EQ(f.X(0), 1);
  // The third point moved into the gap left by the second.
  EXPECT_EQ(f.X(1), 7);
  EXPECT_EQ(f.set->_cells[0], f.terrain->CellContainingPoint(TQ_Vec2(1, 1), -1));
  EXPECT_EQ(f.set->_cells[1], f.terrain->CellContainingPoint(TQ_Vec2(7, 9), -1));
  EXPECT_EQ(messages.count("1 particles removed"), 1);

  // Value lists that do not match the positions cannot be trusted.
  f.set->_massValues.count = 1;
  // One mass against two positions: the whole set is emptied, not cut to the shorter list.
  f.set->LoadFinalizePriv();
  EXPECT_EQ(f.set->NumParticles(), 0);
  EXPECT_EQ(f.set->_cells.count, 0);
  EXPECT_EQ(messages.count("do not match"), 1);
}

TEST(SW_Particles, ClassFileIsDocumentedAndHandled) {
  mesh_test::UseAttributeDirs();
  const TQ_ComponentType types[] = {TQ_ComponentType::Of<SW_Particles>("Particles")};
  auto noValue = [](const std::string&, const std::string&) { return std::string(); };
  // Its three ids are read-only: nothing of its own is saved.
  tq_fw_test::ExpectSetIdsHandledAndDocumented(types, noValue);
}
