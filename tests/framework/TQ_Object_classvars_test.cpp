// Class variables (<Class>.clv) and parameter sets (<Class>.parsets):
// reading, writing, lookups, and applying sets to objects.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "TQ_Object.h"
#include "TQ_System.h"
#include "fw_test_classes.h"
#include "fw_test_support.h"
#include "tq_test_support.h"

using fw_test::S;

namespace {

const TQ_ParameterSet* lastSetNamed(const char* name) {
  for (int i = TQ_Object::_parsets.count - 1; i >= 0; i--)
    if (TQ_Object::_parsets[i].name == name) return &TQ_Object::_parsets[i];
  return nullptr;
}

std::string setText(const TQ_ParameterSet& s) {
  std::string text = S(s.name) + ":";
  for (int i = 0; i < s.keys.count; i++) text += "[" + S(s.keys[i]) + "=" + S(s.values[i]) + "]";
  return text;
}

}  // namespace

TEST(TQ_ObjectClassVariables, ReadLookUpChangeAndWrite) {
  fw_test::UseAttributeDirs();
  ASSERT_EQ(S(TQ_Object::_userApplicationDirectory), "");  // the working directory
  const std::string longLine = "long=" + std::string(10000, 'l');
  tq_test::WriteFile("TQ_Foo.clv", "units=mm\nunit=m\n" + longLine + "\n");
  TQ_List<TQ_String> list;
  TQ_Object::ReadClassVariables("TQ_Foo", list);
  ASSERT_EQ(list.count, 4);
  EXPECT_EQ(S(list[0]), "status=read");
  EXPECT_EQ(S(list[3]), longLine);
  EXPECT_STREQ(TQ_Object::ClassVariable(list, "unit"), "m");
  EXPECT_STREQ(TQ_Object::ClassVariable(list, "units"), "mm");
  EXPECT_STREQ(TQ_Object::ClassVariable(list, "status"), "read");
  EXPECT_EQ(TQ_Object::ClassVariable(list, "un"), nullptr);
  TQ_Object::ClassVariable(list, "unit", "km");
  TQ_Object::ClassVariable(list, "new", "1");
  EXPECT_EQ(S(TQ_String(list, "|")), "status=read|units=mm|unit=km|" + longLine + "|new=1|");
  TQ_Object::ReadClassVariables("TQ_Foo", list);  // a filled list is left alone
  EXPECT_EQ(list.count, 5);

  EXPECT_EQ(TQ_Object::WriteClassVariables("TQ_Foo", list), 0);
  EXPECT_EQ(S(list[0]), "status=written");
  EXPECT_EQ(tq_test::ReadFile("TQ_Foo.clv"), "units=mm\nunit=km\n" + longLine + "\nnew=1\n");
  tq_test::WriteFile("TQ_Foo.clv", "changed\n");
  EXPECT_EQ(TQ_Object::WriteClassVariables("TQ_Foo", list), 0);  // written once per process
  EXPECT_EQ(tq_test::ReadFile("TQ_Foo.clv"), "changed\n");

  TQ_List<TQ_String> none;
  TQ_Object::ReadClassVariables("TQ_Bar", none);
  EXPECT_EQ(none.count, 1);
  EXPECT_EQ(TQ_Object::WriteClassVariables("TQ_Bar", none), 0);
  EXPECT_FALSE(TQ_System::FileExists("TQ_Bar.clv"));

  TQ_List<TQ_String> two;
  two.Append("status=read");
  two.Append("a=1");
  TQ_Object::_userApplicationDirectory = "nodir/";
  EXPECT_EQ(TQ_Object::WriteClassVariables("TQ_Baz", two), 1);
  EXPECT_EQ(S(two[0]), "status=written");
  TQ_Object::_userApplicationDirectory = "";
}

TEST(TQ_ObjectClassVariables, APipeInTheFilesPlaceHoldsNeitherReaderNorWriter) {
  // The file is the program's own: a pipe in its place reads as no
  // variables and takes no write, where an open would wait for the other end.
  fw_test::UseAttributeDirs();
  ASSERT_EQ(mkfifo("TQ_Pipe.clv", 0644), 0);
  TQ_List<TQ_String> list;
  TQ_Object::ReadClassVariables("TQ_Pipe", list);
  EXPECT_EQ(list.count, 1);
  TQ_Object::ClassVariable(list, "unit", "m");
  EXPECT_EQ(TQ_Object::WriteClassVariables("TQ_Pipe", list), 1);
  TQ_System::RemoveFile("TQ_Pipe.clv");
}

TEST(TQ_ObjectClassVariables, ClassLoadsItsVariablesAtStartUp) {
  fw_test::UseAttributeDirs();
  tq_test::ChildResult r = tq_test::RunInChild([] {
    tq_test::WriteFile("TQ_TestLevel1.clv", "scale=2\n");
    fw_test::ForgetClass(TQ_TestLevel1::ClassStatics());
    fw_test::ForgetClass(TQ_TestLevel2::ClassStatics());
    TQ_TestLevel2 o("o", nullptr);
    std::printf("[%s][%d]\n", TQ_String(TQ_TestLevel1::_classVariables, "|").c_str(),
                TQ_TestLevel2::_classVariables.count);
  });
  EXPECT_NE(r.out.find("[status=read|scale=2|][1]"), std::string::npos) << r.out;
}

