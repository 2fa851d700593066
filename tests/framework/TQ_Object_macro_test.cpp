// Macro files: comment blocks and language sections, repetitions, the guard
// against a macro that is already playing, stopping at the first failing
// command, long lines, and the choice of macro kind by extension.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "TQ_Object.h"
#include "TQ_System.h"
#include "fw_test_classes.h"
#include "fw_test_support.h"
#include "tq_test_support.h"

using fw_test::S;

namespace {

// Writes small macro files, plays them and checks which commands ran, what was printed and which
// status was left. The command in kCount is the probe: TQ_TestLevel1::counter grows by one
// whenever it is played, and failAt makes it fail at a chosen count. Most tests go through play(),
// which sets the repetitions, clears the status and returns the captured messages. Counter,
// failAt, status and language are static, so a test sets the counter to 0 before a run and
// restores what it changed.
const char* kCount = "set(\"\", \"Count\", \"\")\n";

// Plays name from o with the given repetitions; answers the messages.
std::string play(TQ_Object& o, const char* name, int repetitions = 1) {
  // The number of repetitions is a member that the player reads, not an argument of ExecMacro, so
  // it has to be set before the call.
  o._macroRepetitions = repetitions;
  TQ_Object::_execStatus = "";
  // MaskLines puts N in place of the source line in a message, so the expected texts hold when the
  // player's source moves.
  return tq_test::MaskLines(tq_test::CaptureStdout([&] { o.ExecMacro(name, 0); }));
}

}  // namespace

TEST(TQ_ObjectMacro, CommentBlocksAndLanguageSections) {
  fw_test::UseAttributeDirs();
  TQ_TestLevel1 o("o", nullptr);
  tq_test::WriteFile("doc.macro",
                     "/* title is dropped\n%lang default\nEnglish line\n%lang german\n"
                     "German line\n*/ also dropped\nset(\"\", \"Count\", \"\")\n");
  TQ_TestLevel1::counter = 0;
  EXPECT_EQ(play(o, "doc.macro"), "");
  EXPECT_EQ(S(TQ_Object::_macroComment), "/*\nEnglish line\n\n*/");
  EXPECT_EQ(TQ_TestLevel1::counter, 1);
  TQ_Object::SetLanguage("german");
  play(o, "doc.macro");
  // In German the first section line, "%lang default", does not match and ends the block before a
  // line is kept, so the comment is empty.
  EXPECT_EQ(S(TQ_Object::_macroComment), "/*\n\n*/");
  TQ_Object::SetLanguage("default");

  // Commands inside a block are documentation; a non-matching "%lang" line
  // ends the block, so what follows it runs.
  tq_test::WriteFile("blocks.macro", std::string("/*\n") + kCount + "*/\n" + kCount +
                                         "/*\n%lang german\n" + kCount + "*/\n //fig\n" + " " +
                                         kCount + "\t" + kCount + "# " + kCount +
                                         "plain text\n\n//fig\n");
  TQ_TestLevel1::counter = 0;
  // A command behind blanks is not played, and never without a word.
  EXPECT_EQ(play(o, "blocks.macro"),
            "WARNING: macro 'blocks.macro' line 10: ' set(\"\", \"Count\", \"\")' is not played: a "
            "command line begins with set( or get( at its first character\t(src/TQ_Object_macro:N)\n"
            "WARNING: macro 'blocks.macro' line 11: '\tset(\"\", \"Count\", \"\")' is not played: a "
            "command line begins with set( or get( at its first character\t(src/TQ_Object_macro:N)\n");
  EXPECT_EQ(TQ_TestLevel1::counter, 2);
  EXPECT_EQ(TQ_Object::_macroFigure, 1);

  // A block is closed only by a line starting "*/": a comment written on one
  // line keeps it open, and the commands after it are not played, which the
  // player says. A block left open over plain text alone is not worth a word.
  tq_test::WriteFile("oneline.macro", std::string(kCount) + "/* one line */\n" + kCount + kCount);
  tq_test::WriteFile("opentext.macro", std::string(kCount) + "/*\nnotes to the end\n");
  TQ_TestLevel1::counter = 0;
  EXPECT_EQ(play(o, "oneline.macro"),
            "WARNING: macro 'oneline.macro': the comment opened on line 2 is never closed by a "
            "line starting \"*/\"; 2 command lines after it were not played\t(src/TQ_Object_macro:N)\n");
  EXPECT_EQ(TQ_TestLevel1::counter, 1);
  EXPECT_EQ(play(o, "opentext.macro"), "");
}

