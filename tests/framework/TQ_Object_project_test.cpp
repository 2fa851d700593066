// Project directories: which objects a save writes (the skip rule and its
// stamps), failed writes that must be retried, the round trip of attribute
// lines and data blocks, the loading order and the components created from
// disc, loading and unloading single components, and writing attribute lines
// of a subtree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "TQ_Container.h"
#include "TQ_Object.h"
#include "TQ_Stream.h"
#include "TQ_System.h"
#include "fw_test_classes.h"
#include "fw_test_support.h"
#include "tq_test_support.h"

using fw_test::Count;
using fw_test::S;

namespace {

// The "saving <id> to <dir>" lines of one command, in order.
std::string savedBy(TQ_Object& o, const char* id, const char* value = "") {
  std::string out = tq_test::CaptureStdout([&] { o.Set(id, value); });
  std::string lines;
  for (size_t p = out.find("saving "); p != std::string::npos; p = out.find("saving ", p + 1))
    lines += out.substr(p + 7, out.find('\t', p) - p - 7) + ";";
  return lines;
}

bool exists(const char* path) { return TQ_System::FileExists(path) != 0; }

// root (Level1) with owned "a" (Level1) and "b" (Level3), and a reference to "a".
struct Tree {
  TQ_TestLevel1 root{"root", nullptr};
  TQ_TestLevel1* a;
  TQ_TestLevel3* b;
  Tree() {
    a = new TQ_TestLevel1("a", &root);
    root.AddComponent(a);
    b = new TQ_TestLevel3("b", &root);
    root.AddComponent(b);
    b->AppendComponent(a);
  }
};

}  // namespace

TEST(TQ_ObjectProject, SaveWritesOnlyWhatChangedSinceItsLastSaveOrLoad) {
  fw_test::UseAttributeDirs();
  Tree t;
  EXPECT_EQ(savedBy(t.root, "SaveProjectAs", "proj"), "root to proj;a to proj/a;b to proj/b;");
  for (const char* f : {"proj/Level1.atr", "proj/Level1.dat", "proj/a/Level1.atr",
                        "proj/a/Level1.dat", "proj/b/Level3.atr", "proj/b/Level3.dat"})
    EXPECT_TRUE(exists(f)) << f;
  // The reference to "a" below "b" is not saved as a component of "b".
  EXPECT_FALSE(exists("proj/b/a"));
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(S(t.a->_projectDir), "proj/a");

  // The save commands themselves change nothing: saving again writes nothing.
  EXPECT_EQ(savedBy(t.root, "SaveProject"), "");
  EXPECT_EQ(savedBy(t.root, "SaveProjectAs", "proj"), "");
  t.root.Set("SaveAttributesRecursively", "all.macro");
  EXPECT_EQ(savedBy(t.root, "SaveProject"), "");

  // One changed object is written again, alone.
  t.a->Set("Size", "12");
  EXPECT_EQ(savedBy(t.root, "SaveProject"), "a to proj/a;");
  // An object whose data file went missing is written again.
  ASSERT_EQ(TQ_System::RemoveFile("proj/b/Level3.dat"), 0);
  EXPECT_EQ(savedBy(t.root, "SaveProject"), "b to proj/b;");
  // A new object never changed is written once, then skipped.
  t.root.AddComponent(new TQ_TestLevel1("fresh", &t.root));
  EXPECT_EQ(savedBy(t.root, "SaveProject"), "fresh to proj/fresh;");
  EXPECT_EQ(savedBy(t.root, "SaveProject"), "");
  // "Save" writes the object alone; "SaveAs" moves it to another directory.
  t.root.Set("Flag", "1");
  t.a->Set("Flag", "1");
  EXPECT_EQ(savedBy(t.root, "Save"), "root to proj;");
  EXPECT_EQ(savedBy(*t.a, "SaveAs", "elsewhere"), "a to elsewhere;");
  EXPECT_EQ(S(t.a->_projectDir), "elsewhere");
  EXPECT_EQ(S(t.b->_projectDir), "proj/b");
  // "Save" of an object without a project directory is refused: its files
  // would land in the working directory, where nothing loads them from.
  TQ_TestLevel1 lone("lone", nullptr);
  EXPECT_EQ(savedBy(lone, "Save"), "");
  EXPECT_NE(S(TQ_Object::_execStatus).find("it has no project directory yet"), std::string::npos);
  EXPECT_FALSE(exists("Level1.atr"));
  // An empty directory given to SaveAs means the working directory.
  EXPECT_EQ(savedBy(lone, "SaveAs", ""), "lone to ;");
  EXPECT_TRUE(exists("Level1.atr"));
  EXPECT_TRUE(exists("Level1.dat"));
}

