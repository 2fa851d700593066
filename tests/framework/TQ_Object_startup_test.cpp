// Construction and class start-up: the order of class files and default
// lines over class levels, loading once per class, the fatal missing tree,
// the user application directory, and the class-file lookups and readers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "TQ_Container.h"
#include "TQ_Object.h"
#include "TQ_System.h"
#include "fw_test_classes.h"
#include "fw_test_support.h"
#include "tq_test_support.h"

using fw_test::Count;
using fw_test::S;

namespace {

// Points both attribute directories at directories of the test's own.
void useDirs(const char* system, const char* user) {
  // These settings are static and outlast the test body, so a test that switches them calls
  // UseAttributeDirs again when later code needs the fixture files. Names such as "sys" are
  // relative, so they resolve against the working directory.
  TQ_Object::SetAttributesDirectory(system);
  TQ_Object::SetUserAttributesDirectory(user);
}

}  // namespace

TEST(TQ_ObjectStartUp, EachLevelsDefaultLinesRunAgainstThatLevel) {
  fw_test::UseAttributeDirs();
  // The log is one static string that the level classes share, so it is cleared before each
  // construction to hold the lines of that one object.
  TQ_TestLevel1::log.clear();
  TQ_TestLevel3 three("three", nullptr);
  // Each level's "Log" line reaches the handler of the level being built,
  // base first; later levels override member defaults.
  EXPECT_EQ(TQ_TestLevel1::log, "1:def1;2:def2;3:def3;");
  // The same member ends as 7 here and as 1 in the level-2 object below, so the override comes
  // with the third level and does not leak into objects of the lower one.
  EXPECT_EQ(three.size, 7);
  EXPECT_EQ(three.extra, 9);
  EXPECT_EQ(S(three.Type()), "Level3");
  TQ_TestLevel1::log.clear();
  TQ_TestLevel2 two("two", nullptr);
  EXPECT_EQ(TQ_TestLevel1::log, "1:def1;2:def2;");
  EXPECT_EQ(two.size, 1);
  // Default lines run before the object has a place in the tree.
  EXPECT_EQ(S(three.Get("$latest_comp")), "");
}

TEST(TQ_ObjectStartUp, ClassFilesAreReadAtTheFirstConstructionOnly) {
  fw_test::UseAttributeDirs();
  // Forgetting a class changes process-wide statics. Doing it in a child leaves the classes this
  // process has already loaded as they are.
  tq_test::ChildResult r = tq_test::RunInChild([] {
    // Every level keeps statics of its own, so each one has to be forgotten separately before its
    // files are read again.
    fw_test::ForgetClass(TQ_TestLevel1::ClassStatics());
    fw_test::ForgetClass(TQ_TestLevel2::ClassStatics());
    fw_test::ForgetClass(TQ_TestLevel3::ClassStatics());
    TQ_TestLevel3 first("a", nullptr);
    std::printf("--second--\n");
    // The marker is flushed before the second construction, so it cannot end up behind output that
    // reaches the pipe by another route.
    std::fflush(stdout);
    TQ_TestLevel3 second("b", nullptr);
  });
  ASSERT_TRUE(r.exited) << r.out;
  // The marker splits the output into what each construction printed. If it were absent, substr
  // would be called with npos and throw, which is why the child's normal exit is asserted first.
  const std::string firstPart = r.out.substr(0, r.out.find("--second--"));
  const std::string secondPart = r.out.substr(r.out.find("--second--"));
  // The fixture directory is the user attributes directory: each file found
  // there is announced.
  EXPECT_EQ(Count(firstPart, "user-specific "), 8) << firstPart;
  EXPECT_EQ(Count(firstPart, "TQ_TestLevel1.parsets"), 1);
  EXPECT_EQ(Count(secondPart, "user-specific "), 0) << secondPart;
}

