// Tests of the surface files: round trips of both variants, the variant
// chosen by the name, linking on reading, and hostile files that must be
// refused with the surface left as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cmath>
#include <string>

#include "TQ_TriangulatedSurface.h"
#include "tq_test_support.h"
#include "volmesh_fixtures.h"

using volmesh_test::MakeCube;

// Surfaces go out through Export and come back through Import, or Import reads texts written by
// hand, with the printed messages captured for checking. A file holds the box, the vertex count
// and vertices, then the triangle count and triangles; the tbp variant adds a patch number to each
// triangle. Corners and patches count from one in the file and from zero in memory. Neighbours are
// not stored, so reading has to link the triangles again. Both calls return 0 on success and 1 on
// failure.
TEST(TQ_TriangulatedSurface_files, TbpRoundTripKeepsCornersPatchesAndSixDigits) {
  TQ_TriangulatedSurface s;
  MakeCube(s, 1.23456789, TQ_Vec(-0.5, 2, 1e6));
  s.UpdateBoundingBox();
  // Gives patches 0, 1, 2, -1, 1, 2, 0, -1 and so on: three patches in use, mixed with triangles
  // that have none. The -1 must survive although a negative number in a file is refused.
  for (int i = 0; i < 12; i++) s._triangles[i].patch = i % 4 == 3 ? -1 : i % 3;
  std::string log = tq_test::CaptureStdout([&] { ASSERT_EQ(s.Export("cube.tbp"), 0); });
  EXPECT_NE(log.find("writing BReTUS tbp file cube.tbp:"), std::string::npos);
  EXPECT_NE(log.find("writing 12 triangles with patch numbers"), std::string::npos);

  TQ_TriangulatedSurface r;
  tq_test::CaptureStdout([&] { ASSERT_EQ(r.Import("cube.tbp"), 0); });
  ASSERT_EQ(r._vertices.count, 8);
  ASSERT_EQ(r._triangles.count, 12);
  EXPECT_EQ(r._nPatches, 3);
  EXPECT_EQ(r._open.count, 12);
  for (int i = 0; i < 12; i++) {
    for (int k = 0; k < 3; k++) {
      EXPECT_EQ(r._triangles[i].vertex[k], s._triangles[i].vertex[k]);
      // Equal neighbours show that linking on reading restores what the file leaves out.
      EXPECT_EQ(r._triangles[i].neighbour[k], s._triangles[i].neighbour[k]);
    }
    EXPECT_EQ(r._triangles[i].patch, s._triangles[i].patch);
  }
  // Six significant digits leave a relative error of up to 5e-6, so the tolerance grows with the
  // value. Near z = 1e6 that allows about 5, enough for 1000001.23 coming back as 1000000.
  for (int i = 0; i < 8; i++)
    for (int j = 0; j < 3; j++)
      EXPECT_NEAR(r._vertices[i][j], s._vertices[i][j], 5e-6 * (1 + std::fabs(s._vertices[i][j])));
  EXPECT_NEAR(r._max.z, s._max.z, 5);  // 1.00000e+06: six digits
}

TEST(TQ_TriangulatedSurface_files, VariantComesFromTheLastDot) {
  TQ_TriangulatedSurface s;
  MakeCube(s);
  // The highest patch number decides the count, so a single 6 must give seven patches when the
  // variant keeps them.
  s._triangles[0].patch = 6;
  struct Case {
    const char* name;
    int fields;  // per triangle line
  } cases[] = {{"a.b.tbs", 3}, {"x.tbs.bak", 4}, {"x.TBS", 4}, {"x.tbp", 4}, {"noext", 4}};
  for (const Case& c : cases) {
    tq_test::CaptureStdout([&] { ASSERT_EQ(s.Export(c.name), 0); });
    std::string text = tq_test::ReadFile(c.name);
    // The search starts before the final newline, so it finds the one that ends the line before
    // the last.
    std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
    int blanks = 0;
    for (char ch : last) blanks += ch == ' ';
    EXPECT_EQ(blanks + 1, c.fields) << c.name << ": " << last;
    TQ_TriangulatedSurface r;
    tq_test::CaptureStdout([&] { ASSERT_EQ(r.Import(c.name), 0); });
    EXPECT_EQ(r._nPatches, c.fields == 3 ? 0 : 7) << c.name;
    EXPECT_EQ(r._triangles[0].patch, c.fields == 3 ? -1 : 6) << c.name;
  }
}

