// Scrambled script files: a keyed, length-preserving byte scrambler with its
// inverse, the key registry tried by the include path, and the two file
// operations that write ".enc" and ".dec" files. This keeps script text from
// casual reading and editing; it is not encryption and protects nothing.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "orx_sci_internal.h"

// Any fixed text of this form serves; deployments may assign their own.
const char* orx_sci_builtin_key = "scrambled text keeps idle eyes out - only - guards none";

const char** encks = nullptr;
int n_encks = 0;

// Stores the pointer itself, so the key must outlive the registry. The grown block is checked
// before it replaces encks.
static void addKey(const char* key) {
  auto** grown = static_cast<const char**>(realloc(encks, sizeof(char*) * static_cast<size_t>(n_encks + 1)));
  ORX_SCI_CHECK(grown, "encks");
  encks = grown;
  encks[n_encks++] = key;
}

void orx_sci_AddDecryptionKey(const char* key) {
  if (!key) {
    addKey(orx_sci_builtin_key);
    return;
  }
  // Puts the built-in key at index 0, ahead of the first key a caller supplies.
  if (n_encks == 0) addKey(orx_sci_builtin_key);
  char* copy = strdup(key);
  ORX_SCI_CHECK(copy, "key");
  addKey(copy);
}

void orx_sci_reverse_bytes(int64_t n, unsigned char* t) {
  for (int64_t i = 0; i < n / 2; i++) {
    unsigned char c = t[i];
    t[i] = t[n - 1 - i];
    t[n - 1 - i] = c;
  }
}

// Running this twice restores the data, so both directions share it. The strict comparison leaves
// out a pair that ends exactly at n: with n = 8 and b = 2, bytes 0 to 3 are swapped and bytes 4 to
// 7 stay. Changing it would make files already scrambled unreadable.
void orx_sci_swap_block_pairs(int64_t n, unsigned char* t, int64_t b) {
  for (int64_t p = 0; (p + 1) * 2 * b < n; p++) {
    unsigned char* x = t + 2 * p * b;
    for (int64_t i = 0; i < b; i++) {
      unsigned char c = x[i];
      x[i] = x[b + i];
      x[b + i] = c;
    }
  }
}

// Reverses the order of whole blocks of r bytes and moves the short tail to the front: with n = 7
// and r = 3, abcdefg becomes gdefabc. The copy is needed because source and target ranges overlap.
static void blockReversal(int64_t n, unsigned char* t, int64_t r, bool forward) {
  std::vector<unsigned char> c(t, t + n);
  int64_t blocks = n / r, rest = n % r;
  for (int64_t k = 0; k < blocks; k++) {
    // Forward: block k of the copy goes to block (blocks - 1 - k) counted from the end.
    int64_t src = forward ? k * r : n - (k + 1) * r;
    int64_t dst = forward ? n - (k + 1) * r : k * r;
    memcpy(t + dst, c.data() + src, static_cast<size_t>(r));
  }
  if (forward) memcpy(t, c.data() + blocks * r, static_cast<size_t>(rest));
  else memcpy(t + n - rest, c.data(), static_cast<size_t>(rest));
}