TEST(TQ_ObjectMacro, Repetitions) {
  fw_test::UseAttributeDirs();
  TQ_TestLevel1 o("o", nullptr);
  tq_test::WriteFile("count.macro", kCount);
  struct Case {
    int repetitions;
    int runs;
  } cases[] = {{0, 0}, {1, 1}, {3, 3}};
  for (const Case& c : cases) {
    TQ_TestLevel1::counter = 0;
    // 0 switches the limit off, so the count command does not fail here.
    TQ_TestLevel1::failAt = 0;
    EXPECT_EQ(play(o, "count.macro", c.repetitions), "");
    EXPECT_EQ(TQ_TestLevel1::counter, c.runs) << c.repetitions;
  }
  // A negative count plays until a command fails.
  TQ_TestLevel1::counter = 0;
  // The seventh count fails. The counter has already grown by then, so it ends at 7, not 6.
  TQ_TestLevel1::failAt = 7;
  std::string line = "set(\"\", \"Count\", \"\")";
  // Two messages come from one failure: the first from the code that executes a command, the
  // second from the player that stops because of it.
  EXPECT_EQ(play(o, "count.macro", -1), "error when executing '" + line +
                                            "':count limit\t(src/TQ_Object_commands:N)\n" +
                                            "error 'count limit' when executing macro command '" +
                                            line + "'!\t(src/TQ_Object_macro:N)\n");
  EXPECT_EQ(TQ_TestLevel1::counter, 7);
  EXPECT_EQ(S(TQ_Object::_execStatus), "count limit");
  TQ_TestLevel1::failAt = 0;
  // The stack of playing files has to be empty after a failed run just as after a good one.
  EXPECT_EQ(TQ_Object::_macroFileNameStack.count, 0);
}

TEST(TQ_ObjectMacro, StopsAtTheFirstFailingCommand) {
  fw_test::UseAttributeDirs();
  TQ_TestLevel1 o("o", nullptr);
  tq_test::WriteFile("fail.macro", std::string(kCount) + "set(\"\", \"Fail\", \"bad\")\n" + kCount);
  TQ_TestLevel1::counter = 0;
  std::string out = play(o, "fail.macro", 3);
  EXPECT_EQ(TQ_TestLevel1::counter, 1);
  EXPECT_EQ(S(TQ_Object::_execStatus), "bad");
  EXPECT_NE(out.find("error 'bad' when executing macro command 'set(\"\", \"Fail\", \"bad\")'!"),
            std::string::npos)
      << out;
  // An unknown id is reported and the macro goes on.
  tq_test::WriteFile("unknown.macro", std::string("set(\"\", \"Unknown\", \"1\")\n") + kCount);
  TQ_TestLevel1::counter = 0;
  // The message of the command code stands alone here. The player adds none of its own, since an
  // unknown id does not stop it.
  EXPECT_EQ(play(o, "unknown.macro"),
            "could not execute command set(\"\", \"Unknown\", \"1\"), ignored!"
            "\t(src/TQ_Object_commands:N)\n");
  EXPECT_EQ(TQ_TestLevel1::counter, 1);
  // A missing object stops it.
  tq_test::WriteFile("noobj.macro", std::string("set(\"x\", \"Count\", \"1\")\n") + kCount);
  TQ_TestLevel1::counter = 0;
  out = play(o, "noobj.macro");
  EXPECT_NE(out.find("error 'object 'x' not found' when executing macro command 'set(\"x\", "
                     "\"Count\", \"1\")'!"),
            std::string::npos)
      << out;
  // The failing command is the first line, so the count after it is never reached.
  EXPECT_EQ(TQ_TestLevel1::counter, 0);
}