TEST(TQ_TriangulatedSurface_files, LinksOnlyOppositelyRunEdges) {
  tq_test::WriteFile("opp.tbs", "0 0 0\n1 1 0\n4\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n2\n1 2 3\n3 2 4\n");
  tq_test::WriteFile("same.tbs", "0 0 0\n1 1 0\n4\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n2\n1 2 3\n2 3 4\n");
  TQ_TriangulatedSurface a, b;
  tq_test::CaptureStdout([&] {
    ASSERT_EQ(a.Import("opp.tbs"), 0);
    ASSERT_EQ(b.Import("same.tbs"), 0);
  });
  // In memory the triangles are (0, 1, 2) and (2, 1, 3). The first runs 1 to 2 and the second 2 to
  // 1, so they link across edge 0 of the first and edge 2 of the second.
  EXPECT_EQ(a._triangles[0].neighbour[0], 1);
  EXPECT_EQ(a._triangles[1].neighbour[2], 0);
  // Here the triangles are (0, 1, 2) and (1, 2, 3), both running 1 to 2. Their orientations
  // disagree, so the edge stays open on both sides.
  for (int t = 0; t < 2; t++)
    for (int k = 0; k < 3; k++) EXPECT_EQ(b._triangles[t].neighbour[k], -1);
}

TEST(TQ_TriangulatedSurface_files, PatchCountIsTheLargestNumberAndAnyLayoutReads) {
  // Line ends carry no meaning: the text mixes CR LF, tabs and double blanks, and the triangle
  // count shares a line with the first triangle.
  tq_test::WriteFile("p.tbp",
                     "0 0 0 1 1 1 4\r\n0 0 0  1 0 0\t0 1 0\n0 0 1\n 4 1 3 2 3\n"
                     "1 2 4 3 1 4 3 1 2 3 4 1\n");
  TQ_TriangulatedSurface s;
  tq_test::CaptureStdout([&] { ASSERT_EQ(s.Import("p.tbp"), 0); });
  // The file uses patches 3 and 1 only; the unused 2 still counts, since the largest number sets
  // the total.
  EXPECT_EQ(s._nPatches, 3);
  ASSERT_EQ(s._triangles.count, 4);
  int patches[4] = {2, 2, 0, 0};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(s._triangles[i].patch, patches[i]);
    for (int n : s._triangles[i].neighbour) EXPECT_GE(n, 0);
  }
  // The corner cell has volume 1/6. The positive sign confirms that corner order, and with it the
  // outward direction, survives reading.
  EXPECT_NEAR(s.Volume(), 1.0 / 6, 1e-15);
}

TEST(TQ_TriangulatedSurface_files, EmptySurfaceWritesCountsOnly) {
  TQ_TriangulatedSurface s;
  tq_test::CaptureStdout([&] { ASSERT_EQ(s.Export("e.tbs"), 0); });
  EXPECT_EQ(tq_test::ReadFile("e.tbs"), "0 0 0\n0 0 0\n0\n0\n");
}