// One key byte c sets both block sizes: for n = 100, k = 5 and c = 97, r is 97 and b is 3. Callers
// must rule out n or k of zero, which the remainders could not take.
static void pass(int64_t n, unsigned char* t, const unsigned char* key, int64_t k, unsigned c,
                 bool forward) {
  int64_t r = static_cast<int64_t>(c) % n;
  if (r == 0) r = 1;
  int64_t b = static_cast<int64_t>(c) % k + 1;
  if (forward) {
    // Each byte adds the already changed byte before it, the first one the old last byte: 1, 2, 3
    // becomes 4, 6, 9.
    unsigned char p = t[n - 1];
    for (int64_t i = 0; i < n; i++) {
      t[i] = static_cast<unsigned char>(t[i] + p);
      p = t[i];
    }
    for (int64_t i = 0; i < n; i++) t[i] = static_cast<unsigned char>(t[i] + key[i % k]);
    orx_sci_reverse_bytes(n, t);
    blockReversal(n, t, r, true);
    orx_sci_swap_block_pairs(n, t, b);
  } else {
    orx_sci_swap_block_pairs(n, t, b);
    blockReversal(n, t, r, false);
    orx_sci_reverse_bytes(n, t);
    for (int64_t i = 0; i < n; i++) t[i] = static_cast<unsigned char>(t[i] - key[i % k]);
    // Runs downwards so that t[i - 1] still holds its summed value: 4, 6, 9 gives 3, then 2, and
    // the first byte then becomes 4 - 3 = 1.
    for (int64_t i = n - 1; i >= 1; i--) t[i] = static_cast<unsigned char>(t[i] - t[i - 1]);
    t[0] = static_cast<unsigned char>(t[0] - t[n - 1]);
  }
}

void orx_sci_scramble(int64_t n, unsigned char* text, const char* key) {
  auto* k = reinterpret_cast<const unsigned char*>(key);
  int64_t kl = static_cast<int64_t>(strlen(key));
  if (n <= 0 || kl == 0) return;
  for (int64_t j = 0; j < kl; j++) pass(n, text, k, kl, k[j], true);
}

void orx_sci_unscramble(int64_t n, unsigned char* text, const char* key) {
  auto* k = reinterpret_cast<const unsigned char*>(key);
  int64_t kl = static_cast<int64_t>(strlen(key));
  if (n <= 0 || kl == 0) return;
  // Passes do not commute, so the one applied last is undone first.
  for (int64_t j = kl - 1; j >= 0; j--) pass(n, text, k, kl, k[j], false);
}

// Returns 2 for a path too long for outName with its suffix, 3 when the input cannot be opened and
// 4 when the output cannot.
int orx_sci_crypt(const char* path, const char* key, int forward) {
  if (strlen(path) > 507) return 2;
  FILE* in = orx_sci_fopen(path, "rb");
  if (!in) return 3;
  std::vector<unsigned char> buf;
  buf.reserve(128);
  for (int c; (c = orx_sci_fgetc(in)) != EOF;) buf.push_back(static_cast<unsigned char>(c));
  orx_sci_fclose(in);
  char outName[520];
  size_t from = 0, to = 0;
  if (forward) {
    static const char head[] = "//ENC-START\n";
    static const char tail[] = "//ENC-END\n";
    // The counts 12 and 10 leave out the terminating zeros of the markers; the backward branch
    // cuts the same counts.
    buf.insert(buf.begin(), head, head + 12);
    buf.insert(buf.end(), tail, tail + 10);
    orx_sci_scramble(static_cast<int64_t>(buf.size()), buf.data(), key);
    snprintf(outName, sizeof outName, "%s.enc", path);
    to = buf.size();
  } else {
    orx_sci_unscramble(static_cast<int64_t>(buf.size()), buf.data(), key);
    snprintf(outName, sizeof outName, "%s.dec", path);
    from = 12;
    // Of 30 bytes, 12 to 19 are written. With 22 or fewer, from equals to and the output is empty.
    to = buf.size() > 22 ? buf.size() - 10 : 12;
  }
  FILE* out = orx_sci_fopen(outName, "wb");
  if (!out) return 4;
  for (size_t i = from; i < to; i++) orx_sci_fputc(buf[i], out);
  orx_sci_fclose(out);
  return 0;
}

int orx_sci_Encrypt(const char* path, const char* key) {
  if (!key || strlen(key) <= 4) key = orx_sci_builtin_key;
  return orx_sci_crypt(path, key, 1);
}

int orx_sci_Decrypt(const char* path, const char* key) {
  if (!key) return 1;
  return orx_sci_crypt(path, key, 0);
}
