// Tests of the polyline files: xy/xyz, nxyz and DXF writing and reading with
// their quirks (fixtures data/polyline_*), the header lookup, and the chaining
// of loose segments. Where python3 with ezdxf is installed, a real DXF reader
// reads what we write and writes what we read.
#include "TQ_Polyline.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tq_test_support.h"

namespace {

using Pt = std::array<double, 3>;

std::string dataPath(const char* name) { return std::string(TQ_TEST_DATA_DIR) + "/" + name; }

TQ_Polyline makeLine(const std::vector<Pt>& pts, const char* header = "") {
  TQ_Polyline pl;
  for (const Pt& p : pts) {
    TQ_Vec v;
    v.x = p[0];
    v.y = p[1];
    v.z = p[2];
    pl.points.Append(v);
  }
  pl.header = header;
  return pl;
}

std::vector<Pt> pointsOf(const TQ_Polyline& pl) {
  std::vector<Pt> out;
  for (int i = 0; i < pl.points.count; i++)
    out.push_back({pl.points.data[i].x, pl.points.data[i].y, pl.points.data[i].z});
  return out;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Sets the DXF dictionary naming for one scope, so a failing test cannot
// leave it on for the next.
struct XdictScope {
  explicit XdictScope(int on) { TQ_Polyline::_importXDICT = on; }
  ~XdictScope() { TQ_Polyline::_importXDICT = 0; }
};

// The python interpreter that can import ezdxf, or "" when there is none.
std::string ezdxfPython() {
  for (const char* py : {"/usr/bin/python3", "python3"}) {
    std::string cmd = std::string(py) + " -c 'import ezdxf' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) return py;
  }
  return "";
}

std::string runPython(const std::string& python, const std::string& script) {
  tq_test::WriteFile("check.py", script);
  return tq_test::RunCommand(python + " check.py");
}

}  // namespace

// ---------------------------------------------------------------- header text

TEST(TQ_Polyline, HeaderValueMatchesKeysOnlyAtEntryBoundaries) {
  struct Case {
    const char* header;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"name=x;d0=1.5;", "name", "x"},
      {"d0=1.5;name=x", "name", "x"},      // last entry without ';'
      {"xname=a;name=b;", "name", "b"},    // a key ending in the key does not hide it
      {"a=name=3;name=4;", "name", "4"},   // nor a value holding it
      {"name=a;name=b;", "name", "a"},     // the first entry wins
      {"name=;", "name", ""},
      {"names=1;", "name", ""},
      {"nam=1;", "name", ""},
      {"name=x;", "", ""},
      {"", "name", ""},
      {"name", "name", ""},
      {"name=F; d0=1.5; rho=300;", "d0", "1.5"},  // written by hand
      {"name=F;\td0 = 1.5;", "d0", " 1.5"},
      {"name=F; xd0=1.5;", "d0", ""},
  };
  for (const Case& c : cases) {
    TQ_Polyline pl;
    pl.header = c.header;
    EXPECT_STREQ(pl.HeaderValue(c.key).c_str(), c.value) << c.header << " / " << c.key;
    EXPECT_STREQ(TQ_Polyline::HeaderValue(TQ_String(c.header), c.key).c_str(), c.value);
  }
}

// ---------------------------------------------------------------- xy and xyz

TEST(TQ_Polyline, WriteXyAndXyzWriteHeaderLinesThenSixDecimals) {
  TQ_Polyline pl = makeLine({{1, 2, 3}, {4.5, 5, 6}}, "name=A;");
  ASSERT_EQ(pl.WriteXy("a.xy"), 0);
  EXPECT_EQ(tq_test::ReadFile("a.xy"), "name=A\n1.000000 2.000000\n4.500000 5.000000\n");
  ASSERT_EQ(pl.WriteXyz("a.xyz"), 0);
  EXPECT_EQ(tq_test::ReadFile("a.xyz"),
            "name=A\n1.000000 2.000000 3.000000\n4.500000 5.000000 6.000000\n");

  // A last entry without ';' still ends its line: the first point must not
  // be glued to the header and lost on reading.
  pl.header = "name=A;d0=2";
  ASSERT_EQ(pl.WriteXyz("b.xyz"), 0);
  EXPECT_EQ(tq_test::ReadFile("b.xyz"),
            "name=A\nd0=2\n1.000000 2.000000 3.000000\n4.500000 5.000000 6.000000\n");
  TQ_Polyline back;
  ASSERT_EQ(back.ReadXyz("b.xyz"), 0);
  EXPECT_STREQ(back.header.c_str(), "name=A;d0=2;");
  EXPECT_EQ(pointsOf(back), pointsOf(pl));

  EXPECT_EQ(pl.WriteXy("missing_dir/a.xy"), 1);
  EXPECT_EQ(pl.WriteXyz("missing_dir/a.xyz"), 1);
}

