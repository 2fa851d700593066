// Output files that take their target's place only when whole: what a name
// held survives a failed write, a link stays a link (dangling too), hard
// links and files in a directory that refuses new files are rewritten in
// place, the permissions of a replaced file stay, and a failure says why.
#include "TQ_OutputFile.h"

#include <grp.h>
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
  const std::string said = tq_test::CaptureStdout([] {
    EXPECT_EQ(write("no/such/dir/x.txt", "x"), -2);
    EXPECT_EQ(write(".", "x"), -2);  // a directory is never opened, nor replaced
  });
  EXPECT_NE(said.find("cannot create a file in directory 'no/such/dir': No such file"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("cannot open '.' for writing: Is a directory"), std::string::npos) << said;
  EXPECT_EQ(tq_test::RunCommand("ls -A | grep tmp"), "");
}

TEST(TQ_OutputFile, PathsWrittenForWindowsAreNamedAsTheyAreTakenHere) {
  const std::string said = tq_test::CaptureStdout([] {
    EXPECT_EQ(write("C:\\Projekte\\pfd.txt", "x"), 0);
    EXPECT_EQ(write("D:/pfd.txt", "x"), -2);
  });
  EXPECT_EQ(tq_test::ReadFile("C:\\Projekte\\pfd.txt"), "x");
  EXPECT_NE(said.find("'C:\\Projekte\\pfd.txt': a drive letter and '\\' are no folders here; the "
                      "file is named by the whole text"),
            std::string::npos)
      << said;
  // With '/' the name holds a folder, only not the drive.
  EXPECT_NE(said.find("'D:/pfd.txt': a drive letter is no drive here; 'D:' is a folder of the "
                      "working directory"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("'D:/pfd.txt': a drive letter and"), std::string::npos) << said;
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

TEST(TQ_OutputFile, ADanglingLinkStaysALinkAndItsFileIsCreated) {
  ASSERT_EQ(::mkdir("sub", 0755), 0);
  // Each link's text is read from its own directory: "hop.txt" is sub's.
  ASSERT_EQ(::symlink("sub/hop.txt", "chain.txt"), 0);
  ASSERT_EQ(::symlink("end.txt", "sub/hop.txt"), 0);
  EXPECT_EQ(write("chain.txt", "new\n"), 0);
  struct stat st;
  ASSERT_EQ(::lstat("chain.txt", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::lstat("sub/hop.txt", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(tq_test::ReadFile("sub/end.txt"), "new\n");

  // Links that cannot lead to a file fail and stay as they were.
  ASSERT_EQ(::symlink("gone/x.txt", "nodir.txt"), 0);
  ASSERT_EQ(::symlink("loop2.txt", "loop1.txt"), 0);
  ASSERT_EQ(::symlink("loop1.txt", "loop2.txt"), 0);
  const std::string said = tq_test::CaptureStdout([] {
    EXPECT_EQ(write("nodir.txt", "x"), -2);
    EXPECT_EQ(write("loop1.txt", "x"), -2);
  });
  EXPECT_NE(said.find("cannot create a file in directory 'gone'"), std::string::npos) << said;
  EXPECT_NE(said.find("cannot write 'loop1.txt': Too many levels of symbolic links"),
            std::string::npos)
      << said;
  for (const char* link : {"nodir.txt", "loop1.txt", "loop2.txt"}) {
    ASSERT_EQ(::lstat(link, &st), 0) << link;
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
  }
  EXPECT_EQ(tq_test::RunCommand("ls -A | grep tmp"), "");
}

TEST(TQ_OutputFile, RewritesAFileWithSeveralNamesInPlace) {
  tq_test::WriteFile("a.txt", "the old text, longer than the new\n");
  ASSERT_EQ(::link("a.txt", "b.txt"), 0);
  struct stat before, after;
  ASSERT_EQ(::stat("a.txt", &before), 0);
  EXPECT_EQ(write("a.txt", "new\n"), 0);
  EXPECT_EQ(tq_test::ReadFile("b.txt"), "new\n");
  ASSERT_EQ(::stat("a.txt", &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);

  // Nothing reaches the file before the commit, and a text the file-size
  // limit cannot hold fails before the old text is touched.
  {
    TQ_OutputFile abandoned("a.txt");
    std::fputs("dropped\n", abandoned.get());
    EXPECT_EQ(tq_test::ReadFile("b.txt"), "new\n");
  }
  EXPECT_EQ(tq_test::ReadFile("b.txt"), "new\n");
  {
    tq_test::FileSizeLimit limit(64);
    const std::string said =
        tq_test::CaptureStdout([] { EXPECT_EQ(write("a.txt", std::string(100, 'x')), -1); });
    EXPECT_NE(said.find("cannot write 'a.txt': File too large"), std::string::npos) << said;
  }
  EXPECT_EQ(tq_test::ReadFile("b.txt"), "new\n");
  EXPECT_EQ(write("b.txt", std::string(100, 'y')), 0);
  EXPECT_EQ(tq_test::ReadFile("a.txt"), std::string(100, 'y'));
  EXPECT_EQ(tq_test::RunCommand("ls -A | grep tmp"), "");
}

TEST(TQ_OutputFile, TemporaryNamesStayWithinTheNameLimit) {
  const std::string longest = std::string(251, 'n') + ".txt";  // 255 bytes
  EXPECT_EQ(write(longest.c_str(), "one\n"), 0);
  EXPECT_EQ(tq_test::ReadFile(longest), "one\n");
  EXPECT_EQ(write(longest.c_str(), "two\n"), 0);
  EXPECT_EQ(tq_test::ReadFile(longest), "two\n");
}

// Only a user other than root meets a directory it cannot write: the writes
// run in a child that gives up root for "nobody".
TEST(TQ_OutputFile, ADirectoryThatRefusesNewFilesGetsItsFilesRewrittenInPlace) {
  ASSERT_EQ(::chmod(".", 0711), 0);
  ASSERT_EQ(::mkdir("dir", 0755), 0);
  tq_test::WriteFile("dir/open.txt", "old open\n");
  tq_test::WriteFile("dir/closed.txt", "old closed\n");
  ASSERT_EQ(::chmod("dir/open.txt", 0666), 0);
  ASSERT_EQ(::chmod("dir/closed.txt", 0444), 0);
  ASSERT_EQ(::chmod("dir", 0555), 0);
  const tq_test::ChildResult r = tq_test::RunInChild([] {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      _exit(77);
    if (::geteuid() == 0) _exit(77);
    std::printf("open %d\n", write("dir/open.txt", "new open\n"));
    std::printf("closed %d\n", write("dir/closed.txt", "new closed\n"));
    std::printf("new %d\n", write("dir/new.txt", "new\n"));
  });
  ASSERT_EQ(::chmod("dir", 0755), 0);
  if (r.exited && r.exitCode == 77) GTEST_SKIP() << "cannot run as a user other than root";
  ASSERT_TRUE(r.exited && r.exitCode == 0) << r.out;
  EXPECT_NE(r.out.find("open 0\n"), std::string::npos) << r.out;
  EXPECT_EQ(tq_test::ReadFile("dir/open.txt"), "new open\n");
  struct stat st;
  ASSERT_EQ(::stat("dir/open.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);

  EXPECT_NE(r.out.find("cannot create a file in directory 'dir' (Permission denied) nor "
                       "rewrite 'dir/closed.txt' in place (Permission denied)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("closed -2\n"), std::string::npos) << r.out;
  EXPECT_EQ(tq_test::ReadFile("dir/closed.txt"), "old closed\n");
  EXPECT_NE(r.out.find("cannot create a file in directory 'dir': Permission denied"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("new -2\n"), std::string::npos) << r.out;
  EXPECT_EQ(tq_test::RunCommand("ls -A dir"), "closed.txt\nopen.txt\n");
}

// A rename would replace a file whatever its mode; a user other than root
// who may not write the file is refused, as by a direct write.
TEST(TQ_OutputFile, AFileTheUserMayNotWriteIsRefusedInAWritableDirectory) {
  ASSERT_EQ(::chmod(".", 0711), 0);
  ASSERT_EQ(::mkdir("dir", 0777), 0);
  ASSERT_EQ(::chmod("dir", 0777), 0);
  tq_test::WriteFile("dir/closed.txt", "old closed\n");
  tq_test::WriteFile("dir/open.txt", "old open\n");
  ASSERT_EQ(::chmod("dir/closed.txt", 0444), 0);
  ASSERT_EQ(::chmod("dir/open.txt", 0666), 0);
  ASSERT_EQ(::symlink("closed.txt", "dir/link.txt"), 0);
  const tq_test::ChildResult r = tq_test::RunInChild([] {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      _exit(77);
    if (::geteuid() == 0) _exit(77);
    std::printf("closed %d\n", write("dir/closed.txt", "new closed\n"));
    std::printf("link %d\n", write("dir/link.txt", "new link\n"));
    std::printf("open %d\n", write("dir/open.txt", "new open\n"));
  });
  if (r.exited && r.exitCode == 77) GTEST_SKIP() << "cannot run as a user other than root";
  ASSERT_TRUE(r.exited && r.exitCode == 0) << r.out;
  EXPECT_NE(r.out.find("cannot open 'dir/closed.txt' for writing: Permission denied"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("closed -2\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("cannot open 'dir/link.txt' for writing: Permission denied"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("link -2\n"), std::string::npos) << r.out;
  EXPECT_EQ(tq_test::ReadFile("dir/closed.txt"), "old closed\n");
  struct stat st;
  ASSERT_EQ(::lstat("dir/link.txt", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat("dir/closed.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  // A file the user may write in the same directory is replaced as ever.
  EXPECT_NE(r.out.find("open 0\n"), std::string::npos) << r.out;
  EXPECT_EQ(tq_test::ReadFile("dir/open.txt"), "new open\n");
  EXPECT_EQ(tq_test::RunCommand("ls -A dir"), "closed.txt\nlink.txt\nopen.txt\n");
}

TEST(TQ_OutputFile, WritesADeviceInPlaceAndKeepsItOnFailure) {
  if (!tq_test::MakeFullDevice("full")) GTEST_SKIP() << "cannot make a device node here";
  EXPECT_EQ(write("full", "text\n"), -1);
  EXPECT_TRUE(tq_test::IsCharDevice("full"));
  EXPECT_EQ(write("/dev/null", "text\n"), 0);
  EXPECT_TRUE(tq_test::IsCharDevice("/dev/null"));
}
