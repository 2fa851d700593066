// Tests of the binary file layer: the exact little-endian bytes of every
// element kind, texts and lists, opening rules, closing status, and readers
// facing truncated files and hostile counts (status 1, target unchanged, no
// allocation the file cannot back).
#include "TQ_Stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "tq_test_support.h"

namespace {

// The loop variable is unsigned char because a plain char holding 0xFF may be negative and would
// then print as FFFFFFFF. The space goes in front of a byte only once out has text, so the bytes 1
// and 255 give "01 FF" with no space at either end.
std::string hex(const std::string& bytes) {
  std::string out;
  // Just enough for one space, two digits and the terminator.
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%s%02X", out.empty() ? "" : " ", c);
    out += buf;
  }
  return out;
}

// Shifting makes the byte order independent of the host: le32(2) is 02 00 00 00. The cast to
// unsigned lets negative values show their bit pattern, so le32(-1) is FF FF FF FF.
std::string le32(int v) {
  std::string out;
  for (int i = 0; i < 4; i++)
    out += static_cast<char>((static_cast<unsigned>(v) >> (8 * i)) & 0xFF);
  return out;
}

// The name is fixed, so two calls share one file. The returned literal outlives the call, which a
// pointer into a local string would not.
const char* fileWith(const std::string& bytes) {
  tq_test::WriteFile("in.dat", bytes);
  return "in.dat";
}

// A stream reading a file that holds exactly the given bytes.
struct Reader {
  // The file is written while this member's constructor argument is evaluated, so it is there
  // before the stream opens it.
  TQ_Stream s;
  explicit Reader(const std::string& bytes) : s(fileWith(bytes), "rb") {}
};

// std::to_string prints six decimals, so 1.0f gives "1.000000;" and values that differ only beyond
// that look equal. An empty list gives an empty text.
template <class T>
std::string listText(const TQ_List<T>& l) {
  std::string out;
  for (int i = 0; i < l.count; i++) out += std::to_string(l.data[i]) + ";";
  return out;
}

}  // namespace

TEST(TQ_Stream, WritesExactLittleEndianBytes) {
  {
    TQ_Stream s("out.dat", "wb");
    ASSERT_EQ(s.status, 0);
    s << 1;
    // Negative numbers are stored in two's complement, so -2 becomes FE FF FF FF.
    s << -2;
    s << 0xDEADBEEFu;
    s << 1.0f;
    s << 1.0;
    s << 'z';
    // A text is an int length followed by its characters, with no terminator: "ab" takes six bytes
    // and the empty text takes four.
    s << TQ_String("ab");
    s << TQ_String("");
    // A plain literal must come out in the same layout as a TQ_String; its ten characters give the
    // length 0A.
    s << "SW_Mesh:v1";
    EXPECT_EQ(s.status, 0);
    // Buffered bytes have to reach the file before ReadFile looks at it below.
    s.Close();
    EXPECT_EQ(s.status, 0);
  }
  EXPECT_EQ(hex(tq_test::ReadFile("out.dat")),
            "01 00 00 00 "
            "FE FF FF FF "
            "EF BE AD DE "
            "00 00 80 3F "
            "00 00 00 00 00 00 F0 3F "
            "7A "
            "02 00 00 00 61 62 "
            "00 00 00 00 "
            "0A 00 00 00 53 57 5F 4D 65 73 68 3A 76 31");
}

