// The binary records of both field classes: exact bytes, round trips, and
// records that are cut short or lie about their sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "SW_FieldRecord.h"
#include "SW_ScalarField.h"
#include "SW_VectorField.h"
#include "TQ_Stream.h"
#include "field_test_support.h"

using field_test::S;

namespace {

// Reads the whole file byte for byte. The character is kept in an int because a byte 0xFF cast to
// char too early could not be told from EOF, and records hold arbitrary bytes.
std::string readAll(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  std::string s;
  int c;
  while ((c = std::fgetc(f)) != EOF) s.push_back(static_cast<char>(c));
  std::fclose(f);
  return s;
}

void writeAll(const char* path, const std::string& bytes) {
  std::FILE* f = std::fopen(path, "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// The four bytes of v as they lie in memory, so expected records are built in the byte order of
// the machine that runs the test.
std::string int32(int v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// Returns the bytes a field writes as its plain record. The inner block destroys the stream before
// the file is read back, so nothing is still held in a buffer. Each call overwrites rec.bin, which
// is why the content is returned as a string.
template <class F>
std::string saved(const F& f) {
  {
    TQ_Stream s("rec.bin", "wb");
    EXPECT_EQ(f.SaveDataTo(s), 0);
  }
  return readAll("rec.bin");
}

// Masks the line number of an IO error location.
std::string masked(const TQ_String& status) {
  std::string s = status.c_str();
  // The last colon is the one before the line number; the status has an earlier one after the
  // field's name. "v: IO error at src/SW_Workspace:123" becomes "v: IO error at
  // src/SW_Workspace:N".
  const auto colon = s.rfind(':');
  return colon == std::string::npos ? s : s.substr(0, colon + 1) + "N";
}

}  // namespace

TEST(SW_FieldRecord, BytesOfBothRecords) {
  field_test::UseAttributeDirs();
  SW_ScalarField sf("s", nullptr);
  SW_VectorField vf("v", nullptr);
  // An empty field still writes a full record: 4 bytes of tag length, 17 of tag and 4 of count, 25
  // bytes in all. The offsets below build on this.
  EXPECT_EQ(saved(sf), int32(17) + "SW_ScalarField:v0" + int32(0));
  EXPECT_EQ(saved(vf), int32(17) + "SW_VectorField:v0" + int32(0));
  for (float x : {1.5f, -0.0f, 3e38f}) sf.values.Append(x);
  for (double x : {1.0, 2.0, 3.0}) vf.values.Append(TQ_Vec(x, -x, x / 3));
  const std::string s = saved(sf), v = saved(vf);
  // Three floats take 12 bytes after the 25 of the header, three vectors of three doubles take 72.
  ASSERT_EQ(s.size(), 25u + 12);
  ASSERT_EQ(v.size(), 25u + 72);
  float f1;
  // The second float is -0.0f. It compares equal to 0, so only its sign bit shows that it was
  // stored unchanged.
  std::memcpy(&f1, s.data() + 25 + 4, 4);
  EXPECT_EQ(std::signbit(f1), true);
  double d;
  std::memcpy(&d, v.data() + 25 + 24 + 8, 8);  // y of the second vector
  EXPECT_EQ(d, -2.0);
}

TEST(SW_FieldRecord, RoundTripIsBitIdenticalAndStopsAfterTheRecord) {
  field_test::UseAttributeDirs();
  SW_ScalarField sf("s", nullptr);
  SW_VectorField vf("v", nullptr);
  for (int i = 0; i < 100; i++) {
    // Fractions without a short decimal form, and doubles far outside the range of float, would
    // not survive a detour through text or single precision.
    sf.values.Append(1.0f / (i + 1) - 0.37f * i);
    vf.values.Append(TQ_Vec(i / 7.0, -i * 1e-300, 1e300 / (i + 1)));
  }
  // Both calls use rec.bin, but each one writes and reads it back before it returns, so the order
  // in which they are evaluated does not matter.
  const std::string bytes = saved(sf) + saved(vf) + "tail";
  writeAll("two.bin", bytes);
  SW_ScalarField s2("s2", nullptr);
  SW_VectorField v2("v2", nullptr);
  s2.values.Append(9);  // dropped by the read
  TQ_Stream in("two.bin", "rb");
  ASSERT_EQ(s2.LoadDataFrom(in), 0);
  ASSERT_EQ(v2.LoadDataFrom(in), 0);
  ASSERT_EQ(s2.values.count, 100);
  ASSERT_EQ(v2.values.count, 100);
  EXPECT_EQ(std::memcmp(s2.values.data, sf.values.data, 400), 0);
  for (int i = 0; i < 100; i++) EXPECT_EQ(v2.values[i], vf.values[i]);
  char next[4];
  // Reads directly from the stream's file: the loads must have consumed exactly their two records,
  // not a byte of what follows.
  ASSERT_EQ(TQ_read_c(next, 4, in.file), 4u);
  EXPECT_EQ(std::string(next, 4), "tail");
}

TEST(SW_FieldRecord, BadRecordsFailCleanlyAndLeaveTheFieldAsItWas) {
  field_test::UseAttributeDirs();
  SW_ScalarField sf("s", nullptr);
  for (float x : {1, 2, 3}) sf.values.Append(x);
  const std::string good = saved(sf);
  const std::string head = int32(17) + "SW_ScalarField:v0";
  // The good record is 37 bytes: tag length up to 4, tag up to 21, count up to 25, then 12 bytes
  // of values. The cuts at 2, 10, 23 and 31 each fall inside one of these parts; 31 leaves one and
  // a half floats.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"cut in the tag length", good.substr(0, 2)},
      {"cut in the tag", good.substr(0, 10)},
      {"cut in the count", good.substr(0, 23)},
      {"cut in the values", good.substr(0, 25 + 6)},
      {"vector tag", int32(17) + "SW_VectorField:v0" + int32(0)},
      {"negative tag length", int32(-5) + "SW_ScalarField:v0"},
      {"huge tag length", int32(0x7fffffff) + "SW_ScalarField:v0"},
      {"negative count", head + int32(-1)},
      {"count past the end", head + int32(0x7fffffff) + std::string(8, '\0')},
  };
  for (const Case& c : cases) {
    SW_ScalarField f("target", nullptr);
    f.values.Append(42);
    writeAll("bad.bin", c.bytes);
    TQ_Stream in("bad.bin", "rb");
    // The status is shared by all objects, so it is cleared to keep the message of the previous
    // case from satisfying this one.
    TQ_Object::_execStatus = "";
    EXPECT_EQ(f.LoadDataFrom(in), 1) << c.what;
    EXPECT_EQ(masked(TQ_Object::_execStatus), "target: IO error at src/SW_Workspace:N") << c.what;
    // The 42 put in beforehand must still be the only value: a failed load may not clear or resize
    // the field first.
    ASSERT_EQ(f.values.count, 1) << c.what;
    EXPECT_EQ(f.values[0], 42) << c.what;
  }

  // A scalar record read as a vector record: the stream stands after the tag.
  writeAll("s.bin", good);
  SW_VectorField vf("v", nullptr);
  TQ_Stream in("s.bin", "rb");
  EXPECT_EQ(vf.LoadDataFrom(in), 1);
  EXPECT_EQ(vf.values.count, 0);
  // Both tags are 17 characters long, so the refused load has consumed 21 bytes and the next int
  // is the scalar record's count, 3. The start value -1 cannot be mistaken for it.
  int count = -1;
  in >> count;
  EXPECT_EQ(count, 3);
}

TEST(SW_FieldRecord, WriteFailureIsReported) {
  field_test::UseAttributeDirs();
  SW_VectorField vf("v", nullptr);
  vf.values.Append(TQ_Vec(1, 2, 3));
  // The file has to exist before it can be opened for reading; the write then fails on an open
  // stream, not on a missing one.
  writeAll("ro.bin", "");
  TQ_Stream s("ro.bin", "rb");  // a stream that takes no value
  ASSERT_NE(s.file, nullptr);
  TQ_Object::_execStatus = "";
  EXPECT_EQ(vf.SaveDataTo(s), 1);
  EXPECT_EQ(masked(TQ_Object::_execStatus), "v: IO error at src/SW_Workspace:N");
}

namespace {

template <class F>
std::string savedSparse(const F& f) {
  {
    TQ_Stream s("rec.bin", "wb");
    EXPECT_EQ(sw_field_record::SaveSparse(f, s), 0);
  }
  return readAll("rec.bin");
}

}  // namespace

TEST(SW_FieldRecord, SparseRecordCostsWhatTheValuesHoldAndGivesBackTheBits) {
  field_test::UseAttributeDirs();
  const std::string head = int32(24) + "SW_ScalarField:sparse:v0";
  // Zero but for a few runs: two values 2 apart are joined, -0 and NaN are values.
  SW_ScalarField sf("s", nullptr);
  for (int i = 0; i < 100000; i++) sf.values.Append(0.0f);
  sf.values[0] = 1.5f;
  sf.values[500] = -0.0f;
  sf.values[503] = std::nanf("");
  sf.values[99999] = 7.0f;
  const std::string bytes = savedSparse(sf);
  // After the tag come the value count, the run count, and for each run its start, length and raw
  // floats. The runs are 0 (1 value), 500 to 503 (4 values, the zeros at 501 and 502 included) and
  // 99999 (1 value). Joining costs 8 bytes of zeros, as much as the start and length of another
  // run.
  EXPECT_EQ(bytes, head + int32(100000) + int32(3) + int32(0) + int32(1) +
                       std::string(reinterpret_cast<const char*>(&sf.values[0]), 4) + int32(500) +
                       int32(4) + std::string(reinterpret_cast<const char*>(&sf.values[500]), 16) +
                       int32(99999) + int32(1) +
                       std::string(reinterpret_cast<const char*>(&sf.values[99999]), 4));

  // Both records through the one reader, bit for bit; an empty and an all-zero field.
  SW_ScalarField empty("e", nullptr), zeros("z", nullptr);
  for (int i = 0; i < 5; i++) zeros.values.Append(0.0f);
  EXPECT_EQ(savedSparse(zeros), head + int32(5) + int32(0));
  writeAll("all.bin", bytes + saved(sf) + savedSparse(empty) + savedSparse(zeros));
  TQ_Stream in("all.bin", "rb");
  // The order matches the records in all.bin: sf as sparse and as plain record, then the empty and
  // the all-zero field.
  for (const SW_ScalarField* want : {&sf, &sf, &empty, &zeros}) {
    SW_ScalarField got("g", nullptr);
    got.values.Append(9);
    // The last argument is the largest count accepted; sf holds exactly 100000 values, so a count
    // equal to it must load.
    ASSERT_EQ(sw_field_record::Load(got, in, 100000), 0);
    ASSERT_EQ(got.values.count, want->values.count);
    // Compared as bytes, since NaN is unequal to itself and -0 equals 0.
    EXPECT_EQ(std::memcmp(got.values.data, want->values.data, 4 * static_cast<size_t>(want->values.count)), 0);
  }
}

// Values that mean nothing where another field is 0 are read back as 0.
TEST(SW_FieldRecord, SparseRecordKeepsOnlyWhereTheOtherFieldHoldsSomething) {
  field_test::UseAttributeDirs();
  SW_ScalarField enthalpy("h", nullptr);
  TQ_List<float> mass;
  const float h[] = {-5, -6, -7, -8, -9, -10, -11};
  const float m[] = {0, 2, 0, 0, 0, 0, 3};
  for (int i = 0; i < 7; i++) enthalpy.values.Append(h[i]), mass.Append(m[i]);
  {
    TQ_Stream out("rec.bin", "wb");
    // The mass list decides what is kept: it is nonzero at 1 and 6 only, so of seven nonzero
    // enthalpies just -6 and -11 come back.
    ASSERT_EQ(sw_field_record::SaveSparse(enthalpy, out, &mass), 0);
  }
  SW_ScalarField got("g", nullptr);
  TQ_Stream in("rec.bin", "rb");
  ASSERT_EQ(sw_field_record::Load(got, in, 7), 0);
  ASSERT_EQ(got.values.count, 7);
  const float want[] = {0, -6, 0, 0, 0, 0, -11};
  for (int i = 0; i < 7; i++) EXPECT_EQ(got.values[i], want[i]) << i;
}

TEST(SW_FieldRecord, LyingSparseRecordsFailAndLeaveTheFieldAsItWas) {
  field_test::UseAttributeDirs();
  const std::string head = int32(24) + "SW_ScalarField:sparse:v0";
  // The explicit length is needed because the bytes start with zeros, where a plain C string would
  // end.
  const std::string one = std::string("\0\0\x80\x3f", 4);  // 1.0f
  // In "run past the count" a run of 2 from 9 would end at 11 of 10 values. In "runs overlap" the
  // first run covers 3 and 4 and the second starts at 4.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"negative count", head + int32(-1) + int32(0)},
      {"more runs than values", head + int32(4) + int32(5)},
      {"runs past the file", head + int32(10) + int32(9) + int32(0) + int32(1) + one},
      {"run past the count", head + int32(10) + int32(1) + int32(9) + int32(2) + one + one},
      {"empty run", head + int32(10) + int32(1) + int32(3) + int32(0)},
      {"runs overlap", head + int32(10) + int32(2) + int32(3) + int32(2) + one + one + int32(4) +
                           int32(1) + one},
      {"runs out of order", head + int32(10) + int32(2) + int32(5) + int32(1) + one + int32(2) +
                                int32(1) + one},
      {"cut in a run", head + int32(10) + int32(1) + int32(3) + int32(2) + one},
      {"another tag", int32(24) + "SW_ScalarField:sparse:v9" + int32(0) + int32(0)},
  };
  for (const Case& c : cases) {
    SW_ScalarField f("target", nullptr);
    f.values.Append(42);
    writeAll("bad.bin", c.bytes);
    TQ_Stream in("bad.bin", "rb");
    TQ_Object::_execStatus = "";
    // No record here claims more than the 10 values allowed, so the result must be 1 for a damaged
    // record, not the 2 checked below.
    EXPECT_EQ(sw_field_record::Load(f, in, 10), 1) << c.what;
    EXPECT_EQ(masked(TQ_Object::_execStatus), "target: IO error at src/SW_Workspace:N") << c.what;
    ASSERT_EQ(f.values.count, 1) << c.what;
    EXPECT_EQ(f.values[0], 42) << c.what;
  }
  // A count above the caller's mesh is no IO error: the record is another
  // mesh's. Nothing is allocated or changed.
  writeAll("bad.bin", head + int32(11) + int32(0));
  SW_ScalarField f("target", nullptr);
  f.values.Append(42);
  TQ_Stream in("bad.bin", "rb");
  // 11 is the smallest count above the limit of 10. The separate result lets a caller tell a
  // record of another mesh from a damaged one.
  EXPECT_EQ(sw_field_record::Load(f, in, 10), 2);
  ASSERT_EQ(f.values.count, 1);
}
