// Tests of TQ_System: the fixed random sequence, directory listings and
// removal (never through symbolic links), path tests, file copies, and the
// shell-free program launcher.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "TQ_System.h"
#include "tq_test_support.h"

using tq_test::ReadFile;

namespace {

// Keeps the order of the list, so comparisons with the result also check how a listing is sorted.
std::vector<std::string> names(const TQ_List<TQ_String>& list) {
  std::vector<std::string> v;
  for (int i = 0; i < list.count; i++) v.emplace_back(list[i].c_str());
  return v;
}

// Writes a file, making its missing parent directories first.
void WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A bare name such as "file" has an empty parent path, and then there is no directory to make.
  if (!parent.empty()) std::filesystem::create_directories(parent);
  // The namespace must be written out: a plain WriteFile would find this function again and
  // recurse without end.
  tq_test::WriteFile(path, text);
}

// Uses lstat, which looks at a link itself and not at its target. A dangling link therefore exists
// here, though TQ_System::FileExists gives 0 for it; the removal tests need this to see whether a
// link is gone.
bool exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// A failed ASSERT leaves only this helper, not the test that called it; the test goes on with a
// recorded failure.
void makeDir(const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0777), 0) << p; }

// The target is stored as written. A relative one is resolved from the directory holding the link,
// not from the working directory.
void makeLink(const std::string& target, const std::string& link) {
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
}