TEST(TQ_Stream, ListsAreCountThenElements) {
  TQ_List<float> floats;
  floats.Append(1.0f);
  floats.Append(-2.0f);
  TQ_List<char> chars;
  TQ_List<TQ_String> strings;
  strings.Append("x");
  strings.Append("");
  {
    // There is no Close here: the end of the scope must finish the file before its bytes are
    // compared.
    TQ_Stream s("out.dat", "wb");
    s << floats << chars << strings;
    EXPECT_EQ(s.status, 0);
  }
  EXPECT_EQ(hex(tq_test::ReadFile("out.dat")),
            "02 00 00 00 00 00 80 3F 00 00 00 C0 "
            "00 00 00 00 "
            "02 00 00 00 01 00 00 00 78 00 00 00 00");

  TQ_List<float> f2;
  // The target starts with room for eight and one element, so the checks below show that reading a
  // count of zero replaces the old content and shrinks the capacity to its minimum of one.
  TQ_List<char> c2(8);
  c2.Append('q');
  TQ_List<TQ_String> s2;
  // The old element must vanish: reading replaces the list and does not append to it.
  s2.Append("old");
  TQ_Stream s("out.dat", "rb");
  s >> f2;
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(listText(f2), "1.000000;-2.000000;");
  EXPECT_EQ(f2.capacity, 2);
  s >> c2;
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(c2.count, 0);
  EXPECT_EQ(c2.capacity, 1);
  s >> s2;
  EXPECT_EQ(s.status, 0);
  ASSERT_EQ(s2.count, 2);
  EXPECT_EQ(s2.data[0], "x");
  EXPECT_EQ(s2.data[1], "");
  // The file is used up: the next element fails.
  int extra = 7;
  s >> extra;
  EXPECT_EQ(s.status, 1);
  EXPECT_EQ(extra, 7);
}

TEST(TQ_Stream, PointListsAreCountThenXYZDoubles) {
  TQ_List<TQ_Vec> points;
  points.Append(TQ_Vec(1, 2, 3));
  {
    TQ_Stream s("pts.dat", "wb");
    s << points;
    EXPECT_EQ(s.status, 0);
  }
  EXPECT_EQ(hex(tq_test::ReadFile("pts.dat")),
            "01 00 00 00 "
            "00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 40 00 00 00 00 00 00 08 40");

  TQ_List<TQ_Vec> back;
  {
    TQ_Stream s("pts.dat", "rb");
    s >> back;
    EXPECT_EQ(s.status, 0);
  }
  ASSERT_EQ(back.count, 1);
  EXPECT_EQ(back.data[0].x, 1);
  EXPECT_EQ(back.data[0].y, 2);
  EXPECT_EQ(back.data[0].z, 3);

  // Two points announced, the second one cut after its y.
  std::string cut = tq_test::ReadFile("pts.dat").substr(4);
  // Two points need 48 bytes, but only 24 + 16 = 40 follow the count. Since back still holds the
  // point read earlier, the checks also show that the complete first point is not kept as a
  // partial result.
  Reader r(le32(2) + cut + cut.substr(0, 16));
  r.s >> back;
  EXPECT_EQ(r.s.status, 1);
  ASSERT_EQ(back.count, 1);
  EXPECT_EQ(back.data[0].z, 3);

  TQ_List<TQ_Vec2> plane;
  // A plane point is two doubles, 16 bytes, with nothing in place of a z.
  plane.Append(TQ_Vec2(-1, 0.5));
  {
    TQ_Stream s("plane.dat", "wb");
    s << plane;
  }
  EXPECT_EQ(hex(tq_test::ReadFile("plane.dat")),
            "01 00 00 00 00 00 00 00 00 00 F0 BF 00 00 00 00 00 00 E0 3F");
  TQ_List<TQ_Vec2> plane2;
  TQ_Stream s("plane.dat", "rb");
  s >> plane2;
  EXPECT_EQ(s.status, 0);
  ASSERT_EQ(plane2.count, 1);
  EXPECT_EQ(plane2.data[0].x, -1);
  EXPECT_EQ(plane2.data[0].y, 0.5);
}

