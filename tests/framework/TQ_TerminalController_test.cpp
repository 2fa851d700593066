// The terminal controller: the object menu and the attribute editor driven
// through standard input, the end of input, recording edits and playing
// them back, and the start macro of Run.
#include "TQ_TerminalController.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <regex>
#include <string>

#include "TQ_Object.h"
#include "TQ_System.h"
#include "fw_test_classes.h"
#include "fw_test_support.h"
#include "tq_test_support.h"

using fw_test::S;

namespace {

// A controller "Viewer" with one Level1 child "obj".
struct Session {
  TQ_TerminalController viewer{"Viewer", nullptr};
  TQ_TestLevel1* obj;
  Session() {
    obj = new TQ_TestLevel1("obj", &viewer);
    viewer.AddComponent(obj);
  }
};

// Loads the classes of a session quietly in this process, so that a child
// shows only what its session prints.
void loadClasses() {
  fw_test::UseAttributeDirs();
  tq_test::CaptureStdout([] { Session s; });
}

// Runs the menu of a fresh session in a child process with the given
// standard input; check runs in the child after Run returned and prints
// what the test wants to see. Answers the child's whole output, masked.
std::string menu(
    const std::string& input, const std::function<void(Session&)>& prepare = [](Session&) {},
    const std::function<void(Session&)>& check = [](Session&) {}) {
  tq_test::WriteFile("input.txt", input);
  loadClasses();
  tq_test::ChildResult r = tq_test::RunInChild([&] {
    if (!std::freopen("input.txt", "r", stdin)) std::abort();
    fw_test::UseAttributeDirs();
    TQ_TestLevel1::colorVis = "w";
    Session s;
    TQ_TestLevel1::log.clear();
    prepare(s);
    s.viewer.Run(1024, 768, "", "", 0);
    std::printf("--after--\n");
    check(s);
  });
  EXPECT_TRUE(r.exited) << r.out;
  return tq_test::MaskLines(r.out);
}

const char kRootMenu[] = "Viewer:\n1:obj\nq: quit\ne: edit\n?: help\n";
const char kObjMenu[] = "obj:\nq: quit\ne: edit\n?: help\n";

// The editor's view of obj's own attributes (its tree root).
const char kObjRoot[] =
    "Viewer/obj\n"
    "1: att.Log: \n"
    "2: att.Size: 1\n"
    "3: bool.Flag: 0\n"
    "4: att.Color: red\n"
    "5: filename.File: \n"
    "6: directory.Dir: \n"
    "7: att.Where: \n"
    "8: apply.Count\n"
    "9: att.Fail\n"
    "10: obj.Object (obj)\n"
    "q: quit\n";

}  // namespace

TEST(TQ_TerminalController, ObjectMenuWalksTheTreeAndEndsAtTheRootOrTheEndOfInput) {
  // "q" at the root ends; an invalid choice shows the same menu again.
  EXPECT_EQ(menu("7 x 1 q q"),
            std::string(kRootMenu) + kRootMenu + kRootMenu + kObjMenu + kRootMenu + "--after--\n");
  // The end of input ends the loop wherever it happens: the object menu,
  // the editor, a value prompt, an options list.
  for (const char* input : {"1", "1 e", "1 e 2", "1 e 4"}) {
    std::string out = menu(input);
    EXPECT_NE(out.find("--after--"), std::string::npos) << input;
    EXPECT_LT(out.size(), 2000u) << input;  // no endless repetition
  }
  // "?" shows the documentation of the object's class.
  std::string out = menu("?", [](Session&) {});
  EXPECT_NE(out.find("Root of the running program on a text terminal."), std::string::npos) << out;
}

