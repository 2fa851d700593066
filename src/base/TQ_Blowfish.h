// The Blowfish block cipher (64-bit blocks, keys of 1 to 56 bytes) with the
// buffer modes ECB, CBC, CFB and OFB, a self-test against the published test
// vectors, and a text form of bytes as capital letters.
//
// What this is not: protection. `encoded`/`decoded` turn a text into letters
// with a key text in ECB mode, without salt, integrity check or key
// derivation; anyone holding the key text (which travels with whatever uses
// it) reads the text back. Use them to keep text from being read at a glance,
// never to keep a secret.
#pragma once

#include <cstdint>

class bf {
 public:
  // A 32-bit word that can also be addressed as its four bytes; the round
  // function picks the bytes through the byte-position table, so the cipher
  // gives the same results on hosts of either byte order.
  union b32 {
    std::uint32_t word;
    unsigned char byte[4];
  };

  // Notes the host's byte order. The key tables are zero until `init`.
  bf();
  // Resets the tables, so no key schedule outlives the instance.
  ~bf();
  bf(const bf&) = delete;
  bf& operator=(const bf&) = delete;

  // Copies the standard initial P-array and S-boxes into the instance.
  void reset();

  // Sets up the key schedule for len key bytes. Answers 0, or -1 (instance
  // unchanged) when len is not 1 to 56 or key is null.
  [[nodiscard]] int init(const unsigned char* key, int len);

  // Enciphers or deciphers one block given as its two halves, in place.
  void wencrypt(b32* L, b32* R) const;
  void wdecrypt(b32* L, b32* R) const;

  // Enciphers or deciphers one 8-byte block in place; the halves are read
  // most significant byte first.
  void encrypt(unsigned char* block) const;
  void decrypt(unsigned char* block) const;

  // Transform data in place in one of the modes "ecb", "cbc", "cfb", "ofb"
  // (exactly these lower-case names). iv is 8 bytes, or null for zeros.
  // Answers 0, or before changing anything: -4 data is null, -1 len is
  // negative or not a multiple of 8, -2 mode is null, -3 unknown mode.
  [[nodiscard]] int sencrypt(unsigned char* data, int len, const char* mode,
                             const unsigned char* iv) const;
  [[nodiscard]] int sdecrypt(unsigned char* data, int len, const char* mode,
                             const unsigned char* iv) const;

  // Runs the published test vectors and a round trip of every mode on this
  // instance (which keeps the last key it tried). Answers 0 all passed, -1 a
  // test vector failed, -2 a mode did not give back its input.
  [[nodiscard]] int autotest();

  // Each byte v becomes the letters 'A' + v / 26 and 'A' + v % 26; out gets
  // 2 * len letters and a NUL. p2u reads 2 * len letters back into len bytes.
  static void u2p(const unsigned char* in, int len, char* out);
  static void p2u(const char* in, int len, unsigned char* out);

  // The text, zero-padded to the next multiple of 8 above its length,
  // enciphered in ECB mode with the first 56 bytes of key and written as
  // letters. The result is new[]-allocated (delete[] it); null when the key
  // is empty or either argument is null.
  [[nodiscard]] static char* encoded(const char* key, const char* text);

  // Inverse of `encoded`: the deciphered bytes (the text followed by its zero
  // padding) and one extra NUL, so the result is always terminated. New[]
  // allocated; null when the key is empty, an argument is null, or the number
  // of letters is not a multiple of 16 (not whole enciphered blocks).
  [[nodiscard]] static char* decoded(const char* key, const char* letters);

 private:
  std::uint32_t round(std::uint32_t x) const;

  static const std::uint32_t initialP[18];
  static const std::uint32_t initialS[4][256];

  std::uint32_t P[18] = {};
  std::uint32_t S[4][256] = {};
  // Where the bytes of a word, most to least significant, lie in memory.
  int bytePos[4] = {};
};