TEST(TQ_Polyline, ReadXyAndXyzTakeBlankOrCommaSeparatedPoints) {
  tq_test::WriteFile("a.xy", "name=A\n1 2\n3,4\nx\n");
  TQ_Polyline xy;
  ASSERT_EQ(xy.ReadXy("a.xy"), 0);
  EXPECT_STREQ(xy.header.c_str(), "name=A;");
  EXPECT_EQ(pointsOf(xy), (std::vector<Pt>{{1, 2, 0}, {3, 4, 0}}));

  // Readers append: a second read adds to the points and the header.
  tq_test::WriteFile("b.xy", "d0=1.5\n5 6\n");
  ASSERT_EQ(xy.ReadXy("b.xy"), 0);
  EXPECT_STREQ(xy.header.c_str(), "name=A;d0=1.5;");
  EXPECT_EQ(xy.points.count, 3);

  tq_test::WriteFile("a.xyz", "1 2\n1 2 3\n4,5,6\n  7 8 9 extra\n");
  TQ_Polyline xyz;
  ASSERT_EQ(xyz.ReadXyz("a.xyz"), 0);
  EXPECT_EQ(pointsOf(xyz), (std::vector<Pt>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}));
}

TEST(TQ_Polyline, ReadXyzAcceptsCrlfLineEnds) {
  TQ_Polyline pl;
  ASSERT_EQ(pl.ReadXyz(dataPath("polyline_crlf.xyz").c_str()), 0);
  EXPECT_STREQ(pl.header.c_str(), "name=A;d0=1.5;");
  EXPECT_EQ(pointsOf(pl), (std::vector<Pt>{{1, 2, 3}, {4, 5, 6}}));  // "7 8" has no z
}

TEST(TQ_Polyline, HeaderLinesLoseOnlyTrailingControlCharacters) {
  // Tabs and carriage returns go; the last letter of a UTF-8 name stays.
  tq_test::WriteFile("h.xy", "name=Brücke ö\t\r\nk=v;\nrho=200\n");
  TQ_Polyline pl;
  ASSERT_EQ(pl.ReadXy("h.xy"), 0);
  EXPECT_STREQ(pl.header.c_str(), "name=Brücke ö;k=v;rho=200;");
}

TEST(TQ_Polyline, ReadXyFailsWhenTheFileCannotBeRead) {
  TQ_Polyline pl = makeLine({{1, 2, 3}}, "name=A;");
  EXPECT_EQ(pl.ReadXy("no_such.xy"), 1);
  EXPECT_EQ(pl.ReadXyz("."), 1);  // a directory opens but does not read
  EXPECT_EQ(pl.points.count, 1);
  EXPECT_STREQ(pl.header.c_str(), "name=A;");
}

TEST(TQ_Polyline, ReadersTakeLinesOfAnyLength) {
  const std::string longValue(5000, 'v');
  tq_test::WriteFile("long.xy", "name=" + longValue + "\n" + std::string(3000, ' ') + "1 2\n");
  TQ_Polyline xy;
  ASSERT_EQ(xy.ReadXy("long.xy"), 0);
  EXPECT_EQ(std::string(xy.header.c_str()), "name=" + longValue + ";");
  EXPECT_EQ(pointsOf(xy), (std::vector<Pt>{{1, 2, 0}}));

  std::istringstream nxyz("name=" + longValue + "\n1\n1 2 3\n");
  TQ_Polyline block;
  ASSERT_EQ(block.ReadFromNxyz(nxyz), 1);
  EXPECT_EQ(std::string(block.header.c_str()), "name=" + longValue + ";");

  const std::string layer(3000, 'L');
  std::stringstream dxf;
  makeLine({{1, 2, 3}, {4, 5, 6}}).WriteToDxf(TQ_String(layer.c_str()), dxf, 9);
  TQ_Polyline back;
  TQ_String name;
  ASSERT_EQ(back.ReadFromDxf(dxf, name), 1);
  EXPECT_EQ(std::string(name.c_str()), layer);
  EXPECT_EQ(back.points.count, 2);
}

// ---------------------------------------------------------------- nxyz

