// The terrain mesh's draw pass: what it leaves behind for other code.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mesh_test_support.h"

using mesh_test::BuildJittered;
using mesh_test::Messages;
using mesh_test::NewMesh;

namespace {

// Builds a new cone for each caller, highest at (50, 50) and falling one unit per unit of
// distance, so tests can change settings without affecting one another.
std::unique_ptr<SW_Mesh> hill() {
  auto m = NewMesh();
  BuildJittered(*m, 10, 10, 10.0, 0.2, false, 3,
                [](double x, double y) { return 300 - std::hypot(x - 50, y - 50); });
  // Both tables are emptied here, so the full counts checked after Update can only come from the
  // pass itself.
  m->_vertexNormals.count = 0;
  m->_lcc.count = 0;
  return m;
}

}  // namespace

TEST(SW_Mesh_draw, PassBuildsMissingTablesAndRebuildsLinesOnlyAfterAStepIsSet) {
  auto m = hill();
  Messages msgs;
  m->Update();
  ASSERT_TRUE(m->_contourLines);
  EXPECT_EQ(m->_vertexNormals.count, m->NumVertices());
  EXPECT_EQ(m->_lcc.count, m->NumCells());
  // Kept only to compare addresses; it must not be dereferenced once a later Update has replaced
  // the set.
  const SW_ContourLines* first = m->_contourLines.get();
  m->Update();
  EXPECT_EQ(m->_contourLines.get(), first) << "no new settings: the set stays";
  EXPECT_EQ(msgs.count("computing contour lines of m..."), 1);
  m->Set("ContourLinesMajorStep", "100");  // the same value still forces a new set
  m->Update();
  // Rebuilds are counted by message because a new set could be allocated at the old one's address,
  // which would make a pointer comparison unreliable.
  EXPECT_EQ(msgs.count("computing contour lines of m..."), 2);
  m->Set("ContourLinesMinorStep", "5");
  m->Update();
  EXPECT_EQ(msgs.count("computing contour lines of m..."), 3);
  bool fine = false;
  // One level off the old step is enough: 245 leaves 5 when divided by 20, while 240 and 260 leave
  // 0.
  for (int i = 0; i < m->_contourLines->NumLines(); i++)
    fine |= std::fmod(m->_contourLines->_lines.data[i]->_level, 20.0f) != 0;
  EXPECT_TRUE(fine) << "levels of the new step";
}

TEST(SW_Mesh_draw, MajorLinesGetTheLabelsAndSettings) {
  auto m = hill();  // heights 229..300: levels 240, 260, 280, 300 with step 20
  m->ContourLinesLabelDistance = 42;
  m->Update();
  int major = 0, minor = 0;
  for (int i = 0; i < m->_contourLines->NumLines(); i++) {
    const SW_ContourLine& l = *m->_contourLines->_lines.data[i];
    EXPECT_EQ(l._labelDistance, 42.0f);
    const bool isMajor = l._level == 300.0f;  // major step 100
    EXPECT_EQ(l._labelled, isMajor ? 1 : 0) << l._level;
    (isMajor ? major : minor)++;
  }
  // Level 300 touches the cone only at its very top, so a major line is not required; minor lines
  // are.
  EXPECT_GT(major + minor, 0);
  EXPECT_GT(minor, 0);
}

TEST(SW_Mesh_draw, EmptyMeshDoesNothingAndVariablesAreSet) {
  auto empty = NewMesh();
  empty->Update();
  EXPECT_FALSE(empty->_contourLines);

  auto m = hill();
  m->Set("$cont_lines_inv_bg_col", "0");
  m->Set("$glarr", "1");
  Messages msgs;
  m->Update();
  EXPECT_EQ(m->Get("$cont_lines_col"), "0 0 0");
  ASSERT_EQ(msgs.count("frames_per_sec:"), 1);
  for (const auto& t : msgs.all()) {
    // The prefix is 15 characters long, so substr(15) leaves the number; std::stod also accepts
    // "inf" and "nan", which isfinite then rejects.
    if (t.rfind("frames_per_sec:", 0) == 0) {
      EXPECT_TRUE(std::isfinite(std::stod(t.substr(15)))) << t;
    }
  }
}

TEST(SW_Mesh_draw, CoarseCopyIsMadeOnceWithThreeTimesTheCellSize) {
  auto m = hill();
  // Fixes the cell size from which the expected 30 follows, as 3 * 10.
  m->Dx = 10;
  m->DrawCoarsened = 1;
  m->Update();
  ASSERT_TRUE(m->_coarseMesh);
  const SW_Mesh* coarse = m->_coarseMesh.get();
  EXPECT_EQ(coarse->Id(), "coarse");
  EXPECT_EQ(coarse->Dx, 30);
  EXPECT_EQ(coarse->BaseMesh, m->IdAbs());
  m->Update();
  EXPECT_EQ(m->_coarseMesh.get(), coarse);
}

TEST(SW_Mesh_draw, MajorLinesAreTheMultiplesOfTheMajorStepOnly) {
  // Heights 190..235 give the levels 200 and 220 with minor step 20: 200
  // is a multiple of the major step 100, 220 lies one minor step past it.
  Messages quiet;
  auto m = NewMesh();
  // The slope of 0.63 puts level 200 about 55.6 from the centre and level 220 about 23.8, both
  // inside the corner distance of 70.7.
  BuildJittered(*m, 10, 10, 10.0, 0.2, false, 3,
                [](double x, double y) { return 235 - 0.63 * std::hypot(x - 50, y - 50); });
  m->Update();
  ASSERT_TRUE(m->_contourLines);
  int seen200 = 0, seen220 = 0;
  for (int i = 0; i < m->_contourLines->NumLines(); i++) {
    const SW_ContourLine& l = *m->_contourLines->_lines.data[i];
    if (l._level == 200.0f) {
      seen200++;
      EXPECT_EQ(l._labelled, 1);
    } else if (l._level == 220.0f) {
      seen220++;
      EXPECT_EQ(l._labelled, 0);
    }
  }
  // Without these two checks the test would pass even if the loop met neither level.
  EXPECT_GT(seen200, 0);
  EXPECT_GT(seen220, 0);
}
