// Polyline sets and the line containers: member selection and deletion,
// extraction, file imports with their naming rules, the data block, and the
// class files of every line class.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

#include "SW_MeshContourPolygon.h"
#include "SW_PolylineSet.h"
#include "TQ_Stream.h"
#include "TQ_System.h"
#include "line_test_support.h"

using mesh_test::Messages;
using tq_fw_test::S;

namespace {

TQ_Polyline lineOf(std::initializer_list<TQ_Vec> points, const char* header = "") {
  TQ_Polyline l;
  for (const TQ_Vec& p : points) l.points.Append(p);
  l.header = header;
  return l;
}

std::unique_ptr<SW_PolylineSet> setOf(std::initializer_list<const char*> names) {
  mesh_test::UseAttributeDirs();
  auto s = std::make_unique<SW_PolylineSet>("S", nullptr);
  double x = 0;
  for (const char* n : names) {
    s->AppendMember(lineOf({{x, 0, 0}, {x + 1, 1, 0}}), n);
    x += 10;
  }
  s->UpdateBoundingBox();
  return s;
}

std::string ids(const TQ_Object& c) {
  std::string out;
  for (int i = 0; i < c._components.count; i++) out += S(c._components[i]->Id()) + " ";
  return out;
}

const std::map<std::string, std::string> kValues = {
    {"SelectedVertex", "0"}, {"DrawResampled", "0"}, {"VertexLabels", "1"},
    {"LabelFont", "HELVETICA_12"}, {"Annotations", "name=x;d0=2;"}, {"BaseMeshName", "../m"},
    {"DisplayLabels", "1"}, {"NWCorner", "0"}, {"SWCorner", "0"}, {"SECorner", "0"}, {"NECorner", "0"},
    // the visual base classes' ids
    {"Visibility", "0"}, {"AutoColored", "1"}, {"Color", "0.25 0.5 0.75"}, {"PointSize", "3.5"},
    {"LineWidth", "2.5"}, {"PolygonOffsetFactors", "2 3.5"}, {"TextureFileName", "tex.ppm"},
    {"Textured", "0"}, {"TextureParametersS", "0.5 0 0 -1"}, {"TextureParametersT", "0 0.25 0 -2"},
    {"TextureMaxSize", "1024"}, {"TexturePosX0", "1 2"}, {"TexturePosX1", "3 4"},
    {"TexturePosX2", "5 6"}, {"TextureWorldPosX0", "10 20"}, {"TextureWorldPosX1", "30 40"},
    {"TextureWorldPosX2", "50 60.5"}, {"TextureTiles", "a.ppm%TQ_SEP%b.ppm%TQ_SEP%"},
    {"JpgQuality", "80"}, {"Position", "1 -2 3.5"}, {"LocalX", "0 1 0"}, {"LocalY", "-1 0 0"},
    {"Scale", "2.5"}, {"NumberOfRotatedCopies", "3"}, {"RotatedCopiesAxisPoint", "1 2 3"},
    {"RotatedCopiesAxisDir", "0 1 0"}, {"CloneTrafos", "cp 2\n2:trans 1 0 0"},
};

const TQ_ComponentType kTypes[] = {
    TQ_ComponentType::Of<SW_Polyline>("Polyline"),
    TQ_ComponentType::Of<SW_Polygon>("Polygon"),
    TQ_ComponentType::Of<SW_MeshContourPolygon>("MeshContourPolygon"),
    TQ_ComponentType::Of<SW_PolylineSet>("PolylineSet"),
    TQ_ComponentType::Of<SW_Polylines>("Polylines"),
    TQ_ComponentType::Of<SW_Polygons>("Polygons"),
};

std::string valueFor(const std::string&, const std::string& id) {
  auto it = kValues.find(id);
  return it == kValues.end() ? "1" : it->second;  // the base classes' ids take 1
}

}  // namespace

TEST(SW_PolylineSet, SelectionLists) {
  auto s = setOf({"a", "b", "c"});
  EXPECT_EQ(S(s->Get("SelMemberList")), "all%TQ_SEP%a%TQ_SEP%b%TQ_SEP%c");
  EXPECT_EQ(S(s->Get("DeSelMemberList")), "all");
  s->Set("DeSelect", "b");
  EXPECT_EQ(S(s->Get("SelMemberList")), "all%TQ_SEP%a%TQ_SEP%c");
  EXPECT_EQ(S(s->Get("DeSelMemberList")), "all%TQ_SEP%b");
  s->Set("DeSelect", "all");
  s->Set("Select", "nobody");
  EXPECT_EQ(S(s->Get("SelMemberList")), "all");
  auto twice = setOf({"a", "a"});
  twice->Set("DeSelect", "all");
  twice->Set("Select", "a");
  EXPECT_EQ(twice->_selected[0], 1);
  EXPECT_EQ(twice->_selected[1], 0);
  auto empty = setOf({});
  empty->Set("Select", "all");
  EXPECT_EQ(empty->BoundingBox(nullptr, nullptr), 0);
}

TEST(SW_PolylineSet, DeleteSelectedKeepsTheRestSelected) {
  auto s = setOf({"a", "b", "c"});
  s->Set("DeSelect", "b");
  s->Set("DeleteSelected", "");
  ASSERT_EQ(s->NumMembers(), 1);
  EXPECT_EQ(S(s->_names[0]), "b");
  EXPECT_EQ(s->_selected[0], 1);
  EXPECT_EQ(s->_bboxMin.x, 10);
  EXPECT_EQ(s->_bboxMax.x, 11);
  s->Set("DeleteSelected", "");
  EXPECT_EQ(s->NumMembers(), 0);

  // The members that stay move down over the deleted one: each ends
  // selected, whatever flag stood at its new place.
  auto gap = setOf({"a", "b", "c"});
  gap->Set("DeSelect", "all");
  gap->Set("Select", "b");
  gap->Set("DeleteSelected", "");
  ASSERT_EQ(gap->NumMembers(), 2);
  EXPECT_EQ(S(gap->_names[1]), "c");
  EXPECT_EQ(S(gap->Get("SelMemberList")), "all%TQ_SEP%a%TQ_SEP%c");
}

