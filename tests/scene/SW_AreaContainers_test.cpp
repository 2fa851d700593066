// Area files and the area containers: rel and res blocks (line ends, blank
// lines, incomplete blocks, bad numbers), polygon import with annotations and
// DXF attribute dictionaries, component types, and clones that stay
// independent of their source.
#include "SW_AreaContainers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SW_AreaFiles.h"
#include "SW_InitialCondition.h"
#include "SW_ResistanceArea.h"
#include "TQ_Polyline.h"
#include "TQ_System.h"
#include "scene_test_support.h"

using mesh_test::Messages;
using scene_test::S;

namespace {

// Checks how rel, res, polygon and DXF files become areas, and how areas are cloned. Most tests
// build a fresh Areas tree (Viewer, Project and the two area containers), write their input with
// Write, send it through Set or a load method and compare the ids and values read back. Failures
// are reported in the static TQ_Object::_execStatus, which outlives a tree, so tests clear it
// before a command whose outcome they check. The two container pointers are plain pointers into
// the tree held by root.
struct Areas {
  std::unique_ptr<TQ_Container> root;
  SW_InitialConditions* release;
  SW_ResistanceAreas* resistance;
  Areas() {
    // Classes load their attribute files when constructed, so the directories have to be set
    // before the first container is made.
    mesh_test::UseAttributeDirs();
    root = std::make_unique<TQ_Container>("Viewer", nullptr);
    auto* project = new TQ_Container("Project", nullptr);
    root->AddComponent(project);
    release = new SW_InitialConditions("ReleaseAreas", nullptr);
    project->AddComponent(release);
    resistance = new SW_ResistanceAreas("ResistanceAreas", nullptr);
    project->AddComponent(resistance);
  }
};

std::string Write(const std::string& name, const std::string& text) {
  const std::string path = tq_test::TestDir() + "/" + name;
  // Binary mode keeps "\r\n" and control bytes as given. The unnamed stream is closed at the end
  // of this statement, so the file is complete when the path is returned.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Every id is followed by a blank, the last one too: two areas give "a b ", an empty container
// gives "".
std::string Ids(const TQ_Object& c) {
  std::string s;
  for (int i = 0; i < c._components.count; i++) s += S(c._components[i]->_id) + " ";
  return s;
}

// Gives null when the child is of another class. The index is not checked, so it must be below the
// component count.
template <class T>
T* Area(const TQ_Object& c, int i) {
  return dynamic_cast<T*>(c._components[i]);
}

// Holds nine lines with two layouts: the first block has its count and its points on lines of
// their own, the second puts the count 4 and two points on one line.
const char* kTwoBlocks = "0.8 200 0\n3\n0 0\n10 0\n10 10\n\n1.2 150 0\n4 0 0 5 0\n5 5 0 5\n";

}  // namespace

// In a case with a warning, ids names the areas that come before the failing block; the container
// is still expected to be empty, because a file loads whole or not at all. The count 99999999999
// is also beyond a 32-bit int, so a reader that lets it wrap could take it for a small or negative
// number.
TEST(SW_AreaFiles, RelBlocksReadWholeOrTheFileFails) {
  struct Case {
    const char* name;
    std::string text;
    const char* ids;  // areas made, in order
    int warnings;     // a block that does not read is named and fails the file
  } cases[] = {
      {"LF", kTwoBlocks, "slopes_0001 slopes_0002 ", 0},
      {"CRLF", "0.8 200 0\r\n3\r\n0 0\r\n10 0\r\n10 10\r\n\r\n1.2 150 0\r\n4 0 0 5 0\r\n5 5 0 5\r\n",
       "slopes_0001 slopes_0002 ", 0},
      {"blank-only lines and trailing blanks",
       "  \n\t\n0.8 200 0   \n3 0 0 10 0 10 10   \n  \n\n1.2 150\n4 0 0 5 0 5 5 0 5\n\n  \n",
       "slopes_0001 slopes_0002 ", 0},
      {"no line end at the end", "0.8 200\n3 0 0 10 0 10 10", "slopes_0001 ", 0},
      {"missing end of the outline", "0.8 200 0\n3\n0 0\n10 0\n\n", "", 1},
      // The outline is read across line ends, so the next header's numbers
      // complete it and the rest of the file does not read.
      {"outline short by one point", "0.8 200 0\n3\n0 0\n10 0\n\n1.2 150 0\n4\n", "slopes_0001 ", 1},
      {"count promises more than the file holds", std::string(kTwoBlocks) + "1 100\n99999999999\n1 1\n",
       "slopes_0001 slopes_0002 ", 1},
      {"header with one number", "0.8 200\n3 0 0 10 0 10 10\n1.5\n3 0 0 1 0 1 1\n", "slopes_0001 ", 1},
      {"bad number in the outline", "0.8 200\n3 0 0 10 0x 10 10\n", "", 1},
      {"bad number in the header", "0.8 2oo\n3 0 0 10 0 10 10\n", "", 1},
      {"negative count", "0.8 200\n-3\n", "", 1},
      // A header that cannot mean snow is refused, not carried into the mass.
      {"depth not a number", "nan 200 0\n3 0 0 10 0 10 10\n", "", 1},
      {"negative depth and density", "-1 -200 0\n3 0 0 10 0 10 10\n", "", 1},
      {"infinite density", "1 inf 0\n3 0 0 10 0 10 10\n", "", 1},
      {"text after the last coordinate", "0.8 200\n3 0 0 10 0 10 10 end\n1 1\n3 0 0 1 0 1 1\n",
       "slopes_0001 ", 1},
      {"empty file", "", "", 0},
  };
  for (const Case& c : cases) {
    // A new tree for each case, so that no area of an earlier case remains and the numbering
    // starts at 0001 again.
    Areas a;
    Messages messages;
    TQ_Object::_execStatus = "";
    a.release->Set("LoadRelFile", Write("slopes.rel", c.text).c_str());
    // A block that does not read fails the file: none of its areas is
    // loaded, and the failure is the command's.
    EXPECT_EQ(Ids(*a.release), c.warnings ? "" : c.ids) << c.name;
    // The count is exact: a failed file gives one error, and a second message about the same file
    // would fail the case.
    EXPECT_EQ(messages.count("ERROR: "), c.warnings) << c.name;
    if (c.warnings) {
      EXPECT_EQ(messages.count("slopes.rel:"), 1) << c.name;
      EXPECT_NE(std::string(S(TQ_Object::_execStatus)).find("nothing of the rel file is loaded"),
                std::string::npos)
          << c.name;
    } else {
      EXPECT_EQ(S(TQ_Object::_execStatus), "") << c.name;
    }
  }
}

TEST(SW_AreaFiles, RelBlocksSetDepthDensityAndOutline) {
  Areas a;
  a.release->LoadRelFile(Write("slopes.rel", kTwoBlocks).c_str());
  ASSERT_EQ(a.release->_components.count, 2);
  auto* first = Area<SW_InitialCondition>(*a.release, 0);
  auto* second = Area<SW_InitialCondition>(*a.release, 1);
  EXPECT_EQ(S(first->Get("Depth")), "0.8");
  EXPECT_EQ(S(first->Get("Density")), "200");
  EXPECT_EQ(first->NumVertices(), 3);
  // Vertices count from 0, so this is the third point, "10 10".
  EXPECT_EQ(first->Vertex(2).y, 10);
  EXPECT_EQ(S(second->Get("Depth")), "1.2");
  EXPECT_EQ(S(second->Get("Density")), "150");
  EXPECT_EQ(second->NumVertices(), 4);
  // The blocks give no temperature, so this is the default. The annotation test below shows the
  // scale: temp=-4 gives -8200, which is 2050 per degree, so -20500 stands for -10 degrees.
  EXPECT_EQ(S(second->Get("Enthalpy")), "-20500");
  // Loading an outline does not compute the true area; it stays 0 here.
  EXPECT_EQ(second->_trueArea, 0);
}

TEST(SW_AreaFiles, ResBlocksSetTheObstaclesAndTheLayerFlag) {
  struct Case {
    const char* header;
    const char* values;  // Height Width Spacing ResistanceCoefficient PsaWidth PsaSpacing PsaRC
  } cases[] = {
      {"10 0.3 1.5 0.04 0 0", "10 0.3 5 0 0.3 5 1.5"},
      {"10 0.3 1.5 0.04 1 0", "10 0.3 5 1.5 1 1 0"},
      {"10 0.3 1.5 0.04", "10 0.3 5 1.5 1 1 0"},
      {"10\t0.3 1.5 0.04 0", "10 0.3 5 0 0.3 5 1.5"},
      // The flag is an integer read: what follows its digits is not read.
      {"10 0.3 1.5 0.04 0.0 0", "10 0.3 5 0 0.3 5 1.5"},
      {"10 0.3 1.5 0.04 0.000000", "10 0.3 5 0 0.3 5 1.5"},
      {"10 0.3 1.5 0.04 1.0 0", "10 0.3 5 1.5 1 1 0"},
      {"10 0.3 1.5 0.04 none", "10 0.3 5 1.5 1 1 0"},
  };
  // Same order as the numbers in the values column, since the loop below joins what it reads into
  // one string for the comparison.
  const char* kIds[] = {"Height", "Width", "Spacing", "ResistanceCoefficient",
                        "PsaWidth", "PsaSpacing", "PsaResistanceCoefficient"};
  for (const Case& c : cases) {
    Areas a;
    a.resistance->Set("LoadResFile",
                      Write("forest.res", std::string(c.header) + "\r\n3 0 0 1 0 1 1\r\n").c_str());
    // The id is the file's base name with a running number; the loop below relies on this one area
    // being there.
    ASSERT_EQ(Ids(*a.resistance), "forest_0001 ") << c.header;
    auto* r = Area<SW_ResistanceArea>(*a.resistance, 0);
    std::string values;
    for (const char* id : kIds) values += (values.empty() ? "" : " ") + S(r->Get(id));
    EXPECT_EQ(values, c.values) << c.header;
  }
}

TEST(SW_AreaFiles, ResBlockWithoutObstaclesFailsTheFile) {
  // Spacing is 1/sqrt(density), which has no finite value for 0, -1 or nan. 1e-11 would give a
  // spacing of about 316228, so a positive density can also be too small to accept.
  for (const char* density : {"0", "-1", "nan", "1e-11"}) {
    Areas a;
    Messages messages;
    a.resistance->LoadResFile(Write("forest.res", std::string("10 0.3 1.5 0.04\n3 0 0 1 0 1 1\n10 1 1 ") +
                                                      density + "\n3 0 0 1 0 1 1\n")
                                  .c_str());
    EXPECT_EQ(Ids(*a.resistance), "") << density;
    EXPECT_EQ(messages.count("forest.res:3"), 1) << density;
  }
}

TEST(SW_AreaFiles, FileNamesGiveTheBaseAndUnreadableFilesFail) {
  Areas a;
  // The dot is in the directory name and the file has no extension. Cutting the whole path at its
  // last dot would name the areas after "data" instead of "areas".
  const std::string dir = tq_test::TestDir() + "/data.old";
  TQ_System::CreateDir(dir.c_str());
  a.release->LoadRelFile((Write("data.old/areas", kTwoBlocks)).c_str());
  EXPECT_EQ(Ids(*a.release), "areas_0001 areas_0002 ");
  // Names already taken are made unique.
  a.release->LoadRelFile((Write("data.old/areas", kTwoBlocks)).c_str());
  EXPECT_EQ(a.release->_components.count, 4);

  Messages messages;
  TQ_Object::_execStatus = "";
  a.release->Set("LoadRelFile", (dir + "/missing.rel").c_str());
  EXPECT_EQ(messages.count("cannot open rel file '" + dir + "/missing.rel': No such file or directory"), 1);
  EXPECT_NE(S(TQ_Object::_execStatus), "");
  TQ_Object::_execStatus = "";
  // On Linux a directory can be opened for reading with fopen and fails only at the first read, so
  // a plain check of the open would not give this message.
  a.resistance->Set("LoadResFile", dir.c_str());  // a directory
  EXPECT_EQ(S(TQ_Object::_execStatus), "cannot open res file '" + dir + "': Is a directory");
  EXPECT_EQ(a.resistance->_components.count, 0);
  // Each container knows only its own file command.
  EXPECT_EQ(a.release->Set("LoadResFile", "x.res"), 0);
  // Set answers 0 for an id that the object does not handle.
  EXPECT_EQ(a.resistance->Set("LoadRelFile", "x.rel"), 0);
}

TEST(SW_AreaFiles, ImportReadsAnnotationsOfPolygonFiles) {
  Areas a;
  const std::string nxyz = Write("areas.nxyz",
                                 "name=A1;d0=1.5;rho=250;temp=-4;\n3\n0 0 0\n1 0 0\n1 1 0\n"
                                 "name=A2;d0=None;ah=0.9;\n3\n0 0 0\n1 0 0\n1 1 0\n"
                                 "name=A3;d0=0;rho=0;temp=warm;\n3\n0 0 0\n1 0 0\n1 1 0\n");
  a.release->Set("Import", nxyz.c_str());
  ASSERT_EQ(Ids(*a.release), "A1 A2 A3 ");
  // Columns are depth, density, enthalpy and number of vertices. A1 gives all values, with -4 *
  // 2050 = -8200. A2 has d0=None, so the depth comes from ah, and the missing rho gives 125. In A3
  // the zeros count as not given and become 1 and 125, and the unreadable temp leaves -20500.
  const char* kExpected[][4] = {
      {"1.5", "250", "-8200", "3"}, {"0.9", "125", "-20500", "3"}, {"1", "125", "-20500", "3"}};
  for (int i = 0; i < 3; i++) {
    auto* r = Area<SW_InitialCondition>(*a.release, i);
    EXPECT_EQ(S(r->Get("Depth")), kExpected[i][0]) << i;
    EXPECT_EQ(S(r->Get("Density")), kExpected[i][1]) << i;
    EXPECT_EQ(S(r->Get("Enthalpy")), kExpected[i][2]) << i;
    EXPECT_EQ(std::to_string(r->NumVertices()), kExpected[i][3]) << i;
  }
  // The resistance container reads the same file for its names and outlines; the snow keys in it
  // do no harm.
  a.resistance->Set("Import", nxyz.c_str());
  EXPECT_EQ(Ids(*a.resistance), "A1 A2 A3 ");

  // A file named on another system: "REL" is an area file too.
  TQ_Object::_execStatus = "";
  a.release->Set("Import", Write("areas.REL", kTwoBlocks).c_str());
  // Three areas from the first import and two from this one.
  EXPECT_EQ(a.release->_components.count, 5);
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
}

// Annotation keys are whole keys; a depth or density that is no finite
// number of 0 or more fails the import and adds no area.
TEST(SW_AreaFiles, AnnotationsReadWholeKeysAndRefuseWhatIsNoSnow) {
  // The decoys ad0, xrho and myname end in a real key, so a plain search for "d0=" would take 7 as
  // the depth of the first row. The second row has only the decoy and so keeps the default depth
  // 1. Blanks around a number are accepted.
  struct Read {
    const char* annotation;
    const char* id;
    const char* depth;
    const char* density;
  } reads[] = {
      {"name=G;ad0=7;d0=1.5;", "G", "1.5", "125"}, {"ad0=7;name=G;", "G", "1", "125"},
      {"name=X;xrho=9;rho=300;", "X", "1", "300"}, {"myname=q;name=H;d0=2;", "H", "2", "125"},
      {"name=S;d0= 2.5 ;", "S", "2.5", "125"},
  };
  for (const Read& r : reads) {
    Areas a;
    TQ_Object::_execStatus = "";
    a.release->Set(
        "Import",
        Write("ann.nxyz", std::string(r.annotation) + "\n3\n0 0 0\n1 0 0\n1 1 0\n").c_str());
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << r.annotation;
    ASSERT_EQ(Ids(*a.release), std::string(r.id) + " ") << r.annotation;
    auto* area = Area<SW_InitialCondition>(*a.release, 0);
    EXPECT_EQ(S(area->Get("Depth")), r.depth) << r.annotation;
    EXPECT_EQ(S(area->Get("Density")), r.density) << r.annotation;
  }
  // Each row expects the key and the offending text in the status. In the first row both values
  // are bad and d0 is the one reported. The texts nan and inf are numbers to the C library's
  // parser, so they need a check of their own, and "1.5x" needs one for what follows the number.
  // In the row with d0=None the bad value is reached through ah.
  struct Refused {
    const char* annotation;
    const char* says;
  } refused[] = {
      {"name=F;d0=1,5;rho=250,5;",
       "d0 '1,5' is not a finite number of 0 or more (a decimal comma?"},
      {"name=F;d0=1.5;rho=250,5;", "rho '250,5'"},
      {"name=N;d0=nan;", "d0 'nan'"},
      {"name=I;rho=inf;", "rho 'inf'"},
      {"name=M;d0=-1;", "d0 '-1'"},
      {"name=A;d0=None;ah=-2;", "ah '-2'"},
      {"name=T;d0=1.5x;", "d0 '1.5x'"},
  };
  for (const Refused& r : refused) {
    Areas a;
    TQ_Object::_execStatus = "";
    // The second block reads: the file fails whole all the same.
    a.release->Set("Import",
                   Write("bad.nxyz", "name=ok;d0=1;\n3\n0 0 0\n1 0 0\n1 1 0\n" +
                                         std::string(r.annotation) + "\n3\n0 0 0\n1 0 0\n1 1 0\n")
                       .c_str());
    // Searches for a part only, since the status may say more than the key and its value.
    EXPECT_NE(std::string(S(TQ_Object::_execStatus)).find(r.says), std::string::npos)
        << r.annotation << ": " << S(TQ_Object::_execStatus);
    EXPECT_EQ(a.release->_components.count, 0) << r.annotation;
  }
}

// An area written and read back keeps its annotation as it was, and an
// export writes the depth the area holds now.
TEST(SW_AreaFiles, AnnotationRoundTripIsStableAndCurrent) {
  Areas a;
  const std::string first = tq_test::TestDir() + "/g1.nxyz";
  const std::string second = tq_test::TestDir() + "/g2.nxyz";
  a.release->Set("Import",
                 Write("g.nxyz", "name=G;ad0=7;d0=1.5;\n3\n0 0 0\n1 0 0\n1 1 0\n").c_str());
  ASSERT_EQ(a.release->_components.count, 1);
  auto* area = Area<SW_InitialCondition>(*a.release, 0);
  area->Set("Export", first.c_str());
  // A second tree, so the file is read back with nothing left of the first import.
  Areas b;
  b.release->Set("Import", first.c_str());
  ASSERT_EQ(b.release->_components.count, 1);
  Area<SW_InitialCondition>(*b.release, 0)->Set("Export", second.c_str());
  const auto text = [](const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Kept in a variable because the same file is overwritten by the export further down.
  const std::string once = text(first);
  EXPECT_EQ(once, text(second));
  // The cut at "\n3\n" is the line with the number of points, so only the annotation is compared.
  // The foreign key ad0 is kept, and rho=125 is added from the default although the source file
  // had none.
  EXPECT_EQ(once.substr(0, once.find("\n3\n")), "name=G\nad0=7\nd0=1.5\nrho=125");
  area->Set("Depth", "2.5");
  area->Set("Export", first.c_str());
  const std::string now = text(first);
  // Only d0 follows the new depth. An update that searched for "d0=" without looking at the start
  // of the key would change ad0=7 instead.
  EXPECT_EQ(now.substr(0, now.find("\n3\n")), "name=G\nad0=7\nd0=2.5\nrho=125");
}

// A polygon file that cannot be read or yields no polyline fails the area
// import with a status naming the file, and adds no area.
TEST(SW_AreaFiles, ImportOfAFileThatGivesNoPolygonFailsAndAddsNothing) {
  Areas a;
  std::string garbage;
  // Runs four times through all 256 byte values, so the file has null bytes, line ends and bytes
  // outside ASCII.
  for (int i = 0; i < 1024; i++) garbage += static_cast<char>(i % 256);
  const std::string dir = tq_test::TestDir() + "/adir.ano";
  TQ_System::CreateDir(dir.c_str());
  // Covers a missing file, a directory, random-looking bytes, a negative point count and
  // coordinates that are not finite. The negative count is followed by a well-formed polyline,
  // which must not be loaded on its own.
  const std::string files[] = {
      tq_test::TestDir() + "/missing.ano",
      dir,
      Write("garb.ano", garbage),
      Write("neg.ano", "Ridge\n-5 red\n0 0\n1 1\nGully\n2 blue\n3 3\n4 4\n"),
      Write("nan.nxyz", "name=N;\n2\nnan nan nan\ninf 1 1\n"),
      Write("nan.xy", "nan 0\n1 inf\n"),
  };
  // An area that is there beforehand shows that a failed import neither adds to the container nor
  // empties it.
  a.release->Set("Create", "keep");
  a.resistance->Set("Create", "keep");
  for (const std::string& file : files) {
    // The casts give both list elements the same type, which the braced list in the loop needs.
    for (TQ_Object* areas : {static_cast<TQ_Object*>(a.release), static_cast<TQ_Object*>(a.resistance)}) {
      Messages quiet;
      TQ_Object::_execStatus = "";
      areas->Set("Import", file.c_str());
      EXPECT_NE(S(TQ_Object::_execStatus).find(file), std::string::npos)
          << S(areas->_id) << " " << file << ": " << S(TQ_Object::_execStatus);
      EXPECT_EQ(Ids(*areas), "keep ") << S(areas->_id) << " " << file;
    }
  }
}

TEST(SW_AreaFiles, DxfAttributeDictionariesNameTheAreas) {
  // Without the Python module the input cannot be made, so the test is skipped and not failed.
  if (std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 with ezdxf is not installed";
  }
  // Makes four closed polylines. The first two share the layer "rel", so their different names can
  // only come from the dictionaries, whose keys are NAME and D0 in one and Layer and d0 in the
  // other. The third has a dictionary with no name in it, the fourth has none. Text is stored
  // under group code 1 and numbers under 40.
  Write("make_areas.py", R"(import ezdxf
doc = ezdxf.new()
msp = doc.modelspace()
def area(points, layer, attrs):
    e = msp.add_lwpolyline(points, dxfattribs={"layer": layer}, close=True)
    if attrs is None:
        return
    d = e.new_extension_dict().dictionary.add_new_dict("ESRI_Attributes", hard_owned=True)
    for k, v in attrs.items():
        d.add_xrecord(k).reset([(1, v)] if isinstance(v, str) else [(40, v)])
area([(0, 0), (10, 0), (10, 10)], "rel", {"NAME": "SlopeA", "D0": 1.5})
area([(0, 0), (5, 0), (5, 5), (0, 5)], "rel", {"Layer": "B2", "d0": -1.0})
area([(0, 0), (1, 0), (1, 1)], "other", {"OBJECTID": "7"})
area([(0, 0), (2, 0), (2, 2)], "plain", None)
doc.saveas("areas.dxf")
)");
  const std::string dir = tq_test::TestDir();
  ASSERT_EQ(tq_test::RunCommand("cd '" + dir + "' && /usr/bin/python3 make_areas.py"), "");
  Areas a;
  a.release->Set("Import", (dir + "/areas.dxf").c_str());
  ASSERT_EQ(a.release->_components.count, 4) << Ids(*a.release);
  auto* first = Area<SW_InitialCondition>(*a.release, 0);
  auto* second = Area<SW_InitialCondition>(*a.release, 1);
  auto* third = Area<SW_InitialCondition>(*a.release, 2);
  auto* fourth = Area<SW_InitialCondition>(*a.release, 3);
  EXPECT_EQ(S(first->_id), "SlopeA");
  EXPECT_EQ(S(first->Get("Depth")), "1.5");
  EXPECT_EQ(first->NumVertices(), 3);
  EXPECT_EQ(S(second->_id), "B2");
  EXPECT_EQ(S(second->Get("Depth")), "1");  // a negative depth is no depth
  // Without a name attribute the derived id stays.
  EXPECT_NE(S(third->_id).find("areas_XDICT_"), std::string::npos);
  // The middle of this id depends on the drawing, so only its beginning and its last six
  // characters, the layer "_other", are checked.
  EXPECT_EQ(S(third->_id).substr(S(third->_id).size() - 6), "_other");
  // A polyline without a dictionary keeps the derived name, as a polylines
  // import names it.
  EXPECT_EQ(S(fourth->_id), "areas_plain");
  // The switch is static; left on, it would carry over into later polyline imports.
  EXPECT_EQ(TQ_Polyline::_importXDICT, 0);

  a.resistance->Set("Import", (dir + "/areas.dxf").c_str());
  // "SlopeA B2 " is 10 characters long; the ids after it contain a part that depends on the
  // drawing.
  EXPECT_EQ(Ids(*a.resistance).substr(0, 10), "SlopeA B2 ");
}

TEST(SW_AreaFiles, DictionaryHandlesMatchExactly) {
  // A10 stands before A1 on purpose. The path for A1 is A1, B2, then C2 with "Right" and C3 with
  // 2.25. A match by prefix would stop at A10 and follow B1 and C1 to "Wrong".
  const std::string path = Write("handles.dxf",
                                 "  0\nSECTION\n  2\nOBJECTS\n"
                                 "  0\nDICTIONARY\n  5\nA10\n  3\nESRI_Attributes\n360\nB1\n"
                                 "  0\nDICTIONARY\n  5\nA1\n  3\nESRI_Attributes\n360\nB2\n"
                                 "  0\nDICTIONARY\n  5\nB1\n  3\nname\n350\nC1\n"
                                 "  0\nDICTIONARY\n  5\nB2\n  3\nname\n350\nC2\n  3\nd0\n350\nC3\n"
                                 "  0\nXRECORD\n  5\nC1\n100\nAcDbXrecord\n  1\nWrong\n"
                                 "  0\nXRECORD\n  5\nC2\n100\nAcDbXrecord\n  1\nRight\n"
                                 "  0\nXRECORD\n  5\nC3\n100\nAcDbXrecord\n 40\n2.25\n"
                                 "  0\nENDSEC\n  0\nEOF\n");
  // A start value that no record holds, so a depth that was not written can be told from one that
  // was.
  double depth = -1;
  EXPECT_EQ(S(LabelFromDxfDict(path.c_str(), "s_XDICT_A1_L", depth)), "Right");
  EXPECT_EQ(depth, 2.25);
  depth = -1;
  // "A" is the beginning of both handles but equal to neither, so the id comes back as it was. The
  // next two calls do the same for an id without a layer part after the handle and for a file that
  // does not exist.
  EXPECT_EQ(S(LabelFromDxfDict(path.c_str(), "s_XDICT_A_L", depth)), "s_XDICT_A_L");
  EXPECT_EQ(S(LabelFromDxfDict(path.c_str(), "s_XDICT_A1", depth)), "s_XDICT_A1");
  EXPECT_EQ(S(LabelFromDxfDict((path + ".none").c_str(), "s_XDICT_A1_L", depth)), "s_XDICT_A1_L");
  // One check for the three calls above: a lookup that finds nothing leaves the caller's depth
  // alone.
  EXPECT_EQ(depth, -1);

  // An array and not a literal, because the function changes the text in place. It cuts at the
  // first line-end character, so "rest" goes too.
  char line[] = "abc\r\nrest";
  remove_trailing_nr(line);
  EXPECT_EQ(std::string(line), "abc");
}

TEST(SW_AreaContainers, ComponentTypesAndCreate) {
  Areas a;
  // CreateComponent only makes the object and does not add it to the container, so the test has to
  // own it. The count of 2 after the two Create commands below shows this.
  std::unique_ptr<TQ_Object> made(a.release->CreateComponent("x", "ReleaseArea"));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(S(made->Type()), "ReleaseArea");
  // A type that belongs to the other container gives null.
  EXPECT_EQ(a.release->CreateComponent("x", "ResistanceArea"), nullptr);
  std::unique_ptr<TQ_Object> r(a.resistance->CreateComponent("y", "ResistanceArea"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(a.resistance->CreateComponent("y", "ReleaseArea"), nullptr);

  EXPECT_EQ(a.release->Set("Create", "r1"), 1);
  // A name already in use is no error: the command succeeds and the second area gets another id.
  EXPECT_EQ(a.release->Set("Create", "r1"), 1);
  EXPECT_EQ(a.release->_components.count, 2);
  EXPECT_NE(S(a.release->_components[0]->_id), S(a.release->_components[1]->_id));
  a.resistance->Set("Create", "w1");
  EXPECT_EQ(S(a.resistance->_components[0]->Type()), "ResistanceArea");
}

TEST(SW_AreaContainers, ClonesAreIndependentOfTheirSource) {
  Areas a;
  const std::string projectDir = tq_test::TestDir() + "/clone_project";
  // Clears what an earlier run may have left, so that the directories found later were made by
  // this one.
  TQ_System::RemoveFileRecursively(projectDir.c_str());
  a.root->Set("ProjectDir", projectDir.c_str());
  a.release->Set("Create", "r1");
  auto* r1 = Area<SW_InitialCondition>(*a.release, 0);
  r1->Set("Depth", "2.5");
  // The first element is written as std::pair so that the type of the list can be deduced.
  for (auto [x, y] : {std::pair{0, 0}, {4, 0}, {4, 4}, {0, 4}}) r1->_polyline.points.Append(TQ_Vec(x, y, 0));
  // The header has no rho, which lets the check on the clone show that the density was filled in.
  r1->_polyline.header = "name=r1;d0=2.5;";
  // The points were appended directly to the polyline, so the box has to be brought up to date by
  // hand.
  r1->UpdateBoundingBox();
  ASSERT_EQ(a.root->Set("SaveProject", ""), 1);
  const std::string r1Dir = S(r1->Get("ProjectDir"));
  ASSERT_TRUE(TQ_System::FileExists(r1Dir.c_str())) << r1Dir;

  // Makes three clones: r1_cloned, then r1_cloned_0001 because that name is taken, then
  // r1_cloned_cloned from the first clone.
  a.release->Set("Clone", "r1");
  a.release->Set("Clone", "r1");
  a.release->Set("Clone", "r1_cloned");
  {
    Messages messages;
    TQ_Object::_execStatus = "";
    // An unknown source sets the status and adds nothing; the list of four ids below confirms it.
    a.release->Set("Clone", "nothing");
    EXPECT_EQ(messages.count("no area nothing to clone"), 1);
    EXPECT_NE(S(TQ_Object::_execStatus), "");
    TQ_Object::_execStatus = "";
  }
  EXPECT_EQ(Ids(*a.release), "r1 r1_cloned r1_cloned_0001 r1_cloned_cloned ");
  auto* clone = Area<SW_InitialCondition>(*a.release, 1);
  EXPECT_EQ(S(clone->Get("Depth")), "2.5");
  EXPECT_EQ(clone->NumVertices(), 4);
  // Saved, the header names the area's snow as a mass update does.
  EXPECT_EQ(S(clone->_polyline.header), "name=r1;d0=2.5;rho=125;");
  // Names the last clone that was made; the failed command after it did not change this.
  EXPECT_EQ(S(a.release->Get("$latest_comp")), "r1_cloned_cloned");

  // The source keeps its directory; the clone has one of its own.
  EXPECT_EQ(S(r1->Get("ProjectDir")), r1Dir);
  EXPECT_TRUE(TQ_System::FileExists(r1Dir.c_str()));
  EXPECT_NE(S(clone->Get("ProjectDir")), r1Dir);
  // Saves again because the clones were made after the first save; the directory of the clone is
  // looked for only after this.
  ASSERT_EQ(a.root->Set("SaveProject", ""), 1);
  const std::string cloneDir = S(clone->Get("ProjectDir"));
  EXPECT_TRUE(TQ_System::FileExists(cloneDir.c_str()));

  // Changing the clone leaves the source; removing the source's files leaves
  // the clone's.
  clone->Set("Depth", "9");
  // Shortens the clone's list to one point. If the two outlines shared their storage, r1 would no
  // longer have 4 vertices.
  clone->_polyline.points.count = 1;
  EXPECT_EQ(S(r1->Get("Depth")), "2.5");
  EXPECT_EQ(r1->NumVertices(), 4);
  // Would take the clone's files along if its directory were inside the source's.
  TQ_System::RemoveFileRecursively(r1Dir.c_str());
  EXPECT_TRUE(TQ_System::FileExists(cloneDir.c_str()));

  a.resistance->Set("Create", "w1");
  Area<SW_ResistanceArea>(*a.resistance, 0)->Set("Height", "7");
  a.resistance->Set("Clone", "w1");
  ASSERT_EQ(Ids(*a.resistance), "w1 w1_cloned ");
  EXPECT_EQ(S(Area<SW_ResistanceArea>(*a.resistance, 1)->Get("Height")), "7");
}

TEST(SW_AreaContainers, ClonesKeepWhatWasSetOnTheSourceObject) {
  Areas a;
  a.release->Set("Create", "r1");
  auto* r1 = Area<SW_InitialCondition>(*a.release, 0);
  // The values set here differ from defaults such as density 125 and enthalpy -20500, so a clone
  // built anew without copying them would be noticed.
  r1->Set("Active", "0");
  r1->Set("SetVariableValue", "$note=hello");
  r1->Set("Enthalpy", "-41000");
  r1->Set("Density", "300");
  r1->Set("MacroRepetitions", "3");
  a.release->Set("Clone", "r1");
  ASSERT_EQ(Ids(*a.release), "r1 r1_cloned ");
  auto* clone = Area<SW_InitialCondition>(*a.release, 1);
  for (const char* id : {"Active", "$note", "Enthalpy", "Density", "MacroRepetitions"})
    EXPECT_EQ(S(clone->Get(id)), S(r1->Get(id))) << id;
  // Compared with fixed values as well, because the loop above would also pass if source and clone
  // had both lost them.
  EXPECT_EQ(S(clone->Get("$note")), "hello");
  EXPECT_EQ(S(clone->Get("Enthalpy")), "-41000");
  // Its own id, parent and place in the tree all the same.
  EXPECT_EQ(S(clone->_id), "r1_cloned");
  EXPECT_EQ(clone->_parent, a.release);
  // Variables are copied and not shared, so a change in the clone must not reach the source.
  clone->Set("SetVariableValue", "$note=changed");
  EXPECT_EQ(S(r1->Get("$note")), "hello");

  a.resistance->Set("Create", "w1");
  auto* w1 = Area<SW_ResistanceArea>(*a.resistance, 0);
  w1->Set("Active", "0");
  w1->Set("SetVariableValue", "$kind=forest");
  a.resistance->Set("Clone", "w1");
  ASSERT_EQ(Ids(*a.resistance), "w1 w1_cloned ");
  auto* wc = Area<SW_ResistanceArea>(*a.resistance, 1);
  EXPECT_EQ(S(wc->Get("Active")), "0");
  EXPECT_EQ(S(wc->Get("$kind")), "forest");
}

TEST(SW_AreaContainers, ACloneOfAFormulaAreaKeepsItsParameters) {
  // The clone loads its own copy of the formula, whose "init" sets the
  // default scale again: without the source's parameters the clone would
  // have another depth and mass.
  Areas a;
  auto* dhms = new TQ_Container("DHMs", nullptr);
  // Component 0 of the root is "Project", the first child that Areas adds.
  a.root->_components[0]->AddComponent(dhms);
  dhms->AddComponent(scene_test::Plane("terrain", 10, 10, 1, [](double, double) { return 0.0; }));
  // The depth is k + 0.22, where k is a global variable of the formula. init sets k to 1, setpar
  // reads it from text and getpar writes it back.
  scene_test::WriteFormula("scaled", R"(
double k;
void init() { k = 1; }
double depth(double p[3], double n[3]) { return k + 0.22; }
void getpar(char s[]) { sprintf(s, "%g", k); }
void setpar(char s[]) { k = atof(s); }
)");
  a.release->Set("Create", "r1");
  auto* r1 = Area<SW_InitialCondition>(*a.release, 0);
  for (auto [x, y] : {std::pair{2, 2}, {8, 2}, {8, 8}, {2, 8}}) r1->_polyline.points.Append(TQ_Vec(x, y, 0));
  r1->UpdateBoundingBox();
  // The path begins with "root" although the top container's id is "Viewer"; the other parts are
  // the ids in the tree.
  r1->_baseMeshName = "root/Project/DHMs/terrain";
  r1->Set("RelDepFuncName", "scaled");
  r1->Set("RelDepFuncPar", "3");
  // 3 + 0.22. With the default scale of 1 it would be 1.22, which is what a clone without the
  // parameter would show.
  ASSERT_EQ(S(r1->Get("Depth")), "3.22");
  a.release->Set("Clone", "r1");
  auto* clone = Area<SW_InitialCondition>(*a.release, 1);
  for (const char* id : {"RelDepFuncName", "RelDepFuncPar", "Depth", "Mass"})
    EXPECT_EQ(S(clone->Get(id)), S(r1->Get(id))) << id;
  EXPECT_EQ(S(clone->Get("RelDepFuncPar")), "3");

  // Each has a formula of its own.
  EXPECT_NE(clone->_relDepFuncNamespace, r1->_relDepFuncNamespace);
  clone->Set("RelDepFuncPar", "2");
  EXPECT_EQ(S(clone->Get("Depth")), "2.22");
  EXPECT_EQ(S(r1->Get("RelDepFuncPar")), "3");
  EXPECT_EQ(S(r1->Get("Depth")), "3.22");
}

TEST(SW_AreaContainers, EverySetIdIsHandledAndDocumented) {
  // No Areas is built in this test, so the directories have to be set here before the containers
  // are constructed.
  mesh_test::UseAttributeDirs();
  const TQ_ComponentType kContainers[] = {
      TQ_ComponentType::Of<SW_InitialConditions>("InitialConditions"),
      TQ_ComponentType::Of<SW_ResistanceAreas>("ResistanceAreas"),
  };
  const std::string rel = Write("contract.rel", kTwoBlocks);
  tq_fw_test::ExpectSetIdsHandledAndDocumented(
      kContainers, [&](const std::string&, const std::string& id) -> std::string {
        // Gives each id a value it can work with: a path to an existing file for the ids that read
        // one, a name for Create and Clone, and an empty text for the rest.
        if (id == "LoadRelFile" || id == "LoadResFile" || id == "Import") return rel;
        return id == "Create" || id == "Clone" ? "a1" : "";
      });
}

// Area files on named pipes: the import waits for the writer until Ctrl-C,
// and reads what a writer that comes wrote, its line numbers in messages
// under the pipe's name.
TEST(SW_AreaFiles, AreaFilesOnFifosWaitUntilTheInterrupt) {
  Areas a;
  // Static, so the lambda can use it without a capture and still be converted to a plain function
  // pointer.
  static int asked = 0;
  // Answers 0 twice and 1 from the third call on, so an import has to keep asking while it waits
  // before it is interrupted.
  TQ_Object::_signalFunction = [] { return ++asked >= 3 ? 1 : 0; };
  Messages messages;
  // One pipe for each kind of reader: rel blocks, DXF and point files. None of them ever gets a
  // writer.
  for (const char* name : {"silent.rel", "silent.dxf", "silent.nxyz"}) {
    const std::string fifo = tq_test::TestDir() + "/" + name;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << name;
    // Without this reset the second pipe would be interrupted at its first question.
    asked = 0;
    TQ_Object::_execStatus = "";
    a.release->Set("Import", fifo.c_str());
    EXPECT_GE(asked, 3) << name;
    EXPECT_EQ(S(TQ_Object::_execStatus), "interrupted") << name;
    EXPECT_EQ(messages.count("interrupted while waiting for a writer on the FIFO '" + fifo + "'"), 1)
        << name;
    EXPECT_EQ(a.release->_components.count, 0) << name;
  }
  // Has to be taken back before the next import: the counter is already at 3, so the late pipe
  // would be interrupted at once. It is also static and would stay set for later tests.
  TQ_Object::_signalFunction = nullptr;

  const std::string late = tq_test::TestDir() + "/late.rel";
  ASSERT_EQ(mkfifo(late.c_str(), 0600), 0);
  std::thread writer([&late] {
    std::ofstream(late, std::ios::binary) << std::string(kTwoBlocks) + "0.5 100\n3 0 0 1x\n";
  });
  TQ_Object::_execStatus = "";
  a.release->Set("Import", late.c_str());
  // A thread must be joined before its object is destroyed, or the program is terminated.
  writer.join();
  // All the writer wrote was read: the block on its last line fails the file.
  EXPECT_EQ(S(TQ_Object::_execStatus),
            late + ":11: the outline promises 3 points, point 2 does not read; nothing of the rel file is loaded");
  // The two good blocks at the start are dropped with the bad one, as for an ordinary file.
  EXPECT_EQ(Ids(*a.release), "");
}