TEST(TQ_Polyline, NxyzRoundTripKeepsHeadersAndMapCoordinates) {
  // Map coordinates keep their millimetres; heights keep nine digits.
  const TQ_Polyline a = makeLine({{2600000.25, 1200000.5, 1234.56789}, {-0.125, 1e-5, 3},
                                  {600097.503, 5000247.501, 1234.567891}},
                                 "name=a;d0=1.5;");
  const TQ_Polyline b = makeLine({{7, 8, 9}});
  {
    std::ofstream out("lines.nxyz");
    out << std::fixed;
    out.precision(3);
    EXPECT_EQ(a.WriteToNxyz(out, 9), 0);
    EXPECT_EQ(b.WriteToNxyz(out, 9), 0);
    // The caller's number format is given back.
    EXPECT_EQ(out.precision(), 3);
    EXPECT_TRUE(out.flags() & std::ios_base::fixed);
  }
  EXPECT_EQ(tq_test::ReadFile("lines.nxyz"),
            "name=a\nd0=1.5\n3\n2600000.25 1200000.5 1234.56789\n-0.125 1e-05 3\n"
            "600097.503 5000247.501 1234.56789\n"
            "1\n7 8 9\n");

  TQ_List<TQ_Polyline> list;
  ASSERT_EQ(TQ_Polyline::LoadNxyzFile("lines.nxyz", list), 0);
  ASSERT_EQ(list.count, 2);
  EXPECT_STREQ(list[0].header.c_str(), "name=a;d0=1.5;");
  EXPECT_EQ(list[0].points[2].x, 600097.503);
  EXPECT_EQ(list[0].points[2].y, 5000247.501);
  EXPECT_STREQ(list[1].header.c_str(), "");
  EXPECT_EQ(pointsOf(list[1]), pointsOf(b));
}

TEST(TQ_Polyline, LoadNxyzFileReadsBlocksUntilTheCountIsBelowOne) {
  tq_test::WriteFile("two.nxyz", "name=a\n2\n1 2 3\n4 5 6\n\nname=b\n1\n7 8 9\n");
  TQ_List<TQ_Polyline> list;
  ASSERT_EQ(TQ_Polyline::LoadNxyzFile("two.nxyz", list), 0);
  ASSERT_EQ(list.count, 2);
  EXPECT_STREQ(list[0].header.c_str(), "name=a;");
  EXPECT_STREQ(list[1].header.c_str(), "name=b;");
  EXPECT_EQ(pointsOf(list[1]), (std::vector<Pt>{{7, 8, 9}}));

  // The contour export ends its blocks with "-1"; nothing after it is read.
  TQ_List<TQ_Polyline> contours;
  ASSERT_EQ(TQ_Polyline::LoadNxyzFile(dataPath("polyline_nxyz_end_marker.nxyz").c_str(), contours), 0);
  ASSERT_EQ(contours.count, 1);
  EXPECT_STREQ(contours[0].header.c_str(), "iso=100;");

  TQ_List<TQ_Polyline> none;
  EXPECT_EQ(TQ_Polyline::LoadNxyzFile("no_such.nxyz", none), 1);
  EXPECT_EQ(none.count, 0);
}