TEST(TQ_ObjectMacro, RecursiveMacroIsRefused) {
  fw_test::UseAttributeDirs();
  TQ_TestLevel1 o("o", nullptr);
  const std::string line = "set(\"\", \"self.macro\", \"\")";
  tq_test::WriteFile("self.macro", line + "\n" + kCount);
  TQ_TestLevel1::counter = 0;
  std::string out = play(o, "self.macro");
  EXPECT_EQ(out, "error when executing '" + line +
                     "':recursive macro call ignored\t(src/TQ_Object_commands:N)\n"
                     "error 'recursive macro call ignored' when executing macro command '" +
                     line + "'!\t(src/TQ_Object_macro:N)\n");
  EXPECT_EQ(TQ_TestLevel1::counter, 0);
  EXPECT_EQ(TQ_Object::_macroFileNameStack.count, 0);
  // Nested macros that are different files do run.
  tq_test::WriteFile("outer.macro", "set(\"\", \"ExecMacro\", \"count.macro\")\n");
  tq_test::WriteFile("count.macro", kCount);
  // Playing a file from within another one is allowed; what is refused is a file that is already
  // being played.
  EXPECT_EQ(play(o, "outer.macro"), "");
  EXPECT_EQ(TQ_TestLevel1::counter, 1);
}

TEST(TQ_ObjectMacro, LongLinesAreWhole) {
  fw_test::UseAttributeDirs();
  TQ_TestLevel1 o("o", nullptr);
  // A line of more than 200000 characters must arrive whole. The count that follows shows that the
  // next command is still read from the start of its own line.
  const std::string value(200000, 'c');
  tq_test::WriteFile("long.macro", "set(\"\", \"Color\", \"" + value + "\")\n" + kCount);
  TQ_TestLevel1::counter = 0;
  EXPECT_EQ(play(o, "long.macro"), "");
  EXPECT_EQ(S(o.color), value);
  EXPECT_EQ(TQ_TestLevel1::counter, 1);
}

TEST(TQ_ObjectMacro, EndlessRepetitionsOfAFileThatRunsNothingEnd) {
  fw_test::UseAttributeDirs();
  TQ_TestLevel1 o("o", nullptr);
  tq_test::WriteFile("empty.macro", "");
  tq_test::WriteFile("comments.macro", std::string("/*\n") + kCount + "*/\n# note\n\n");
  // A directory may bear the name of a macro file, and it must be reported instead of read.
  ASSERT_EQ(TQ_System::CreateDir("dir.macro"), 0);
  // The expected status is compared as a beginning. The text for "dir.macro" breaks off where the
  // path of the attribute directory would follow, while the "|" in the "/dev/null" row also fixes
  // the end of the status.
  struct Case {
    const char* name;
    const char* status;
  } cases[] = {
      {"empty.macro", ""},
      {"comments.macro", ""},
      {"dir.macro", "can neither open macro file 'dir.macro': Is a directory, nor '"},
      {"/dev/null", "cannot open macro file '/dev/null': not a regular file|"},
  };
  for (const Case& c : cases) {
    TQ_TestLevel1::counter = 0;
    // The player runs in a child process, so the alarm would end the child and not the test
    // program; r.exited would then be false.
    tq_test::ChildResult r = tq_test::RunInChild([&] {
      alarm(10);  // a spinning player would never end
      // With -1 a failing command is what normally ends the repetitions. These files run no
      // command, so the player itself has to notice that and end.
      play(o, c.name, -1);
      // The child's status lives in its own memory, so it is printed for the parent to read.
      std::printf("status=%s|\n", TQ_Object::_execStatus.c_str());
    });
    EXPECT_TRUE(r.exited) << c.name;
    EXPECT_EQ(r.out.rfind(std::string("status=") + c.status, 0), 0u) << c.name << r.out;
    EXPECT_EQ(TQ_TestLevel1::counter, 0);
  }
  // A file whose commands all run keeps repeating as before (until one fails).
  tq_test::WriteFile("mixed.macro", std::string("# first pass and every other\n") + kCount);
  TQ_TestLevel1::counter = 0;
  // The endless repetition needs a way out: the fourth pass fails and leaves the counter at 4.
  TQ_TestLevel1::failAt = 4;
  play(o, "mixed.macro", -1);
  TQ_TestLevel1::failAt = 0;
  EXPECT_EQ(TQ_TestLevel1::counter, 4);
}