TEST(TQ_ObjectStartUp, MissingAttributeFileIsFatal) {
  fw_test::UseAttributeDirs();
  // The constructor ends the process with a signal, so it has to run in a child for the test to
  // survive and read the output.
  tq_test::ChildResult r = tq_test::RunInChild([] { TQ_TestNoFile x("x", nullptr); });
  EXPECT_TRUE(r.signaled);
  // MaskLines puts N in place of source line numbers, so the expected texts hold when the
  // framework sources are edited.
  std::string out = tq_test::MaskLines(r.out);
  EXPECT_NE(out.find("cannot open attribute file " TQ_SOURCE_DIR
                     "/files/TQ_Attributes/TQ_TestNoFile.atr!"),
            std::string::npos)
      << out;
  // Two messages are expected: the reader names the file it could not open, then the check on the
  // class's tree, in the file that defines the class, stops the program.
  EXPECT_NE(out.find("ERROR:FATAL:_attributes failed!\t(src/fw_test_classes:N)"), std::string::npos)
      << out;
}

TEST(TQ_ObjectStartUp, ObjectDefaultLinesApplyToEveryNewObject) {
  fw_test::UseAttributeDirs();
  tq_test::ChildResult r = tq_test::RunInChild([] {
    tq_test::WriteFile("TQ_Object.def", "set(\"\", \"Active\", \"0\")\n");
    // The test's own directory becomes the user directory, where lookups go first, so the
    // TQ_Object.def just written there is found.
    TQ_Object::SetUserAttributesDirectory(tq_test::TestDir().c_str());
    // The classes may have been started already in the parent process, and the child inherits that
    // state. Without forgetting them the new default line would not be read.
    fw_test::ForgetClass(TQ_Object::ClassStatics());
    fw_test::ForgetClass(TQ_Container::ClassStatics());
    // The container comes first and the plain object second, so the line must reach a derived
    // object during start-up and also an object built once the class is loaded.
    TQ_Container c("c", nullptr);
    TQ_Object o("o", nullptr);
    std::printf("active=%d,%d\n", c._active, o._active);
  });
  EXPECT_NE(r.out.find("active=0,0"), std::string::npos) << r.out;
}

TEST(TQ_ObjectStartUp, UserApplicationDirectoryFromProgramName) {
  fw_test::UseAttributeDirs();
  struct Case {
    const char* argv0;
    const char* dirName;
  } cases[] = {{"./run", "/.run/"}, {"/opt/x/sim", "/.sim/"}, {"sim.run.bin", "/.sim.run/"}};
  for (const Case& c : cases) {
    tq_test::ChildResult r = tq_test::RunInChild([&c] {
      unsetenv("HOME");  // the working directory stands in
      char* argv[] = {const_cast<char*>(c.argv0), nullptr};
      // The statics keep a pointer to this local array, which is valid because the object is built
      // before the lambda returns.
      TQ_Object::_argc = 1;
      TQ_Object::_argv = argv;
      // With no user attributes directory set, start-up fills it with the application directory,
      // which is why the same path is expected twice below.
      TQ_Object::_userAttributesDirectory = "";
      fw_test::ForgetClass(TQ_Object::ClassStatics());
      TQ_Object o("o", nullptr);
      std::printf("[%s][%s][%d]\n", TQ_Object::_userApplicationDirectory.c_str(),
                  TQ_Object::_userAttributesDirectory.c_str(),
                  TQ_System::IsDirectory(TQ_Object::_userApplicationDirectory));
    });
    // The closing 1 in the expected text shows that the directory exists on disc after start-up,
    // not just as a name.
    const std::string expected = tq_test::TestDir() + c.dirName;
    EXPECT_NE(r.out.find("[" + expected + "][" + expected + "][1]"), std::string::npos)
        << c.argv0 << ": " << r.out;
  }
  // Without program arguments there is none.
  tq_test::ChildResult r = tq_test::RunInChild([] {
    // The earlier children set _argv in their own processes, so this child starts from the
    // parent's values again.
    fw_test::ForgetClass(TQ_Object::ClassStatics());
    TQ_Object o("o", nullptr);
    std::printf("[%s]\n", TQ_Object::_userApplicationDirectory.c_str());
  });
  EXPECT_NE(r.out.find("[]"), std::string::npos) << r.out;
}

