// Starting the program again in the background: the argument text is split
// into words and redirections without a shell, the start does not wait, and
// a start that cannot happen leaves its message in the status.
#include <gtest/gtest.h>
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
  ProgramAs sh("/bin/sh");
  TQ_Object o("o", nullptr);
  // Quotes keep one argument together; ">" after it is the launcher's.
  std::string out = tq_test::CaptureStdout(
      [&] { o.Set("StartInBackground", "-c 'echo \"$0\" one; echo two' > started.txt"); });
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(tq_test::MaskLines(out),
            "starting /bin/sh -c 'echo \"$0\" one; echo two' > started.txt in background..."
            "\t(src/TQ_Object_background:N)\n");
  EXPECT_EQ(waitFor("started.txt", "/bin/sh one\ntwo\n"), "/bin/sh one\ntwo\n");
  // ">>" appends; a second start is a second process.
  tq_test::CaptureStdout([&] { o.Set("StartInBackground", "-c 'echo three' >> started.txt"); });
  EXPECT_EQ(waitFor("started.txt", "/bin/sh one\ntwo\nthree\n"), "/bin/sh one\ntwo\nthree\n");
  // Text that a shell would act on reaches the program as plain words.
  tq_test::CaptureStdout(
      [&] { o.Set("StartInBackground", "-c 'echo \"$0\"' x;touch${IFS}hacked > plain.txt"); });
  EXPECT_EQ(waitFor("plain.txt", "x;touch${IFS}hacked\n"), "x;touch${IFS}hacked\n");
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