TEST(TQ_ObjectMacro, FileKindsAndLookups) {
  fw_test::UseAttributeDirs();
  TQ_TestLevel1 o("o", nullptr);
  const std::string sys = TQ_SOURCE_DIR "/files/TQ_Attributes/";
  // The extension picks the kind of macro without regard to case, and the dot in "runs.old/start"
  // belongs to the directory, so it is no extension. A relative name is tried here and then in the
  // attribute directory, with a reason reported for both places; an absolute name is tried once
  // and has one reason.
  struct Case {
    const char* name;
    std::string status;
  } cases[] = {
      {"nope.cint", "can neither open macro file 'nope.cint': No such file or directory, nor '" + sys + "nope.cint': No such file or directory"},
      {"nope.py", "can neither open python file 'nope.py': No such file or directory, nor '" + sys + "nope.py': No such file or directory"},
      {"there.py", "Python macros not supported"},
      {"nope.CINT", "can neither open macro file 'nope.CINT': No such file or directory, nor '" + sys + "nope.CINT': No such file or directory"},
      {"runs.old/start", "can neither open macro file 'runs.old/start': No such file or directory, nor '" + sys +
                             "runs.old/start': No such file or directory"},
      {"/abs/none.macro", "cannot open macro file '/abs/none.macro': No such file or directory"},
      {"adir", "can neither open macro file 'adir': Is a directory, nor '" + sys + "adir': No such file or directory"},
      {"adir.cint", "can neither open macro file 'adir.cint': Is a directory, nor '" + sys + "adir.cint': No such file or directory"},
  };
  ASSERT_EQ(TQ_System::CreateDir("adir"), 0);
  ASSERT_EQ(TQ_System::CreateDir("adir.cint"), 0);
  tq_test::WriteFile("there.py", "print(1)\n");
  for (const Case& c : cases) {
    play(o, c.name);
    EXPECT_EQ(S(TQ_Object::_execStatus), c.status) << c.name;
  }
  // A relative name missing here is played from the attribute directories.
  TQ_TestLevel1::counter = 0;
  // The file is not written by this test: it comes from the test's data directory, and the player
  // announces that it took a user-specific file.
  std::string out = play(o, "count_once.macro");
  EXPECT_EQ(out, "user-specific " + fw_test::DataDir() +
                     "/count_once.macro\t(src/TQ_Object_classfiles:N)\n");
  EXPECT_EQ(TQ_TestLevel1::counter, 1);
  // An empty name plays the object's macro file.
  tq_test::WriteFile("o.macro", kCount);
  // The default name is the object's id with ".macro" added, so the file written above is the one
  // an empty name finds.
  EXPECT_EQ(S(o._macroFileName), "o.macro");
  play(o, "");
  EXPECT_EQ(TQ_TestLevel1::counter, 2);
}

