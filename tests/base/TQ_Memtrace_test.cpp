// Tests of the memory tracer: the dump's totals and order, the recorded
// origin of a block, resizing, and blocks of the plain allocator.
#include "TQ_Memtrace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

#include "tq_test_support.h"

namespace {

std::string dump() {
  return tq_test::CaptureStdout([] { TQ_MemtraceDump(); });
}

// The serial number the dump gives the block listed with this origin.
int serialOf(const std::string& text, const std::string& origin) {
  std::smatch m;
  const std::regex line(origin + ", #([0-9]+)\n");
  return std::regex_search(text, m, line) ? std::stoi(m[1]) : -1;
}

}  // namespace

// Every test frees what it allocates, so each starts with nothing live; the
// serial numbers keep counting across tests, so they are compared relatively.

TEST(TQ_Memtrace, DumpListsLiveBlocksInSlotOrderAfterAFree) {
  void* a = TQ_malloc(10, "src/one.cpp", 1);
  void* b = TQ_malloc(20, "src/one.cpp", 2);
  void* c = TQ_malloc(30, "src/one.cpp", 3);
  const int first = serialOf(dump(), "10 bytes from src/one.cpp:1");
  ASSERT_GE(first, 0);

  TQ_free(a);  // the last slot (the 30-byte block) moves into slot 0
  const std::string expected =
      "TQ_MemtraceDump: 50 bytes allocated\n"
      "\t30 bytes from src/one.cpp:3, #" +
      std::to_string(first + 2) +
      "\n"
      "\t20 bytes from src/one.cpp:2, #" +
      std::to_string(first + 1) + "\n";
  EXPECT_EQ(dump(), expected);

  TQ_free(c);
  TQ_free(b);
  EXPECT_EQ(dump(), "TQ_MemtraceDump: 0 bytes allocated\n");
}

TEST(TQ_Memtrace, OriginKeepsTheLast31CharactersOfALongFileName) {
  const std::string name40 = "0123456789abcdefghijklmnopqrstuvwxyz.cpp";
  ASSERT_EQ(name40.size(), 40u);
  const std::string name31 = "0123456789abcdefghijklmnopqrstu";
  void* a = TQ_malloc(1, name40.c_str(), 7);
  void* b = TQ_malloc(2, name31.c_str(), 8);  // short enough to keep whole
  void* c = TQ_malloc(4, "", 9);              // counted, not listed
  const std::string text = dump();
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "TQ_MemtraceDump: 7 bytes allocated\n");
  EXPECT_NE(text.find("\t1 bytes from 9abcdefghijklmnopqrstuvwxyz.cpp:7, #"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\t2 bytes from " + name31 + ":8, #"), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
  TQ_free(a);
  TQ_free(b);
  TQ_free(c);
}

TEST(TQ_Memtrace, ReallocKeepsTheSlotAndTakesANewOriginAndSerial) {
  auto* a = static_cast<char*>(TQ_malloc(8, "a.cpp", 1));
  void* b = TQ_malloc(16, "b.cpp", 2);
  std::memcpy(a, "1234567", 8);
  const int serialA = serialOf(dump(), "8 bytes from a.cpp:1");

  a = static_cast<char*>(TQ_realloc(a, 4000, "a2.cpp", 5));
  EXPECT_STREQ(a, "1234567");
  const std::string text = dump();
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "TQ_MemtraceDump: 4016 bytes allocated\n");
  // Still in slot 0, ahead of b; the new serial comes after b's.
  EXPECT_EQ(text.find("\t4000 bytes from a2.cpp:5"), text.find('\n') + 1) << text;
  EXPECT_EQ(serialOf(text, "4000 bytes from a2.cpp:5"), serialA + 2);

  EXPECT_EQ(TQ_realloc(a, 0, "x.cpp", 1), nullptr);  // frees
  void* c = TQ_realloc(nullptr, 3, "c.cpp", 3);      // allocates
  EXPECT_EQ(dump(),
            "TQ_MemtraceDump: 19 bytes allocated\n"
            "\t16 bytes from b.cpp:2, #" +
                std::to_string(serialA + 1) +
                "\n"
                "\t3 bytes from c.cpp:3, #" +
                std::to_string(serialA + 3) + "\n");
  TQ_free(b);
  TQ_free(c);
}

TEST(TQ_Memtrace, BlocksOfThePlainAllocatorPassThroughUntraced) {
  const std::string before = dump();
  void* plain = std::malloc(64);
  plain = TQ_realloc(plain, 128, "p.cpp", 1);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(dump(), before);
  TQ_free(plain);  // freed by the plain allocator (a leak or bad free shows under ASan)
  TQ_free(nullptr);
  EXPECT_EQ(dump(), before);
}

TEST(TQ_Memtrace, TracedNewRecordsOriginAndAlignsForAnyType) {
  auto* values = new (__FILE__, 42) double[5];
  auto* one = new (__FILE__, 43) long double(1.5L);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(values) % alignof(std::max_align_t), 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(one) % alignof(std::max_align_t), 0u);
  const std::string text = dump();
  EXPECT_NE(text.find("\t40 bytes from "), std::string::npos) << text;
  EXPECT_NE(text.find("TQ_Memtrace_test.cpp:42, #"), std::string::npos) << text;
  EXPECT_NE(text.find("TQ_Memtrace_test.cpp:43, #"), std::string::npos) << text;
  operator delete[](values, __FILE__, __LINE__);
  operator delete(one, __FILE__, __LINE__);
  EXPECT_EQ(dump(), "TQ_MemtraceDump: 0 bytes allocated\n");
}

TEST(TQ_Memtrace, PhaseMarksChangeNothingRecorded) {
  TQ_MemtraceOn(std::string(400, 't').c_str());
  void* a = TQ_malloc(5, "m.cpp", 1);
  TQ_MemtraceOff();
  const std::string text = dump();
  EXPECT_EQ(text.find('t' + std::string(5, 't')), std::string::npos);
  EXPECT_NE(text.find("\t5 bytes from m.cpp:1, #"), std::string::npos);
  TQ_free(a);
}

TEST(TQ_Memtrace, AllocationFailureIsReportedOnStandardOutputThenAborts) {
  struct Case {
    const char* message;
    void (*run)();
  } cases[] = {
      {"TQ_malloc failed!\n", [] { (void)TQ_malloc(SIZE_MAX - 8, "f.cpp", 1); }},
      {"TQ_realloc failed!\n",
       [] { (void)TQ_realloc(TQ_malloc(1, "f.cpp", 1), SIZE_MAX - 8, "f.cpp", 2); }},
  };
  for (const auto& c : cases) {
    auto r = tq_test::RunInChild(c.run);
    EXPECT_TRUE(r.signaled) << c.message;
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_EQ(r.out, c.message);
  }
}