TEST(SW_PolylineSet, ExtractAndAddInsideThePolylinesContainer) {
  line_test::Tree t;
  t.polylines->Set("CreateSet", "set");
  auto* s = static_cast<SW_PolylineSet*>(t.polylines->Component("set"));
  s->AppendMember(lineOf({{1, 2, 3}}, "name=a;"), "a");
  s->AppendMember(lineOf({{4, 5, 6}}), "b");
  s->AppendMember(lineOf({{7, 8, 9}}), "set");  // a taken id
  s->Set("DeSelect", "set");
  s->Set("ExtractSelected", "");
  EXPECT_EQ(ids(*t.polylines), "set b a ");
  auto* a = static_cast<SW_Polyline*>(t.polylines->Component("a"));
  EXPECT_EQ(S(a->Get("Annotations")), "name=a;");
  EXPECT_EQ(a->Vertex(0), TQ_Vec(1, 2, 3));
  EXPECT_EQ(s->NumMembers(), 3);
  s->Set("Select", "set");
  s->Set("ExtractSelected", "");
  EXPECT_NE(S(t.polylines->_components.Top()->Id()), "set");  // ids stay unique
  // "Add" names the copy after the line, with an "x" per taken name.
  s->Set("Add", "../a");
  s->Set("Add", "../a");
  EXPECT_EQ(S(s->_names[3]), "ax");
  EXPECT_EQ(S(s->_names[4]), "axx");
  s->Set("Add", "../../DHMs/plane");  // no line: ignored
  EXPECT_EQ(s->NumMembers(), 5);
  auto outside = setOf({"a"});
  outside->Set("ExtractSelected", "");  // no container: nothing
}

TEST(SW_PolylineSet, ImportNamingRules) {
  mesh_test::UseAttributeDirs();
  line_test::WriteFile("two.nxyz", "1\n0 0 0\nname=r;\n1\n1 1 1\n1\n2 2 2\n");
  line_test::WriteFile("r.nxyz", "name=r;\n1\n3 3 3\n");
  line_test::WriteFile(
      "lines.ano",
      "ab\n2 red\n0 0\n1 1\nMain ridge\r\n3 yellow\r\n0 0\r\nnot a point\r\n2 2\r\nxy\r\nbad header\r\n"
      "cd\n0 blue\n");
  SW_PolylineSet s("S", nullptr);
  Messages quiet;
  s.Set("Import", "two.nxyz");
  s.Set("Import", "r.nxyz");
  EXPECT_EQ(s.NumMembers(), 4);
  s.Set("Import", "lines.ano");
  std::string names;
  for (int i = 0; i < s._names.count; i++) names += S(s._names[i]) + ",";
  // nxyz: p_<count> for unnamed, "_<count>" once for a taken name; ano:
  // pl_<count> for names of up to 2 characters, whole lines otherwise; a bad
  // header drops its block and the next line starts a new one.
  EXPECT_EQ(names, "p_1,r,p_3,r_4,pl_5,Main ridge,pl_7,");
  // The "_<count>" suffix is given once, even when that name is taken too.
  SW_PolylineSet once("O", nullptr);
  line_test::WriteFile("taken.nxyz", "name=a;\n1\n0 0 0\nname=a_3;\n1\n1 1 1\nname=a;\n1\n2 2 2\n");
  once.Set("Import", "taken.nxyz");
  ASSERT_EQ(once.NumMembers(), 3);
  EXPECT_EQ(S(once._names[2]), "a_3");
  EXPECT_EQ(s._polylines[5].points.count, 2);
  EXPECT_EQ(s._polylines[6].points.count, 0);
  EXPECT_EQ(s._bboxMax, TQ_Vec(3, 3, 3));
  EXPECT_EQ(s.Set("Import", "missing.ano"), 1);
  EXPECT_EQ(S(TQ_Object::_execStatus), "cannot open file 'missing.ano': No such file or directory");
  TQ_System::CreateDir("adir.ano");
  s.Set("Import", "adir.ano");
  EXPECT_EQ(S(TQ_Object::_execStatus), "cannot open file 'adir.ano': Is a directory");
  EXPECT_EQ(s.NumMembers(), 7);
}

TEST(SW_PolylineSet, ExportWritesSelectedMembersOnly) {
  auto s = setOf({"a", "b"});
  s->Set("DeSelect", "all");
  s->Set("Export", "none.dxf");
  EXPECT_EQ(line_test::ReadFile("none.dxf"), "  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n  0\nEOF\n");
  s->Set("Select", "b");
  s->Set("Export", "b.nxyz");
  auto back = setOf({});
  back->Set("Import", "b.nxyz");
  ASSERT_EQ(back->NumMembers(), 1);
  EXPECT_EQ(back->_polylines[0].points[0], TQ_Vec(10, 0, 0));
}

TEST(SW_PolylineSet, DataBlockRoundTripAndRefusals) {
  auto s = setOf({"ab", "c", "d"});
  s->_polylines[0].header = "name=ab;";
  s->Set("DeSelect", "c");
  {
    TQ_Stream out("s.dat", "wb");
    EXPECT_EQ(s->SaveData(out), 0);
  }
  auto back = setOf({"old"});
  {
    TQ_Stream in("s.dat", "rb");
    EXPECT_EQ(back->LoadData(in), 0);
  }
  ASSERT_EQ(back->NumMembers(), 3);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(S(back->_names[i]), S(s->_names[i]));
    EXPECT_EQ(back->_selected[i], s->_selected[i]);
    EXPECT_EQ(back->_polylines[i].points[1], s->_polylines[i].points[1]);
    EXPECT_EQ(S(back->_polylines[i].header), "");
  }
  auto one = setOf({"ab"});
  one->_polylines[0].points.count = 2;
  {
    TQ_Stream out("one.dat", "wb");
    one->SaveData(out);
  }
  const std::string bytes = line_test::ReadFile("one.dat");
  EXPECT_EQ(bytes.size(), 84u);
  // Every cut of the block fails and leaves the set as it was.
  for (size_t cut : {0ul, 3ul, 21ul, 25ul, 60ul, 76ul, 83ul}) {
    line_test::WriteFile("cut.dat", bytes.substr(0, cut));
    auto target = setOf({"keep"});
    TQ_Stream in("cut.dat", "rb");
    EXPECT_EQ(target->LoadData(in), 1) << cut;
    ASSERT_EQ(target->NumMembers(), 1);
    EXPECT_EQ(S(target->_names[0]), "keep");
  }
  // A point that is not finite has no place on the map nor in an export.
  for (const double bad : {std::nan(""), HUGE_VAL}) {
    std::string notFinite = bytes;
    std::memcpy(&notFinite[29], &bad, sizeof bad);  // the first point's x
    line_test::WriteFile("nan.dat", notFinite);
    auto target = setOf({"keep"});
    TQ_Stream in("nan.dat", "rb");
    EXPECT_EQ(target->LoadData(in), 1);
    ASSERT_EQ(target->NumMembers(), 1);
    EXPECT_EQ(S(target->_names[0]), "keep");
  }
  std::string huge = bytes;
  huge[21] = huge[22] = huge[23] = '\x7f';  // member count
  line_test::WriteFile("huge.dat", huge);
  TQ_Stream in("huge.dat", "rb");
  EXPECT_EQ(setOf({})->LoadData(in), 1);
}