TEST(TQ_ObjectMacro, MacroThatDeletesItsPlayerStops) {
  fw_test::UseAttributeDirs();
  TQ_TestLevel1 root("root", nullptr);
  TQ_TestLevel1* k = new TQ_TestLevel1("k", &root);
  root.AddComponent(k);
  // The file is played by k, and ".." is the root, so the first line deletes the object that is
  // playing. A further command would run on a destroyed object, so the count must not happen.
  tq_test::WriteFile("del.macro",
                     std::string("set(\"..\", \"DeleteComponent\", \"k\")\n") + kCount);
  TQ_TestLevel1::counter = 0;
  // The command is given to the root, which outlives k, and it makes k play the file.
  std::string out = tq_test::CaptureStdout(
      [&] { root.ExecCommand("set(\"k\", \"ExecMacro\", \"del.macro\")", 0); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(root.Component("k"), nullptr);
  EXPECT_EQ(TQ_TestLevel1::counter, 0);
  EXPECT_EQ(TQ_Object::_macroFileNameStack.count, 0);
}

TEST(TQ_ObjectMacro, NestingIsBoundedForEveryKindOfMacro) {
  fw_test::UseAttributeDirs();
  TQ_TestLevel1 o("o", nullptr);
  // Chains of files each playing the next one, text macros and script
  // macros alike; the last one counts.
  auto chain = [](const char* ext, int length) {
    // Writes length + 1 files: c0 to c(length - 1) each play the next one, and the last one
    // counts. Script macros need the command inside main(), text macros have it as a plain line.
    for (int i = 0; i < length; i++) {
      const std::string next = "c" + std::to_string(i + 1) + "." + ext;
      tq_test::WriteFile("c" + std::to_string(i) + "." + ext,
                         std::string(ext) == "cint"
                             ? "void main() { set(\"\", \"ExecMacro\", \"" + next + "\"); }\n"
                             : "set(\"\", \"ExecMacro\", \"" + next + "\")\n");
    }
    tq_test::WriteFile(
        "c" + std::to_string(length) + "." + ext,
        std::string(ext) == "cint" ? "void main() { set(\"\", \"Count\", \"\"); }\n" : kCount);
  };
  for (const char* ext : {"macro", "cint"}) {
    // 99 links make the 100 files c0 to c99, which is exactly the depth allowed, so the last one
    // still counts.
    chain(ext, 99);
    TQ_TestLevel1::counter = 0;
    play(o, (std::string("c0.") + ext).c_str());
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << ext;
    EXPECT_EQ(TQ_TestLevel1::counter, 1) << ext;
    // The longer chain rewrites c99, which now plays c100. That would be level 101 and is refused,
    // so the file that counts is never reached.
    chain(ext, 4000);
    TQ_TestLevel1::counter = 0;
    const std::string out = play(o, (std::string("c0.") + ext).c_str());
    EXPECT_EQ(TQ_TestLevel1::counter, 0) << ext;
    EXPECT_NE(out.find(std::string("ERROR: macros nested deeper than 100 levels: 'c100.") + ext +
                       "' is not played"),
              std::string::npos)
        << ext;
    // Both stacks must be unwound through all the levels, or entries would stay behind for the
    // next macro.
    EXPECT_EQ(TQ_Object::_macroFileNameStack.count, 0);
    EXPECT_EQ(TQ_Object::_curObj.count, 0);
  }
  // A text chain stops its players with the status.
  chain("macro", 150);
  // The refusal at c100 comes back through the hundred players above it, and the message must
  // still be there unchanged at the end.
  play(o, "c0.macro");
  EXPECT_EQ(S(TQ_Object::_execStatus),
            "macros nested deeper than 100 levels: 'c100.macro' is not played");
}

TEST(TQ_ObjectMacro, AByteOrderMarkIsNoPartOfTheFirstLine) {
  // Editors save a UTF-8 mark before the first line; the first command must
  // run as any other, whatever the line ends.
  fw_test::UseAttributeDirs();
  TQ_TestLevel1 o("o", nullptr);
  struct Case {
    const char* text;
    int count;
  };
  const std::string bom = "\xEF\xBB\xBF";
  const std::string cmd = "set(\"\", \"Count\", \"\")";
  // "%1" stands for the count command. The rows cover both kinds of line end, a last line without
  // one, and a mark directly before a comment block.
  const Case cases[] = {
      {"%1\n%1\n", 2},
      {"%1\r\n%1\r\n", 2},
      {"%1", 1},
      {"/*\ndoc\n*/\n%1\n", 1},
  };
  for (const Case& c : cases) {
    std::string text = bom + c.text;
    // The loop ends because the inserted command holds no "%1" itself.
    for (size_t at; (at = text.find("%1")) != std::string::npos;) text.replace(at, 2, cmd);
    tq_test::WriteFile("bom.macro", text);
    TQ_TestLevel1::counter = 0;
    TQ_Object::_execStatus = "";
    EXPECT_EQ(play(o, "bom.macro"), "") << c.text;
    EXPECT_EQ(TQ_TestLevel1::counter, c.count) << c.text;
  }
  // A second mark (a file pasted together) is named, not skipped silently.
  tq_test::WriteFile("twice.macro", bom + cmd + "\n" + bom + cmd + "\n");
  TQ_TestLevel1::counter = 0;
  const std::string out = play(o, "twice.macro");
  EXPECT_NE(out.find("WARNING: macro 'twice.macro' line 2:"), std::string::npos) << out;
  EXPECT_EQ(TQ_TestLevel1::counter, 1);
}
