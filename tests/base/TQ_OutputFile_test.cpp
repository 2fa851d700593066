// Output files that take their target's place only when whole: what a name
// held survives a failed write, a link stays a link, the permissions of a
// replaced file stay.
#include "TQ_OutputFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tq_failing_writes.h"
#include "tq_test_support.h"

namespace {

int write(const char* path, const std::string& text) {
  TQ_OutputFile out(path);
  if (!out.get()) return -2;
  std::fputs(text.c_str(), out.get());
  return out.Commit();
}

}  // namespace

TEST(TQ_OutputFile, ReplacesOnlyWhenWholeAndLeavesNoTemporaryFile) {
  EXPECT_EQ(write("new.txt", "one\n"), 0);
  EXPECT_EQ(tq_test::ReadFile("new.txt"), "one\n");
  {
    tq_test::FileSizeLimit limit(8);
    EXPECT_EQ(write("new.txt", std::string(100, 'x')), -1);
  }
  EXPECT_EQ(tq_test::ReadFile("new.txt"), "one\n");
  {
    TQ_OutputFile abandoned("new.txt");
    std::fputs("two\n", abandoned.get());
  }
  EXPECT_EQ(tq_test::ReadFile("new.txt"), "one\n");
  EXPECT_EQ(write("no/such/dir/x.txt", "x"), -2);
  EXPECT_EQ(write(".", "x"), -2);  // a directory is never opened, nor replaced
  EXPECT_EQ(tq_test::RunCommand("ls -A | grep tmp"), "");
}

TEST(TQ_OutputFile, KeepsLinksAndPermissions) {
  tq_test::WriteFile("data.txt", "old\n");
  ASSERT_EQ(::chmod("data.txt", 0640), 0);
  ASSERT_EQ(::symlink("data.txt", "link.txt"), 0);
  EXPECT_EQ(write("link.txt", "new\n"), 0);
  struct stat st;
  ASSERT_EQ(::lstat("link.txt", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(tq_test::ReadFile("data.txt"), "new\n");
  ASSERT_EQ(::stat("data.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(TQ_OutputFile, WritesADeviceInPlaceAndKeepsItOnFailure) {
  if (!tq_test::MakeFullDevice("full")) GTEST_SKIP() << "cannot make a device node here";
  EXPECT_EQ(write("full", "text\n"), -1);
  EXPECT_TRUE(tq_test::IsCharDevice("full"));
  EXPECT_EQ(write("/dev/null", "text\n"), 0);
  EXPECT_TRUE(tq_test::IsCharDevice("/dev/null"));
}
