// Starting the program again in the background: the second process gets this
// one's attributes directory, the argument text is split into words and
// redirections without a shell, the start does not wait, and a start that
// cannot happen leaves its message in the status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "TQ_Object.h"
#include "TQ_System.h"
#include "fw_test_support.h"
#include "tq_test_support.h"

using fw_test::S;

namespace {

// Makes program the one that StartInBackground starts, for one test.
class ProgramAs {
 public:
  explicit ProgramAs(const char* program) : _arg0(program) {
    _saved[0] = TQ_Object::_argc;
    _savedArgv = TQ_Object::_argv;
    _argv[0] = _arg0.data();
    _argv[1] = nullptr;
    TQ_Object::_argc = 1;
    TQ_Object::_argv = _argv;
  }
  ~ProgramAs() {
    TQ_Object::_argc = _saved[0];
    TQ_Object::_argv = _savedArgv;
  }

 private:
  std::string _arg0;
  char* _argv[2];
  int _saved[1];
  char** _savedArgv;
};

// Waits up to 10 s for a file to hold text.
std::string waitFor(const char* path, const std::string& text) {
  std::string got;
  for (int i = 0; i < 1000; i++) {
    if (TQ_System::FileExists(path)) got = tq_test::ReadFile(path);
    if (got == text) break;
    usleep(10000);
  }
  return got;
}

}  // namespace

TEST(TQ_ObjectBackground, StartsWithoutShellAndRedirectsOutput) {
  fw_test::UseAttributeDirs();
  // A stand-in for the program that lists the arguments it was given.
  tq_test::WriteFile("args.sh", "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done\n");
  ASSERT_EQ(chmod("args.sh", 0755), 0);
  const std::string program = tq_test::TestDir() + "/args.sh";
  ProgramAs p(program.c_str());
  // The second process gets this one's attributes directory ahead of the
  // caller's arguments (a "-files" of the caller's own comes later and wins).
  const std::string files =
      "[-files]\n[" + std::string(TQ_Object::_attributesDirectory.c_str()) + "]\n";
  TQ_Object o("o", nullptr);
  // Quotes keep one argument together; ">" after it is the launcher's.
  std::string out = tq_test::CaptureStdout(
      [&] { o.Set("StartInBackground", "-offscreen 'my run.macro' > started.txt"); });
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(tq_test::MaskLines(out), "starting " + program +
                                         " -offscreen 'my run.macro' > started.txt in "
                                         "background...\t(src/TQ_Object_background:N)\n");
  std::string first = files + "[-offscreen]\n[my run.macro]\n";
  EXPECT_EQ(waitFor("started.txt", first), first);
  // ">>" appends; a second start is a second process.
  tq_test::CaptureStdout([&] { o.Set("StartInBackground", "-files other >> started.txt"); });
  std::string both = first + files + "[-files]\n[other]\n";
  EXPECT_EQ(waitFor("started.txt", both), both);
  // Text that a shell would act on reaches the program as plain words, and
  // so does an attributes directory with a quote in its name.
  TQ_Object::SetAttributesDirectory("it's $(here)");
  tq_test::CaptureStdout(
      [&] { o.Set("StartInBackground", "x;touch${IFS}hacked `touch hacked` > plain.txt"); });
  fw_test::UseAttributeDirs();
  const std::string plain =
      "[-files]\n[it's $(here)/]\n[x;touch${IFS}hacked]\n[`touch]\n[hacked`]\n";
  EXPECT_EQ(waitFor("plain.txt", plain), plain);
  EXPECT_FALSE(TQ_System::FileExists("hacked"));
}

TEST(TQ_ObjectBackground, FailedStartsSetTheStatus) {
  fw_test::UseAttributeDirs();
  TQ_Object o("o", nullptr);
  struct Case {
    const char* program;  // null: no program arguments at all
    const char* arguments;
    const char* status;
  };
  const Case cases[] = {
      {nullptr, "-offscreen a.macro", "cannot start  -offscreen a.macro"},
      {"/no/such/program", "-x", "cannot start /no/such/program -x"},
      {"/bin/sh", "-c true > no/such/dir/log", "cannot start /bin/sh -c true > no/such/dir/log"},
      {"/bin/sh", "-c true >", "cannot start /bin/sh -c true >"},
  };
  for (const Case& c : cases) {
    std::string out;
    if (c.program) {
      ProgramAs p(c.program);
      out = tq_test::CaptureStdout([&] { o.Set("StartInBackground", c.arguments); });
    } else {
      int argc = TQ_Object::_argc;
      char** argv = TQ_Object::_argv;
      TQ_Object::_argc = 0;
      TQ_Object::_argv = nullptr;
      out = tq_test::CaptureStdout([&] { o.Set("StartInBackground", c.arguments); });
      TQ_Object::_argc = argc;
      TQ_Object::_argv = argv;
    }
    EXPECT_EQ(S(TQ_Object::_execStatus), c.status) << c.arguments;
    EXPECT_NE(out.find(" in background..."), std::string::npos) << out;
  }
}