TEST(TQ_Stream, ReadsBackEveryElementKind) {
  {
    TQ_Stream s("rt.dat", "wb");
    // The type of each literal picks the overload: 4000000000u does not fit an int, and 0.1f takes
    // four bytes where 0.1 would take eight. 0.1f and -1.0 / 3.0 have no exact binary form, so the
    // equality checks below would notice a detour through rounded text.
    s << 123456789 << 4000000000u << 0.1f << -1.0 / 3.0 << '\xFF' << TQ_String("tag:v0\n\t");
  }
  int i = 0;
  unsigned u = 0;
  float f = 0;
  double d = 0;
  char c = 0;
  TQ_String t;
  TQ_Stream s("rt.dat", "rb");
  // The file holds no type marks, so values must be read in the order and with the types they were
  // written.
  s >> i >> u >> f >> d >> c >> t;
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(i, 123456789);
  EXPECT_EQ(u, 4000000000u);
  EXPECT_EQ(f, 0.1f);
  EXPECT_EQ(d, -1.0 / 3.0);
  EXPECT_EQ(c, '\xFF');
  EXPECT_EQ(t, "tag:v0\n\t");
}

TEST(TQ_Stream, RawFunctionsCountElementsMoved) {
  void* f = TQ_open("raw.dat", "wb");
  ASSERT_NE(f, nullptr);
  const double d[3] = {1, 2, 3};
  const int k[2] = {5, 6};
  // The result counts elements, not bytes: three doubles give 3, not 24.
  EXPECT_EQ(TQ_write_d(d, 3, f), 3u);
  EXPECT_EQ(TQ_write_i(k, 2, f), 2u);
  EXPECT_EQ(TQ_write_c("xyz", 3, f), 3u);
  EXPECT_EQ(TQ_write_d(d, 0, f), 0u);
  EXPECT_EQ(TQ_flush(f), 0);
  EXPECT_EQ(TQ_close(f), 0);
  EXPECT_EQ(tq_test::ReadFile("raw.dat").size(), 24u + 8u + 3u);

  f = TQ_open("raw.dat", "rb");
  ASSERT_NE(f, nullptr);
  // Skip the doubles beneath the (still empty) stream buffer.
  EXPECT_EQ(TQ_seek(24, f), 24);
  int got[2] = {0, 0};
  EXPECT_EQ(TQ_read_i(got, 2, f), 2u);
  EXPECT_EQ(got[0], 5);
  EXPECT_EQ(got[1], 6);
  double more[4];
  // Of the 35 bytes, 24 were skipped and 8 read as ints. The remaining 3 do not make up one
  // double, so no element counts as read.
  EXPECT_EQ(TQ_read_d(more, 4, f), 0u);  // only 3 bytes left
  EXPECT_EQ(TQ_close(f), 0);
}

TEST(TQ_Stream, OpeningNeedsBinaryMode) {
  std::string out = tq_test::CaptureStdout([] {
    EXPECT_EQ(TQ_open("a.dat", "w"), nullptr);
    TQ_Stream s("b.dat", "r");
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.file, nullptr);
    // Closing a stream that never opened must not turn its failure into success.
    s.Close();
    EXPECT_EQ(s.status, 1);
  });
  EXPECT_EQ(tq_test::MaskLines(out),
            "TQ_STREAM a.dat must be opened in binary mode!\t(src/TQ_Stream:N)\n"
            "TQ_STREAM b.dat must be opened in binary mode!\t(src/TQ_Stream:N)\n");
  // The mode is checked before the file is touched, so the refused open must not leave an empty
  // a.dat behind.
  EXPECT_NE(access("a.dat", F_OK), 0);

  // A binary open that fails is silent; the caller reports it.
  out = tq_test::CaptureStdout([] {
    TQ_Stream s("missing/x.dat", "rb");
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.file, nullptr);
  });
  EXPECT_EQ(out, "");
  void* f = TQ_open("c.dat", "wb");
  EXPECT_NE(f, nullptr);
  EXPECT_EQ(TQ_close(f), 0);
  EXPECT_EQ(access("c.dat", F_OK), 0);
}