TEST(TQ_ObjectFiles, AttributeFileLookup) {
  ASSERT_EQ(TQ_System::CreateDir("sys"), 0);
  ASSERT_EQ(TQ_System::CreateDir("usr"), 0);
  tq_test::WriteFile("usr/Mine.def", "");
  tq_test::WriteFile("TQ_Object.def", "");
  std::string out = tq_test::CaptureStdout([] {
    useDirs("sys", "usr");
    EXPECT_EQ(S(TQ_Object::AttributeFile("Mine", "def", nullptr)), "usr/Mine.def");
    // The system path is returned as the fallback without a look at the disc: sys/Other.def does
    // not exist here. A caller has to handle a failed open itself.
    EXPECT_EQ(S(TQ_Object::AttributeFile("Other", "def", nullptr)), "sys/Other.def");
    // A null extension leaves out the dot as well, and a null third argument leaves out the
    // subdirectory.
    EXPECT_EQ(S(TQ_Object::AttributeFile("start", nullptr, nullptr)), "sys/start");
    EXPECT_EQ(S(TQ_Object::AttributeFile("law", "cint", "rheology")), "sys/rheology/law.cint");
    // An empty user directory makes the lookup try the working directory, hence the "./" in front
    // of the name.
    TQ_Object::_userAttributesDirectory = "";
    EXPECT_EQ(S(TQ_Object::AttributeFile("TQ_Object", "def", nullptr)), "./TQ_Object.def");
  });
  // Five lookups give two lines, because a path is announced when it is found on the user side and
  // not when it falls back to the system directory.
  EXPECT_EQ(tq_test::MaskLines(out),
            "user-specific usr/Mine.def\t(src/TQ_Object_classfiles:N)\n"
            "user-specific ./TQ_Object.def\t(src/TQ_Object_classfiles:N)\n");
  fw_test::UseAttributeDirs();
}

TEST(TQ_ObjectFiles, FilesListHoldsBothDirectoriesInOrder) {
  ASSERT_EQ(TQ_System::CreateDirRecursively("sys/rheology"), 0);
  ASSERT_EQ(TQ_System::CreateDirRecursively("usr/rheology"), 0);
  for (const char* f : {"sys/a.rgb", "sys/b.rgb", "usr/a.rgb", "usr/c.txt", "sys/rheology/v.cint",
                        "usr/rheology/u.cint"})
    tq_test::WriteFile(f, "");
  useDirs("sys", "usr");
  // System files come first, then user files, and a name present in both is listed twice. c.txt is
  // left out by its extension.
  EXPECT_EQ(S(TQ_String(TQ_Object::AttributesFilesList("rgb", nullptr), ",")),
            "a.rgb,b.rgb,a.rgb,");
  EXPECT_EQ(S(TQ_String(TQ_Object::AttributesFilesList("cint", "rheology"), ",")),
            "v.cint,u.cint,");
  fw_test::UseAttributeDirs();
}

TEST(TQ_ObjectFiles, AttributeTreesAndDefaultLines) {
  ASSERT_EQ(TQ_System::CreateDir("sys"), 0);
  tq_test::WriteFile("sys/Three.def", "set(\"\", \"A\", \"1\")\n\nlast line without newline");
  tq_test::WriteFile("sys/Empty.def", "");
  // The line is far longer than a usual fixed buffer, so a reader that cut or split it would
  // change the count or the text checked below.
  std::string longLine = "set(\"\", \"A\", \"" + std::string(50000, 'x') + "\")";
  tq_test::WriteFile("sys/Long.def", longLine + "\nnext\n");
  tq_test::WriteFile("sys/Crlf.def", "set(\"\", \"A\", \"1\")\r\nb\rc\r\n");
  useDirs("sys", "usr");

  // Trees live for the process (never freed), as the class trees do.
  static TQ_Attribute* inline_ = TQ_Object::CreateAttributes("obj.Inline\n\tatt.X:X\n", nullptr);
  ASSERT_NE(inline_, nullptr);
  EXPECT_EQ(S(inline_->Id(1)), "Inline");
  // The argument is either attribute text, as above, or a class name. "Absent" is taken as a name
  // and looked up as sys/Absent.atr, and failure gives null without ending the process.
  std::string out = tq_test::CaptureStdout(
      [] { EXPECT_EQ(TQ_Object::CreateAttributes("Absent", nullptr), nullptr); });
  EXPECT_EQ(tq_test::MaskLines(out),
            "cannot open attribute file sys/Absent.atr!\t(src/TQ_Object_classfiles:N)\n");

  // A file that can be read puts "follow" in front of its lines. An empty file therefore gives one
  // entry and a missing one gives none, so the two cases can be told apart.
  struct Case {
    const char* cls;
    std::vector<std::string> lines;
  } cases[] = {
      {"Three", {"follow", "set(\"\", \"A\", \"1\")", "", "last line without newline"}},
      {"Empty", {"follow"}},
      {"Missing", {}},
      {"Long", {"follow", longLine, "next"}},
      {"Crlf", {"follow", "set(\"\", \"A\", \"1\")", "b", "c"}},  // no line end kept
  };
  for (const Case& c : cases) {
    TQ_List<TQ_String> list;
    TQ_Object::ReadInitializationMacro(c.cls, list);
    // The count is asserted before the loop, which indexes c.lines with positions taken from the
    // list.
    ASSERT_EQ(list.count, static_cast<int>(c.lines.size())) << c.cls;
    for (int i = 0; i < list.count; i++) EXPECT_EQ(S(list[i]), c.lines[i]) << c.cls;
  }
  // A list that already holds something is left alone: nothing is read into it and its entry
  // stays.
  TQ_List<TQ_String> filled;
  filled.Append("kept");
  TQ_Object::ReadInitializationMacro("Three", filled);
  EXPECT_EQ(filled.count, 1);
  fw_test::UseAttributeDirs();
}