TEST(SW_Polylines, ImportNamingTable) {
  line_test::Tree t(0);
  line_test::WriteFile("lines.nxyz", "1\n0 0 0\nname=Ridge;\n1\n1 1 1\n1\n2 2 2\n");
  line_test::WriteFile("ridges.ano", "Ridge\n3 red\n0 0\n1 0\n2 0\nG\n2 yello\n0 1\n1 1\nx\n0 red\n");
  line_test::WriteFile("rel_area.xy", "0 0\n1 0\n1 1\n");
  line_test::WriteFile("res_area.xyz", "0 0 0\n1 0 0\n1 1 0\n");
  Messages quiet;
  t.polylines->Set("Import", "lines.nxyz");
  EXPECT_EQ(ids(*t.polylines), "lines_0001 Ridge lines_0002 ");
  t.polylines->Set("Import", "ridges.ano");
  EXPECT_EQ(ids(*t.polylines), "lines_0001 Ridge lines_0002 Ridge_0001 ridges_2 ");
  auto* g = t.polylines->Component("ridges_2");
  EXPECT_EQ(S(g->Get("Color")), "1 1 0");
  EXPECT_EQ(S(g->Get("AutoColored")), "0");
  t.polygons->Set("Import", "rel_area.xy");
  t.polygons->Set("Import", "res_area.xyz");
  t.polygons->Set("Import", "ridges.ano");
  EXPECT_EQ(S(TQ_Object::_execStatus), "cannot import 'ridges.ano': unknown extension 'ano'");
  EXPECT_EQ(ids(*t.polygons), "rel_area res_area ");
  EXPECT_EQ(S(t.polygons->Component("rel_area")->Get("Color")), "1 0 0");
  EXPECT_EQ(S(t.polygons->Component("res_area")->Get("Color")), "0 0.67 0");
  t.polygons->Set("Import", "missing.xy");
  EXPECT_EQ(S(TQ_Object::_execStatus), "cannot open file 'missing.xy': No such file or directory");
  EXPECT_EQ(ids(*t.polygons), "rel_area res_area ");
  EXPECT_EQ(t.polylines->Set("Import", "missing.nxyz"), 1);
  EXPECT_EQ(S(TQ_Object::_execStatus), "cannot open file 'missing.nxyz': No such file or directory");
  EXPECT_EQ(t.polylines->Set("Import", "missing.dxf"), 1);
  EXPECT_EQ(S(TQ_Object::_execStatus), "cannot open dxf file 'missing.dxf': No such file or directory");
}

// DXF entities get the container's running number only when they have
// points: an entity without vertices takes none.
TEST(SW_Polylines, DxfEntitiesWithoutPointsTakeNoNumber) {
  line_test::Tree t(0);
  std::ostringstream dxf;
  dxf << "  0\nSECTION\n  2\nENTITIES\n";
  TQ_Polyline line;
  line.points.Append(TQ_Vec(1, 2, 3));
  line.points.Append(TQ_Vec(4, 5, 6));
  line.WriteToDxf("0", dxf, 9);
  line.WriteToDxf("Crest", dxf, 9);
  TQ_Polyline().WriteToDxf("Empty", dxf, 9);
  line.WriteToDxf("", dxf, 9);
  dxf << "  0\nENDSEC\n  0\nEOF\n";
  line_test::WriteFile("lines.dxf", dxf.str());
  t.polylines->Set("Import", "lines.dxf");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(ids(*t.polylines), "lines_0 lines_Crest lines_0003 ");
}