TEST(TQ_TerminalController, EditorListsAttributesAndSetsValues) {
  std::string out = menu(
      "1 e 2 17\nq q q", [](Session&) {}, [](Session& s) { std::printf("Size=%d\n", s.obj->size); });
  EXPECT_EQ(
      out, std::string(kRootMenu) + kObjMenu + kObjRoot + "Viewer/obj\nenter value: [1]\n" +
               std::string(kObjRoot).replace(std::string(kObjRoot).find("Size: 1"), 7, "Size: 17") +
               kObjMenu + kRootMenu +
               // The change was not saved: the end of input quits after the question.
               "The project has changes that are not saved (SaveProject saves them).\n"
               "Quit without saving? (y/n) [n]\nend of input: quit without saving\n"
               "--after--\nSize=17\n");

  struct Case {
    const char* input;   // after "1 e"
    const char* expect;  // printed by check
  };
  const Case cases[] = {
      // A bool toggles without a prompt; an apply runs with the empty value.
      {"3 3 3", "Flag=1 count=0"},
      {"8 8", "Flag=0 count=2"},
      // "|" separates list items; a value is the rest of its line, as in a
      // macro line ("1040 2140 0" is one value); Enter keeps the value.
      {"7 a|b|c|\n7", "Where=a%TQ_SEP%b%TQ_SEP%c%TQ_SEP%"},
      {"7 first 3", "Flag=0 count=0\nWhere=first 3\n"},
      {"7 first\n7\n\n3", "Flag=1 count=0\nWhere=first\n"},
      {"7 first\n7 \"\"\n", "Where=\n"},
      {"2\n\nq q q", "Size kept: 1"},
      // Options: the number picks the choice; anything else only goes back.
      {"4 2", "Color=blue"},
      {"4 9", "Color=red"},
  };
  for (const Case& c : cases) {
    TQ_TestLevel1::counter = 0;
    std::string o = menu(
        std::string("1 e ") + c.input, [](Session&) {},
        [](Session& s) {
          std::printf("Flag=%d count=%d\n", s.obj->flag, TQ_TestLevel1::counter);
          std::printf("Where=%s\nColor=%s\n", s.obj->where.c_str(), s.obj->color.c_str());
        });
    EXPECT_NE(o.find(c.expect), std::string::npos) << c.input << "\n" << o;
  }

  // The options list shows the choices; a hidden attribute is not listed and
  // a read-only one is marked.
  out = menu("1 e 4");
  EXPECT_NE(out.find("Viewer/obj\n1...red\n2...blue\n"), std::string::npos) << out;
  out = menu("1 e", [](Session&) { TQ_TestLevel1::colorVis = std::string(1, '-'); });
  EXPECT_EQ(out.find("att.Color"), std::string::npos) << out;
  EXPECT_NE(out.find("4: filename.File: \n"), std::string::npos) << out;
  out = menu("1 e", [](Session&) { TQ_TestLevel1::colorVis = std::string(1, 'r'); });
  EXPECT_NE(out.find("4: att.Color: red (r)\n"), std::string::npos) << out;
  // List values are shown as items each followed by "|".
  out = menu("1 e", [](Session& s) { s.obj->Set("Where", "a%TQ_SEP%b%TQ_SEP%"); });
  EXPECT_NE(out.find("7: att.Where: a|b|\n"), std::string::npos) << out;
}

// An entry that only shows a value says so when chosen and takes no input
// (the next word is a choice in the same list again); a command shown
// read-only is refused with its reason and does not run.
TEST(TQ_TerminalController, EntriesThatCannotBeEditedSaySoAndTakeNoInput) {
  const std::string listing = menu("1 e 10 2");
  auto number = [&](const std::string& entry) {
    std::smatch m;
    const std::regex line("\n([0-9]+): " + entry);
    return std::regex_search(listing, m, line) ? m[1].str() : std::string();
  };
  const std::string shown = number("att\\.SaveVis: r\n");
  const std::string save = number("apply\\.Save \\(r\\)\n");
  ASSERT_FALSE(shown.empty()) << listing;
  ASSERT_FALSE(save.empty()) << listing;
  const std::string out = menu(
      "1 e 10 2 " + shown + " " + save + " q q q q q", [](Session&) {},
      [](Session& s) {
        std::printf("saved=%d\n", TQ_System::FileExists(s.obj->Type() + ".atr") ? 1 : 0);
      });
  const std::string said = "SaveVis is shown only: it cannot be edited\n";
  const size_t at = out.find(said);
  ASSERT_NE(at, std::string::npos) << out;
  // The same list again, not a page that swallows what is typed.
  EXPECT_EQ(out.compare(at + said.size(), 11, "Viewer/obj\n"), 0) << out;
  EXPECT_NE(out.find("Save is read-only here: it has no project directory yet"), std::string::npos)
      << out;
  EXPECT_NE(out.find("saved=0"), std::string::npos) << out;
  EXPECT_EQ(out.find("enter value"), std::string::npos) << out;
}

// A menu number is a whole number: one with more after it ("2x", "2.9",
// "2e0") picks nothing, as "9" does; read as its leading digits, a slip of
// the keyboard picked another friction law, object or page.
TEST(TQ_TerminalController, AMenuNumberThatIsNoWholeNumberPicksNothing) {
  for (const char* choice : {"2x", "2.9", "2e0"}) {
    const std::string out = menu(std::string("1 e 4 ") + choice, [](Session&) {},
                                 [](Session& s) { std::printf("Color=%s\n", s.obj->color.c_str()); });
    EXPECT_NE(out.find("Color=red\n"), std::string::npos) << choice << "\n" << out;
    EXPECT_NE(out.find(std::string("no choice ") + choice), std::string::npos) << choice << "\n" << out;
  }
  // So is an object's number in the menu and an attribute's on the page.
  std::string out = menu("1x e");
  EXPECT_EQ(out.find("Viewer/obj"), std::string::npos) << out;
  out = menu("1 e 4x");
  EXPECT_EQ(out.find("choose a number"), std::string::npos) << out;
}

