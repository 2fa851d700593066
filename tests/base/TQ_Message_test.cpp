/*
 * Checks the text that TQ_MSG, TQ_ASSERT and TQ_FATAL send to the sink, and that a fatal report
 * ends the process. Output is captured from stdout and run through MaskLines, so the expected
 * strings hold N where the source line number would stand. Cases that abort run in a child, whose
 * signal and output the parent then examines.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "TQ_Message.h"
#include "tq_test_support.h"

using tq_test::MaskLines;

TEST(TQ_Message, DefaultSinkWritesMessageTabAndLocation) {
  struct Case { const char* msg; std::string line; } cases[] = {
      {"INFO: hello", "INFO: hello\t(src/TQ_Message_test:N)\n"},
      {"", "\t(src/TQ_Message_test:N)\n"},
      {"two\nlines", "two\nlines\t(src/TQ_Message_test:N)\n"},
  };
  for (const auto& c : cases) {
    std::string out = tq_test::CaptureStdout([&] { TQ_MSG(c.msg); });
    EXPECT_EQ(MaskLines(out), c.line);
  }
}

TEST(TQ_Message, NumbersUseStreamDefaults) {
  std::string out = tq_test::CaptureStdout([] { TQ_MSG("n=" << 42 << " x=" << 1.0 / 3.0 << " y=" << 1e-7); });
  EXPECT_EQ(MaskLines(out), "n=42 x=0.333333 y=1e-07\t(src/TQ_Message_test:N)\n");
}

TEST(TQ_Message, FatalCheckReportsThenAborts) {
  auto r = tq_test::RunInChild([] {
    int x = 1;
    TQ_ASSERT(x == 2);
  });
  EXPECT_TRUE(r.signaled);
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(MaskLines(r.out), "ERROR:FATAL:x == 2 failed!\t(src/TQ_Message_test:N)\n");
}

TEST(TQ_Message, HostSinkReceivesFatalReportAndAbortStillFollows) {
  static std::string seen;
  auto r = tq_test::RunInChild([] {
    // Set inside the child, so the replaced sink ends with that process and later tests still meet
    // the default one.
    tq_msg_func = [](const char* m, const char* loc) {
      std::printf("HOST[%s|%s]\n", m, loc);
    };
    TQ_FATAL("invalid attribute string:" << "abc");
  });
  EXPECT_TRUE(r.signaled);
  EXPECT_EQ(MaskLines(r.out), "HOST[ERROR:FATAL:invalid attribute string:abc|src/TQ_Message_test:N]\n");
}

TEST(TQ_Message, PassingCheckDoesNothing) {
  std::string out = tq_test::CaptureStdout([] { TQ_ASSERT(1 + 1 == 2); });
  EXPECT_EQ(out, "");
}