// A line file that cannot be read whole fails the import with a status naming
// the file and the line of the broken block, and adds nothing: no member, no
// set, no entry.
TEST(SW_LineImports, AFileNotReadWholeFailsAndAddsNothing) {
  line_test::WriteFile("trunc.nxyz", "name=A;\n2\n1 1 1\n2 2 2\nname=B;\n5\n1 1 1\n2 2 2\n");
  line_test::WriteFile("mid.nxyz",
                       "name=A;\n1\n1 1 1\n\n"
                       "name=B;\n5\n1 1 1\n2 2 2\n3 3 3\n4 4 4\n"
                       "name=C;\n1\n5 5 5\n");
  line_test::WriteFile("garbage.nxyz", "hello world\n");
  line_test::WriteFile("empty.nxyz", "");
  line_test::WriteFile("zero.nxyz", "name=A;\n1\n1 1 1\n0\nname=B;\n1\n2 2 2\n");
  line_test::WriteFile("empty.dxf", "");
  const std::string head = "  0\nSECTION\n  2\nENTITIES\n";
  line_test::WriteFile("points.dxf", head + "  0\nPOINT\n 10\n1\n  0\nENDSEC\n  0\nEOF\n");
  line_test::WriteFile("cut.dxf", head + "  0\nPOLYLINE\n  8\nL\n 66\n  1\n  0\nVERTEX\n 10\n1\n");
  line_test::WriteFile("short.dxf",
                       head + "  0\nLWPOLYLINE\n  8\nL\n 90\n3\n 10\n1\n 20\n2\n  0\nENDSEC\n");
  // A POLYLINE left open, then an LWPOLYLINE that announces more vertices
  // than any count can hold.
  line_test::WriteFile("huge.dxf", head + "  0\nPOLYLINE\n  8\nP\n  0\nVERTEX\n 10\n1\n 20\n1\n"
                                          "  0\nLWPOLYLINE\n  8\nL\n 90\n9223372036854775807\n"
                                          " 10\n2\n 20\n2\n  0\nENDSEC\n");
  // Every point not finite: read whole, yet no polyline.
  line_test::WriteFile("nan.nxyz", "name=N;\n2\nnan nan nan\ninf 1 1\n");
  line_test::WriteFile("nan.dxf", head + "  0\nPOLYLINE\n  8\nL\n 66\n  1\n"
                                         "  0\nVERTEX\n 10\nnan\n 20\n0\n 30\n0\n"
                                         "  0\nVERTEX\n 10\ninf\n 20\n1\n 30\n1\n"
                                         "  0\nSEQEND\n  0\nENDSEC\n  0\nEOF\n");
  TQ_System::CreateDir("adir.nxyz");
  const std::string failed = "error occurred during import from '";
  const struct {
    const char* file;
    const char* why;
  } files[] = {
      {"trunc.nxyz", "': line 5: block of 5 points cut short after 2"},
      {"mid.nxyz", "': line 5: block of 5 points cut short after 4"},
      {"garbage.nxyz", "': line 1: block without a point count"},
      {"empty.nxyz", "': the file holds no polyline"},
      {"zero.nxyz", "': line 4: point count 0 below 1 before the end of the file"},
      {"adir.nxyz", "cannot open file 'adir.nxyz': Is a directory"},
      {"empty.dxf", "': the file holds no polyline"},
      {"points.dxf", "': the file holds no polyline"},
      {"cut.dxf", "': line 6: POLYLINE entity cut short"},
      {"short.dxf", "': line 6: LWPOLYLINE of 3 vertices cut short after 1"},
      {"huge.dxf", "': line 16: LWPOLYLINE of 9223372036854775807 vertices cut short after 1"},
      {"nan.nxyz", "': the file holds no polyline"},
      {"nan.dxf", "': the file holds no polyline"},
  };
  line_test::Tree t(0);
  t.polylines->Set("Create", "keep");
  t.polygons->Set("Create", "keep");
  t.polylines->Set("CreateSet", "S");
  auto* set = static_cast<SW_PolylineSet*>(t.polylines->Component("S"));
  set->AppendMember(lineOf({{7, 7, 7}}), "old");
  set->UpdateBoundingBox();
  struct Importer {
    const char* what;
    std::function<void(const char*)> run;
  };
  const Importer importers[] = {
      {"Polylines Import", [&](const char* f) { t.polylines->Set("Import", f); }},
      {"Polygons Import", [&](const char* f) { t.polygons->Set("Import", f); }},
      {"set Import", [&](const char* f) { set->Set("Import", f); }},
      {"ImportSet", [&](const char* f) { t.polylines->Set("ImportSet", f); }},
  };
  for (const auto& f : files) {
    for (const Importer& im : importers) {
      Messages msgs;
      TQ_Object::_execStatus = "";
      im.run(f.file);
      // A file that cannot be opened is named by the open's reason alone.
      const std::string want = f.why[0] == '\'' ? failed + f.file + f.why : f.why;
      EXPECT_EQ(S(TQ_Object::_execStatus), want) << im.what << " " << f.file;
      EXPECT_EQ(msgs.count("not finite"), std::string(f.file).starts_with("nan.") ? 2 : 0)
          << im.what << " " << f.file;
      EXPECT_EQ(ids(*t.polylines), "keep S ") << im.what << " " << f.file;
      EXPECT_EQ(ids(*t.polygons), "keep ") << im.what << " " << f.file;
      ASSERT_EQ(set->NumMembers(), 1) << im.what << " " << f.file;
      EXPECT_EQ(set->_bboxMax, TQ_Vec(7, 7, 7)) << im.what << " " << f.file;
    }
  }
}

// Annotation files that cannot be read, that yield no polyline or that hold
// a count no block can have fail every import of annotation files with a
// status naming the file, and add nothing.
TEST(SW_LineImports, AnnotationFilesThatGiveNoPolylineFailAndAddNothing) {
  std::string garbage;
  for (int i = 0; i < 1024; i++) garbage += static_cast<char>(i % 256);
  line_test::WriteFile("garb.ano", garbage);
  line_test::WriteFile("empty.ano", "");
  line_test::WriteFile("neg.ano", "Ridge\n-5 red\n0 0\n1 1\nGully\n2 blue\n3 3\n4 4\n");
  line_test::WriteFile("big.ano", "Ridge\n2 red\n0 0\n1 1\nGully\n99999999999 blue\n3 3\n");
  line_test::WriteFile("nan.ano", "Ridge\n2 red\nnan 0\n1 inf\n");
  TQ_System::CreateDir("adir.ano");
  const std::string failed = "error occurred during import from '";
  const struct {
    const char* file;
    std::string container, set;  // the statuses
  } files[] = {
      {"missing.ano", "cannot open file 'missing.ano': No such file or directory", ""},
      {"adir.ano", "cannot open file 'adir.ano': Is a directory", ""},
      {"garb.ano", failed + "garb.ano': the file holds no polyline", ""},
      {"empty.ano", failed + "empty.ano': the file holds no polyline", ""},
      {"neg.ano", failed + "neg.ano': line 2: point count -5 below 0", ""},
      {"big.ano", failed + "big.ano': line 6: point count 99999999999 beyond any block", ""},
      {"nan.ano", failed + "nan.ano': the file holds no polyline", ""},
  };
  line_test::Tree t(0);
  t.polylines->Set("Create", "keep");
  t.polylines->Set("CreateSet", "S");
  auto* set = static_cast<SW_PolylineSet*>(t.polylines->Component("S"));
  set->AppendMember(lineOf({{7, 7, 7}}), "old");
  set->UpdateBoundingBox();
  for (const auto& f : files) {
    const std::string setStatus = f.set.empty() ? f.container : f.set;
    const struct {
      const char* what;
      std::function<void()> run;
      std::string status;
    } importers[] = {
        {"Polylines Import", [&] { t.polylines->Set("Import", f.file); }, f.container},
        {"set Import", [&] { set->Set("Import", f.file); }, setStatus},
        {"ImportSet", [&] { t.polylines->Set("ImportSet", f.file); }, setStatus},
    };
    for (const auto& im : importers) {
      Messages quiet;
      TQ_Object::_execStatus = "";
      im.run();
      EXPECT_EQ(S(TQ_Object::_execStatus), im.status) << im.what << " " << f.file;
      EXPECT_EQ(ids(*t.polylines), "keep S ") << im.what << " " << f.file;
      EXPECT_EQ(S(t.polylines->VariableValue("$latest_comp")), "S") << im.what << " " << f.file;
      ASSERT_EQ(set->NumMembers(), 1) << im.what << " " << f.file;
    }
  }
}