TEST(TQ_ObjectParameterSets, FileParsing) {
  ASSERT_EQ(TQ_System::CreateDir("sys"), 0);
  tq_test::WriteFile("sys/TQ_P.parsets",
                     "a=1\n  =  Dry  \r\n a = b c \n# note\nnothing\n\n=\n=x=y\n k=\n");
  TQ_Object::SetAttributesDirectory("sys");
  TQ_Object::SetUserAttributesDirectory("usr");
  const int before = TQ_Object::_parsets.count;
  TQ_Object::ParameterSetsAppend("TQ_P");
  TQ_Object::ParameterSetsAppend("TQ_Absent");
  fw_test::UseAttributeDirs();
  ASSERT_EQ(TQ_Object::_parsets.count, before + 3);
  EXPECT_EQ(setText(TQ_Object::_parsets[before]), "Dry:[a=b c]");
  EXPECT_EQ(setText(TQ_Object::_parsets[before + 1]), ":");
  EXPECT_EQ(setText(TQ_Object::_parsets[before + 2]), "x=y:[k=]");
  // The sets stay for the process; take the test's own out again.
  TQ_Object::_parsets.count = before;
}

TEST(TQ_ObjectParameterSets, APipeInTheFilesPlaceReadsAsNoSets) {
  // The sets are read at every start: a pipe in the file's place, where an
  // open would wait for a writer, holds no start.
  TQ_System::CreateDir("pipes");
  ASSERT_EQ(mkfifo("pipes/TQ_Pipe.parsets", 0644), 0);
  TQ_Object::SetAttributesDirectory("pipes");
  TQ_Object::SetUserAttributesDirectory("pipes");
  const int before = TQ_Object::_parsets.count;
  TQ_Object::ParameterSetsAppend("TQ_Pipe");
  fw_test::UseAttributeDirs();
  EXPECT_EQ(TQ_Object::_parsets.count, before);
  TQ_System::RemoveFile("pipes/TQ_Pipe.parsets");
}

TEST(TQ_ObjectParameterSets, ApplyingAndHolding) {
  fw_test::UseAttributeDirs();
  TQ_TestLevel2 loadsLevel2("two", nullptr);  // its "Twice" comes after Level1's
  TQ_TestLevel1 o("o", nullptr);
  const TQ_ParameterSet* dry = lastSetNamed("Dry");
  ASSERT_NE(dry, nullptr);
  EXPECT_EQ(setText(*dry), "Dry:[Size=5][Flag=1]");
  EXPECT_EQ(setText(*lastSetNamed("Wet snow")),
            "Wet snow:[$n_threads=4][ParameterSet=Dry][Color=a b]");
  std::string options = S(o.Get("ParameterSetOptions"));
  EXPECT_EQ(options.rfind("none%TQ_SEP%", 0), 0u);
  EXPECT_NE(options.find("Dry%TQ_SEP%Wet snow%TQ_SEP%Broken%TQ_SEP%Twice%TQ_SEP%"),
            std::string::npos);
  EXPECT_EQ(options.find("key_before"), std::string::npos);

  EXPECT_EQ(o.Set("ParameterSet", "Wet snow"), 1);
  EXPECT_EQ(S(o.Get("$n_threads")), "4");
  EXPECT_EQ(o.size, 5);
  EXPECT_EQ(o.flag, 1);
  EXPECT_EQ(S(o.color), "a b");
  EXPECT_EQ(S(o.Get("ParameterSet")), "Wet snow");
  o.Set("File", "other.txt");  // not a key: the set still holds
  EXPECT_EQ(S(o.Get("ParameterSet")), "Wet snow");
  o.Set("Size", "6");  // a key of the nested set
  EXPECT_EQ(S(o.Get("ParameterSet")), "none");
  EXPECT_EQ(o._parameterSetIndex, -1);

  // A failing key warns and the rest still applies.
  std::string out = tq_test::MaskLines(
      tq_test::CaptureStdout([&] { o.ExecCommand("set(\"\", \"ParameterSet\", \"Broken\")", 1); }));
  EXPECT_EQ(out,
            "WARNING: parameter set Broken: error when setting 'Fail' to value 'oops':oops"
            "\t(src/TQ_Object_classvars:N)\n");
  EXPECT_EQ(o.size, 8);

  // Of two sets with one name the one loaded last applies, whatever the class.
  o.Set("ParameterSet", "Twice");
  EXPECT_EQ(o.size, 22);
  EXPECT_NE(options.find("Twice%TQ_SEP%"), options.rfind("Twice%TQ_SEP%"));

  // An unknown name applies nothing.
  o.Set("ParameterSet", "none");
  EXPECT_EQ(o._parameterSetIndex, -1);
  EXPECT_EQ(S(o.Get("ParameterSet")), "none");

  // Sets that name each other end instead of recursing.
  out = tq_test::MaskLines(tq_test::CaptureStdout([&] { o.Set("ParameterSet", "LoopA"); }));
  EXPECT_NE(out.find("recursive parameter set 'LoopA' ignored"), std::string::npos) << out;
  EXPECT_EQ(S(o.Get("ParameterSet")), "LoopA");
}

TEST(TQ_ObjectClassVariables, EachLevelWritesItsOwnFile) {
  fw_test::UseAttributeDirs();
  tq_test::ChildResult r = tq_test::RunInChild([] {
    TQ_Object root("root", nullptr);
    TQ_TestLevel3* o = new TQ_TestLevel3("o", &root);
    root.AddComponent(o);
    TQ_Object::ClassVariable(TQ_TestLevel3::_classVariables, "c3", "3");
    TQ_Object::ClassVariable(TQ_TestLevel1::_classVariables, "c1", "1");
    std::printf("[%d]", root.SaveClassVariablesRec());
    for (const char* f : {"TQ_TestLevel3.clv", "TQ_TestLevel2.clv", "TQ_TestLevel1.clv",
                          "TQ_Object.clv"})
      std::printf("[%s]", TQ_System::FileExists(f) ? tq_test::ReadFile(f).c_str() : "-");
    std::printf("\n");
  });
  EXPECT_NE(r.out.find("[0][c3=3\n][-][c1=1\n][-]"), std::string::npos) << r.out;
}