namespace {

// Loads $TQ_LINES_FILE (nxyz or DXF by its extension) into lists holding one
// line, with 2 MB of address space beyond what the process holds; prints the
// result and the lists' counts, and ends the process. The process must be
// fresh, so that no freed memory serves the load beyond the limit.
[[noreturn]] void loadWithLittleMemory(const std::string& file) {
  TQ_List<TQ_Polyline> list;
  TQ_List<TQ_String> names;
  list.Append(makeLine({{1, 2, 3}}));
  names.Append("old");
  tq_test::LimitAddressSpaceAbove(2);
  const int r = file.ends_with(".nxyz") ? TQ_Polyline::LoadNxyzFile(file.c_str(), list)
                                        : TQ_Polyline::LoadDxfFile(file.c_str(), list, names);
  std::printf("%d %d %d\n", r, list.count, names.count);
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace

// A file of more points than the memory holds is a failed load, not an abort.
TEST(TQ_Polyline, LoadingMorePointsThanTheMemoryHoldsFailsAndAppendsNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves the address space itself";
#else
  if (const char* file = std::getenv("TQ_LINES_FILE")) loadWithLittleMemory(file);
  const int n = 200000;
  std::string nxyz = std::to_string(n) + "\n";
  std::string dxf = "  0\nSECTION\n  2\nENTITIES\n  0\nPOLYLINE\n  8\nL\n";
  for (int i = 0; i < n; i++) {
    nxyz += std::to_string(i) + " 1 2\n";
    dxf += "  0\nVERTEX\n 10\n" + std::to_string(i) + "\n";
  }
  dxf += "  0\nSEQEND\n  0\nENDSEC\n  0\nEOF\n";
  for (const char* name : {"big.nxyz", "big.dxf"}) {
    SCOPED_TRACE(name);
    const std::string path = tq_test::TestDir() + "/" + name;
    tq_test::WriteFile(path, std::string(name) == "big.nxyz" ? nxyz : dxf);
    const tq_test::ChildResult r = tq_test::RunInChild([&] {
      setenv("TQ_LINES_FILE", path.c_str(), 1);
      execl("/proc/self/exe", "base_tests",
            "--gtest_filter=TQ_Polyline.LoadingMorePointsThanTheMemoryHoldsFailsAndAppendsNothing",
            nullptr);
      std::_Exit(5);
    });
    ASSERT_TRUE(r.exited) << "signal " << r.signal << ": " << r.out;
    EXPECT_TRUE(r.out.ends_with("\n2 1 1\n")) << r.out;
  }
#endif
}

TEST(TQ_Polyline, NxyzPointsThatAreNoFiniteNumberAreReadAndTheBlocksAfterThem) {
  // The readers of lines skip such points with a warning; they must not end
  // the file here.
  tq_test::WriteFile("odd.nxyz", "name=a\n3\n1 2 3\nnan 5 6\n1e400 -inf 0\nname=b\n1\n7 8 9\n");
  TQ_List<TQ_Polyline> list;
  ASSERT_EQ(TQ_Polyline::LoadNxyzFile("odd.nxyz", list), 0);
  ASSERT_EQ(list.count, 2);
  ASSERT_EQ(list[0].points.count, 3);
  EXPECT_TRUE(std::isnan(list[0].points[1].x));
  EXPECT_EQ(list[0].points[2].x, HUGE_VAL);
  EXPECT_EQ(list[0].points[2].y, -HUGE_VAL);
  EXPECT_EQ(pointsOf(list[1]), (std::vector<Pt>{{7, 8, 9}}));
}

TEST(TQ_Polyline, NxyzQuirksReadLikePlainFiles) {
  // CRLF line ends; a last point that ends the file without a line end.
  TQ_List<TQ_Polyline> crlf;
  ASSERT_EQ(TQ_Polyline::LoadNxyzFile(dataPath("polyline_crlf.nxyz").c_str(), crlf), 0);
  ASSERT_EQ(crlf.count, 2);
  EXPECT_STREQ(crlf[0].header.c_str(), "name=a;");
  EXPECT_EQ(pointsOf(crlf[0]), (std::vector<Pt>{{1, 2, 3}, {4, 5, 6}}));
  EXPECT_STREQ(crlf[1].header.c_str(), "name=b;");

  TQ_List<TQ_Polyline> open;
  ASSERT_EQ(TQ_Polyline::LoadNxyzFile(dataPath("polyline_nxyz_no_final_newline.nxyz").c_str(), open),
            0);
  ASSERT_EQ(open.count, 1);
  EXPECT_EQ(pointsOf(open[0]), (std::vector<Pt>{{1, 2, 3}, {4, 5, 6}}));
}

TEST(TQ_Polyline, NxyzBlockCutShortOrWithABadCountIsAFailedRead) {
  struct Case {
    const char* text;
    const char* why;
  };
  const Case cases[] = {
      {"name=b\n3\n4 5 6\n7 8 9\n", "fewer points than counted"},
      {"name=b\n2\n4 5 6\n7 8\n", "last point incomplete"},
      {"name=b\n2000000000\n4 5 6\n", "huge count"},
      {"name=b\n99999999999999999999\n4 5 6\n", "count beyond every integer"},
      {"name=b\n-5\n4 5 6\n", "negative count"},
      {"name=b\n0\n", "count 0"},
      {"name=b\n", "no count"},
      {"", "empty"},
  };
  for (const Case& c : cases) {
    TQ_Polyline pl = makeLine({{1, 1, 1}}, "name=x;");
    std::istringstream in(c.text);
    EXPECT_EQ(pl.ReadFromNxyz(in), 0) << c.why;
    EXPECT_EQ(pointsOf(pl), (std::vector<Pt>{{1, 1, 1}})) << c.why;
    EXPECT_STREQ(pl.header.c_str(), "name=x;") << c.why;
  }

  // The loader keeps the blocks before the short one.
  TQ_List<TQ_Polyline> list;
  ASSERT_EQ(TQ_Polyline::LoadNxyzFile(dataPath("polyline_nxyz_short_block.nxyz").c_str(), list), 0);
  ASSERT_EQ(list.count, 1);
  EXPECT_STREQ(list[0].header.c_str(), "name=a;");
}

// The readers tell the end of the data from a block or entity they could
// not read, and where that one begins, so that a caller can refuse a file
// that is not read whole.
TEST(TQ_Polyline, ReadStopTellsTheEndFromABrokenBlock) {
  struct Case {
    bool dxf;
    std::string text;
    int blocks;         // read before the stop
    const char* cause;  // "" at the end of the data
    const char* from;   // the text at the stop's position
  };
  const std::string entity = "  0\nPOLYLINE\n  8\nL\n 66\n  1\n  0\nVERTEX\n 10\n1\n 20\n2\n";
  const std::string full = entity + "  0\nSEQEND\n";
  const std::string lw = "  0\nLWPOLYLINE\n  8\nL\n 90\n2\n 10\n1\n 20\n2\n";
  const Case cases[] = {
      {false, "1\n1 2 3\n\n \n", 1, "", ""},
      {false, "1\n1 2 3\n-1\n", 1, "", ""},
      {false, "1\n1 2 3\n-1\nname=b\n1\n4 5 6\n", 1,
       "point count -1 below 1 before the end of the file", "-1\n"},
      {false, "1\n1 2 3\n\nname=b\n3\n4 5 6\n", 1, "block of 3 points cut short after 1",
       "name=b\n"},
      {false, "1\n1 2 3\nname=b\n", 1, "block without a point count", "name=b\n"},
      {false, "junk\n", 0, "block without a point count", "junk\n"},
      {false, "1\n1 2 3\n99999999999\n", 1, "point count 99999999999 beyond any block",
       "99999999999\n"},
      {true, full + "  0\nENDSEC\n  0\nEOF\n", 2, "", ""},
      {true, full + entity, 1, "POLYLINE entity cut short", "POLYLINE\n"},
      {true, lw + "  0\nENDSEC\n", 0, "LWPOLYLINE of 2 vertices cut short after 1",
       "LWPOLYLINE\n"},
      {true, "  0\nLWPOLYLINE\n 90\n-2\n", 0, "LWPOLYLINE vertex count -2 below 0",
       "LWPOLYLINE\n"},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    TQ_Polyline pl;
    TQ_String name;
    TQ_Polyline::ReadStop stop;
    int blocks = 0;
    while (c.dxf ? pl.ReadFromDxf(in, name, &stop) : pl.ReadFromNxyz(in, &stop)) blocks++;
    EXPECT_EQ(blocks, c.blocks) << c.text;
    EXPECT_STREQ(stop.cause.c_str(), c.cause) << c.text;
    if (*c.cause) {
      ASSERT_GE(stop.at, 0) << c.text;
      EXPECT_EQ(c.text.substr(stop.at, std::strlen(c.from)), c.from) << c.text;
    }
  }
}

// ---------------------------------------------------------------- DXF writing

TEST(TQ_Polyline, WriteToDxfWritesOnePolylineEntity) {
  std::ostringstream out;
  EXPECT_EQ(makeLine({{1, 2, 3}, {4.5, 5, 6}}).WriteToDxf("L", out, 9), 0);
  const std::vector<std::string> lines = splitLines(out.str());
  ASSERT_EQ(lines.size(), 40u);
  EXPECT_EQ(out.str(),
            "  0\nPOLYLINE\n  8\nL\n 10\n  0\n 20\n  0\n 30\n  0\n 70\n8\n 66\n  1\n"
            "  0\nVERTEX\n  8\nL\n 70\n32\n 10\n1\n 20\n2\n 30\n3\n"
            "  0\nVERTEX\n  8\nL\n 70\n32\n 10\n4.5\n 20\n5\n 30\n6\n"
            "  0\nSEQEND\n");
}

TEST(TQ_Polyline, WriteToDxfMarksOnlyClosedLinesClosed) {
  // The closed flag joins the last vertex to the first: a closed line's
  // point that repeats its first is not written again.
  struct Case {
    std::vector<Pt> pts;
    int closed;
    const char* flags;
    int vertices;
  };
  const Case cases[] = {
      {{{0, 0, 0}, {1, 0, 0}}, 0, "8", 2},
      {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 0, "8", 3},
      {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}}, 0, "  9", 3},  // a closed contour
      {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 1e-9}}, 0, "8", 4},
      {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 1, "  9", 3},  // a polygon
      {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}}, 1, "  9", 3},  // one drawn back to its start
      {{{2, 2, 2}, {2, 2, 2}}, 0, "8", 2},  // two equal points enclose nothing
      {{}, 0, "8", 0},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    makeLine(c.pts).WriteToDxf("L", out, 9, c.closed);
    std::vector<std::string> lines = splitLines(out.str());
    ASSERT_GE(lines.size(), 12u);
    EXPECT_EQ(lines[10], " 70");
    EXPECT_EQ(lines[11], c.flags) << c.pts.size() << " points, closed " << c.closed;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "VERTEX"), c.vertices)
        << c.pts.size() << " points, closed " << c.closed;
  }
}