// A polyline whose points are all left out is no polyline: the rest of the
// file is read as if it were not there.
TEST(SW_LineImports, LinesLeftWithoutPointsAreLeftOut) {
  const std::string head = "  0\nSECTION\n  2\nENTITIES\n";
  const std::string vertex = "  0\nVERTEX\n 10\n";
  line_test::WriteFile("some.nxyz", "1\nnan 0 0\n1\n1 2 3\nname=B;\n1\n0 inf 0\n1\n4 5 6\n");
  line_test::WriteFile("some.dxf", head + "  0\nPOLYLINE\n  8\n\n" + vertex + "nan\n 20\n0\n 30\n0\n  0\nSEQEND\n" +
                                       "  0\nPOLYLINE\n  8\n\n" + vertex + "1\n 20\n0\n 30\n0\n  0\nSEQEND\n" +
                                       "  0\nENDSEC\n  0\nEOF\n");
  line_test::WriteFile("some.ano", "Ridge\n1 red\nnan 0\nGully\n1 blue\n3 3\nab\n0 red\n");
  line_test::Tree t(0);
  Messages quiet;
  for (const char* file : {"some.nxyz", "some.dxf", "some.ano"}) {
    TQ_Object::_execStatus = "";
    t.polylines->Set("Import", file);
    t.polygons->Set("Import", file);
    t.polylines->Set("ImportSet", file);
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << file;
  }
  // Of the DXF file's two entities, the second is the first line.
  EXPECT_EQ(ids(*t.polylines), "some_0001 some_0002 some some_0003 some_0004 Gully some_0005 ");
  EXPECT_EQ(ids(*t.polygons), "some_0001 some_0002 some_0003 ");
  for (int i = 0; i < t.polylines->_components.count; i++) {
    auto* line = dynamic_cast<SW_Polyline*>(t.polylines->_components[i]);
    if (line) {
      EXPECT_GT(line->NumVertices(), 0) << S(line->Id());
    }
  }
  std::string names;
  for (const char* file : {"some", "some_0004", "some_0005"}) {
    auto* set = dynamic_cast<SW_PolylineSet*>(t.polylines->Component(file));
    ASSERT_NE(set, nullptr) << file;
    for (int i = 0; i < set->NumMembers(); i++)
      names += S(set->_names[i]) + ":" + std::to_string(set->_polylines[i].points.count) + " ";
  }
  // The annotation block of no points stays a member, as ever.
  EXPECT_EQ(names, "p_1:1 p_2:1 pl_1:1 Gully:1 pl_2:0 ");
}

// What the program writes itself reads whole: the contour export's "-1" after
// the last block ends the data, and blank lines after a block are no block.
TEST(SW_LineImports, EndMarkerAndTrailingBlankLinesEndTheData) {
  line_test::WriteFile("contours.nxyz",
                       "iso=100;\n2\n1 2 100\n3 4 100\niso=200;\n1\n5 6 200\n-1\n\n");
  line_test::WriteFile("blank.nxyz", "name=a;\n1\n1 2 3\n\n  \n");
  line_test::Tree t(0);
  Messages quiet;
  for (const char* file : {"contours.nxyz", "blank.nxyz"}) {
    TQ_Object::_execStatus = "";
    t.polylines->Set("ImportSet", file);
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << file;
  }
  auto* contours = static_cast<SW_PolylineSet*>(t.polylines->Component("contours"));
  ASSERT_NE(contours, nullptr);
  EXPECT_EQ(contours->NumMembers(), 2);
  ASSERT_NE(t.polylines->Component("blank"), nullptr);
  t.polylines->Set("Import", "contours.nxyz");
  EXPECT_EQ(ids(*t.polylines), "contours blank contours_0001 contours_0002 ");
}

TEST(SW_Polylines, ProjectOntoBindsMembersAndLaterImports) {
  line_test::Tree t(30);
  line_test::WriteFile("roads.xy", "10 10\n30 10\n");
  t.polylines->Set("Create", "a");
  t.polylines->Set("Create", "a");
  EXPECT_EQ(t.polylines->_components.count, 2);
  EXPECT_NE(S(t.polylines->_components[1]->Id()), "a");
  Messages quiet;
  t.polylines->Set("ProjectOnto", "../DHMs/plane");
  EXPECT_EQ(S(t.polylines->Get("BaseMeshName")), "../DHMs/plane");
  EXPECT_EQ(S(t.polylines->Component("a")->Get("BaseMeshName")), "../../DHMs/plane");
  t.polylines->Set("Import", "roads.xy");
  t.polylines->Set("Import", "roads.xy");
  auto* roads = static_cast<SW_Polyline*>(t.polylines->Component("roads"));
  ASSERT_NE(roads, nullptr);
  EXPECT_NEAR(roads->Vertex(1).z, 30 * std::tan(3.141592653589793 / 6), 1e-9);
  EXPECT_EQ(t.polylines->_components.count, 4);
  EXPECT_EQ(S(t.polylines->Get("MeshNamesList")), "../DHMs/plane%TQ_SEP%");
  std::unique_ptr<TQ_Object> polygon(t.polylines->CreateComponent("p", "Polygon"));
  EXPECT_EQ(polygon, nullptr);
  std::unique_ptr<TQ_Object> set(t.polylines->CreateComponent("p", "PolylineSet"));
  EXPECT_EQ(S(set->Type()), "PolylineSet");
  // A set projects each member onto the mesh too.
  t.polylines->Set("ImportSet", "roads.nxyz");
  EXPECT_EQ(S(TQ_Object::_execStatus), "cannot open file 'roads.nxyz': No such file or directory");
  // A set that could not be read is not added (a save would keep it empty).
  EXPECT_EQ(t.polylines->_components.count, 4);
  t.polylines->Set("ImportSet", "missing.nxyz");
  t.polylines->Set("ImportSet", "roads.txt");
  EXPECT_EQ(t.polylines->_components.count, 4);
  EXPECT_EQ(t.polylines->Component("missing"), nullptr);
}

TEST(LineAttributeFiles, EverySetIdIsHandledDocumentedAndReloads) {
  mesh_test::UseAttributeDirs();
  tq_fw_test::ExpectSetIdsHandledAndDocumented(kTypes, valueFor);
  tq_fw_test::ExpectSavedAttributesReloadIdentically(kTypes, valueFor);
}