TEST(TQ_ObjectFiles, ClassDefaultsAreAppended) {
  ASSERT_EQ(TQ_System::CreateDir("sys"), 0);
  useDirs("sys", "usr");
  EXPECT_EQ(TQ_Object::SetClassDefault("TQ_Foo", "Color", "a \"b\"\nc"), 0);
  EXPECT_EQ(TQ_Object::SetClassDefault("TQ_Foo", "Color", "blue"), 0);
  // Quotes are stored as %%q and the newline as %%n, so an entry stays on one line of the file.
  // The second call adds a line instead of replacing the first.
  EXPECT_EQ(tq_test::ReadFile("sys/TQ_Foo.def"),
            "set(\"\", \"Color\", \"a %%qb%%q%%nc\")\nset(\"\", \"Color\", \"blue\")\n");
  // The system directory does not exist, so the file cannot be created. That is reported as a
  // warning and a return value of 1.
  useDirs("nodir", "usr");
  std::string out = tq_test::CaptureStdout(
      [] { EXPECT_EQ(TQ_Object::SetClassDefault("TQ_Foo", "Color", "x"), 1); });
  EXPECT_EQ(tq_test::MaskLines(out),
            "W:cannot open default-attributes-file nodir/TQ_Foo.def! (Missing permissions?)"
            "\t(src/TQ_Object_classfiles:N)\n");
  fw_test::UseAttributeDirs();
  // SetDefault records the default for the object's most derived class.
  TQ_String path = TQ_Object::AttributeFile("TQ_TestLevel3", "def", nullptr);
  // The fixture's own file is read before and after, to show that SetDefault wrote to the
  // directory in force and left the fixture unchanged.
  std::string before = tq_test::ReadFile(path.c_str());
  // The object is built while the fixture directories are still set, because its class files are
  // not in "sys".
  TQ_TestLevel3 o("o", nullptr);
  useDirs("sys", "sys");
  EXPECT_EQ(o.SetDefault("Size", "3"), 0);
  EXPECT_EQ(tq_test::ReadFile("sys/TQ_TestLevel3.def"), "set(\"\", \"Size\", \"3\")\n");
  fw_test::UseAttributeDirs();
  EXPECT_EQ(tq_test::ReadFile(path.c_str()), before);
}

// A class file that is a directory is reported like a missing one; reading
// it never throws out of the stream library.
TEST(TQ_ObjectFiles, AClassFileThatIsADirectoryIsNotRead) {
  ASSERT_EQ(TQ_System::CreateDir("sys"), 0);
  // The name exists, so a test for existence alone would let the reader go on and open a directory
  // as a stream.
  ASSERT_EQ(TQ_System::CreateDir("sys/Dir.atr"), 0);
  useDirs("sys", "usr");
  const std::string out = tq_test::CaptureStdout(
      [] { EXPECT_EQ(TQ_Object::CreateAttributes("Dir", nullptr), nullptr); });
  EXPECT_EQ(tq_test::MaskLines(out),
            "cannot open attribute file sys/Dir.atr!\t(src/TQ_Object_classfiles:N)\n");
}