// ---------------------------------------------------------------- DXF reading

TEST(TQ_Polyline, DxfRoundTripGivesPointsAndLayer) {
  const TQ_Polyline a = makeLine({{2600000.25, 1200000.5, 1234.56789}, {2600000.125, 5000247.503, 3}, {4, 5, 6}});
  std::stringstream one;
  a.WriteToDxf("L", one, 9);
  TQ_Polyline back;
  TQ_String name;
  ASSERT_EQ(back.ReadFromDxf(one, name), 1);
  EXPECT_STREQ(name.c_str(), "L");
  EXPECT_EQ(pointsOf(back), pointsOf(a));

  // A whole file as the exports frame it; each section end outside an
  // entity gives an empty polyline, the end of the file ends the loading.
  // Layer names that merely contain "ENDSEC" or "SEQEND" end nothing.
  const TQ_Polyline b = makeLine({{7, 8, 9}, {10, 11, 12}, {13, 14, 15}, {7, 8, 9}});
  {
    std::ofstream out("lines.dxf");
    out << "  0\nSECTION\n  2\nENTITIES\n";
    a.WriteToDxf("ENDSEC_A", out, 9);
    b.WriteToDxf("contour_SEQEND", out, 9);
    out << "  0\nENDSEC\n  0\nEOF\n";
  }
  TQ_List<TQ_Polyline> list;
  TQ_List<TQ_String> names;
  ASSERT_EQ(TQ_Polyline::LoadDxfFile("lines.dxf", list, names), 0);
  ASSERT_EQ(list.count, 3);
  ASSERT_EQ(names.count, 3);
  EXPECT_STREQ(names[0].c_str(), "ENDSEC_A");
  EXPECT_EQ(pointsOf(list[0]), pointsOf(a));
  EXPECT_STREQ(names[1].c_str(), "contour_SEQEND");
  // The closed flag stands for the closing vertex.
  EXPECT_EQ(pointsOf(list[1]), (std::vector<Pt>{{7, 8, 9}, {10, 11, 12}, {13, 14, 15}}));
  EXPECT_EQ(list[1].closed, 1);
  EXPECT_STREQ(names[2].c_str(), "");
  EXPECT_EQ(list[2].points.count, 0);

  TQ_List<TQ_Polyline> none;
  EXPECT_EQ(TQ_Polyline::LoadDxfFile("no_such.dxf", none, names), 1);
  EXPECT_EQ(none.count, 0);
  EXPECT_EQ(names.count, 3);
}