// Line commands that take an object path refuse a path that names nothing,
// or an object of the wrong class, with a message and a status naming the
// command, and change nothing.
TEST(SW_LineCommands, PathsOfTheWrongClassAreRefused) {
  line_test::Tree tree;
  auto* line = new SW_Polyline("L", tree.polylines);
  tree.polylines->AddComponent(line);
  line->_polyline.points.Append(TQ_Vec(5, 5, 0));
  line->_polyline.points.Append(TQ_Vec(50, 20, 0));
  auto* set = new SW_PolylineSet("S", tree.polylines);
  tree.polylines->AddComponent(set);
  struct Case {
    const char* object;
    const char* command;
    const char* path;
    const char* why;
  };
  const Case cases[] = {
      {"Project/Polylines/L", "ProjectOnto", "../../Polygons", "names no terrain mesh"},
      {"Project/Polylines/L", "ProjectOnto", "../../DHMs/nothere", "names nothing"},
      {"Project/Polylines/L", "CopyCoordsOf", "../nothing", "names nothing"},
      {"Project/Polylines/L", "CopyCoordsOf", "../../DHMs/plane", "names no polyline or polygon"},
      {"Project/Polylines", "ProjectOnto", "../Polygons", "names no terrain mesh"},
      {"Project/Polylines/S", "Add", "../../DHMs", "names no polyline or polygon"},
      {"Project/Polylines/S", "Add", "nothing", "names nothing"},
      {"Project/Polylines/S", "ProjectOnto", "nothing", "names nothing"},
      {"Project/Polylines/S", "ProjectOnto", "../L", "names no terrain mesh"},
  };
  for (const Case& c : cases) {
    TQ_Object* target = tree.root->ObjectById(c.object);
    ASSERT_NE(target, nullptr) << c.object;
    Messages msgs;
    TQ_Object::_execStatus = "";
    target->Set(c.command, c.path);
    const std::string want =
        std::string(c.command) + ": '" + c.path + "' " + c.why;
    EXPECT_NE(S(TQ_Object::_execStatus).find(want), std::string::npos)
        << c.object << " " << c.command << " " << c.path << ": " << S(TQ_Object::_execStatus);
    EXPECT_EQ(msgs.count("ERROR: "), 1) << c.object << " " << c.command << " " << c.path;
    EXPECT_EQ(line->NumVertices(), 2);
    EXPECT_EQ(line->Vertex(0).z, 0);
    EXPECT_EQ(S(line->_baseMeshName), "");
    EXPECT_EQ(set->_polylines.count, 0);
  }
  // The right classes still work.
  TQ_Object::_execStatus = "";
  Messages quiet;
  tree.root->ObjectById("Project/Polylines/S")->Set("Add", "../L");
  tree.root->ObjectById("Project/Polylines/L")->Set("ProjectOnto", "../../DHMs/plane");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(set->_polylines.count, 1);
  EXPECT_GT(line->Vertex(0).z, 0);
}

// A line file's points that are not finite have no place on a map: each
// reader of lines leaves them out with a warning naming file, line and point.
TEST(SW_Polylines, PointsThatAreNotFiniteAreLeftOutWithAWarning) {
  line_test::Tree t(0);
  mesh_test::UseAttributeDirs();
  line_test::WriteFile("odd.nxyz", "name=a;\n3\n0 0 0\nnan 1 0\n2 2 0\nname=b;\n2\n1e400 0 0\n5 5 5\n");
  line_test::WriteFile("odd.xyz", "0 0 0\n1 inf 0\n2 2 2\n");
  struct Case {
    const char* what;
    std::function<int()> read;  // answers the points kept
  };
  const Case cases[] = {
      {"container", [&]() {
         t.polylines->Set("Import", "odd.nxyz");
         int n = 0;
         for (int i = 0; i < t.polylines->_components.count; i++)
           n += static_cast<SW_Polyline*>(t.polylines->_components[i])->NumVertices();
         return n;
       }},
      {"line set", [&]() {
         SW_PolylineSet s("S", nullptr);
         s.Set("Import", "odd.nxyz");
         int n = 0;
         for (int i = 0; i < s.NumMembers(); i++) n += s._polylines[i].points.count;
         return n;
       }},
  };
  for (const Case& c : cases) {
    Messages msgs;
    TQ_Object::_execStatus = "";
    EXPECT_EQ(c.read(), 3) << c.what;
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << c.what;
    EXPECT_EQ(msgs.count("WARNING: odd.nxyz: point 2 of polyline 1 is not finite: skipped"), 1) << c.what;
    EXPECT_EQ(msgs.count("WARNING: odd.nxyz: point 1 of polyline 2 is not finite: skipped"), 1) << c.what;
  }
  Messages msgs;
  t.polylines->Set("Create", "x");
  auto* x = static_cast<SW_Polyline*>(t.polylines->Component("x"));
  x->Set("Import", "odd.xyz");
  EXPECT_EQ(x->NumVertices(), 2);
  EXPECT_EQ(msgs.count("WARNING: odd.xyz: point 2 of polyline 1 is not finite: skipped"), 1);
}

