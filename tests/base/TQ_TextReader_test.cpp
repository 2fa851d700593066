// The text reader: lines whatever their end and length, line numbers, read
// errors, a borrowed file left right after a line; strict tokens and numbers.
#include "TQ_TextReader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "tq_test_support.h"

namespace {

// Writes the text to t.txt, replacing what an earlier call left there, and collects what ReadLine
// yields until it returns false. With numbers given, LineNumber() is taken after each read, so
// entry i belongs to line i.
std::vector<std::string> lines(const std::string& text, std::vector<int>* numbers = nullptr) {
  tq_test::WriteFile("t.txt", text);
  TQ_TextReader reader(TQ_String("t.txt"));
  EXPECT_TRUE(reader.IsOpen());
  std::vector<std::string> out;
  std::string line;
  while (reader.ReadLine(line)) {
    out.push_back(line);
    if (numbers) numbers->push_back(reader.LineNumber());
  }
  // ReadLine returns false at the end of the text and on an error alike; only Failed() tells the
  // two apart.
  EXPECT_FALSE(reader.Failed());
  return out;
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(TQ_TextReader, AnyLineEndEndsALine) {
  struct Case {
    const char* name;
    std::string text;
    Lines expected;
  };
  // A final line end adds no empty line after it, and CR LF counts as one end. So "\n\r\n\r"
  // splits into LF, CR LF and CR, three empty lines, and in "a\r\r\nb" the first CR ends "a" while
  // the CR LF pair ends an empty line.
  const Case cases[] = {
      {"LF", "a\nb\n", {"a", "b"}},
      {"CRLF", "a\r\nb\r\n", {"a", "b"}},
      {"CR", "a\rb\r", {"a", "b"}},
      {"mixed", "a\nb\r\nc\rd", {"a", "b", "c", "d"}},
      {"empty lines", "\n\r\n\r", {"", "", ""}},
      {"CR then CRLF", "a\r\r\nb", {"a", "", "b"}},
      {"no final end", "last", {"last"}},
      {"empty file", "", {}},
      {"blanks kept", " a \t\n", {" a \t"}},
  };
  for (const Case& c : cases) EXPECT_EQ(lines(c.text), c.expected) << c.name;
}

TEST(TQ_TextReader, LongLinesStayWholeAndLinesAreCounted) {
  const std::string longLine(200000, 'x');
  std::vector<int> numbers;
  EXPECT_EQ(lines("a\r\n" + longLine + "\rb", &numbers), (Lines{"a", longLine, "b"}));
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3}));

  tq_test::WriteFile("w.txt", "one\ntwo\n");
  TQ_TextReader reader(TQ_String("w.txt"));
  std::string line;
  // The count is 0 until a line has been read, then names the line read last.
  EXPECT_EQ(reader.LineNumber(), 0);
  reader.ReadLine(line);
  reader.ReadLine(line);
  EXPECT_EQ(std::string(reader.Where().c_str()), "w.txt:2");
  // A read that finds no more lines must not advance the count.
  EXPECT_FALSE(reader.ReadLine(line));
  EXPECT_EQ(reader.LineNumber(), 2);
}

TEST(TQ_TextReader, MissingFileAndDirectoryAreNoText) {
  std::string line;
  TQ_TextReader missing(TQ_String("none.txt"));
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_FALSE(missing.ReadLine(line));
  EXPECT_TRUE(missing.Failed());

  // On Linux a directory can be opened for reading and fails only when read, so the test asks
  // Failed() and not IsOpen().
  TQ_TextReader dir(TQ_String("."));
  EXPECT_FALSE(dir.ReadLine(line));
  EXPECT_TRUE(dir.Failed());  // unlike an empty file
}

// A device opens and reads like a file but never ends (/dev/zero fills the
// memory with one line): it is refused before it is opened, and named.
TEST(TQ_TextReader, DeviceIsRefusedAsNotARegularFile) {
  std::string line;
  TQ_TextReader device(TQ_String("/dev/zero"));
  EXPECT_FALSE(device.IsOpen());
  EXPECT_FALSE(device.ReadLine(line));
  EXPECT_EQ(device.OpenError(), TQ_kNotRegularFile);
  EXPECT_EQ(TQ_ReadError("/dev/zero"), TQ_kNotRegularFile);
  EXPECT_EQ(std::string(TQ_CannotOpenText("cannot open file ", "/dev/zero").c_str()),
            "cannot open file '/dev/zero': not a regular file");
  // A directory is reported with the system's own error code, not with TQ_kNotRegularFile.
  EXPECT_EQ(TQ_ReadError("."), EISDIR);
}