TEST(TQ_Polyline, ReadsLwpolylineElevationWhereverItStands) {
  for (const char* file :
       {"polyline_lwpolyline_elevation.dxf", "polyline_lwpolyline_elevation_before_count.dxf"}) {
    std::ifstream in(dataPath(file));
    ASSERT_TRUE(in.is_open()) << file;
    TQ_Polyline pl;
    TQ_String name;
    ASSERT_EQ(pl.ReadFromDxf(in, name), 1) << file;
    EXPECT_STREQ(name.c_str(), "B") << file;
    EXPECT_EQ(pointsOf(pl), (std::vector<Pt>{{1, 2, 5}, {3, 4, 5}})) << file;
    // The entity is complete with its last y: the next line is the section end.
    std::string next;
    std::getline(in, next);
    EXPECT_EQ(next, "  0") << file;
  }
}

TEST(TQ_Polyline, NamesLwpolylinesByDictionaryHandleOnlyWhenAsked) {
  for (const char* file : {"polyline_lwpolyline_xdict.dxf", "polyline_lwpolyline_xdict_crlf.dxf"}) {
    for (int on : {0, 1}) {
      XdictScope scope(on);
      TQ_List<TQ_Polyline> list;
      TQ_List<TQ_String> names;
      ASSERT_EQ(TQ_Polyline::LoadDxfFile(dataPath(file).c_str(), list, names), 0);
      ASSERT_GE(list.count, 1);
      EXPECT_STREQ(names[0].c_str(), on ? "XDICT 1F B" : "B") << file;
      EXPECT_EQ(pointsOf(list[0]), (std::vector<Pt>{{1, 2, 0}, {3, 4, 0}})) << file;
    }
  }
}

