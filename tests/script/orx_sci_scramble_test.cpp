// Script-file scrambling: the byte steps, round trips for many lengths and
// keys, and the file operations with their results.
#include <cstring>

#include "script_test_util.h"
#include "tq_test_support.h"

namespace {

TEST(Scrambler, SwapBlockPairsLeavesALastPairAtTheEndAlone) {
  unsigned char four[] = {0, 1, 2, 3};
  orx_sci_swap_block_pairs(4, four, 2);
  EXPECT_EQ(std::vector<int>(four, four + 4), (std::vector<int>{0, 1, 2, 3}));
  unsigned char five[] = {0, 1, 2, 3, 4};
  orx_sci_swap_block_pairs(5, five, 2);
  EXPECT_EQ(std::vector<int>(five, five + 5), (std::vector<int>{2, 3, 0, 1, 4}));
}

// Known answers, worked by hand from the steps of one pass (sums from the
// last byte on, key added, reversal, block reversal, block-pair swap): a
// change of any step, or of a block size, changes these bytes.
TEST(Scrambler, KnownKeyAndTextGiveKnownBytes) {
  struct Case {
    const char* key;
    std::vector<int> plain;
    std::vector<int> scrambled;
  };
  const Case cases[] = {
      // One pass: rotation 1, pairs of single bytes.
      {"A", {1, 2, 3, 4, 5}, {73, 71, 80, 76, 85}},
      // Pairs of two bytes in the first pass, single bytes in the second.
      {"AB", {1, 2, 3, 4, 5}, {52, 226, 197, 122, 25}},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> t(c.plain.begin(), c.plain.end());
    orx_sci_scramble(static_cast<int64_t>(t.size()), t.data(), c.key);
    EXPECT_EQ(std::vector<int>(t.begin(), t.end()), c.scrambled) << c.key;
    orx_sci_unscramble(static_cast<int64_t>(t.size()), t.data(), c.key);
    EXPECT_EQ(std::vector<int>(t.begin(), t.end()), c.plain) << c.key;
  }
}

TEST(Scrambler, RoundTripsEveryLengthFromTwo) {
  const char* keys[] = {"k", "key", orx_sci_builtin_key, "\xff\x01\x80 binary"};
  for (const char* key : keys) {
    for (size_t n : {2u, 3u, 5u, 6u, 22u, 56u, 110u, 4096u, 5003u}) {
      std::vector<unsigned char> plain(n);
      for (size_t i = 0; i < n; i++) plain[i] = static_cast<unsigned char>((i * 131 + 7) & 0xff);
      std::vector<unsigned char> t = plain;
      orx_sci_scramble(static_cast<int64_t>(n), t.data(), key);
      EXPECT_NE(t, plain) << n;
      orx_sci_unscramble(static_cast<int64_t>(n), t.data(), key);
      EXPECT_EQ(t, plain) << "length " << n << " key " << key;
    }
  }
}

TEST(Scrambler, EmptyKeyOrTextChangesNothing) {
  unsigned char t[] = {1, 2, 3};
  orx_sci_scramble(3, t, "");
  EXPECT_EQ(std::vector<int>(t, t + 3), (std::vector<int>{1, 2, 3}));
  orx_sci_scramble(0, t, "key");
}

TEST(Scrambler, BuiltInKeyHasTheStatedForm) {
  EXPECT_EQ(strlen(orx_sci_builtin_key), 55u);
}

TEST(Scrambler, EncryptAndDecryptFiles) {
  std::string plain(100, 'x');
  for (size_t i = 0; i < plain.size(); i++) plain[i] = static_cast<char>('a' + i % 26);
  tq_test::WriteFile("p.txt", plain);
  ASSERT_EQ(orx_sci_Encrypt("p.txt", "secret key"), 0);
  std::string enc = tq_test::ReadFile("p.txt.enc");
  EXPECT_EQ(enc.size(), 122u);
  EXPECT_EQ(enc.find("ENC-START"), std::string::npos);
  ASSERT_EQ(orx_sci_Decrypt("p.txt.enc", "secret key"), 0);
  EXPECT_EQ(tq_test::ReadFile("p.txt.enc.dec"), plain);

  // A key of four characters or fewer scrambles with the built-in key.
  ASSERT_EQ(orx_sci_Encrypt("p.txt", "abcd"), 0);
  ASSERT_EQ(orx_sci_Decrypt("p.txt.enc", orx_sci_builtin_key), 0);
  EXPECT_EQ(tq_test::ReadFile("p.txt.enc.dec"), plain);

  EXPECT_EQ(orx_sci_Decrypt("p.txt.enc", nullptr), 1);
  EXPECT_EQ(orx_sci_Encrypt("missing.txt", nullptr), 3);
  EXPECT_EQ(orx_sci_Encrypt(std::string(508, 'a').c_str(), nullptr), 2);
  EXPECT_EQ(orx_sci_Encrypt("p.txt", nullptr), 0);
  ASSERT_EQ(system("mkdir -p ro.txt.enc"), 0);  // output cannot be opened
  tq_test::WriteFile("ro.txt", "x");
  EXPECT_EQ(orx_sci_Encrypt("ro.txt", nullptr), 4);
}

}  // namespace