TEST(TQ_TextReader, BorrowedFileStopsRightAfterTheLineEnd) {
  // A text header and binary data whose first byte is a line feed.
  for (const char* end : {"\n", "\r\n"}) {
    // The data starts with a line feed directly after the header's last line end. A reader that
    // buffers ahead, or skips one more line feed, would lose it.
    tq_test::WriteFile("h.bin", std::string("P6") + end + "255" + end + "\n\r\x01");
    std::FILE* f = std::fopen("h.bin", "rb");
    ASSERT_NE(f, nullptr);
    {
      // The inner block destroys the reader before the stream is used again, so the checks below
      // also cover its destructor.
      TQ_TextReader reader(f);
      std::string line;
      ASSERT_TRUE(reader.ReadLine(line));
      EXPECT_EQ(line, "P6");
      ASSERT_TRUE(reader.ReadLine(line));
      EXPECT_EQ(line, "255");
    }
    EXPECT_EQ(std::fgetc(f), '\n') << "the reader took a data byte";
    EXPECT_EQ(std::fgetc(f), '\r');
    std::fclose(f);  // still open: the reader does not close a borrowed file
  }
}

TEST(TQ_TextReader, TokensSplitAtSeparators) {
  struct Case {
    const char* text;
    const char* separators;
    Lines expected;
  };
  // Neighbouring separators act as one and give no empty tokens: "a,,b," yields just "a" and "b".
  // A blank belongs to the token when only the comma separates.
  const Case cases[] = {
      {"  1\t2  x ", " \t", {"1", "2", "x"}},
      {"", " \t", {}},
      {" \t ", " \t", {}},
      {"a,,b,", ",", {"a", "b"}},
      {"a b,c", ",", {"a b", "c"}},
  };
  for (const Case& c : cases) {
    // Each call takes one token off the front of rest, so the loop ends when only separators or
    // nothing remain.
    std::string_view rest = c.text, token;
    Lines got;
    while (TQ_NextToken(rest, token, c.separators)) got.emplace_back(token);
    EXPECT_EQ(got, c.expected) << "'" << c.text << "'";
  }
}

TEST(TQ_TextReader, NumbersAreWholeTokensInCNotation) {
  struct Case {
    const char* token;
    bool ok;
    double value;
  };
  // The whole token must be a decimal number: a leading plus is accepted, but blanks, trailing
  // characters and hexadecimal are not. 1e400 is refused because it exceeds the range of a double.
  const Case doubles[] = {
      {"1.5", true, 1.5},
      {"+2", true, 2},
      {"-3e2", true, -300},
      {".5", true, 0.5},
      {"2600000.125", true, 2600000.125},
      {"1.5x", false, 0},
      {"", false, 0},
      {" 1", false, 0},
      {"1,5", false, 0},
      {"+-1", false, 0},
      {"0x10", false, 0},
      {"1e400", false, 0},
      {"+", false, 0},
      {"1.5D3", false, 0},
  };
  for (const Case& c : doubles) {
    // 99 is no expected value in the table, so finding it afterwards shows that a refused token
    // leaves the output untouched.
    double v = 99;
    EXPECT_EQ(TQ_ParseNumber(c.token, v), c.ok) << c.token;
    EXPECT_EQ(v, c.ok ? c.value : 99) << c.token;
  }
  struct IntCase {
    const char* token;
    bool ok;
    long long value;
  };
  const IntCase ints[] = {
      {"12", true, 12},  {"-7", true, -7},         {"+3", true, 3},
      {"1.0", false, 0}, {"2147483648", false, 0},  // out of int range
      {"12 ", false, 0}, {"", false, 0},
  };
  for (const IntCase& c : ints) {
    int v = 99;
    EXPECT_EQ(TQ_ParseNumber(c.token, v), c.ok) << c.token;
    EXPECT_EQ(v, c.ok ? c.value : 99) << c.token;
  }
  // The range follows the output type: the token refused for int above, one past its 32-bit
  // maximum, fits here.
  long long big = 0;
  EXPECT_TRUE(TQ_ParseNumber("2147483648", big));
  EXPECT_EQ(big, 2147483648LL);
}
