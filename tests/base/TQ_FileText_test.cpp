// Whole-file reads: every byte of a file, and a failure (never an exception)
// for what is no readable regular file.
#include "TQ_FileText.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tq_test_support.h"

TEST(TQ_ReadFileText, ReadsEveryByteAndRefusesWhatIsNoRegularFile) {
  const std::string bytes = std::string("a\0b\r\n", 5) + std::string(200000, 'x');
  tq_test::WriteFile("f.bin", bytes);
  std::string text;
  EXPECT_EQ(TQ_ReadFileText("f.bin", text), 0);
  EXPECT_EQ(text, bytes);
  tq_test::WriteFile("empty", "");
  EXPECT_EQ(TQ_ReadFileText("empty", text), 0);
  EXPECT_EQ(text, "");
  ASSERT_EQ(mkdir("d.tbp", 0777), 0);
  EXPECT_EQ(TQ_ReadFileText("d.tbp", text), 1);
  EXPECT_EQ(TQ_ReadFileText("missing", text), 1);
  // A FIFO without a writer is refused at once, not waited on; a device
  // such as /dev/zero would never end.
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  for (const char* path : {"fifo", "/dev/zero", "/dev/null"})
    EXPECT_EQ(TQ_ReadFileText(path, text), 1) << path;
}