namespace {

// The routes by which a line file comes into the program.
const char* const kRoutes[] = {"Polylines Import", "Polygons Import", "ImportSet", "set Import",
                               "line Import"};

// Imports the file $TQ_LINE_FILE by route $TQ_LINE_ROUTE with $TQ_LINE_MB MB
// of address space beyond what the process holds, prints the status, the
// ids of both containers and the points read, and ends the process. The
// process must be fresh: one that freed memory before would serve the read
// from that memory, beyond the limit.
[[noreturn]] void importWithLittleMemory(const std::string& file, const std::string& route, int mb) {
  line_test::Tree t(0);
  t.polylines->Set("Create", "keep");
  auto* line = static_cast<SW_Polyline*>(t.polylines->Component("keep"));
  line->_polyline.points.Append(TQ_Vec(7, 7, 7));
  t.polylines->Set("CreateSet", "S");
  auto* set = static_cast<SW_PolylineSet*>(t.polylines->Component("S"));
  set->AppendMember(lineOf({{7, 7, 7}}), "old");
  tq_test::LimitAddressSpaceAbove(mb);
  {
    Messages quiet;
    TQ_Object::_execStatus = "";
    if (route == "Polylines Import") t.polylines->Set("Import", file.c_str());
    if (route == "Polygons Import") t.polygons->Set("Import", file.c_str());
    if (route == "ImportSet") t.polylines->Set("ImportSet", file.c_str());
    if (route == "set Import") set->Set("Import", file.c_str());
    if (route == "line Import") line->Set("Import", file.c_str());
  }
  long long points = 0;
  for (const TQ_Object* c : {static_cast<TQ_Object*>(t.polylines), static_cast<TQ_Object*>(t.polygons)})
    for (int i = 0; i < c->_components.count; i++) {
      if (auto* l = dynamic_cast<const SW_Polyline*>(c->_components[i])) points += l->NumVertices();
      if (auto* s = dynamic_cast<const SW_PolylineSet*>(c->_components[i]))
        for (int m = 0; m < s->NumMembers(); m++) points += s->_polylines[m].points.count;
    }
  std::printf("[%s] %s| %s| %lld\n", TQ_Object::_execStatus.c_str(), ids(*t.polylines).c_str(),
              ids(*t.polygons).c_str(), points);
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace

// A line file larger than the memory left fails every import with a status
// and leaves everything as it was; with room enough it reads whole.
TEST(SW_LineImports, AFileLargerThanTheMemoryFailsAndChangesNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves the address space itself";
#else
  if (const char* file = std::getenv("TQ_LINE_FILE"))
    importWithLittleMemory(file, std::getenv("TQ_LINE_ROUTE"), std::atoi(std::getenv("TQ_LINE_MB")));
  const int n = 200000;
  std::string text = "name=big;\n" + std::to_string(n) + "\n";
  for (int i = 0; i < n; i++) text += std::to_string(100000 + i) + " 200000 300\n";
  const std::string path = tq_test::TestDir() + "/big.nxyz";
  line_test::WriteFile(path, text);
  const std::string failed =
      "[error occurred during import from '" + path + "': not enough memory for its ";
  const std::string before = "keep S | | 2\n";
  for (const char* route : kRoutes) {
    int failures = 0, reads = 0;
    for (int mb : {2, 6, 10, 14, 96}) {
      SCOPED_TRACE(std::string(route) + " with " + std::to_string(mb) + " MB");
      const tq_test::ChildResult r = tq_test::RunInChild([&] {
        setenv("TQ_LINE_FILE", path.c_str(), 1);
        setenv("TQ_LINE_ROUTE", route, 1);
        setenv("TQ_LINE_MB", std::to_string(mb).c_str(), 1);
        execl("/proc/self/exe", "terrain_tests",
              "--gtest_filter=SW_LineImports.AFileLargerThanTheMemoryFailsAndChangesNothing", nullptr);
        std::_Exit(5);
      });
      ASSERT_TRUE(r.exited) << "signal " << r.signal << ": " << r.out;
      ASSERT_EQ(r.exitCode, 0) << r.out;
      const std::string out = r.out.substr(r.out.rfind('['));
      if (out.starts_with("[]")) {
        reads++;
        // The line import replaces the line's one point; the others add.
        const int whole = std::string(route) == "line Import" ? n + 1 : n + 2;
        EXPECT_EQ(out.substr(out.rfind('|') + 2), std::to_string(whole) + "\n") << out;
        continue;
      }
      failures++;
      EXPECT_TRUE(out.starts_with(failed)) << out;
      EXPECT_TRUE(out.ends_with("] " + before)) << out;
    }
    EXPECT_GT(failures, 0) << route;
    EXPECT_GT(reads, 0) << route;
  }
#endif
}

// Hand-edited annotation files: blank lines between blocks, point lines
// that do not read, a byte-order mark and CR line ends read alike on every
// route, and what is left out is warned by file and line.
TEST(SW_LineImports, AnnotationFilesReadAsTheyAreLaidOutByHand) {
  line_test::WriteFile("ridges.ano", "\xEF\xBB\xBFRidge\r3 red\r0 0\r10 0\r10 10\r\r  \rGully\r2 yello\r20 20\r30 30\r");
  line_test::WriteFile("comma.ano", "Ridge\n4 red\n0 0\n10,5 0\n10 10\n0 10\n");
  line_test::Tree t(0);
  Messages msgs;
  TQ_Object::_execStatus = "";
  t.polylines->Set("Import", "ridges.ano");
  t.polylines->Set("ImportSet", "ridges.ano");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(ids(*t.polylines), "Ridge Gully ridges ");
  EXPECT_EQ(static_cast<SW_Polyline*>(t.polylines->Component("Ridge"))->NumVertices(), 3);
  EXPECT_EQ(static_cast<SW_Polyline*>(t.polylines->Component("Gully"))->NumVertices(), 2);
  auto* set = static_cast<SW_PolylineSet*>(t.polylines->Component("ridges"));
  ASSERT_EQ(set->NumMembers(), 2);
  EXPECT_EQ(S(set->_names[0]) + ":" + std::to_string(set->_polylines[0].points.count) + " " +
                S(set->_names[1]) + ":" + std::to_string(set->_polylines[1].points.count),
            "Ridge:3 Gully:2");
  EXPECT_EQ(msgs.count("WARNING"), 0);

  t.polylines->Set("Import", "comma.ano");
  t.polylines->Set("ImportSet", "comma.ano");
  EXPECT_EQ(msgs.count("WARNING: comma.ano:4: the point line '10,5 0' does not read: skipped"), 2);
  // A block whose point lines end early keeps what it read, with a warning.
  line_test::WriteFile("short.ano", "Ridge\n4 red\n0 0\n10 0\n\nGully\n1 red\n5 5\n");
  t.polylines->Set("ImportSet", "short.ano");
  EXPECT_EQ(msgs.count("WARNING: short.ano:5: the block of line 1 ends after 2 of its 4 point lines"), 1);
  auto* shortSet = static_cast<SW_PolylineSet*>(t.polylines->Component("short"));
  ASSERT_NE(shortSet, nullptr);
  EXPECT_EQ(shortSet->NumMembers(), 2);
}

// A name longer than an id can be is cut, as a new id is, with a warning;
// the import otherwise behaves as for any name.
TEST(SW_LineImports, NamesTooLongForAnIdAreCutWithAWarning) {
  const std::string longName(230, 'n');
  line_test::WriteFile("longname.xy", "name=" + longName + ";\n0 0\n1 1\n");
  line_test::WriteFile("longname.nxyz", "name=" + longName + ";\n1\n0 0 0\n");
  line_test::WriteFile("longname.ano", "Ridge\n1 red\n0 0\n" + std::string(3000, 'a') + "\n1 red\n5 5\n");
  line_test::Tree t(0);
  Messages msgs;
  t.polylines->Set("Create", "road");
  auto* road = static_cast<SW_Polyline*>(t.polylines->Component("road"));
  road->_polyline.points.Append(TQ_Vec(7, 7, 7));
  TQ_Object::_execStatus = "";
  road->Set("Import", "longname.xy");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(S(road->Id()), longName.substr(0, 200));
  EXPECT_EQ(road->NumVertices(), 2);
  t.polylines->Set("Import", "longname.nxyz");
  t.polylines->Set("Import", "longname.ano");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(t.polylines->_components.count, 4);
  EXPECT_NE(t.polylines->Component(std::string(200, 'a').c_str()), nullptr);
  EXPECT_EQ(msgs.count("ERROR"), 0);
  EXPECT_GE(msgs.count("characters is cut to its first 200"), 3);
}

// A count one short leaves a point line where the next block begins: the
// message names the count the file gave.
TEST(SW_LineImports, MorePointsThanTheCountNameTheCount) {
  line_test::WriteFile("short.nxyz", "name=r;\n2\n0 0 0\n10 0 0\n10 10 0\n");
  line_test::Tree t(0);
  Messages msgs;
  TQ_Object::_execStatus = "";
  t.polylines->Set("Import", "short.nxyz");
  EXPECT_EQ(S(TQ_Object::_execStatus),
            "error occurred during import from 'short.nxyz': line 5: more points than the count 2 "
            "of the block before");
  EXPECT_EQ(t.polylines->_components.count, 0);
}

// A drawing written by a GIS starts with a HEADER section: a single line's
// import reads past it to the first entity with points.
TEST(SW_LineImports, ASingleLineImportsADrawingWithAHeader) {
  line_test::Tree t(0);
  Messages msgs;
  t.polylines->Set("Create", "w1");
  auto* w1 = static_cast<SW_Polyline*>(t.polylines->Component("w1"));
  TQ_Object::_execStatus = "";
  w1->Set("Import", TQ_TEST_DATA_DIR "/lwpolyline_with_header.dxf");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_EQ(w1->NumVertices(), 3);
  EXPECT_EQ(w1->Vertex(0), TQ_Vec(10, 20, 0));
  EXPECT_EQ(w1->Vertex(2), TQ_Vec(50, 45, 0));
  line_test::WriteFile("header.dxf", "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1024\n  0\nENDSEC\n  0\nEOF\n");
  w1->Set("Import", "header.dxf");
  EXPECT_EQ(S(TQ_Object::_execStatus),
            "error occurred during import from 'header.dxf': the file holds no polyline");
  EXPECT_EQ(w1->NumVertices(), 3);
}

// A line drawn closed in a DXF file (group 70 bit 1, LWPOLYLINE or
// POLYLINE) goes back to its first vertex: a ring dam drawn closed lost its
// last side, unlike the same ring drawn with its first vertex repeated.
// Open lines, and closed ones that repeat their first vertex, stay as drawn.
TEST(SW_LineImports, ALineDrawnClosedGoesBackToItsStart) {
  line_test::Tree t(0);
  const std::string head = "  0\nSECTION\n  2\nENTITIES\n";
  const std::string square = " 10\n0\n 20\n0\n 10\n10\n 20\n0\n 10\n10\n 20\n10\n 10\n0\n 20\n10\n";
  auto vertex = [](const char* x, const char* y) {
    return std::string("  0\nVERTEX\n  8\nP\n 10\n") + x + "\n 20\n" + y + "\n 30\n0\n 70\n32\n";
  };
  const std::string polyline = "  0\nPOLYLINE\n  8\nP\n 66\n1\n 10\n0\n 20\n0\n 30\n0\n 70\n9\n" +
                               vertex("0", "0") + vertex("10", "0") + vertex("10", "10") +
                               "  0\nSEQEND\n";
  line_test::WriteFile(
      "closed.dxf",
      head +
          // the flags after the count, as ezdxf writes them, and before it
          "  0\nLWPOLYLINE\n  8\nA\n 90\n4\n 70\n1\n" + square +
          "  0\nLWPOLYLINE\n  8\nB\n 70\n1\n 90\n4\n" + square +
          "  0\nLWPOLYLINE\n  8\nC\n 90\n4\n 70\n0\n" + square +
          "  0\nLWPOLYLINE\n  8\nD\n 90\n5\n 70\n1\n" + square + " 10\n0\n 20\n0\n" + polyline +
          "  0\nENDSEC\n  0\nEOF\n");
  t.polylines->Set("Import", "closed.dxf");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  const struct {
    const char* id;
    int vertices;
    bool backAtStart;
  } expected[] = {{"closed_A", 5, true}, {"closed_B", 5, true}, {"closed_C", 4, false},
                  {"closed_D", 5, true}, {"closed_P", 4, true}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.id);
    auto* line = dynamic_cast<SW_Polyline*>(t.polylines->Component(e.id));
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->NumVertices(), e.vertices);
    const TQ_Vec &first = line->Vertex(0), &last = line->Vertex(e.vertices - 1);
    EXPECT_EQ(first.x == last.x && first.y == last.y, e.backAtStart);
  }

