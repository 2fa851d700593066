// Ctrl-C (SIGINT raised by the test) while a command runs is answered once by
// TQ_Object::Signal(); a second press before anything asked, or a press
// while no command runs, ends the process by the signal. Each case runs in a
// child, since the handler is process-wide.
#include <gtest/gtest.h>

#include <csignal>

#include "TQ_Interrupt.h"
#include "TQ_Object.h"
#include "tq_test_support.h"

namespace {

TEST(TQ_Interrupt, APressWhileACommandRunsIsAnsweredOnce) {
  tq_test::ChildResult r = tq_test::RunInChild([] {
    tq_interrupt::install();
    tq_interrupt::CommandScope running;
    int before = TQ_Object::Signal();
    raise(SIGINT);
    int first = TQ_Object::Signal();
    int second = TQ_Object::Signal();
    printf("%d %d %d %s\n", before, first, second, TQ_Object::_execStatus.c_str());
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.out, "0 1 0 interrupted\n");
}

TEST(TQ_Interrupt, APressNothingAskedAboutIsNotHeldAgainstTheNextCommand) {
  tq_test::ChildResult r = tq_test::RunInChild([] {
    tq_interrupt::install();
    {
      tq_interrupt::CommandScope running;
      tq_interrupt::CommandScope nested;  // a macro line inside a command
      raise(SIGINT);
    }
    tq_interrupt::CommandScope next;
    printf("%d\n", TQ_Object::Signal());
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.out, "0\n");
}

TEST(TQ_Interrupt, ASecondPressOrAPressOutsideACommandEndsTheProcess) {
  for (bool inCommand : {true, false}) {
    tq_test::ChildResult r = tq_test::RunInChild([inCommand] {
      tq_interrupt::install();
      if (inCommand) {
        tq_interrupt::CommandScope running;
        raise(SIGINT);
        raise(SIGINT);
      } else {
        raise(SIGINT);
      }
      printf("still running\n");
    });
    EXPECT_TRUE(r.signaled) << inCommand;
    EXPECT_EQ(r.signal, SIGINT) << inCommand;
    EXPECT_EQ(r.out, "") << inCommand;
  }
}

}  // namespace