TEST(TQ_TriangulatedSurface_files, HostileFilesAreRefusedWithTheSurfaceUnchanged) {
  struct Case {
    const char* name;
    // The last two cases differ in length only. A count is first compared with the text that
    // remains, which refuses the shorter file at once; trailing blanks carry the other past that
    // check, so the missing number is found while reading. Corner numbers 0 and 4 are the first
    // ones outside the valid range 1 to 3.
    const char* text;
    const char* why;
  } cases[] = {
      {"empty.tbs", "", "missing number"},
      {"shortbox.tbs", "0 0 0 1 1", "missing number"},
      {"negcount.tbs", "0 0 0 1 1 1 -3\n", "out of range"},
      {"hugecount.tbs", "0 0 0 1 1 1 2000000000\n0 0 0\n", "exceeds what the file holds"},
      {"overflow.tbs", "0 0 0 1 1 1 99999999999999999999\n", "bad integer"},
      {"hugetris.tbs", "0 0 0 1 1 1 3\n0 0 0 1 0 0 0 1 0\n2147483647\n1 2 3\n",
       "exceeds what the file holds"},
      {"zeroindex.tbs", "0 0 0 1 1 1 3\n0 0 0 1 0 0 0 1 0\n1\n0 1 2\n", "out of range"},
      {"bigindex.tbs", "0 0 0 1 1 1 3\n0 0 0 1 0 0 0 1 0\n1\n1 2 4\n", "out of range"},
      {"negpatch.tbp", "0 0 0 1 1 1 3\n0 0 0 1 0 0 0 1 0\n1\n1 2 3 -1\n", "out of range"},
      {"nan.tbs", "0 0 0 1 1 1 3\n0 0 nan 1 0 0 0 1 0\n1\n1 2 3\n", "bad number"},
      {"inf.tbs", "0 0 0 1 1 1 3\n0 0 1e999 1 0 0 0 1 0\n1\n1 2 3\n", "bad number"},
      {"garbage.tbs", "0 0 0 1 1 1 3\n0 0 0x 1 0 0 0 1 0\n1\n1 2 3\n", "bad number"},
      {"fraction.tbs", "0 0 0 1 1 1 3.0\n0 0 0 1 0 0 0 1 0\n1\n1 2 3\n", "bad integer"},
      {"shortfile.tbp", "0 0 0 1 1 1 3\n0 0 0 1 0 0 0 1 0\n2\n1 2 3 1\n1 2",
       "exceeds what the file holds"},
      {"truncated.tbp", "0 0 0 1 1 1 3\n0 0 0 1 0 0 0 1 0\n2\n1 2 3 1\n1 2            \n",
       "missing number"},
  };
  for (const Case& c : cases) {
    TQ_TriangulatedSurface s;
    volmesh_test::MakeCube(s);
    // A marker that neither the cube nor the files' boxes contain: if a refused file had already
    // stored its box, -9 would be gone.
    s._min = TQ_Vec(-9, -9, -9);
    tq_test::WriteFile(c.name, c.text);
    int rc = 0;
    std::string out = tq_test::CaptureStdout([&] { rc = s.Import(c.name); });
    EXPECT_EQ(rc, 1) << c.name;
    EXPECT_NE(out.find(std::string("ERROR: ") + c.name + ": line "), std::string::npos)
        << c.name << "\n" << out;
    EXPECT_NE(out.find(c.why), std::string::npos) << c.name << "\n" << out;
    EXPECT_EQ(s._vertices.count, 8) << c.name;
    EXPECT_EQ(s._triangles.count, 12) << c.name;
    EXPECT_EQ(s._min.x, -9) << c.name;
    // The counts alone would miss altered coordinates or corners; the volume depends on both.
    EXPECT_NEAR(s.Volume(), 1, 1e-14) << c.name;
  }
}

TEST(TQ_TriangulatedSurface_files, MissingAndUnwritableFiles) {
  TQ_TriangulatedSurface s;
  MakeCube(s);
  std::string out = tq_test::CaptureStdout([&] { EXPECT_EQ(s.Import("nothere.tbp"), 1); });
  EXPECT_NE(out.find("cannot open file 'nothere.tbp' !"), std::string::npos);
  EXPECT_EQ(s._triangles.count, 12);
  // A directory of a surface's name is no file: refused, not read.
  ASSERT_EQ(mkdir("d.tbp", 0777), 0);
  // On Linux a directory can be opened for reading and fails only at the first read, so a
  // successful open alone does not prove that the name is a file.
  out = tq_test::CaptureStdout([&] { EXPECT_EQ(s.Import("d.tbp"), 1); });
  EXPECT_NE(out.find("cannot open file 'd.tbp' !"), std::string::npos) << out;
  EXPECT_EQ(s._triangles.count, 12);
  out = tq_test::CaptureStdout([&] { EXPECT_EQ(s.Export("no/such/dir/x.tbp"), 1); });
  EXPECT_NE(out.find("cannot open file 'no/such/dir/x.tbp' !"), std::string::npos);
  // This Linux device opens normally but fails every write for lack of space. Because output is
  // buffered, the failure may appear only on flushing or closing, and Export must still report it.
  // Systems without the device skip the check.
  if (access("/dev/full", W_OK) == 0) {
    out = tq_test::CaptureStdout([&] { EXPECT_EQ(s.Export("/dev/full"), 1); });
    EXPECT_NE(out.find("ERROR: writing file '/dev/full' failed"), std::string::npos) << out;
  }
}