TEST(TQ_Stream, CloseReportsTheCloseResultOnce) {
  TQ_Stream s("ok.dat", "wb");
  s << 1;
  s.Close();
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.file, nullptr);
  // The file pointer is already null here, so a second Close has nothing to close and must keep
  // the earlier result.
  s.Close();
  EXPECT_EQ(s.status, 0);

  // A write that only fails when the buffer is flushed shows at Close.
  TQ_Stream full("/dev/full", "wb");
  ASSERT_NE(full.file, nullptr);
  full << 1.0;
  full.Close();
  EXPECT_NE(full.status, 0);
}

TEST(TQ_Stream, WritingToAReadOnlyStreamFails) {
  // Opening with "rb" does not create a file, so an empty one has to exist first.
  tq_test::WriteFile("ro.dat", "");
  TQ_Stream s("ro.dat", "rb");
  s << 5;
  EXPECT_EQ(s.status, 1);
  // The status is not reset between the writes, so this check and the last one also hold if it
  // simply stays at 1.
  s << TQ_String("abc");
  EXPECT_EQ(s.status, 1);
  TQ_List<double> l;
  l.Append(1);
  s << l;
  EXPECT_EQ(s.status, 1);
}

TEST(TQ_Stream, UnreadableCountOrLengthEmptiesTarget) {
  // These inputs have 0, 1 and 3 bytes, too few for the four-byte count. The explicit lengths
  // matter, because a literal with embedded NULs would otherwise end at the first one. Unlike a
  // bad but readable count, this case clears the target.
  for (const std::string& bytes :
       {std::string(), std::string("\x02", 1), std::string("\x02\0\0", 3)}) {
    TQ_String t("old");
    {
      Reader r(bytes);
      r.s >> t;
      EXPECT_EQ(r.s.status, 1);
    }
    EXPECT_EQ(t, "");

    TQ_List<double> l(5);
    l.Append(1);
    l.Append(2);
    Reader r(bytes);
    r.s >> l;
    EXPECT_EQ(r.s.status, 1);
    EXPECT_EQ(l.count, 0);
    EXPECT_EQ(l.capacity, 1);
  }
}

TEST(TQ_Stream, TruncatedOrHostileCountsFailAndLeaveTargetUnchanged) {
  const double one = 1.0;
  std::string oneDouble(reinterpret_cast<const char*>(&one), 8);
  // INT_MAX doubles are about 16 GiB, a byte size that overflows 32-bit arithmetic. In the last
  // two cases the count 2 asks for 16 bytes, but only 8 and 13 follow.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"negative", le32(-1) + oneDouble},
      {"most negative", le32(INT_MIN)},
      {"huge", le32(INT_MAX) + oneDouble},
      {"one more than present", le32(2) + oneDouble},
      {"ends inside an element", le32(2) + oneDouble + oneDouble.substr(0, 5)},
  };
  for (const auto& c : cases) {
    TQ_List<double> l;
    l.Append(42);
    Reader r(c.bytes);
    r.s >> l;
    EXPECT_EQ(r.s.status, 1) << c.what;
    EXPECT_EQ(listText(l), "42.000000;") << c.what;
  }

  struct TextCase {
    const char* what;
    std::string bytes;
  } texts[] = {
      {"negative", le32(-5) + "abcde"},
      {"huge", le32(INT_MAX) + "abc"},
      {"longer than the rest", le32(4) + "abc"},
  };
  for (const auto& c : texts) {
    TQ_String t("old");
    Reader r(c.bytes);
    r.s >> t;
    EXPECT_EQ(r.s.status, 1) << c.what;
    EXPECT_EQ(t, "old") << c.what;
  }

  // A list of texts whose count only fits the file if texts were free.
  TQ_List<TQ_String> names;
  names.Append("keep");
  // Each text needs at least its four-byte length, so three need 12 bytes, while only 8 follow the
  // count.
  Reader r(le32(3) + le32(0) + le32(0));
  r.s >> names;
  EXPECT_EQ(r.s.status, 1);
  ASSERT_EQ(names.count, 1);
  EXPECT_EQ(names.data[0], "keep");
}