void writeScript(const std::string& path, const std::string& body) {
  WriteFile(path, "#!/bin/sh\n" + body);
  // The launcher executes the file directly, so it needs the execute bits as well as the "#!"
  // line.
  ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

// Polls for a file's text to become non-empty; background runs take a moment.
std::string waitForText(const std::string& path) {
  // At most 1000 rounds of 10 ms, about ten seconds; after that the empty result tells the caller
  // that nothing came.
  for (int i = 0; i < 1000; i++) {
    if (exists(path)) {
      std::string text = ReadFile(path);
      // A redirected output file exists before the program has written to it, so existence alone
      // must not end the wait.
      if (!text.empty()) return text;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

// A program that writes each of its arguments as "[arg]" on a line.
const char* kArgsScript = "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n";

}  // namespace

// ---------------------------------------------------------------- generator

TEST(TQ_System, RandReproducesFixedSequences) {
  struct Case {
    unsigned seed;
    std::vector<int> expected;
  } cases[] = {
      {1, {1103500926, 662783083, 2034963963}},
      {0, {21468}},
      {333, {250872158, 1251112152}},
      {942, {129238576, 1974481484, 421680874}},
      {0xffffffffu, {1043927353, 646342750, 571043394}},  // zero-extended, not sign-extended
  };
  for (const Case& c : cases) {
    TQ_System::srand(c.seed);
    // The seed is widened without its sign: 0xffffffff must become 4294967295 in the 64-bit state,
    // not all ones.
    EXPECT_EQ(TQ_System::rand_next, static_cast<uint64_t>(c.seed));
    for (size_t i = 0; i < c.expected.size(); i++)
      EXPECT_EQ(TQ_System::rand(), c.expected[i]) << "seed " << c.seed << " draw " << i;
  }
  TQ_System::srand(1);
  int last = 0;
  for (int i = 0; i < 1000; i++) last = TQ_System::rand();
  // The thousandth draw shows a drift in the state that the first few draws might not reveal.
  EXPECT_EQ(last, 781459593);
}

TEST(TQ_System, RandStaysBelowRandMaxWithBit15Clear) {
  TQ_System::srand(12345);
  int maxSeen = 0;
  for (int i = 0; i < 200000; i++) {
    int r = TQ_System::rand();
    ASSERT_GE(r, 0);
    // ASSERT stops at the first bad draw, where EXPECT could report up to 200000 of them.
    ASSERT_EQ(r & 0x8000, 0);
    if (r > maxSeen) maxSeen = r;
  }
  // This is 0x7fff7fff, the largest 31-bit value whose bit 15 is clear.
  EXPECT_LE(maxSeen, 2147450879);
  // The quotient must stay strictly below 1, so that a draw scaled to an index range cannot reach
  // the upper end.
  EXPECT_LT(maxSeen / static_cast<double>(TQ_System::rand_max), 1.0);
}

TEST(TQ_System, RandDependsOnlyOnLow31BitsOfState) {
  TQ_System::srand(7);
  std::vector<int> a;
  // The first sequence is stored before seeding again, since the generator has one shared state
  // and two sequences cannot run side by side.
  for (int i = 0; i < 5; i++) a.push_back(TQ_System::rand());
  // Adding 0x80000000 to 7 sets bit 31 and leaves the lower 31 bits alone, so the draws must
  // repeat.
  TQ_System::srand(7u + 0x80000000u);
  for (int i = 0; i < 5; i++) EXPECT_EQ(TQ_System::rand(), a[i]);
}

// ---------------------------------------------------------------- listings

TEST(TQ_System, FilesListFiltersByExactExtensionAndSkipsDotDotNames) {
  for (const char* f : {"b.txt", "a.TXT", ".hidden", "..odd", "c"}) WriteFile(std::string("d/") + f, "");
  // The extension is compared with its case, so "a.TXT" is left out.
  EXPECT_EQ(names(TQ_System::FilesList("d", "txt")), (std::vector<std::string>{"b.txt"}));
  // An empty extension means no filter. One leading dot does not hide a name, two do.
  EXPECT_EQ(names(TQ_System::FilesList("d", "")),
            (std::vector<std::string>{".hidden", "a.TXT", "b.txt", "c"}));
}

// The bytes of the accented name begin with 0xc3, which sorts behind 'z' only when taken as
// unsigned; as a signed char it would be negative and come first. Digits are compared as text, so
// "10" stands before "9".
TEST(TQ_System, FilesListSortsByUnsignedBytesAndListsDirectoriesToo) {
  makeDir("d");
  for (const char* f : {"z", "\xc3\xa9t\xc3\xa9", "Z", "a b", "a.b.txt", ".txt", "..x.txt", "10", "9"})
    WriteFile(std::string("d/") + f, "");
  makeDir("d/sub.txt");
  EXPECT_EQ(names(TQ_System::FilesList("d", "")),
            (std::vector<std::string>{".txt", "10", "9", "Z", "a b", "a.b.txt", "sub.txt", "z",
                                      "\xc3\xa9t\xc3\xa9"}));
  // The filter looks at the name alone, so the directory "sub.txt" passes, and so does ".txt" with
  // nothing before its dot. The closing slash on the directory makes no difference.
  EXPECT_EQ(names(TQ_System::FilesList("d/", "txt")),
            (std::vector<std::string>{".txt", "a.b.txt", "sub.txt"}));
}

// There is no error value: a caller cannot tell a missing directory from an empty one by the
// count.
TEST(TQ_System, FilesListOfWhatIsNoDirectoryIsEmpty) {
  WriteFile("file", "x");
  for (const char* p : {"missing", "file", ""}) EXPECT_EQ(TQ_System::FilesList(p, "").count, 0) << p;
}

// ---------------------------------------------------------------- path tests

TEST(TQ_System, PathTestsTable) {
  WriteFile("file", "x");
  makeDir("dir");
  makeLink("dir", "dirlink");
  // The link's target is not created. Path tests follow links, so this one counts as not existing.
  makeLink("missing", "dangling");
  // The first entry sets the access time, the second the modification time that is read back
  // below.
  struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimes("file", times), 0);
  struct Case {
    const char* path;
    int exists, isDir;
  } cases[] = {
      {"file", 1, 0}, {"dir", 1, 1},     {"dir/", 1, 1},     {"dirlink", 1, 1},
      {"dangling", 0, 0}, {"missing", 0, 0}, {"", 0, 0}, {"file/x", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TQ_System::FileExists(c.path), c.exists) << c.path;
    EXPECT_EQ(TQ_System::IsDirectory(c.path), c.isDir) << c.path;
  }
  EXPECT_EQ(TQ_System::ModificationTime("file"), 1000000000L);
  EXPECT_EQ(TQ_System::ModificationTime("missing"), 0L);
}

// What a reader of text may open: a regular file, also through a link;
// a directory, a FIFO without a writer (at once, not waiting for one) and
// a device are told apart from what is missing.
TEST(TQ_System, OpenRegularFileOpensOnlyRegularFiles) {
  WriteFile("file", "text");
  makeDir("dir");
  makeLink("file", "filelink");
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  const struct {
    const char* path;
    bool opened;
    int notRegular;
  } cases[] = {
      {"file", true, 0},  {"filelink", true, 0},  {"dir", false, 1},
      {"fifo", false, 1}, {"/dev/zero", false, 1}, {"missing", false, 0},
  };
  for (const auto& c : cases) {
    // Starts with a value that is neither 0 nor 1, which shows that the flag is written in each
    // case, also when the file opens.
    int notRegular = -1;
    std::FILE* f = TQ_System::OpenRegularFile(c.path, &notRegular);
    EXPECT_EQ(f != nullptr, c.opened) << c.path;
    EXPECT_EQ(notRegular, c.notRegular) << c.path;
    if (!f) continue;
    char text[8] = {};
    // Asks for more bytes than the file holds, so the 4 proves that reading began at the start and
    // ended at the end of the file. The zeroed array keeps the text terminated.
    EXPECT_EQ(std::fread(text, 1, sizeof text, f), 4u) << c.path;
    EXPECT_STREQ(text, "text");
    std::fclose(f);
  }
}

// What counts is that a directory is there afterwards, whether new, old or reached through a link.
// Only one level is made, so a missing parent is a failure.
TEST(TQ_System, CreateDirSucceedsOnlyForADirectory) {
  WriteFile("file", "x");
  makeDir("dir");
  makeLink("dir", "dirlink");
  struct Case {
    const char* path;
    int result;
  } cases[] = {
      {"new", 0},      {"dir", 0},  {"dirlink", 0},
      {"file", -1},  // a file in the way is no directory to write into
      {"no/such/parent", -1}, {"file/sub", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(TQ_System::CreateDir(c.path), c.result) << c.path;
  EXPECT_EQ(TQ_System::IsDirectory("new"), 1);
  EXPECT_EQ(ReadFile("file"), "x");
}

TEST(TQ_System, CreateDirRecursivelyMakesMissingParents) {
  WriteFile("file", "x");
  EXPECT_EQ(TQ_System::CreateDirRecursively("a/b/c"), 0);
  EXPECT_EQ(TQ_System::IsDirectory("a/b/c"), 1);
  EXPECT_EQ(TQ_System::CreateDirRecursively("a/b/c"), 0);
  EXPECT_EQ(TQ_System::CreateDirRecursively(""), 0);
  EXPECT_EQ(TQ_System::CreateDirRecursively(TQ_String((tq_test::TestDir() + "/abs/x").c_str())), 0);
  EXPECT_EQ(TQ_System::IsDirectory("abs/x"), 1);
  // The two failures differ: for "file/x/y" the parent "file/x" already cannot be made, which
  // gives 1; for "file/x" the parent name exists and the last step fails, which gives -1.
  EXPECT_EQ(TQ_System::CreateDirRecursively("file/x/y"), 1);
  EXPECT_EQ(TQ_System::CreateDirRecursively("file/x"), -1);
}

TEST(TQ_System, RemoveAndRenameReportFailures) {
  WriteFile("f", "1");
  makeDir("empty");
  WriteFile("full/x", "");
  EXPECT_EQ(TQ_System::RenameFile("f", "g"), 0);
  EXPECT_EQ(ReadFile("g"), "1");
  EXPECT_EQ(TQ_System::RenameFile("f", "h"), -1);
  EXPECT_EQ(TQ_System::RemoveFile("g"), 0);
  EXPECT_EQ(TQ_System::RemoveFile("g"), -1);
  // RemoveFile takes an empty directory too, but refuses one with contents and leaves those alone.
  EXPECT_EQ(TQ_System::RemoveFile("empty"), 0);
  EXPECT_EQ(TQ_System::RemoveFile("full"), -1);
  EXPECT_TRUE(exists("full/x"));
}

// ---------------------------------------------------------------- copies

TEST(TQ_System, CpyFileCopiesBytesExactly) {
  std::string data;
  for (int i = 0; i < 5000; i++) data += static_cast<char>(i * 7);  // NULs and a partial last block
  WriteFile("src.bin", data);
  // The old target is longer than the source, 9000 bytes against 5000, so a copy that did not cut
  // it off would leave x's at the end.
  WriteFile("dst.bin", std::string(9000, 'x'));
  WriteFile("empty", "");
  EXPECT_EQ(TQ_System::CpyFile("src.bin", "dst.bin"), 0);
  EXPECT_EQ(ReadFile("dst.bin"), data);
  // With no byte to write, the target must still be created.
  EXPECT_EQ(TQ_System::CpyFile("empty", "copy"), 0);
  EXPECT_TRUE(exists("copy"));
  EXPECT_EQ(ReadFile("copy"), "");
}

// Code 1 stands for trouble with the source, 2 for trouble with the target. "/dev/full" can be
// opened, but writing to it fails for lack of space, so success may be reported only once the data
// is really written.
TEST(TQ_System, CpyFileFailureCodes) {
  WriteFile("src", "abc");
  makeDir("dir");
  struct Case {
    const char* source;
    const char* target;
    int result;
  } cases[] = {
      {"missing", "t1", 1},
      {"src", "nodir/t2", 2},
      {"dir", "t3", 1},         // reading a directory fails
      {"src", "/dev/full", 2},  // a write that fails is no success
  };
  for (const Case& c : cases) EXPECT_EQ(TQ_System::CpyFile(c.source, c.target), c.result) << c.source;
  // The source is opened before the target, so a missing source leaves no empty file behind.
  EXPECT_FALSE(exists("t1"));
}

// ---------------------------------------------------------------- removal

TEST(TQ_System, RemoveFileRecursivelyRemovesWholeTree) {
  WriteFile("t/a", "1");
  WriteFile("t/sub/b", "2");
  WriteFile("t/sub/.hidden", "");
  WriteFile("t/..odd", "");  // not listed, but removed all the same
  makeDir("t/sub/deeper");
  EXPECT_EQ(TQ_System::RemoveFileRecursively("t"), 0);
  EXPECT_FALSE(exists("t"));
  WriteFile("plain", "x");
  EXPECT_EQ(TQ_System::RemoveFileRecursively("plain"), 0);
  EXPECT_FALSE(exists("plain"));
  EXPECT_EQ(TQ_System::RemoveFileRecursively("missing"), -1);
  // An empty path is a failure; it does not stand for the working directory.
  EXPECT_EQ(TQ_System::RemoveFileRecursively(""), -1);
}

TEST(TQ_System, RemoveFileRecursivelyNeverFollowsSymbolicLinks) {
  WriteFile("outside/keep.txt", "keep");
  WriteFile("outside/sub/deep.txt", "deep");
  WriteFile("outfile", "keep too");
  WriteFile("t/own.txt", "");
  // The absolute target makes the link really lead to the directory; a plain "outside" would be
  // looked up inside t and lead nowhere.
  makeLink(tq_test::TestDir() + "/outside", "t/dirlink");
  makeLink("../outfile", "t/filelink");
  makeLink("outside", "toplink");
  makeLink("outside", "slashlink");

  EXPECT_EQ(TQ_System::RemoveFileRecursively("t"), 0);
  EXPECT_EQ(TQ_System::RemoveFileRecursively("toplink"), 0);
  // With a closing slash the system looks through the link at the directory behind it. Even so,
  // the link itself must go and the directory must stay.
  EXPECT_EQ(TQ_System::RemoveFileRecursively("slashlink/"), 0);
  EXPECT_FALSE(exists("t"));
  EXPECT_FALSE(exists("toplink"));
  EXPECT_FALSE(exists("slashlink"));
  EXPECT_EQ(ReadFile("outside/keep.txt"), "keep");
  EXPECT_EQ(ReadFile("outside/sub/deep.txt"), "deep");
  EXPECT_EQ(ReadFile("outfile"), "keep too");
}

TEST(TQ_System, RemoveFileRecursivelyCountsFailures) {
  WriteFile("t/a", "");
  // The contents go; the directory named "t/." itself cannot be removed.
  EXPECT_EQ(TQ_System::RemoveFileRecursively("t/."), -1);
  EXPECT_FALSE(exists("t/a"));
  // The remaining checks rely on a refused deletion, which mode bits do not cause for root. The
  // skip ends the test here, after the checks above have run.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  WriteFile("u/locked/a", "");
  WriteFile("u/locked/b", "");
  // Mode 0500 allows listing and entering but not changing the directory, so a and b are found and
  // cannot be deleted.
  ASSERT_EQ(chmod("u/locked", 0500), 0);
  // a, b, locked and u each fail.
  EXPECT_EQ(TQ_System::RemoveFileRecursively("u"), -4);
  // Gives back write permission, so that the leftover tree can be deleted afterwards.
  chmod("u/locked", 0700);
}

TEST(TQ_System, RemoveEmptyDirsRecursivelyKeepsFilesAndLinks) {
  WriteFile("outside/keep.txt", "keep");
  makeDir("t");
  makeDir("t/e1");
  makeDir("t/e2");
  makeDir("t/e2/e3");
  WriteFile("t/f/file", "x");
  makeLink(tq_test::TestDir() + "/outside", "t/link");
  // t/f and t stay, not being empty.
  EXPECT_EQ(TQ_System::RemoveEmptyDirsRecursively("t"), -2);
  EXPECT_FALSE(exists("t/e1"));
  EXPECT_FALSE(exists("t/e2"));
  EXPECT_EQ(ReadFile("t/f/file"), "x");
  EXPECT_TRUE(exists("t/link"));
  EXPECT_EQ(ReadFile("outside/keep.txt"), "keep");

  makeDir("emptyout");
  makeLink("emptyout", "toplink");
  // A link is not followed even when named directly: both it and the empty directory behind it
  // stay, and that is no failure. The same directory goes when it is named itself, further down.
  EXPECT_EQ(TQ_System::RemoveEmptyDirsRecursively("toplink"), 0);
  EXPECT_TRUE(exists("toplink"));
  EXPECT_TRUE(exists("emptyout"));
  EXPECT_EQ(TQ_System::RemoveEmptyDirsRecursively("t/f/file"), 0);
  EXPECT_EQ(TQ_System::RemoveEmptyDirsRecursively("missing"), 0);
  EXPECT_EQ(TQ_System::RemoveEmptyDirsRecursively("emptyout"), 0);
  EXPECT_FALSE(exists("emptyout"));
}

// ---------------------------------------------------------------- environment

TEST(TQ_System, HomeDirectoryFallsBackToWorkingDirectory) {
  // Copied into a string because the later setenv and unsetenv calls may invalidate the pointer
  // that getenv returned.
  std::string home = getenv("HOME");
  EXPECT_STREQ(TQ_System::HomeDirectory().c_str(), home.c_str());
  setenv("HOME", "/some/where", 1);
  EXPECT_STREQ(TQ_System::HomeDirectory().c_str(), "/some/where");
  unsetenv("HOME");
  EXPECT_STREQ(TQ_System::HomeDirectory().c_str(), tq_test::TestDir().c_str());
  // The environment belongs to the whole process, so the old value is put back for whatever runs
  // next.
  setenv("HOME", home.c_str(), 1);
}

TEST(TQ_System, CurrentWorkingDirectoryAlsoWhenDeep) {
  EXPECT_STREQ(TQ_System::CurrentWorkingDirectory().c_str(), tq_test::TestDir().c_str());
  std::string deep = tq_test::TestDir();
  // Eight levels of 101 characters each, slash included, add 808 to the path, which a small fixed
  // buffer could not hold.
  for (int i = 0; i < 8; i++) {
    deep += "/" + std::string(100, static_cast<char>('a' + i));
    makeDir(deep);
  }
  ASSERT_EQ(chdir(deep.c_str()), 0);
  EXPECT_STREQ(TQ_System::CurrentWorkingDirectory().c_str(), deep.c_str());
  ASSERT_EQ(chdir(tq_test::TestDir().c_str()), 0);
}

TEST(TQ_System, DateHasTheFixedCtimeForm) {
  std::string d = TQ_System::Date().c_str();
  // regex_match must cover the whole text, so the newline at the end is required. A day below 10
  // is padded with a blank.
  EXPECT_TRUE(std::regex_match(d, std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] "
                                             "[0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n")))
      << d;
}

TEST(TQ_System, MilliSleepWaitsWholeSecondsAndMilliseconds) {
  // 1020 ms needs a whole second and a remainder of 20 ms; losing either part would end the sleep
  // before the lower bound.
  for (long ms : {0L, 30L, 1020L}) {
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(TQ_System::MilliSleep(ms), 0);
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, std::chrono::milliseconds(ms));
    // The slack is less than a second, so one second too many would be noticed.
    EXPECT_LT(took, std::chrono::milliseconds(ms + 900));
  }
}

TEST(TQ_System, NumCpusCountsPerProcessorLines) {
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  int n = TQ_System::NumCpus();
  EXPECT_GE(n, 1);
  // sysconf gives -1 when it does not know the number; then only the lower bound of 1 is checked.
  if (online > 0) {
    EXPECT_EQ(n, online);
  }
}

// ---------------------------------------------------------------- launcher

TEST(TQ_System, CommandPassesArgumentsVerbatimWithoutAShell) {
  writeScript("args.sh", kArgsScript);
  // If '*' were expanded, these names would show up among the printed arguments.
  WriteFile("star1", "");
  WriteFile("star2", "");
  // Blanks, tabs and newlines split words, and quoted and plain parts that touch form one word. A
  // backslash escapes outside quotes and before a double quote inside double quotes; elsewhere in
  // quotes it stays, as in "g\h". A '>' redirects only unquoted at the start of a word, so "2>err"
  // is an ordinary argument.
  struct Case {
    const char* args;
    const char* expected;
  } cases[] = {
      {"a b", "[a]\n[b]\n"},
      {" \t a \n  b  ", "[a]\n[b]\n"},
      {"\"x y\" 'p  q'", "[x y]\n[p  q]\n"},
      {"x; touch pwned", "[x;]\n[touch]\n[pwned]\n"},
      {"$(touch pwned)", "[$(touch]\n[pwned)]\n"},
      {"'$(touch pwned)'", "[$(touch pwned)]\n"},
      {"\"$(touch pwned)\"", "[$(touch pwned)]\n"},
      {"`touch pwned`", "[`touch]\n[pwned`]\n"},
      {"a|touch pwned && touch pwned & x", "[a|touch]\n[pwned]\n[&&]\n[touch]\n[pwned]\n[&]\n[x]\n"},
      {"$HOME ~ * <in 2>err", "[$HOME]\n[~]\n[*]\n[<in]\n[2>err]\n"},
      {"\"a\\\"b\" 'c\\d' e\\ f \"g\\h\"", "[a\"b]\n[c\\d]\n[e f]\n[g\\h]\n"},
      {"pre\"mid dle\"'post'", "[premid dlepost]\n"},
      {"\"\" ''", "[]\n[]\n"},
      {"'>' \">>\" \\>", "[>]\n[>>]\n[>]\n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // The real redirection comes last, so rows with a quoted or escaped '>' also show that those
    // were not taken for it.
    std::string args = std::string(c.args) + " > out.txt";
    int r = TQ_System::Command("./args.sh", args.c_str(), 0, 1);
    EXPECT_EQ(r, 0) << c.args;
    EXPECT_EQ(ReadFile("out.txt"), c.expected) << c.args;
    // The file would exist if any part of the row had reached a shell and run its touch.
    EXPECT_FALSE(exists("pwned")) << c.args;
    EXPECT_FALSE(exists("err")) << c.args;
  }
}

TEST(TQ_System, CommandRedirectsAndAppends) {
  writeScript("args.sh", kArgsScript);
  WriteFile("log", "old\n");
  // A single '>' empties the log first, so "old" is gone; the two appending calls then add to
  // "[one]".
  EXPECT_EQ(TQ_System::Command("./args.sh", "one > log", 0, 1), 0);
  EXPECT_EQ(ReadFile("log"), "[one]\n");
  EXPECT_EQ(TQ_System::Command("./args.sh", "two >> log", 0, 1), 0);
  EXPECT_EQ(TQ_System::Command("./args.sh", "three >>log", 0, 1), 0);
  EXPECT_EQ(ReadFile("log"), "[one]\n[two]\n[three]\n");
  // The redirection may stand before the arguments, and its file name may be quoted.
  EXPECT_EQ(TQ_System::Command("./args.sh", ">\"my log\" four", 0, 1), 0);
  EXPECT_EQ(ReadFile("my log"), "[four]\n");
  // Without a redirection the program writes to our own standard output,
  // after whatever we had pending.
  std::string out = tq_test::CaptureStdout([] {
    // Without a newline this text can still sit in the stdio buffer when Command is called. Unless
    // it is flushed before the program starts, "child" would come out first.
    printf("before ");
    EXPECT_EQ(TQ_System::Command("/bin/echo", "child", 0, 1), 0);
  });
  EXPECT_EQ(out, "before child\n");
}

TEST(TQ_System, CommandQuoteFlagDecidesWhetherTheCommandIsSplit) {
  // With 0 as the last argument the command is split into words like the arguments; with 1 the
  // whole of "/bin/echo hi" is one program name, and no such file exists.
  EXPECT_EQ(TQ_System::Command("/bin/echo hi", "there >o.txt", 0, 0), 0);
  EXPECT_EQ(ReadFile("o.txt"), "hi there\n");
  EXPECT_EQ(TQ_System::Command("/bin/echo hi", "there >p.txt", 0, 1), -1);
  // PATH is searched as the shell would.
  EXPECT_EQ(TQ_System::Command("echo", "found >q.txt", 0, 1), 0);
  EXPECT_EQ(ReadFile("q.txt"), "found\n");
}

TEST(TQ_System, CommandReportsWhatCannotStartAndReturnsExitStatus) {
  // Leaves the file "ran" if it is ever started. Unclosed quotes, a '>' without a name and a log
  // that cannot be opened must all be found before the program runs.
  writeScript("marker.sh", "touch ran\n");
  WriteFile("notexec", "echo hi\n");
  struct Case {
    const char* command;
    const char* args;
    // Some failures are tried in both modes, since a background start must report them too
    // although it does not wait for the program.
    int background;
  } cases[] = {
      {nullptr, "x", 0},
      {"", "x", 0},
      {"./no_such_program", "", 0},
      {"./no_such_program", "", 1},
      {"no_such_program_in_path", "", 0},
      {"./notexec", "", 0},
      {"./marker.sh", "'unterminated", 0},
      {"./marker.sh", "\"unterminated", 1},
      {"./marker.sh", "x >", 0},
      {"./marker.sh", "> >> f", 0},
      {"./marker.sh", "x > nodir/log", 0},
      {"./marker.sh", "x > nodir/log", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TQ_System::Command(c.command, c.args, c.background, 1), -1)
        << (c.command ? c.command : "null") << " " << c.args;
  }
  EXPECT_EQ(TQ_System::Command("", "x", 0, 0), -1);
  // Split into words, a command of blanks leaves no program to run.
  EXPECT_EQ(TQ_System::Command("   ", "", 0, 0), -1);
  EXPECT_FALSE(exists("ran"));
  EXPECT_FALSE(exists("nodir"));

  // The result is the raw wait status, not the exit code, so 3 has to be taken out with
  // WEXITSTATUS, which is valid only after WIFEXITED holds.
  int status = TQ_System::Command("/bin/sh", "-c 'exit 3'", 0, 1);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST(TQ_System, CommandInBackgroundReturnsAtOnceAndLeavesNoChild) {
  // The script waits for "go", which is only made after Command returned.
  writeScript("bg.sh",
              "i=0\n"
              "while [ ! -e go ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
              "read line; echo \"$PPID $? $*\" > done.tmp\n"
              "mv done.tmp done.txt\n");
  ASSERT_EQ(TQ_System::Command("./bg.sh", "'a b' > bg.log", 1, 1), 0);
  // Had Command waited, the script would have given up after 400 rounds of 0.05 s, some 20
  // seconds, and this file would be there.
  EXPECT_FALSE(exists("done.txt"));
  WriteFile("go", "");
  std::string done = waitForText("done.txt");
  ASSERT_FALSE(done.empty());
  // Adopted by another process, standard input at its end, arguments intact.
  long ppid = std::strtol(done.c_str(), nullptr, 10);
  EXPECT_NE(ppid, static_cast<long>(getpid()));
  // The 1 is the status of "read", which fails at once at the end of input; the words after it are
  // the single argument 'a b'.
  EXPECT_EQ(done.substr(done.find(' ')), " 1 a b\n");
  int st;
  // ECHILD means that this process has no child at all, running or ended, so the caller has
  // nothing to collect.
  EXPECT_EQ(waitpid(-1, &st, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(TQ_System, BackgroundStartsLeaveTheCallersOutput) {
  // The starter's output is a pipe, as in "program | cat": once a background
  // start returns, no one but the starter may hold its write end, or the
  // reader waits for the background program to end.
  writeScript("bg.sh",
              "i=0\n"
              "while [ ! -e go ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
              "echo out; echo err >&2; echo done > done.txt\n");
  WriteFile("bg.bat", "./bg.sh\n");
  TQ_List<TQ_String> argv, shell;
  argv.Append(TQ_String("./bg.sh"));
  for (const char* word : {"/bin/sh", "--", "bg.bat"}) shell.Append(TQ_String(word));
  // Three ways to start in the background: a launch with a log file, a batch command, and a launch
  // without an output file, which is the one most likely to pass on the caller's streams.
  for (int route = 0; route < 3; route++) {
    // A "go" left from the round before would let the script end at once, and an old "done.txt"
    // would satisfy the wait below.
    remove("go");
    remove("done.txt");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Pending output must leave before descriptor 1 is changed, or it would land in the pipe and
    // be read as a byte below.
    fflush(nullptr);
    const int savedOut = dup(1), savedErr = dup(2);
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    // From here descriptors 1 and 2 are the test's own write ends; restoring them after the start
    // closes the last of these.
    close(fds[1]);
    int result = -1;
    if (route == 0) result = TQ_System::Launch(shell, "batch.log", 1, 1);
    if (route == 1) result = TQ_System::BatchCommand("bg.bat", 1);
    if (route == 2) result = TQ_System::Launch(argv, nullptr, 0, 1);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    EXPECT_EQ(result, 0) << route;
    // The program waits for "go": the write end is free now or never.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    char c;
    EXPECT_EQ(read(fds[0], &c, 1), 0) << "route " << route << " holds the caller's pipe";
    close(fds[0]);
    WriteFile("go", "");
    // Also keeps the rounds apart: the next one begins after this script has done its work.
    EXPECT_EQ(waitForText("done.txt"), "done\n");
  }
  // The batch's own output, both streams, went to its log.
  EXPECT_EQ(ReadFile("batch.log"), "out\nerr\n");
}

TEST(TQ_System, LaunchTakesAnArgumentVector) {
  writeScript("args.sh", kArgsScript);
  TQ_List<TQ_String> argv;
  // The words go to the program as they are, with no splitting or quote handling: the empty one,
  // the newline and the quote characters must all arrive.
  for (const char* a : {"./args.sh", "", "two words", "new\nline", "'\"`;$"}) argv.Append(TQ_String(a));
  EXPECT_EQ(TQ_System::Launch(argv, "out.txt", 0, 0), 0);
  EXPECT_EQ(ReadFile("out.txt"), "[]\n[two words]\n[new\nline]\n['\"`;$]\n");
  WriteFile("bg.txt", "old\n");
  // Shortening the count drops the other arguments and leaves the program name and one slot, which
  // is set to "bg".
  argv.count = 2;
  argv[1] = "bg";
  EXPECT_EQ(TQ_System::Launch(argv, "bg.txt", 1, 1), 0);
  std::string text;
  // The file holds "old" from the start, so waiting for any text would end too early; the loop
  // waits for the full text.
  for (int i = 0; i < 1000 && text != "old\n[bg]\n"; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    text = ReadFile("bg.txt");
  }
  EXPECT_EQ(text, "old\n[bg]\n");
  TQ_List<TQ_String> empty;
  // An empty vector names no program and is refused.
  EXPECT_EQ(TQ_System::Launch(empty, nullptr, 0, 0), -1);
}

// A program started by one that ignores SIGPIPE and SIGXFSZ (the program
// does, for its own output) is started with their default actions, in the
// foreground and in the background alike.
TEST(TQ_System, LaunchGivesTheProgramDefaultSignals) {
  // Ignored signals stay ignored across an exec, so the launcher has to reset them itself. The
  // members keep the previous handlers and the destructor restores them, also when an ASSERT
  // leaves the test early.
  struct Ignored {
    void (*pipe)(int) = std::signal(SIGPIPE, SIG_IGN);
    void (*size)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ~Ignored() {
      std::signal(SIGPIPE, pipe);
      std::signal(SIGXFSZ, size);
    }
  } ignored;
  TQ_List<TQ_String> argv;
  // The started program reports its own mask of ignored signals, as a line "SigIgn:" with a
  // hexadecimal number.
  for (const char* a : {"sh", "-c", "grep SigIgn /proc/self/status"}) argv.Append(TQ_String(a));
  for (const int background : {0, 1}) {
    const std::string out = background ? "ign_bg.txt" : "ign_fg.txt";
    ASSERT_EQ(TQ_System::Launch(argv, out.c_str(), 0, background), 0);
    std::string text;
    for (int i = 0; i < 1000 && text.find('\n') == std::string::npos; i++) {
      // A foreground run has ended by now and its line is complete; only a background run needs
      // time.
      if (background) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      text = ReadFile(out.c_str());
    }
    ASSERT_EQ(text.rfind("SigIgn:", 0), 0u) << text;
    const unsigned long long mask = std::stoull(text.substr(7), nullptr, 16);
    // Signal n is bit n-1 of the mask: SIGPIPE, 13 on Linux, is bit 12 or 0x1000.
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << "background " << background;
    EXPECT_EQ(mask & (1ull << (SIGXFSZ - 1)), 0u) << "background " << background;
  }
}

TEST(TQ_System, BatchCommandRunsTheFileWithSh) {
  // The shell's "$0" is the script name as it was passed, so the first line shows that it arrived
  // unchanged.
  std::string batch = "printf '%s\\n' \"$0\" > ran.txt\necho second >> ran.txt\n";
  WriteFile("job.bat", batch);
  EXPECT_EQ(TQ_System::BatchCommand("job.bat", 0), 0);
  EXPECT_EQ(ReadFile("ran.txt"), "job.bat\nsecond\n");

  // Odd file names are only names.
  for (const char* name : {"$(touch pwned).bat", "; touch pwned", "-x.bat", "a \"b\" c.bat"}) {
    WriteFile(name, "echo ok > named.txt\n");
    EXPECT_EQ(TQ_System::BatchCommand(name, 0), 0) << name;
    EXPECT_EQ(ReadFile("named.txt"), "ok\n") << name;
    EXPECT_FALSE(exists("pwned")) << name;
    // Removed so that each name has to produce the file anew.
    remove("named.txt");
  }

  WriteFile("bg.bat", "echo background > bg.txt\n");
  EXPECT_EQ(TQ_System::BatchCommand("bg.bat", 1), 0);
  EXPECT_EQ(waitForText("bg.txt"), "background\n");

  WriteFile("fails.bat", "exit 4\n");
  int status = TQ_System::BatchCommand("fails.bat", 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 4);
  // The shell itself could start and would end with a status of its own, so -1 shows that a
  // missing batch file is noticed before that, in both modes.
  EXPECT_EQ(TQ_System::BatchCommand("missing.bat", 0), -1);
  EXPECT_EQ(TQ_System::BatchCommand("missing.bat", 1), -1);
  EXPECT_EQ(TQ_System::BatchCommand("", 1), -1);
  EXPECT_EQ(TQ_System::BatchCommand(nullptr, 0), -1);
}
