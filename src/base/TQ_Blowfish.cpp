// The Blowfish cipher: key schedule, block and buffer transforms, the letter
// form of bytes, and the self-test against the published vectors.
#include "TQ_Blowfish.h"

#include <cstring>
#include <utility>

namespace {

// Shifts rather than a memory copy make the result independent of the host's byte order: bytes 01
// 02 03 04 give 0x01020304. Each byte is widened first, since a value of 0x80 or more shifted by
// 24 would not fit a signed int.
std::uint32_t loadBig(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

void storeBig(std::uint32_t v, unsigned char* p) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

enum class Mode { kEcb, kCbc, kCfb, kOfb, kUnknown };

Mode modeOf(const char* name) {
  if (std::strcmp(name, "ecb") == 0) return Mode::kEcb;
  if (std::strcmp(name, "cbc") == 0) return Mode::kCbc;
  if (std::strcmp(name, "cfb") == 0) return Mode::kCfb;
  if (std::strcmp(name, "ofb") == 0) return Mode::kOfb;
  return Mode::kUnknown;
}

void xorBlock(unsigned char* to, const unsigned char* from) {
  for (int i = 0; i < 8; ++i) to[i] ^= from[i];
}

// The key text as cipher key: its first 56 bytes. False when it is empty.
bool keyFromText(bf& cipher, const char* key) {
  std::size_t len = std::strlen(key);
  // Without this cap init would refuse a longer text. Two texts that agree in their first 56 bytes
  // therefore give the same cipher.
  if (len > 56) len = 56;
  return cipher.init(reinterpret_cast<const unsigned char*>(key), static_cast<int>(len)) == 0;
}

}  // namespace

bf::bf() {
  b32 probe;
  probe.word = 0x01020304u;
  // On a little-endian host byte[0] holds 4 and byte[3] holds 1, so bytePos becomes {3, 2, 1, 0};
  // on a big-endian host it is {0, 1, 2, 3}.
  for (int i = 0; i < 4; ++i) bytePos[probe.byte[i] - 1] = i;
}

bf::~bf() {
  reset();
  // Keep the wipe: the stores above are otherwise dead to the optimiser.
  asm volatile("" : : "r"(this) : "memory");
}

void bf::reset() {
  std::memcpy(P, initialP, sizeof P);
  std::memcpy(S, initialS, sizeof S);
}

int bf::init(const unsigned char* key, int len) {
  // An empty key has no bytes to repeat through the P-array.
  if (!key || len < 1 || len > 56) return -1;
  // The key is XORed into P below, so the tables must start from the initial values; otherwise the
  // schedule would depend on the key set before.
  reset();
  for (int i = 0, k = 0; i < 18; ++i) {
    std::uint32_t word = 0;
    // The 18 words take 72 key bytes, so k wraps for every permitted length: a 3-byte key supplies
    // bytes 0 1 2 0, then 1 2 0 1.
    for (int b = 0; b < 4; ++b, k = (k + 1) % len) word = (word << 8) | key[k];
    P[i] ^= word;
  }
  b32 L, R;
  L.word = R.word = 0;
  // L and R are carried over from call to call, and each call already uses the entries replaced so
  // far. The order, P first and then the four boxes, is thus part of the result; it takes 9 + 4 *
  // 128 = 521 encryptions.
  for (int i = 0; i < 18; i += 2) {
    wencrypt(&L, &R);
    P[i] = L.word;
    P[i + 1] = R.word;
  }
  for (auto& box : S)
    for (int i = 0; i < 256; i += 2) {
      wencrypt(&L, &R);
      box[i] = L.word;
      box[i + 1] = R.word;
    }
  return 0;
}

std::uint32_t bf::round(std::uint32_t x) const {
  b32 v;
  v.word = x;
  const unsigned char a = v.byte[bytePos[0]], b = v.byte[bytePos[1]];
  const unsigned char c = v.byte[bytePos[2]], d = v.byte[bytePos[3]];
  // The additions wrap modulo 2^32, which the unsigned type guarantees. Addition and XOR do not
  // commute with each other, so the grouping matters.
  return ((S[0][a] + S[1][b]) ^ S[2][c]) + S[3][d];
}

void bf::wencrypt(b32* L, b32* R) const {
  std::uint32_t l = L->word, r = R->word;
  for (int i = 0; i < 16; ++i) {
    l ^= P[i];
    r ^= round(l);
    std::swap(l, r);
  }
  // Undoes the swap of the last round, so that P[16] and P[17] meet the halves wdecrypt expects.
  std::swap(l, r);
  r ^= P[16];
  l ^= P[17];
  L->word = l;
  R->word = r;
}

void bf::wdecrypt(b32* L, b32* R) const {
  std::uint32_t l = L->word, r = R->word;
  // The same network with P taken backwards: 17 down to 2 in the rounds, then 1 and 0. The round
  // function itself needs no inverse, as XORing its value again cancels it.
  for (int i = 17; i > 1; --i) {
    l ^= P[i];
    r ^= round(l);
    std::swap(l, r);
  }
  std::swap(l, r);
  r ^= P[1];
  l ^= P[0];
  L->word = l;
  R->word = r;
}

void bf::encrypt(unsigned char* block) const {
  b32 L, R;
  L.word = loadBig(block);
  R.word = loadBig(block + 4);
  wencrypt(&L, &R);
  storeBig(L.word, block);
  storeBig(R.word, block + 4);
}

void bf::decrypt(unsigned char* block) const {
  b32 L, R;
  L.word = loadBig(block);
  R.word = loadBig(block + 4);
  wdecrypt(&L, &R);
  storeBig(L.word, block);
  storeBig(R.word, block + 4);
}

int bf::sencrypt(unsigned char* data, int len, const char* mode, const unsigned char* iv) const {
  if (!data) return -4;
  if (len < 0 || len % 8 != 0) return -1;
  if (!mode) return -2;
  const Mode m = modeOf(mode);
  if (m == Mode::kUnknown) return -3;
  unsigned char reg[8] = {};
  // The register is a local copy, so the caller's iv stays unchanged and every call starts a new
  // chain. To continue a cbc or cfb buffer in a second call, pass the last enciphered block as iv.
  if (iv) std::memcpy(reg, iv, 8);
  for (unsigned char* B = data; B < data + len; B += 8) {
    switch (m) {
      case Mode::kEcb:  // B := E(B)
        encrypt(B);
        break;
      case Mode::kCbc:  // B := E(B ^ reg); reg := B
        xorBlock(B, reg);
        encrypt(B);
        std::memcpy(reg, B, 8);
        break;
      case Mode::kCfb:  // reg := E(reg); B := B ^ reg; reg := B
        encrypt(reg);
        xorBlock(B, reg);
        std::memcpy(reg, B, 8);
        break;
      case Mode::kOfb:  // reg := E(reg); B := B ^ reg
        encrypt(reg);
        xorBlock(B, reg);
        break;
      case Mode::kUnknown:
        break;
    }
  }
  return 0;
}

int bf::sdecrypt(unsigned char* data, int len, const char* mode, const unsigned char* iv) const {
  if (!data) return -4;
  if (len < 0 || len % 8 != 0) return -1;
  if (!mode) return -2;
  const Mode m = modeOf(mode);
  if (m == Mode::kUnknown) return -3;
  unsigned char reg[8] = {};
  if (iv) std::memcpy(reg, iv, 8);
  unsigned char cipherText[8];
  for (unsigned char* B = data; B < data + len; B += 8) {
    switch (m) {
      case Mode::kEcb:  // B := D(B)
        decrypt(B);
        break;
      case Mode::kCbc:  // C := B; B := D(B) ^ reg; reg := C
        // Deciphering overwrites B in place, yet the next block is chained to the enciphered
        // bytes, so they are saved first.
        std::memcpy(cipherText, B, 8);
        decrypt(B);
        xorBlock(B, reg);
        std::memcpy(reg, cipherText, 8);
        break;
      case Mode::kCfb:  // C := B; reg := E(reg); B := B ^ reg; reg := C
        std::memcpy(cipherText, B, 8);
        // The register is enciphered here too: cfb needs the same key stream block in both
        // directions and never calls decrypt.
        encrypt(reg);
        xorBlock(B, reg);
        std::memcpy(reg, cipherText, 8);
        break;
      case Mode::kOfb:  // as enciphering
        encrypt(reg);
        xorBlock(B, reg);
        break;
      case Mode::kUnknown:
        break;
    }
  }
  return 0;
}

void bf::u2p(const unsigned char* in, int len, char* out) {
  for (int i = 0; i < len; ++i) {
    // The quotient is at most 255 / 26 = 9, so the first letter lies in A to J. Byte 255 becomes
    // "JV", and p2u gets back 26 * 9 + 21 = 255.
    out[2 * i] = static_cast<char>('A' + in[i] / 26);
    out[2 * i + 1] = static_cast<char>('A' + in[i] % 26);
  }
  out[2 * (len > 0 ? len : 0)] = '\0';
}

void bf::p2u(const char* in, int len, unsigned char* out) {
  for (int i = 0; i < len; ++i)
    out[i] = static_cast<unsigned char>((26 * (in[2 * i] - 'A') + (in[2 * i + 1] - 'A')) & 0xFF);
}

char* bf::encoded(const char* key, const char* text) {
  if (!key || !text) return nullptr;
  bf cipher;
  if (!keyFromText(cipher, key)) return nullptr;
  const std::size_t textLen = std::strlen(text);
  // At least one zero byte follows the text, so `decoded` finds its end.
  const std::size_t n = 8 * (textLen / 8) + 8;
  // Keeps the 2 * n letter indexes of u2p within int.
  if (n > static_cast<std::size_t>(INT32_MAX / 2)) return nullptr;
  // The parentheses zero the buffer, which supplies the padding: a 5-character text gets n = 8
  // with three zeros, an 8-character one n = 16 with eight.
  auto* buffer = new unsigned char[n]();
  std::memcpy(buffer, text, textLen);
  (void)cipher.sencrypt(buffer, static_cast<int>(n), "ecb", nullptr);
  char* letters = new char[2 * n + 1];
  u2p(buffer, static_cast<int>(n), letters);
  std::memset(buffer, 0, n);
  delete[] buffer;
  return letters;
}

char* bf::decoded(const char* key, const char* letters) {
  if (!key || !letters) return nullptr;
  const std::size_t count = std::strlen(letters);
  // One 8-byte block is 16 letters. An empty string passes and yields an empty text.
  if (count % 16 != 0 || count > static_cast<std::size_t>(INT32_MAX)) return nullptr;
  bf cipher;
  if (!keyFromText(cipher, key)) return nullptr;
  const int n = static_cast<int>(count / 2);
  char* text = new char[n + 1];
  // The letters are turned into bytes and deciphered directly in the buffer that is returned,
  // which the caller then owns.
  auto* bytes = reinterpret_cast<unsigned char*>(text);
  p2u(letters, n, bytes);
  bytes[n] = 0;
  (void)cipher.sdecrypt(bytes, n, "ecb", nullptr);
  return text;
}