TEST(TQ_TerminalController, EditorReportsDocumentsAndFailures) {
  // "?" at a prompt shows the attribute's documentation and sets nothing.
  std::string out = menu(
      "1 e 2 ?", [](Session&) {}, [](Session& s) { std::printf("Size=%d\n", s.obj->size); });
  EXPECT_NE(out.find("Viewer/obj\nenter value: [1]\nNo documentation available. \n"
                     "This attribute is saved with the object. \n(set-ID:Size) \n(get-ID:Size)\t"
                     "(src/TQ_TerminalController:N)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Size=1"), std::string::npos);
  // A failing edit is reported with its line; with reports on the line is
  // echoed first.
  out = menu("1 e 9 boom", [](Session&) { TQ_Object::_reportCommands = 1; });
  EXPECT_NE(out.find("set(\"obj\", \"Fail\", \"boom\")\t(src/TQ_TerminalController:N)\n"
                     "error when executing command set(\"obj\", \"Fail\", \"boom\"):boom\t"
                     "(src/TQ_TerminalController:N)\n"),
            std::string::npos)
      << out;
  // An edit whose macro deletes the object being shown brings the menu back
  // to the controller.
  tq_test::WriteFile("del.macro", "set(\"..\", \"DeleteComponent\", \"obj\")\n");
  out = menu(
      "1 e 10 4 3 del.macro", [](Session&) {},
      [](Session& s) { std::printf("components=%d\n", s.viewer._components.count); });
  EXPECT_NE(out.find("enter value: []\nViewer:\nq: quit\n"), std::string::npos) << out;
  EXPECT_NE(out.find("components=0"), std::string::npos) << out;
}

TEST(TQ_TerminalController, RecordingWritesEditsThatReplayToTheSameState) {
  fw_test::UseAttributeDirs();
  {
    TQ_TerminalController v("Viewer", nullptr);
    EXPECT_EQ(S(v.Get("Recording")), "0");
    EXPECT_EQ(S(v.Get("MacroFileName")), "Viewer.macro");
  }
  std::string out = menu(
      "e 1 1 q q 1 e 2 5\n3 4 2 7 x|y\n9 bad\nq q e 1 1 q q",
      [](Session& s) { s.viewer.Set("MacroFileName", "rec.macro"); },
      [](Session& s) { std::printf("recording=%s\n", s.viewer.Get("Recording").c_str()); });
  EXPECT_NE(out.find("recording=0"), std::string::npos) << out;
  // Bool and value edits are recorded, failed ones too; the options pick
  // (Color) and the switches of "Recording" are not.
  EXPECT_EQ(tq_test::ReadFile("rec.macro"),
            "set(\"obj\", \"Size\", \"5\")\n"
            "set(\"obj\", \"Flag\", \"1\")\n"
            "set(\"obj\", \"Where\", \"x%TQ_SEP%y%TQ_SEP%\")\n"
            "set(\"obj\", \"Fail\", \"bad\")\n");

  // Replaying from a fresh controller reaches the same state; playing stops
  // a running recording first, so the macro does not record itself.
  fw_test::UseAttributeDirs();
  Session s;
  s.viewer.Set("MacroFileName", "rec.macro");
  const std::string recorded = tq_test::ReadFile("rec.macro");
  s.viewer.Set("Recording", "1");
  EXPECT_EQ(S(s.viewer.Get("Recording")), "1");
  // The playing stops the recording, so the macro does not record itself.
  tq_test::CaptureStdout([&] { s.viewer.Set("PlayMacro", ""); });
  EXPECT_EQ(s.viewer._recording, 0);
  EXPECT_EQ(S(TQ_Object::_execStatus), "bad");  // the recorded failure, again
  EXPECT_EQ(s.obj->size, 5);
  EXPECT_EQ(s.obj->flag, 1);
  EXPECT_EQ(S(s.obj->where), "x%TQ_SEP%y%TQ_SEP%");
  EXPECT_EQ(tq_test::ReadFile("rec.macro"), recorded);
  // A recording that cannot be opened leaves recording off and says so.
  s.viewer.Set("MacroFileName", "missing/dir/rec.macro");
  s.viewer.Set("Recording", "1");
  EXPECT_EQ(S(TQ_Object::_execStatus), "cannot open recording file 'missing/dir/rec.macro'");
  EXPECT_EQ(S(s.viewer.Get("Recording")), "0");
}