TEST(TQ_Polyline, ReadsDxfWithCrlfLineEnds) {
  TQ_List<TQ_Polyline> list;
  TQ_List<TQ_String> names;
  ASSERT_EQ(TQ_Polyline::LoadDxfFile(dataPath("polyline_crlf.dxf").c_str(), list, names), 0);
  ASSERT_GE(list.count, 2);
  EXPECT_STREQ(names[0].c_str(), "P");
  EXPECT_EQ(pointsOf(list[0]), (std::vector<Pt>{{1, 2, 3}, {4, 5, 6}}));
  EXPECT_STREQ(names[1].c_str(), "B");
  EXPECT_EQ(pointsOf(list[1]), (std::vector<Pt>{{1, 2, 5}, {3, 4, 5}}));
}

TEST(TQ_Polyline, PolylineFlagsWrittenLikeALayerCodeDoNotRenameIt) {
  // Flags right-aligned as "  8" look exactly like the layer group code.
  TQ_List<TQ_Polyline> list;
  TQ_List<TQ_String> names;
  ASSERT_EQ(TQ_Polyline::LoadDxfFile(dataPath("polyline_flags_value_like_layer_code.dxf").c_str(),
                                     list, names),
            0);
  ASSERT_GE(list.count, 1);
  EXPECT_STREQ(names[0].c_str(), "P");
  EXPECT_EQ(pointsOf(list[0]), (std::vector<Pt>{{1, 2, 3}, {4, 5, 6}}));
}

TEST(TQ_Polyline, DxfEntityCutShortOrWithABadCountIsAFailedRead) {
  for (const char* file : {"polyline_lwpolyline_short_count.dxf",
                           "polyline_lwpolyline_negative_count.dxf"}) {
    std::ifstream in(dataPath(file));
    ASSERT_TRUE(in.is_open()) << file;
    TQ_Polyline pl = makeLine({{9, 9, 9}});
    TQ_String name = "old";
    EXPECT_EQ(pl.ReadFromDxf(in, name), 0) << file;
    EXPECT_EQ(pointsOf(pl), (std::vector<Pt>{{9, 9, 9}})) << file;
    EXPECT_STREQ(name.c_str(), "") << file;
  }

  // A file that ends inside an entity: the entities before it stay, the
  // partial one is dropped.
  TQ_List<TQ_Polyline> list;
  TQ_List<TQ_String> names;
  ASSERT_EQ(TQ_Polyline::LoadDxfFile(dataPath("polyline_truncated.dxf").c_str(), list, names), 0);
  ASSERT_EQ(list.count, 1);
  EXPECT_STREQ(names[0].c_str(), "P");
  EXPECT_EQ(pointsOf(list[0]), (std::vector<Pt>{{1, 2, 3}, {4, 5, 6}}));

  TQ_Polyline pl;
  TQ_String name;
  std::istringstream empty("");
  EXPECT_EQ(pl.ReadFromDxf(empty, name), 0);
}

// ---------------------------------------------------------------- a real DXF reader

TEST(TQ_Polyline, ExternalDxfReaderReadsOurPolylines) {
  const std::string python = ezdxfPython();
  if (python.empty()) GTEST_SKIP() << "python3 with ezdxf is not installed";

  {
    std::ofstream out("ours.dxf");
    out << "  0\nSECTION\n  2\nENTITIES\n";
    makeLine({{2600000.25, 1200000.5, 1500}, {2600010, 1200000.5, 1501.5}}).WriteToDxf("open", out, 9);
    makeLine({{0, 0, 100}, {10, 0, 100}, {10, 10, 100}, {0, 0, 100}}).WriteToDxf("contour_100", out, 9);
    makeLine({{0, 0, 0}, {5, 0, 0}, {5, 5, 0}}).WriteToDxf("area", out, 9, 1);
    out << "  0\nENDSEC\n  0\nEOF\n";
  }
  const std::string out = runPython(python, R"(
import ezdxf
doc = ezdxf.readfile("ours.dxf")
auditor = doc.audit()
print("errors", len(auditor.errors))
for e in doc.modelspace():
    pts = " ".join("%.9g,%.9g,%.9g" % tuple(v) for v in e.points())
    print(e.dxftype(), e.dxf.layer, "3d" if e.is_3d_polyline else "2d",
          "closed" if e.is_closed else "open", pts)
)");
  EXPECT_EQ(out,
            "errors 0\n"
            "POLYLINE open 3d open 2600000.25,1200000.5,1500 2600010,1200000.5,1501.5\n"
            "POLYLINE contour_100 3d closed 0,0,100 10,0,100 10,10,100\n"
            "POLYLINE area 3d closed 0,0,0 5,0,0 5,5,0\n");
}