TEST(TQ_ObjectProject, FailedWritesAreReportedAndRetried) {
  fw_test::UseAttributeDirs();
  Tree t;
  ASSERT_EQ(TQ_System::CreateDirRecursively("proj/a/Level1.dat"), 0);  // not a file
  ASSERT_EQ(TQ_System::CreateDirRecursively("proj/b/Level3.atr"), 0);
  tq_test::CaptureStdout([&] { t.root.Set("SaveProjectAs", "proj"); });
  // A save puts its files in place only when all are written: one that
  // fails puts none there, and leaves no temporary file.
  EXPECT_EQ(S(TQ_Object::_execStatus), "cannot save proj/a/Level1.dat: it is a directory");
  EXPECT_FALSE(exists("proj/Level1.atr"));
  EXPECT_FALSE(exists("proj/b/Level3.dat"));
  EXPECT_EQ(TQ_System::FilesList("proj", "saving").count, 0);

  // Nothing was stamped: once the obstacles are gone, every object is
  // written.
  ASSERT_EQ(TQ_System::RemoveFileRecursively("proj/a/Level1.dat"), 0);
  ASSERT_EQ(TQ_System::RemoveFileRecursively("proj/b/Level3.atr"), 0);
  EXPECT_EQ(savedBy(t.root, "SaveProject"), "root to proj;a to proj/a;b to proj/b;");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(savedBy(t.root, "SaveProject"), "");

  // A data block that cannot be written.
  t.a->Set("Size", "3");
  TQ_TestLevel1::failSave = 1;
  tq_test::CaptureStdout([&] { t.root.Set("SaveProject", ""); });
  TQ_TestLevel1::failSave = 0;
  EXPECT_EQ(S(TQ_Object::_execStatus), "cannot save data of root/a to file proj/a/Level1.dat");
  EXPECT_EQ(savedBy(t.root, "SaveProject"), "a to proj/a;");

  // The directory a failed save made for a new object goes with it: it
  // would be listed as a component not loaded.
  auto* c = new TQ_TestLevel1("c", &t.root);
  t.root.AddComponent(c);
  TQ_TestLevel1::failSave = 1;
  tq_test::CaptureStdout([&] { t.root.Set("SaveProject", ""); });
  TQ_TestLevel1::failSave = 0;
  EXPECT_EQ(S(TQ_Object::_execStatus), "cannot save data of root/c to file proj/c/Level1.dat");
  EXPECT_FALSE(exists("proj/c"));
  EXPECT_EQ(savedBy(t.root, "SaveProject"), "c to proj/c;");

  // The command "Save" alone: a failure is retried as well.
  t.b->Set("Extra", "1");
  ASSERT_EQ(TQ_System::RemoveFile("proj/b/Level3.dat"), 0);
  ASSERT_EQ(TQ_System::CreateDir("proj/b/Level3.dat"), 0);
  tq_test::CaptureStdout([&] { t.b->Set("Save", ""); });
  EXPECT_EQ(S(TQ_Object::_execStatus), "cannot save proj/b/Level3.dat: it is a directory");
  ASSERT_EQ(TQ_System::RemoveFile("proj/b/Level3.dat"), 0);
  EXPECT_EQ(savedBy(*t.b, "Save"), "b to proj/b;");
  EXPECT_EQ(savedBy(*t.b, "Save"), "");

  // Writes that do not reach the disc.
  t.root.Set("SaveAttributes", "/dev/full");
  EXPECT_EQ(S(TQ_Object::_execStatus), "cannot write file /dev/full for saving attributes!");
  t.root.Set("SaveAttributesRecursively", "missing/dir/all.macro");
  EXPECT_EQ(S(TQ_Object::_execStatus),
            "cannot open file missing/dir/all.macro for saving attributes!");
}