  // The same into one line ("Import" on the line, which takes the file's
  // first), and a polygon's outline copied into a line: the ring dam drawn
  // closed, or as an area's outline, lost its last side there too.
  t.polylines->Set("Create", "one");
  auto* one = dynamic_cast<SW_Polyline*>(t.polylines->Component("one"));
  ASSERT_NE(one, nullptr);
  const struct {
    std::string entity;
    int vertices;
  } single[] = {{"  0\nLWPOLYLINE\n  8\nA\n 90\n4\n 70\n1\n" + square, 5},
                {"  0\nLWPOLYLINE\n  8\nC\n 90\n4\n 70\n0\n" + square, 4},
                {polyline, 4}};
  for (const auto& c : single) {
    SCOPED_TRACE(c.entity);
    line_test::WriteFile("one.dxf", head + c.entity + "  0\nENDSEC\n  0\nEOF\n");
    TQ_Object::_execStatus = "";
    one->Set("Import", "one.dxf");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    EXPECT_EQ(one->NumVertices(), c.vertices);
  }
  t.polygons->Set("Create", "area");
  auto* area = dynamic_cast<SW_Polyline*>(t.polygons->Component("area"));
  ASSERT_NE(area, nullptr);
  for (const char* point : {"0 0 0", "10 0 0", "10 10 0"}) area->Set("AppendPoint", point);
  one->Set("CopyCoordsOf", "../../Polygons/area");
  ASSERT_EQ(one->NumVertices(), 4);
  EXPECT_EQ(one->Vertex(3).x, 0);
  EXPECT_EQ(one->Vertex(3).y, 0);
  EXPECT_EQ(area->NumVertices(), 3);
}