TEST(TQ_Stream, HostileCountFromAPipeIsReadOnlyAsFarAsDataArrives) {
  // A pipe has no size to check against: the reader must not trust the count.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The sixteen zero bytes are two complete doubles, so the reader gets real elements before the
  // data ends and must still leave the target alone.
  std::string bytes = le32(INT_MAX) + std::string(16, '\0');
  ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // Without this the reader would wait for more data forever, as a pipe ends only when its last
  // writer closes.
  close(fds[1]);
  // The stream takes a path, and this Linux path opens the pipe behind an existing descriptor.
  std::string path = "/proc/self/fd/" + std::to_string(fds[0]);
  {
    TQ_Stream s(path.c_str(), "rb");
    ASSERT_NE(s.file, nullptr);
    TQ_List<double> l;
    l.Append(3);
    s >> l;
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(listText(l), "3.000000;");
  }
  close(fds[0]);

  ASSERT_EQ(pipe(fds), 0);
  bytes = le32(1 << 30) + "ab";
  ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fds[1]);
  path = "/proc/self/fd/" + std::to_string(fds[0]);
  {
    TQ_Stream s(path.c_str(), "rb");
    TQ_String t("old");
    s >> t;
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(t, "old");
  }
  close(fds[0]);
}

// A digest depends on the bytes alone, not on how they were cut: the same
// block written element by element, read back, or added in odd pieces.
// Any byte changed, dropped or added changes it.
TEST(TQ_Stream, ADigestIsOfTheBytesAsTheFileHoldsThem) {
  // The last piece may be shorter, hence the min. A piece of zero would never advance the loop.
  auto digestOf = [](const std::string& bytes, size_t piece) {
    TQ_Digest d;
    for (size_t at = 0; at < bytes.size(); at += piece)
      d.Add(bytes.data() + at, std::min(piece, bytes.size() - at));
    return d.Value();
  };
  TQ_List<double> values(3);
  for (double v : {1.5, -2.0, 1e300}) values.Append(v);
  unsigned long long written = 0;
  {
    TQ_Stream s("block.dat", "wb");
    // Attached before the first write, so that it covers the file from its first byte.
    const TQ_StreamDigest passed(s);
    // An int and a text put the doubles off the eight-byte words.
    s << 7;
    // The doubles start at byte 4 + 7 + 4 = 15, and the whole block is 40 bytes long.
    s << TQ_String("abc");
    s << values;
    s << 'z';
    ASSERT_EQ(s.status, 0);
    ASSERT_TRUE(passed.Whole());
    written = passed.Value();
  }
  const std::string bytes = tq_test::ReadFile("block.dat");
  // Pieces of 3 and 13 both leave a last piece of one byte, while 8 divides the 40 bytes evenly.
  for (size_t piece : {size_t{1}, size_t{3}, size_t{8}, size_t{13}, bytes.size()})
    EXPECT_EQ(digestOf(bytes, piece), written) << piece;
  {
    TQ_Stream s("block.dat", "rb");
    const TQ_StreamDigest passed(s);
    int n = 0;
    TQ_String text;
    TQ_List<double> back;
    char z = 0;
    s >> n >> text >> back >> z;
    ASSERT_EQ(s.status, 0);
    EXPECT_EQ(passed.Value(), written);
    // A second stream open meanwhile is not part of it.
    TQ_Stream other("block.dat", "rb");
    other >> n;
    EXPECT_EQ(passed.Value(), written);
  }
  std::string changed = bytes;
  // Flips one bit of byte 20, which lies inside the first double.
  changed[bytes.size() / 2] ^= 1;
  EXPECT_NE(digestOf(changed, 8), written);
  EXPECT_NE(digestOf(bytes.substr(0, bytes.size() - 1), 8), written);
  EXPECT_NE(digestOf(bytes + std::string(1, '\0'), 8), written);
  // A single zero byte must differ from no bytes at all, so the length has to count and not just
  // the values.
  EXPECT_NE(digestOf("", 1), digestOf(std::string(1, '\0'), 1));
}