TEST(TQ_TerminalController, RecordingNeverDestroysAnExistingFile) {
  // Whatever the file held (the start macro, an earlier recording, a last
  // line without its end), switching recording on in the menu adds to it.
  struct Case {
    const char* before;  // null: no file
    const char* after;
  };
  const Case cases[] = {
      {nullptr, "set(\"obj\", \"Size\", \"5\")\n"},
      {"", "set(\"obj\", \"Size\", \"5\")\n"},
      {"set(\"obj\", \"Flag\", \"1\")\n",
       "set(\"obj\", \"Flag\", \"1\")\nset(\"obj\", \"Size\", \"5\")\n"},
      {"set(\"obj\", \"Flag\", \"1\")",
       "set(\"obj\", \"Flag\", \"1\")\nset(\"obj\", \"Size\", \"5\")\n"},
  };
  for (const Case& c : cases) {
    fw_test::UseAttributeDirs();
    TQ_System::RemoveFile("work.macro");
    if (c.before) tq_test::WriteFile("work.macro", c.before);
    std::string out = menu(
        "e 1 1 q q 1 e 2 5\nq q q", [](Session& s) { s.viewer.Set("MacroFileName", "work.macro"); },
        [](Session&) {});
    EXPECT_EQ(tq_test::ReadFile("work.macro"), c.after) << (c.before ? c.before : "(none)");
    EXPECT_EQ(out.find("appends to the existing") != std::string::npos,
              c.before != nullptr && c.before[0] != 0)
        << out;
  }
}

TEST(TQ_TerminalController, RunPlaysTheStartMacro) {
  fw_test::UseAttributeDirs();
  tq_test::WriteFile("start.macro", "set(\"obj\", \"Size\", \"8\")\n");
  tq_test::WriteFile("input.txt", "1\nq\nq\n");
  loadClasses();
  tq_test::ChildResult r = tq_test::RunInChild([] {
    if (!std::freopen("input.txt", "r", stdin)) std::abort();
    fw_test::UseAttributeDirs();
    Session s;
    // Offscreen: the macro is played and nothing is read.
    s.viewer.Run(1024, 768, "start.macro", "", 1);
    std::printf("size=%d macro=%s\n", s.obj->size, s.viewer._macroFileName.c_str());
    // An empty macro text plays nothing and keeps the macro file.
    s.obj->size = 1;
    s.viewer.Run(1024, 768, "", "", 1);
    std::printf("size=%d macro=%s\n", s.obj->size, s.viewer._macroFileName.c_str());
    // The input is still unread.
    char word[8] = {0};
    std::printf("next=%s\n", std::scanf("%7s", word) == 1 ? word : "");
  });
  EXPECT_EQ(r.out, "size=8 macro=start.macro\nsize=1 macro=start.macro\nnext=1\n");
}

TEST(TQ_TerminalController, AStartMacroThatCannotBePlayedIsReported) {
  // Only the start macro's own failure to open is reported here, once;
  // failures inside it were reported where they happened.
  fw_test::UseAttributeDirs();
  tq_test::WriteFile("nests.macro", "set(\"obj\", \"ExecMacro\", \"inner_missing.macro\")\n");
  ASSERT_EQ(TQ_System::CreateDir("adir.macro"), 0);
  const std::string sys = TQ_SOURCE_DIR "/files/TQ_Attributes/";
  struct Case {
    const char* macro;
    std::string reported;  // "" nothing
  };
  const Case cases[] = {
      {"absent.macro", "ERROR: can neither open macro file 'absent.macro': No such file or directory, nor '" + sys +
                           "absent.macro': No such file or directory"},
      {"adir.macro",
       "ERROR: can neither open macro file 'adir.macro': Is a directory, nor '" + sys + "adir.macro': No such file or directory"},
      {"/no/where.macro", "ERROR: cannot open macro file '/no/where.macro': No such file or directory"},
      {"absent.cint", "ERROR: can neither open macro file 'absent.cint': No such file or directory, nor '" + sys +
                          "absent.cint': No such file or directory"},
      {"nests.macro", ""},
  };
  loadClasses();
  for (const Case& c : cases) {
    tq_test::ChildResult r = tq_test::RunInChild([&] {
      fw_test::UseAttributeDirs();
      Session s;
      s.viewer.Run(1024, 768, c.macro, "", 1);
    });
    const std::string out = tq_test::MaskLines(r.out);
    EXPECT_TRUE(r.exited) << c.macro << out;
    const size_t at = out.find("ERROR: ");
    if (c.reported.empty()) {
      EXPECT_EQ(at, std::string::npos) << c.macro << out;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << c.macro << out;
    EXPECT_EQ(out.substr(at, out.find('\t', at) - at), c.reported) << c.macro << out;
    EXPECT_EQ(out.find("ERROR: ", at + 1), std::string::npos) << out;
  }
}
