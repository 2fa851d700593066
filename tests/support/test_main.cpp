// Test main: every test runs with a fresh, empty directory as both HOME and
// working directory, because the first object of the program creates
// $HOME/.<program>/ and many operations write relative files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tq_test_support.h"

namespace {

std::string g_testDir;
std::string g_startDir;

class FreshDirListener : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override {
    char tmpl[] = "/tmp/tq_test_XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir) std::abort();
    g_testDir = dir;
    setenv("HOME", dir, 1);
    if (chdir(dir) != 0) std::abort();
  }
  void OnTestEnd(const testing::TestInfo&) override {
    if (chdir(g_startDir.c_str()) != 0) std::abort();
    std::error_code ec;
    std::filesystem::remove_all(g_testDir, ec);
  }
};

}  // namespace

namespace tq_test {
const std::string& TestDir() { return g_testDir; }
}  // namespace tq_test

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  g_startDir = std::filesystem::current_path().string();
  testing::UnitTest::GetInstance()->listeners().Append(new FreshDirListener);
  return RUN_ALL_TESTS();
}
