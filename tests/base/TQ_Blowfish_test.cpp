// Tests of the Blowfish cipher: published vectors, key limits, the buffer
// modes' chaining, and the letter form with its encode/decode pair.
#include "TQ_Blowfish.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Two digits make one byte, so "F0E1D2" becomes three bytes. A single digit left at the end is
// dropped, and text that is not hexadecimal makes std::stoi throw.
std::vector<unsigned char> hex(const char* text) {
  std::vector<unsigned char> bytes;
  for (const char* p = text; p[0] && p[1]; p += 2)
    bytes.push_back(static_cast<unsigned char>(std::stoi(std::string(p, 2), nullptr, 16)));
  return bytes;
}

// Frees with delete[] the array that encoded or decoded hands to its caller. A null result needs
// no check, as delete[] ignores it. Copying is disabled because two copies would free the same
// array.
struct Owned {
  char* p;
  explicit Owned(char* text) : p(text) {}
  ~Owned() { delete[] p; }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
};

}  // namespace

TEST(TQ_Blowfish, PublishedVectorsEncipherAndDecipher) {
  struct Case {
    const char *key, *plain, *cipher;
  } cases[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
      // One key taken at several lengths, from a single byte to 24 bytes.
      {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
      {"F0E1D2", "FEDCBA9876543210", "E9C2B70A1BC65CF3"},
      {"F0E1D2C3B4A59687", "FEDCBA9876543210", "E87A244E2CC85E82"},
      {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
  };
  // One object is keyed anew for every case, so each init has to replace the earlier schedule
  // completely.
  bf cipher;
  for (const auto& c : cases) {
    const std::vector<unsigned char> key = hex(c.key), plain = hex(c.plain);
    ASSERT_EQ(cipher.init(key.data(), static_cast<int>(key.size())), 0) << c.key;
    std::vector<unsigned char> block = plain;
    // Both directions work in place on 8 bytes, so the deciphered block is compared with the
    // separate plain copy.
    cipher.encrypt(block.data());
    EXPECT_EQ(block, hex(c.cipher)) << c.key;
    cipher.decrypt(block.data());
    EXPECT_EQ(block, plain) << c.key;
  }
  EXPECT_EQ(cipher.autotest(), 0);
}

TEST(TQ_Blowfish, KeyLengthMustBeOneTo56Bytes) {
  // The buffer really holds 57 bytes, one more than the longest key accepted, so every length
  // tried below stays inside it.
  std::vector<unsigned char> key(57, 0x5A);
  bf cipher;
  ASSERT_EQ(cipher.init(key.data(), 8), 0);
  unsigned char reference[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Enciphered under the valid key, this is the yardstick for whether the refused keys further
  // down have altered the schedule.
  cipher.encrypt(reference);

  EXPECT_EQ(cipher.init(key.data(), 57), -1);
  EXPECT_EQ(cipher.init(key.data(), 0), -1);  // nothing to repeat through the schedule
  EXPECT_EQ(cipher.init(nullptr, 8), -1);
  unsigned char block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  cipher.encrypt(block);
  EXPECT_EQ(std::memcmp(block, reference, 8), 0) << "a refused key leaves the schedule";

  EXPECT_EQ(cipher.init(key.data(), 56), 0);
}

// The cases fix the order of the checks: null buffer -4, then a length that is negative or no
// multiple of 8 gives -1, then a null mode -2, then an unknown mode -3. A length of 12 with a null
// mode therefore reports -1. Mode names must match exactly, including case and trailing blanks,
// and length 0 succeeds without touching the buffer.
TEST(TQ_Blowfish, BufferArgumentsAreCheckedInOrderBeforeAnyChange) {
  struct Case {
    bool nullData;
    int len;
    const char* mode;
    int result;
  } cases[] = {
      {true, 12, nullptr, -4},  // the null buffer is reported first
      {false, 12, "ecb", -1},  {false, -8, "ecb", -1}, {false, 12, nullptr, -1},
      {false, 8, nullptr, -2}, {false, 8, "ECB", -3},  {false, 8, "cbc ", -3},
      {false, 0, "ofb", 0},
  };
  bf cipher;
  const unsigned char key[] = "key";
  ASSERT_EQ(cipher.init(key, 3), 0);
  for (const auto& c : cases) {
    unsigned char data[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    unsigned char* buffer = c.nullData ? nullptr : data;
    EXPECT_EQ(cipher.sencrypt(buffer, c.len, c.mode, nullptr), c.result) << c.len;
    EXPECT_EQ(cipher.sdecrypt(buffer, c.len, c.mode, nullptr), c.result) << c.len;
    EXPECT_EQ(data[0], 9);
    EXPECT_EQ(data[15], 6);
  }
}

TEST(TQ_Blowfish, ModesChainBlocksAndRoundTrip) {
  bf cipher;
  const unsigned char key[] = "chaining";
  ASSERT_EQ(cipher.init(key, 8), 0);
  const unsigned char iv[8] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
  unsigned char plain[24];
  // The largest value is 23 * 11 = 253, so no byte wraps and all 24 differ, which makes swapped or
  // repeated blocks visible.
  for (int i = 0; i < 24; ++i) plain[i] = static_cast<unsigned char>(i * 11);

  // What each mode must give, built from single-block enciphering.
  auto expected = [&](const std::string& mode, const unsigned char* start) {
    std::vector<unsigned char> out(plain, plain + 24);
    // The chaining register starts as the initial vector and carries state from block to block; in
    // ecb it stays unused.
    unsigned char reg[8];
    std::memcpy(reg, start, 8);
    for (int b = 0; b < 3; ++b) {
      unsigned char* B = &out[8 * b];
      if (mode == "ecb") {
        cipher.encrypt(B);
      } else if (mode == "cbc") {
        // For cbc the register is mixed in before enciphering, and the finished cipher block
        // becomes the next register.
        for (int i = 0; i < 8; ++i) B[i] ^= reg[i];
        cipher.encrypt(B);
        std::memcpy(reg, B, 8);
      } else {
        // For cfb and ofb the register is enciphered, not the data. Then cfb continues from the
        // cipher block just made, while ofb keeps the enciphered register and so never depends on
        // the data.
        cipher.encrypt(reg);
        for (int i = 0; i < 8; ++i) B[i] ^= reg[i];
        if (mode == "cfb") std::memcpy(reg, B, 8);
      }
    }
    return out;
  };

  const unsigned char zeros[8] = {};
  for (const char* mode : {"ecb", "cbc", "cfb", "ofb"}) {
    // A null start must behave like an initial vector of eight zero bytes, which is why zeros
    // stands in for it in the expectation.
    for (const unsigned char* start : {iv, static_cast<const unsigned char*>(nullptr)}) {
      unsigned char data[24];
      std::memcpy(data, plain, 24);
      ASSERT_EQ(cipher.sencrypt(data, 24, mode, start), 0);
      EXPECT_EQ(std::vector<unsigned char>(data, data + 24), expected(mode, start ? start : zeros))
          << mode << (start ? " iv" : " no iv");
      // Deciphering gets the same start again, since every call chains from the vector passed to
      // it and not from where the last call ended.
      ASSERT_EQ(cipher.sdecrypt(data, 24, mode, start), 0);
      EXPECT_EQ(std::memcmp(data, plain, 24), 0) << mode;
    }
  }
}

// Each byte is written as quotient and remainder by 26, counted from A: 26 is 1 and 0, giving
// "BA", and 255 is 9 and 21, giving "JV". The ninth character holds the terminating zero.
TEST(TQ_Blowfish, LettersAreTwoCapitalsPerByte) {
  const unsigned char bytes[4] = {0, 25, 26, 255};
  char letters[9];
  bf::u2p(bytes, 4, letters);
  EXPECT_STREQ(letters, "AAAZBAJV");
  unsigned char back[4] = {};
  bf::p2u(letters, 4, back);
  EXPECT_EQ(std::memcmp(back, bytes, 4), 0);
}

TEST(TQ_Blowfish, EncodedTextDecodesWithTheSameKey) {
  struct Case {
    std::string text;
    size_t letters;
  } cases[] = {{"", 16}, {"seven!!", 16}, {"8 chars!", 32}, {"a longer line of text", 48}};
  // The terminating zero is enciphered along with the text and the sum is filled up to whole
  // blocks of 8 bytes, each byte taking two letters. Seven characters plus the zero fit one block,
  // 16 letters; eight need a second block, 32 letters; 21 need three, 48 letters.
  for (const auto& c : cases) {
    Owned enc(bf::encoded("the key", c.text.c_str()));
    ASSERT_NE(enc.p, nullptr);
    EXPECT_EQ(std::strlen(enc.p), c.letters) << c.text;
    EXPECT_EQ(std::string(enc.p).find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
              std::string::npos);
    Owned dec(bf::decoded("the key", enc.p));
    ASSERT_NE(dec.p, nullptr);
    EXPECT_EQ(std::string(dec.p), c.text);
    // A wrong key is not reported as an error: decoding still returns a text, just a different
    // one.
    Owned wrong(bf::decoded("another key", enc.p));
    EXPECT_NE(std::string(wrong.p), c.text);
  }

  // The empty text is one enciphered block of zeros.
  bf cipher;
  const unsigned char key[] = "the key";
  // The key is its 7 characters without the terminating zero; counting that in would give another
  // schedule and other letters.
  ASSERT_EQ(cipher.init(key, 7), 0);
  unsigned char block[8] = {};
  cipher.encrypt(block);
  char letters[17];
  bf::u2p(block, 8, letters);
  Owned empty(bf::encoded("the key", ""));
  EXPECT_STREQ(empty.p, letters);
}

TEST(TQ_Blowfish, KeyTextBeyond56CharactersIsCut) {
  const std::string key56(56, 'k');
  // Unlike init, which refuses 57 bytes, the text form uses the first 56 characters, so keys that
  // differ only after them give the same result.
  Owned a(bf::encoded((key56 + "tail").c_str(), "text"));
  Owned b(bf::encoded(key56.c_str(), "text"));
  EXPECT_STREQ(a.p, b.p);
}

// Refusals return null, so there is nothing to free. Letters must come in groups of 16, one block:
// 24 letters are 12 bytes, a block and a half.
TEST(TQ_Blowfish, EmptyKeyAndBrokenLettersAreRefused) {
  EXPECT_EQ(bf::encoded("", "text"), nullptr);
  EXPECT_EQ(bf::decoded("", "AAAAAAAAAAAAAAAA"), nullptr);
  EXPECT_EQ(bf::encoded(nullptr, "text"), nullptr);
  EXPECT_EQ(bf::encoded("key", nullptr), nullptr);
  EXPECT_EQ(bf::decoded("key", "AAAAAAAAAAAAAAA"), nullptr) << "15 letters: no whole block";
  EXPECT_EQ(bf::decoded("key", "AAAAAAAAAAAAAAAAAAAAAAAA"), nullptr) << "24 letters";
  // Letters not made by `encoded` still give a terminated text.
  Owned junk(bf::decoded("key", "JVJVJVJVJVJVJVJV"));
  ASSERT_NE(junk.p, nullptr);
  // One block decodes to at most 8 characters, so the result must be terminated even if none of
  // its 8 bytes is zero.
  EXPECT_LE(std::strlen(junk.p), 8u);
}