// A save replaces its files whole, but what the user made of them stays: a
// file kept elsewhere behind a link gets the new text, and a file's
// permissions stay as they were.
TEST(TQ_ObjectProject, SavedFilesKeepTheirLinksAndPermissions) {
  fw_test::UseAttributeDirs();
  Tree t;
  tq_test::CaptureStdout([&] { t.root.Set("SaveProjectAs", "proj"); });
  ASSERT_EQ(TQ_System::CreateDir("store"), 0);
  ASSERT_EQ(TQ_System::RenameFile("proj/a/Level1.dat", "store/a.dat"), 0);
  ASSERT_EQ(symlink("../../store/a.dat", "proj/a/Level1.dat"), 0);
  ASSERT_EQ(chmod("proj/b/Level3.atr", 0660), 0);
  // Data changed here is written whole, through the link.
  t.a->data.Append(7);
  {
    TQ_Stream expected("expected.dat", "wb");
    ASSERT_EQ(t.a->SaveData(expected), 0);
    expected.Close();
  }
  const std::string data = tq_test::ReadFile("expected.dat");
  tq_test::WriteFile("store/a.dat", "stale");
  t.a->Set("Size", "3");
  t.b->Set("Extra", "1");
  EXPECT_EQ(savedBy(t.root, "SaveProject"), "a to proj/a;b to proj/b;");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  struct stat st;
  ASSERT_EQ(lstat("proj/a/Level1.dat", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(tq_test::ReadFile("store/a.dat"), data);
  ASSERT_EQ(stat("proj/b/Level3.atr", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  EXPECT_EQ(TQ_System::FilesList("store", "saving").count, 0);
}

TEST(TQ_ObjectProject, SavedValuesAndDataComeBackInAFreshTree) {
  fw_test::UseAttributeDirs();
  std::string longList;
  for (int i = 0; i < 5000; i++) longList += "item" + std::to_string(i) + "%TQ_SEP%";
  const char* tricky = "say \"hi\", (x) a,b \t tab\nsecond line ) \" end";
  {
    Tree t;
    t.root.Set("Color", tricky);
    t.root.Set("Where", longList.c_str());
    t.a->Set("File", "");
    t.a->Set("MacroRepetitions", "-1");  // loading must still replay once
    t.b->Set("Extra", "77");
    t.b->Set("Size", "0");
    for (int i = 0; i < 1000; i++) t.a->data.Append(i * 0.1 - 3);
    tq_test::CaptureStdout([&] { t.root.Set("SaveProjectAs", "proj"); });
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
  }
  TQ_TestLevel1 root("root", nullptr);
  std::string out = tq_test::CaptureStdout([&] { root.Set("LoadProject", "proj"); });
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << out;
  EXPECT_EQ(S(root.Get("Color")), tricky);
  EXPECT_EQ(S(root.Get("Where")), longList);
  auto* a = dynamic_cast<TQ_TestLevel1*>(root.Component("a"));
  auto* b = dynamic_cast<TQ_TestLevel3*>(root.Component("b"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(S(a->Get("MacroRepetitions")), "-1");
  EXPECT_EQ(b->extra, 77);
  EXPECT_EQ(b->size, 0);
  ASSERT_EQ(a->data.count, 1000);
  for (int i = 0; i < 1000; i++) EXPECT_EQ(a->data[i], i * 0.1 - 3);
  EXPECT_EQ(S(b->_projectDir), "proj/b");
  // A freshly loaded tree counts as unchanged.
  EXPECT_EQ(savedBy(root, "SaveProject"), "");
  // Loading a component again replays its file once more, and still ends.
  tq_test::CaptureStdout([&] { root.LoadComponent("a"); });
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(savedBy(root, "SaveProject"), "");
}

TEST(TQ_ObjectProject, LoadFailuresLeaveTheObjectAndItsStamps) {
  fw_test::UseAttributeDirs();
  {
    Tree t;
    t.a->data.Append(1.5);
    t.a->Set("Size", "5");
    tq_test::CaptureStdout([&] { t.root.Set("SaveProjectAs", "proj"); });
  }
  struct Case {
    const char* name;
    const char* data;  // content of proj/a/Level1.dat, null: no file
    const char* status;
    int size;  // Size of "a" afterwards
  };
  const std::string badCount = std::string("\x0d\0\0\0TestLevel1:v0\xff\xff\xff\x7f", 21);
  const std::string saved = tq_test::ReadFile("proj/a/Level1.dat");
  const Case cases[] = {
      {"wrong tag", "\x0d\0\0\0SomethingElse!",
       "cannot load data for root/a from file proj/a/Level1.dat", 1},
      {"count beyond the file", badCount.c_str(),
       "cannot load data for root/a from file proj/a/Level1.dat", 1},
      // The object loses its data: named, but its attributes come back.
      {"no data file", nullptr,
       "cannot load data for root/a from file proj/a/Level1.dat: no such file", 5},
  };
  for (const Case& c : cases) {
    if (c.data) {
      std::string bytes = c.data == badCount.c_str() ? badCount : std::string(c.data, 4 + 13);
      tq_test::WriteFile("proj/a/Level1.dat", bytes);
    } else {
      TQ_System::RemoveFile("proj/a/Level1.dat");
    }
    Tree t;
    t.root.ProjectDir("proj");
    tq_test::CaptureStdout([&] { t.a->Set("Load", "proj/a"); });
    EXPECT_EQ(S(TQ_Object::_execStatus), c.status) << c.name;
    EXPECT_EQ(t.a->size, c.size) << c.name;
    EXPECT_EQ(t.a->ExecTime("Load") > 0, c.status[0] == 0) << c.name;
  }
  // Bytes after the block: the counts read were not the ones written.
  tq_test::WriteFile("proj/a/Level1.dat", saved + "junk");
  {
    Tree t;
    t.root.ProjectDir("proj");
    tq_test::CaptureStdout([&] { t.a->Set("Load", "proj/a"); });
    EXPECT_EQ(S(TQ_Object::_execStatus),
              "cannot load data for root/a from file proj/a/Level1.dat: 4 bytes after the end of "
              "its data");
    EXPECT_EQ(t.a->size, 1);
  }
  // A missing attribute file fails the load, naming the file (and not one of
  // the same name in the attributes directory).
  TQ_TestLevel1 other("other", nullptr);
  tq_test::CaptureStdout([&] { other.Load("nowhere"); });
  EXPECT_EQ(S(TQ_Object::_execStatus),
            "cannot load other from file nowhere/Level1.atr: no such file");
  EXPECT_EQ(other.ExecTime("Load"), 0);
}

TEST(TQ_ObjectProject, DamagedProjectFilesFailTheLoadAndAreNamed) {
  fw_test::UseAttributeDirs();
  {
    Tree t;
    t.root.Set("Size", "2");
    t.a->Set("Size", "3");
    t.b->Set("Size", "4");
    tq_test::CaptureStdout([&] { t.root.Set("SaveProjectAs", "proj"); });
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
  }
  const std::string good = tq_test::ReadFile("proj/a/Level1.atr");
  const std::string goodData = tq_test::ReadFile("proj/a/Level1.dat");
  const size_t sizeValue = good.find("set(\"\", \"Size\", \"3\")\n") + 18;
  ASSERT_LT(sizeValue, good.size());
  // "line <n> is not a command line" for the line holding position pos.
  auto lineAt = [&](size_t pos) {
    const int n = static_cast<int>(std::count(good.begin(), good.begin() + pos, '\n')) + 1;
    return "cannot load root/a from file proj/a/Level1.atr: line " + std::to_string(n) +
           " is not a command line";
  };
  const std::string cutInLine2 = lineAt(good.find('\n') + 10);
  const std::string cutInValue = lineAt(sizeValue);
  const std::string appended = lineAt(good.size());
  struct Case {
    const char* name;
    std::function<void()> damage;  // to the files of "a"
    std::string status;
  };
  const Case cases[] = {
      {"truncated",
       [&] { tq_test::WriteFile("proj/a/Level1.atr", good.substr(0, good.find('\n') + 10)); },
       cutInLine2},
      {"cut inside a value",
       [&] { tq_test::WriteFile("proj/a/Level1.atr", good.substr(0, sizeValue + 1)); }, cutInValue},
      {"empty", [] { tq_test::WriteFile("proj/a/Level1.atr", ""); },
       "cannot load root/a from file proj/a/Level1.atr: it holds no attribute lines"},
      {"blank lines only", [] { tq_test::WriteFile("proj/a/Level1.atr", "\n  \n\n"); },
       "cannot load root/a from file proj/a/Level1.atr: it holds no attribute lines"},
      {"garbage",
       [] {
         tq_test::WriteFile("proj/a/Level1.atr", std::string("\x7f"
                                                             "ELF\0\1\2",
                                                             7));
       },
       "cannot load root/a from file proj/a/Level1.atr: line 1 is not a command line"},
      {"garbage after good lines",
       [&] { tq_test::WriteFile("proj/a/Level1.atr", good + "%$#@!\n"); }, appended},
      {"missing", [] { TQ_System::RemoveFile("proj/a/Level1.atr"); },
       "cannot load root/a from file proj/a/Level1.atr: no such file"},
      {"a directory",
       [] {
         TQ_System::RemoveFile("proj/a/Level1.atr");
         TQ_System::CreateDir("proj/a/Level1.atr");
       },
       "cannot load root/a from file proj/a/Level1.atr: not a file"},
      {"data block cut", [] { tq_test::WriteFile("proj/a/Level1.dat", std::string("\x0d\0", 2)); },
       "cannot load data for root/a from file proj/a/Level1.dat"},
  };
  for (const Case& c : cases) {
    TQ_System::RemoveFileRecursively("proj/a");
    ASSERT_EQ(TQ_System::CreateDir("proj/a"), 0);
    tq_test::WriteFile("proj/a/Level1.atr", good);
    tq_test::WriteFile("proj/a/Level1.dat", goodData);
    c.damage();
    Tree t;
    std::string out = tq_test::CaptureStdout([&] { t.root.Set("LoadProject", "proj"); });
    // The failure outlives the loads that follow it (b's and root's own).
    EXPECT_EQ(S(TQ_Object::_execStatus), c.status) << c.name;
    EXPECT_NE(out.find(std::string("ERROR: ") + c.status), std::string::npos) << c.name << out;
    // The damaged object is left as it was; the others are loaded.
    EXPECT_EQ(t.a->size, 1) << c.name;
    EXPECT_EQ(t.a->ExecTime("Load"), 0) << c.name;
    EXPECT_EQ(t.b->size, 4) << c.name;
    EXPECT_EQ(t.root.size, 2) << c.name;
  }

  // A child whose directory is not there at all (a project saved before the
  // child existed) keeps its defaults and the rest loads without a failure.
  {
    TQ_System::RemoveFileRecursively("proj/a");
    Tree t;
    std::string out = tq_test::CaptureStdout([&] { t.root.Set("LoadProject", "proj"); });
    EXPECT_EQ(S(TQ_Object::_execStatus), "");
    EXPECT_NE(out.find("INFO: proj/a is not in the project: root/a keeps its defaults"),
              std::string::npos)
        << out;
    EXPECT_EQ(t.a->size, 1);
    EXPECT_EQ(t.b->size, 4);
    EXPECT_EQ(t.root.size, 2);
    // Saved again, the project has the child's directory.
    tq_test::CaptureStdout([&] { t.root.Set("SaveProjectAs", "proj"); });
    EXPECT_TRUE(exists("proj/a/Level1.atr"));
  }

  // Several damaged files: each is named, the status keeps the first.
  tq_test::WriteFile("proj/a/Level1.atr", "");
  tq_test::WriteFile("proj/b/Level3.atr", "garbage\n");
  Tree t;
  std::string out = tq_test::CaptureStdout([&] { t.root.Set("LoadProject", "proj"); });
  EXPECT_EQ(S(TQ_Object::_execStatus),
            "cannot load root/a from file proj/a/Level1.atr: it holds no attribute lines (and 1 "
            "more)");
  EXPECT_NE(out.find("ERROR: cannot load root/b from file proj/b/Level3.atr: line 1 is not a "
                     "command line"),
            std::string::npos)
      << out;
  EXPECT_EQ(t.root.size, 2);

  // A setting that fails inside a good file (it names an object the project
  // lacks) fails the load, and names it too; the lines after it still load.
  tq_test::WriteFile("proj/a/Level1.atr", good);
  tq_test::WriteFile("proj/a/Level1.dat", goodData);
  tq_test::WriteFile("proj/b/Level3.atr",
                     "set(\"../x\", \"Size\", \"1\")\nset(\"\", \"Size\", \"6\")\n"
                     "set(\"../y\", \"Size\", \"1\")\n");
  Tree u;
  out = tq_test::CaptureStdout([&] { u.root.Set("LoadProject", "proj"); });
  EXPECT_EQ(S(TQ_Object::_execStatus),
            "cannot load root/b from file proj/b/Level3.atr: object '../x' not found");
  EXPECT_EQ(u.b->size, 6);
  EXPECT_EQ(u.b->ExecTime("Load"), 0);
  EXPECT_EQ(u.a->size, 3);
  EXPECT_NE(out.find("error 'object '../y' not found' when executing macro command "
                     "'set(\"../y\", \"Size\", \"1\")'"),
            std::string::npos)
      << out;
}

TEST(TQ_ObjectProject, SavingAsAnotherProjectIsRefusedAndElsewhereWritesEveryObject) {
  fw_test::UseAttributeDirs();
  // Another project on disc, "old": the sizes 9 and a component "zombie".
  {
    Tree t;
    for (TQ_Object* o : {static_cast<TQ_Object*>(&t.root), static_cast<TQ_Object*>(t.a),
                         static_cast<TQ_Object*>(t.b)})
      o->Set("Size", "9");
    t.root.AddComponent(new TQ_TestLevel1("zombie", &t.root));
    tq_test::CaptureStdout([&] { t.root.Set("SaveProjectAs", "old"); });
  }
  Tree t;
  EXPECT_EQ(savedBy(t.root, "SaveProjectAs", "mine"), "root to mine;a to mine/a;b to mine/b;");
  t.a->Set("Size", "3");
  // Saved over the other project, its "zombie" would load with ours.
  EXPECT_EQ(savedBy(t.root, "SaveProjectAs", "old"), "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "cannot save root into old: it holds another project");
  EXPECT_EQ(S(t.root._projectDir), "mine");
  // A project whose files lie one level down is a project too.
  ASSERT_EQ(TQ_System::CreateDirRecursively("nested/Project"), 0);
  tq_test::WriteFile("nested/Project/Workspace.atr", "set(\"\", \"Active\", \"1\")\n");
  EXPECT_EQ(savedBy(t.root, "SaveProjectAs", "nested"), "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "cannot save root into nested: it holds another project");
  // Its own directory by another name, an empty one and a new one are fine.
  EXPECT_EQ(savedBy(t.root, "SaveProjectAs", "./mine/"), "a to ./mine/a;");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_EQ(TQ_System::CreateDir("empty"), 0);
  EXPECT_EQ(savedBy(t.root, "SaveProjectAs", "empty"), "root to empty;a to empty/a;b to empty/b;");
  EXPECT_EQ(savedBy(t.root, "SaveProjectAs", "new"), "root to new;a to new/a;b to new/b;");
  EXPECT_EQ(savedBy(t.root, "SaveProject"), "");
  {
    Tree back;
    tq_test::CaptureStdout([&] { back.root.Set("LoadProject", "old"); });
    EXPECT_EQ(S(TQ_Object::_execStatus), "");
    EXPECT_EQ(back.root.size, 9);
    EXPECT_EQ(back.a->size, 9);
    EXPECT_NE(back.root.Component("zombie"), nullptr);
    // Loaded and unchanged: saving back where it came from writes nothing;
    // a project directory set to one holding another project is refused as
    // "SaveProjectAs" is; set to elsewhere, everything is written.
    EXPECT_EQ(savedBy(back.root, "SaveProject"), "");
    back.root.Set("ProjectDir", "mine");
    EXPECT_EQ(savedBy(back.root, "SaveProject"), "");
    EXPECT_EQ(S(TQ_Object::_execStatus),
              "cannot save root into mine: it holds another project (this one was loaded from or "
              "saved to old): remove that directory, load it with \"LoadProject\", or choose another "
              "\"ProjectDir\"");
    EXPECT_FALSE(exists("mine/zombie"));
    back.root.Set("ProjectDir", "elsewhere");
    EXPECT_EQ(savedBy(back.root, "SaveProject"),
              "root to elsewhere;a to elsewhere/a;b to elsewhere/b;zombie to elsewhere/zombie;");
    // Saved there, it is that directory's project now, under any name.
    EXPECT_EQ(savedBy(back.root, "SaveProject"), "");
    EXPECT_EQ(S(TQ_Object::_execStatus), "");
    ASSERT_EQ(symlink("elsewhere", "link"), 0);
    int size = 20;
    for (const char* same : {"elsewhere/", "./elsewhere", "link", "mine/../elsewhere"}) {
      SCOPED_TRACE(same);
      back.root.Set("ProjectDir", same);
      back.a->Set("Size", std::to_string(size++).c_str());
      // The root counts as changed by its new project directory.
      const std::string saved = savedBy(back.root, "SaveProject");
      EXPECT_EQ(saved.rfind("root to " + std::string(same) + ";a to ", 0), 0u) << saved;
      EXPECT_EQ(saved.find("b to"), std::string::npos) << saved;
      EXPECT_EQ(S(TQ_Object::_execStatus), "");
    }
  }
  // A tree never saved nor loaded is not the project there either.
  Tree fresh;
  fresh.root.Set("ProjectDir", "old");
  EXPECT_EQ(savedBy(fresh.root, "SaveProject"), "");
  EXPECT_EQ(S(TQ_Object::_execStatus),
            "cannot save root into old: it holds another project (this one was never saved or "
            "loaded): remove that directory, load it with \"LoadProject\", or choose another "
              "\"ProjectDir\"");
  fresh.root.Set("ProjectDir", "fresh");
  EXPECT_EQ(savedBy(fresh.root, "SaveProject"), "root to fresh;a to fresh/a;b to fresh/b;");
}

TEST(TQ_ObjectProject, LoadingOrderAndComponentsFoundOnDisc) {
  fw_test::UseAttributeDirs();
  {
    Tree t;
    t.root.AddComponent(new TQ_TestLevel3("zz", &t.root));
    t.root.AddComponent(new TQ_TestLevel1("mm", &t.root));
    tq_test::CaptureStdout([&] { t.root.Set("SaveProjectAs", "proj"); });
  }
  // Directories that describe no single known object are passed over; one
  // with two attribute files (a backup beside the object's own) is named.
  ASSERT_EQ(TQ_System::CreateDirRecursively("proj/two"), 0);
  tq_test::WriteFile("proj/two/Level1.atr", "");
  tq_test::WriteFile("proj/two/Level3.atr", "");
  ASSERT_EQ(TQ_System::CreateDirRecursively("proj/alien"), 0);
  tq_test::WriteFile("proj/alien/Alien.atr", "");
  tq_test::WriteFile("proj/plainfile", "");

  Tree t;  // "a" and "b" in memory already
  EXPECT_EQ(S(t.root.UnloadedComponentsList()), "");
  t.root.ProjectDir("proj");
  EXPECT_EQ(S(t.root.Get("SaveVis")), "w");
  EXPECT_EQ(S(t.root.UnloadedComponentsList()),
            "alien%TQ_SEP%mm%TQ_SEP%plainfile%TQ_SEP%two%TQ_SEP%zz%TQ_SEP%");
  std::string out = tq_test::CaptureStdout([&] { t.root.Set("LoadProject", ""); });
  std::string order;
  for (size_t p = out.find("loading '"); p != std::string::npos; p = out.find("loading '", p + 1))
    order += out.substr(p + 9, out.find('\'', p + 9) - p - 9) + ";";
  // Components in memory first, then those created from disc in name order,
  // each before its parent.
  EXPECT_EQ(order, "a;b;mm;zz;root;");
  EXPECT_EQ(S(TQ_Object::_execStatus),
            "cannot load proj/two: it holds 2 attribute files (Level1.atr, Level3.atr), so which "
            "object it holds is not known");
  EXPECT_NE(out.find("ERROR: cannot load proj/two: it holds 2"), std::string::npos) << out;
  EXPECT_EQ(S(t.root.GetComponentList()), "a%TQ_SEP%b%TQ_SEP%mm%TQ_SEP%zz%TQ_SEP%");
  EXPECT_EQ(S(t.root.Component("zz")->Type()), "Level3");
  EXPECT_EQ(S(t.root.UnloadedComponentsList()), "alien%TQ_SEP%plainfile%TQ_SEP%two%TQ_SEP%");

  // With creation suppressed only the components in memory are loaded.
  TQ_TestLevel1 other("root", nullptr);
  other.Set("SuppressCreatingComponents", "1");
  tq_test::CaptureStdout([&] { other.LoadProject("proj"); });
  EXPECT_EQ(other._components.count, 0);
}

TEST(TQ_ObjectProject, ComponentsAreLoadedAndUnloadedOneByOne) {
  fw_test::UseAttributeDirs();
  Tree t;
  t.a->Set("Size", "21");
  tq_test::CaptureStdout([&] { t.root.Set("SaveProjectAs", "proj"); });
  TQ_TestLevel1* a = t.a;

  // Loading a loaded component loads it again over its state.
  a->Set("Size", "99");
  tq_test::CaptureStdout([&] { t.root.LoadComponent("a"); });
  EXPECT_EQ(a->size, 21);

  // Unloading drops it and every reference to it; the directory stays.
  std::string out = tq_test::CaptureStdout([&] { t.root.UnloadComponent("a"); });
  EXPECT_NE(out.find("unloading a..."), std::string::npos) << out;
  EXPECT_EQ(t.root.Component("a"), nullptr);
  EXPECT_EQ(t.b->Component("a"), nullptr);
  EXPECT_FALSE(TQ_Object::IsLiveObject(a));
  EXPECT_TRUE(exists("proj/a/Level1.atr"));
  EXPECT_EQ(S(t.root.UnloadedComponentsList()), "a%TQ_SEP%");
  // Unknown ids change nothing.
  out = tq_test::CaptureStdout([&] { t.root.UnloadComponent("ghost"); });
  EXPECT_NE(out.find("unloading ghost..."), std::string::npos);
  EXPECT_EQ(t.root._components.count, 1);
  // And it comes back from its directory, created by its parent.
  tq_test::CaptureStdout([&] { t.root.LoadComponent("a"); });
  ASSERT_NE(t.root.Component("a"), nullptr);
  EXPECT_EQ(dynamic_cast<TQ_TestLevel1*>(t.root.Component("a"))->size, 21);
  EXPECT_EQ(S(t.root.UnloadedComponentsList()), "");
  // A reference is only dropped from the list, never deleted by its holder.
  TQ_Object* again = t.root.Component("a");
  t.b->AppendComponent(again);
  tq_test::CaptureStdout([&] { t.b->UnloadComponent("a"); });
  EXPECT_EQ(t.b->Component("a"), nullptr);
  EXPECT_TRUE(TQ_Object::IsLiveObject(again));
}

TEST(TQ_ObjectProject, ContainersUnloadTheirComponentsLastFirst) {
  fw_test::UseAttributeDirs();
  TQ_TestLevel1 root("root", nullptr);
  auto* c = new TQ_Container("c", &root);
  root.AddComponent(c);
  auto* x = new TQ_TestLevel1("x", c);
  c->AddComponent(x);
  c->AddComponent(new TQ_TestLevel1("y", c));
  auto* keep = new TQ_TestLevel1("keep", &root);  // not in a container: stays
  root.AddComponent(keep);
  keep->AppendComponent(x);
  tq_test::CaptureStdout([&] { root.Set("SaveProjectAs", "proj"); });
  EXPECT_EQ(S(c->Get("UnloadedComponentsList")), "");

  std::string out = tq_test::CaptureStdout([&] { root.Set("UnloadAllContainers", ""); });
  EXPECT_EQ(tq_test::MaskLines(out),
            "unloading container root/c...\t(src/TQ_Object_load:N)\n"
            "unloading y...\t(src/TQ_Object_load:N)\n"
            "unloading x...\t(src/TQ_Object_load:N)\n");
  EXPECT_EQ(c->_components.count, 0);
  EXPECT_EQ(keep->_components.count, 0);
  EXPECT_EQ(root._components.count, 2);
  EXPECT_EQ(S(c->Get("UnloadedComponentsList")), "x%TQ_SEP%y%TQ_SEP%");
  // The container's own commands; it creates nothing itself, so loading
  // brings back only what is in memory.
  tq_test::CaptureStdout([&] { c->Set("LoadComponent", "x"); });
  EXPECT_EQ(c->_components.count, 0);
  auto* z = new TQ_TestLevel1("z", c);
  c->AddComponent(z);
  tq_test::CaptureStdout([&] { c->Set("UnloadComponent", "z"); });
  EXPECT_EQ(c->_components.count, 0);
}

TEST(TQ_ObjectProject, SubtreeAttributeLinesUseRelativePathsAndVisitEachObjectOnce) {
  fw_test::UseAttributeDirs();
  Tree t;
  t.a->Set("Size", "4");
  t.b->AppendComponent(&t.root);  // a reference back to an ancestor
  t.b->Set("SaveAttributesRecursively", "b.macro");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  const std::string text = tq_test::ReadFile("b.macro");
  EXPECT_EQ(Count(text, "set(\"\", \"Size\""), 1) << text;
  EXPECT_EQ(Count(text, "set(\"../a\", \"Size\", \"4\")"), 1) << text;
  EXPECT_EQ(Count(text, "set(\"../\", \"Size\""), 1) << text;
  // Replaying the lines from b sets the same values again.
  TQ_Object::_execStatus = "";
  t.a->Set("Size", "0");
  tq_test::CaptureStdout([&] { t.b->ExecMacro("b.macro", 1); });
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(t.a->size, 4);
  t.b->RemoveComponent("root");

  // A volatile node hides its whole subtree, and the id is never written.
  static const TQ_Attribute& tree = *new TQ_Attribute(
      "obj.X\n"
      "\topr.Gone\n\t\tvolatile\n\t\tatt.Size:Size\n\t\t\tset:Size\n"
      "\tatt.Kept:Size\n\t\tset:Size\n"
      "\tatt.Name:Id\n\t\tset:Id\n",
      nullptr, 0);
  FILE* out = std::fopen("volatile.macro", "w");
  ASSERT_NE(out, nullptr);
  t.a->SaveAttributes(t.a, &tree, out);
  std::fclose(out);
  EXPECT_EQ(tq_test::ReadFile("volatile.macro"), "set(\"\", \"Size\", \"4\")\n");
}

TEST(TQ_ObjectProject, LoadingReplaysSettingsAndRefusesCommandLines) {
  fw_test::UseAttributeDirs();
  {
    Tree t;
    t.a->Set("Size", "3");
    tq_test::CaptureStdout([&] { t.root.Set("SaveProjectAs", "proj"); });
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
  }
  const std::string good = tq_test::ReadFile("proj/a/Level1.atr");
  const int line = static_cast<int>(std::count(good.begin(), good.end(), '\n')) + 1;
  struct Case {
    const char* name;
    const char* line;  // appended to the file of "a"
    const char* command;
  };
  const Case cases[] = {
      {"loads itself again", R"(set("", "Load", "proj/a"))", "Load"},
      {"loads the project", R"(set("..", "LoadProject", "proj"))", "LoadProject"},
      {"saves", R"(set("/", "SaveProject", ""))", "SaveProject"},
      {"deletes what the load walks", R"(set("..", "DeleteComponent", "b"))", "DeleteComponent"},
      {"a command of its class", R"(set("", "Count", ""))", "Count"},
      {"a command of another object", R"(set("../b", "Count", ""))", "Count"},
      {"plays a macro", R"(set("", "x.macro", ""))", "x.macro"},
      {"every object of a type", R"(set("", "Level1::Size", "8"))", "Level1::Size"},
      {"renames", R"(set("", "Id", "zz"))", "Id"},
      {"moves its directory", R"(set("", "ProjectDir", "elsewhere"))", "ProjectDir"},
  };
  for (const Case& c : cases) {
    tq_test::WriteFile("proj/a/Level1.atr", good + c.line + "\nset(\"\", \"Flag\", \"1\")\n");
    tq_test::WriteFile("x.macro", "set(\"\", \"Size\", \"8\")\n");
    TQ_TestLevel1::counter = 0;
    Tree t;
    std::string out = tq_test::CaptureStdout([&] { t.root.Set("LoadProject", "proj"); });
    const std::string where = "proj/a/Level1.atr:" + std::to_string(line);
    EXPECT_EQ(S(TQ_Object::_execStatus), "cannot load root/a from file proj/a/Level1.atr: line " +
                                             std::to_string(line) + " runs the command '" +
                                             c.command + "'")
        << c.name;
    EXPECT_NE(out.find("ERROR: " + where + ": '" + c.command + "' is a command, not a setting"),
              std::string::npos)
        << c.name << out;
    // The line did nothing; the lines around it and the other objects loaded.
    EXPECT_EQ(out.find("saving "), std::string::npos) << c.name;
    EXPECT_EQ(TQ_TestLevel1::counter, 0) << c.name;
    ASSERT_EQ(t.root.Component("a"), t.a) << c.name;
    ASSERT_EQ(t.root.Component("b"), t.b) << c.name;
    EXPECT_EQ(S(t.a->_projectDir), "proj/a") << c.name;
    EXPECT_EQ(t.a->size, 3) << c.name;
    EXPECT_EQ(t.a->flag, 1) << c.name;
    EXPECT_EQ(t.b->ExecTime("Load") > 0, true) << c.name;
  }
  // "$" variables are settings.
  tq_test::WriteFile(
      "proj/a/Level1.atr",
      good + "set(\"\", \"$v\", \"7\")\nset(\"\", \"SetVariableValue\", \"$w=8\")\n");
  Tree t;
  tq_test::CaptureStdout([&] { t.root.Set("LoadProject", "proj"); });
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(S(t.a->VariableValue("$v")), "7");
  EXPECT_EQ(S(t.a->VariableValue("$w")), "8");
}

TEST(TQ_ObjectProject, ALoadGoesOnWhenObjectsVanishUnderIt) {
  fw_test::UseAttributeDirs();
  // root: p (q, r), s.
  auto build = [](TQ_TestLevel1& root) {
    auto* p = new TQ_TestLevel1("p", &root);
    root.AddComponent(p);
    p->AddComponent(new TQ_TestLevel1("q", p));
    p->AddComponent(new TQ_TestLevel1("r", p));
    root.AddComponent(new TQ_TestLevel1("s", &root));
  };
  struct Case {
    const char* name;
    const char* victim;  // deleted when "q" has loaded: its parent, or the sibling after it
    const char* loaded;  // the objects loaded, in order
  };
  const Case cases[] = {
      {"the parent being walked", "p", "q;s;root;"},
      {"a sibling not yet walked", "r", "q;p;s;root;"},
  };
  for (const Case& c : cases) {
    TQ_System::RemoveFileRecursively("proj");
    {
      TQ_TestLevel1 saved("root", nullptr);
      build(saved);
      tq_test::CaptureStdout([&] { saved.Set("SaveProjectAs", "proj"); });
    }
    TQ_TestLevel1 root("root", nullptr);
    build(root);
    root.ProjectDir("proj");  // a deleted object takes its directory with it
    std::string loaded;
    TQ_TestLevel1::onLoadFinalize = [&](TQ_TestLevel1& o) {
      loaded += S(o._id) + ";";
      if (!(o._id == "q")) return;
      TQ_Object* parent = std::string(c.victim) == "p" ? &root : o._parent;
      parent->DeleteComponent(c.victim);
    };
    tq_test::CaptureStdout([&] { root.Set("LoadProject", "proj"); });
    TQ_TestLevel1::onLoadFinalize = nullptr;
    EXPECT_EQ(loaded, c.loaded) << c.name;
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << c.name;
  }
}

TEST(TQ_ObjectProject, SavingOverAnotherObjectIsRefused) {
  fw_test::UseAttributeDirs();
  Tree t;
  tq_test::CaptureStdout([&] { t.root.Set("SaveProjectAs", "proj"); });
  const std::string aFile = tq_test::ReadFile("proj/a/Level1.atr");
  ASSERT_EQ(TQ_System::CreateDir("foreign"), 0);
  tq_test::WriteFile("foreign/Alien.atr", "set(\"\", \"Active\", \"1\")\n");
  t.b->Set("Extra", "5");
  struct Case {
    const char* dir;
    const char* why;
  };
  const Case refused[] = {
      {"proj/a", "it is the project directory of root/a"},
      {"./proj//a/", "it is the project directory of root/a"},
      {"proj", "it is the project directory of root"},
      {"foreign", "it holds the files of another object"},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(savedBy(*t.b, "SaveAs", c.dir), "") << c.dir;
    EXPECT_EQ(S(TQ_Object::_execStatus),
              std::string("cannot save root/b into ") + c.dir + ": " + c.why);
    EXPECT_EQ(S(t.b->_projectDir), "proj/b");
  }
  EXPECT_EQ(tq_test::ReadFile("proj/a/Level1.atr"), aFile);
  EXPECT_FALSE(exists("proj/a/Level3.atr"));
  // Its own directory, under any name, and a new one.
  EXPECT_EQ(savedBy(*t.b, "SaveAs", "./proj/b/"), "b to ./proj/b/;");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(savedBy(*t.b, "SaveAs", "new"), "b to new;");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");

  // A plain file where a directory belongs is named as the directory.
  tq_test::WriteFile("plain", "x");
  EXPECT_EQ(savedBy(*t.b, "SaveAs", "plain"), "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "cannot save root/b into plain: it is not a directory");
  EXPECT_EQ(S(t.b->_projectDir), "new");
  ASSERT_EQ(TQ_System::RemoveFileRecursively("proj/a"), 0);
  tq_test::WriteFile("proj/a", "x");
  t.a->Set("Size", "2");
  tq_test::CaptureStdout([&] { t.root.Set("SaveProject", ""); });
  EXPECT_EQ(S(TQ_Object::_execStatus), "cannot save root/a into proj/a: it is not a directory");
}

TEST(TQ_ObjectProject, AGroupWhoseMembersAreDeletedIsSavedAgain) {
  fw_test::UseAttributeDirs();
  TQ_TestLevel1 root("root", nullptr);
  auto* c = new TQ_Container("c", &root);
  root.AddComponent(c);
  auto* x = new TQ_TestLevel1("x", c);
  c->AddComponent(x);
  auto* below = new TQ_TestLevel1("below", x);
  x->AddComponent(below);
  c->AddComponent(new TQ_TestLevel1("y", c));
  auto* holder = new TQ_TestLevel1("holder", &root);
  root.AddComponent(holder);
  holder->AppendComponent(below);
  holder->AppendComponent(c->Component("y"));
  tq_test::CaptureStdout([&] { root.Set("SaveProjectAs", "proj"); });
  ASSERT_EQ(savedBy(root, "SaveProject"), "");

  // Unloading leaves the saved member lists as they are.
  tq_test::CaptureStdout([&] { c->UnloadComponent("y"); });
  EXPECT_EQ(holder->_components.count, 1);
  EXPECT_EQ(savedBy(root, "SaveProject"), "");
  // A member renamed is named by a new path: the holder on disc is written
  // again with the rename, or the project there would not load.
  EXPECT_EQ(savedBy(*below, "Id", "under"), "holder to proj/holder;");
  EXPECT_EQ(savedBy(root, "SaveProject"), "under to proj/c/x/under;");
  // Deleting an object drops the references to it and to what lies below it,
  // and the holder on disc is written again with the delete.
  const std::string out = tq_test::CaptureStdout([&] { c->DeleteComponent("x"); });
  EXPECT_EQ(holder->_components.count, 0);
  EXPECT_NE(out.find("saving holder to proj/holder"), std::string::npos) << out;
  EXPECT_EQ(savedBy(root, "SaveProject"), "");
}

namespace {

// An object whose files another process takes over while a save walks the
// project: kept from the moment its child is reached.
struct TakenOver : TQ_TestLevel1 {
  using TQ_TestLevel1::TQ_TestLevel1;
  bool taken = false;
  int KeepsFilesOnSave(const TQ_String&) override { return taken ? 1 : 0; }
};

struct TakesItsOwner : TQ_TestLevel1 {
  using TQ_TestLevel1::TQ_TestLevel1;
  TakenOver* owner = nullptr;
  int KeepsFilesOnSave(const TQ_String&) override {
    if (owner) owner->taken = true;
    return 0;
  }
};

}  // namespace

TEST(TQ_ObjectProject, FilesTakenOverDuringTheWalkAreLeftAndTheRestSaves) {
  fw_test::UseAttributeDirs();
  TQ_TestLevel1 root("root", nullptr);
  auto* owner = new TakenOver("owner", &root);
  root.AddComponent(owner);
  auto* part = new TakesItsOwner("part", owner);
  owner->AddComponent(part);
  tq_test::CaptureStdout([&] { root.Set("SaveProjectAs", "proj"); });
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  const std::string partFile = tq_test::ReadFile("proj/owner/part/Level1.atr");
  root.Set("Size", "7");
  part->Set("Size", "8");
  part->owner = owner;
  EXPECT_EQ(savedBy(root, "SaveProject"), "root to proj;");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_NE(tq_test::ReadFile("proj/Level1.atr").find("\"Size\", \"7\""), std::string::npos);
  EXPECT_EQ(tq_test::ReadFile("proj/owner/part/Level1.atr"), partFile);
}