TEST(TQ_Polyline, ReadsDxfWrittenByAnExternalWriter) {
  const std::string python = ezdxfPython();
  if (python.empty()) GTEST_SKIP() << "python3 with ezdxf is not installed";

  const std::string out = runPython(python, R"(
import ezdxf
doc = ezdxf.new("R2000")
msp = doc.modelspace()
lw = msp.add_lwpolyline([(1, 2), (3, 4), (5, 6)], dxfattribs={"layer": "B", "elevation": 7.5})
xdict = lw.new_extension_dict()
msp.add_polyline3d([(1, 2, 3), (4, 5, 6)], dxfattribs={"layer": "C"})
doc.saveas("theirs.dxf")
print(xdict.dictionary.dxf.handle, end="")
)");
  const std::string handle = out;
  ASSERT_FALSE(handle.empty());
  ASSERT_EQ(handle.find('\n'), std::string::npos) << out;

  for (int on : {0, 1}) {
    XdictScope scope(on);
    TQ_List<TQ_Polyline> list;
    TQ_List<TQ_String> names;
    ASSERT_EQ(TQ_Polyline::LoadDxfFile("theirs.dxf", list, names), 0);
    std::vector<std::string> found;
    std::vector<std::vector<Pt>> points;
    for (int i = 0; i < list.count; i++) {
      if (list[i].points.count == 0) continue;  // section ends, as the callers skip them
      found.push_back(names[i].c_str());
      points.push_back(pointsOf(list[i]));
    }
    const std::string lwName = on ? "XDICT " + handle + " B" : "B";
    EXPECT_EQ(found, (std::vector<std::string>{lwName, "C"}));
    EXPECT_EQ(points, (std::vector<std::vector<Pt>>{{{1, 2, 7.5}, {3, 4, 7.5}, {5, 6, 7.5}},
                                                    {{1, 2, 3}, {4, 5, 6}}}));
  }
}

// ---------------------------------------------------------------- segments

TEST(TQ_Polyline, PolylinesFromSegmentsChainsStartsToEnds) {
  TQ_List<TQ_Polyline> out;
  TQ_Polyline segs = makeLine({{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}, {5, 5, 0}, {6, 5, 0}});
  TQ_Polyline::PolylinesFromSegments(segs.points, 0.01, out);
  ASSERT_EQ(out.count, 2);
  EXPECT_EQ(pointsOf(out[0]), (std::vector<Pt>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}));
  EXPECT_EQ(pointsOf(out[1]), (std::vector<Pt>{{5, 5, 0}, {6, 5, 0}}));
  EXPECT_STREQ(out[0].header.c_str(), "");

  // Only start to end: a segment that touches the chain with its end starts
  // a line of its own; of two starts within tolerance the nearer wins, and
  // the joined segment's own start point is not repeated.
  TQ_List<TQ_Polyline> dir;
  segs = makeLine({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 0, 0}, {1.005, 0, 0}, {1, 3, 0},
                   {1.001, 0, 0}, {1, -3, 0}});
  TQ_Polyline::PolylinesFromSegments(segs.points, 0.01, dir);
  ASSERT_EQ(dir.count, 2);
  EXPECT_EQ(pointsOf(dir[0]), (std::vector<Pt>{{0, 0, 0}, {1, 0, 0}, {1, -3, 0}}));
  EXPECT_EQ(pointsOf(dir[1]), (std::vector<Pt>{{2, 0, 0}, {1, 0, 0}, {1, 3, 0}}));

  TQ_List<TQ_Polyline> none;
  TQ_List<TQ_Vec> empty;
  TQ_Polyline::PolylinesFromSegments(empty, 1.0, none);
  EXPECT_EQ(none.count, 0);
}

TEST(TQ_Polyline, PolylinesFromSegmentsSurvivesDegenerateGrids) {
  // Total length 0: the cell size is 0 and everything is one cell.
  TQ_List<TQ_Polyline> zero;
  TQ_Polyline segs = makeLine({{3, 3, 3}, {3, 3, 3}, {3, 3, 3}, {3, 3, 3}});
  TQ_Polyline::PolylinesFromSegments(segs.points, 0.0, zero);
  ASSERT_EQ(zero.count, 1);
  EXPECT_EQ(zero[0].points.count, 3);

  // Tiny segments far apart: billions of cells per axis.
  TQ_List<TQ_Polyline> wide;
  segs = makeLine({{0, 0, 0}, {1e-9, 0, 0}, {1e-9, 0, 0}, {2e-9, 0, 0}, {1e12, 1e12, 1e12},
                   {1e12, 1e12, 1e12 + 1e-3}});
  TQ_Polyline::PolylinesFromSegments(segs.points, 1e-12, wide);
  ASSERT_EQ(wide.count, 2);
  EXPECT_EQ(wide[0].points.count, 3);
  EXPECT_EQ(wide[1].points.count, 2);
}
