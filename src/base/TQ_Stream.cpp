// Raw little-endian file transfer beneath TQ_Stream, and the text encoding.
//
// Files are little-endian whatever the host: on a big-endian host every
// element is byte-reversed on its way to and from the file. Writes reverse a
// private copy, so the caller's array is never touched.
#include "TQ_Stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

#include "TQ_Message.h"
#include "TQ_System.h"

// Typed element transfers pass through writeElements and readElements, which call fwrite or fread
// and reverse bytes on a big-endian host, while characters go straight through. After each
// transfer, moved() hands the bytes in file order to the digests this thread holds on that file.
// TQ_StreamDigest objects enter and leave that thread-local list in their constructor and
// destructor, so one must exist before the transfers it is to cover. TQ_Digest joins the pieces
// into 64-bit words. The text operators build on the same element functions.
void tq_streamMoved(void* file, const void* data, unsigned long bytes);
// Both functions are called above their definitions, and the friend declarations in
// TQ_StreamDigest alone do not make the names visible to those calls.
void tq_streamSeeked(void* file);

namespace {

// -1 until settled; 1 on a little-endian host (values go to the file as they
// are), 0 on a big-endian one. Every thread that settles it stores the same.
std::atomic<int> _is_in_network_order{-1};

int is_in_network_order() {
  int flag = _is_in_network_order.load(std::memory_order_relaxed);
  if (flag < 0) {
    const unsigned one = 1;
    unsigned char first;
    // The int 1 is stored as 01 00 00 00 on a little-endian host, so its first byte is 1 there and
    // 0 on a big-endian one.
    std::memcpy(&first, &one, 1);
    flag = first == 1 ? 1 : 0;
    _is_in_network_order.store(flag, std::memory_order_relaxed);
  }
  return flag;
}

FILE* asFile(void* file) { return static_cast<FILE*>(file); }

// The digests held in this thread, each on its stream's file.
thread_local std::vector<TQ_StreamDigest*> digests;

void moved(void* file, const void* data, unsigned long bytes) {
  if (!digests.empty() && bytes > 0) tq_streamMoved(file, data, bytes);
}

void reverseEach(unsigned char* p, unsigned long n, size_t size) {
  for (unsigned long i = 0; i < n; i++, p += size) {
    for (size_t a = 0, b = size - 1; a < b; a++, b--) std::swap(p[a], p[b]);
  }
}

unsigned long writeElements(const void* data, unsigned long n, size_t size, void* file) {
  if (n == 0 || is_in_network_order()) {
    const unsigned long w = std::fwrite(data, size, n, asFile(file));
    moved(file, data, w * size);
    return w;
  }
  // Big-endian host: reverse a bounded copy, one piece at a time.
  unsigned char buf[4096];
  // Pieces hold whole elements: 1024 ints or 512 doubles fit, so 1500 ints go out as 1024 and then
  // 476.
  const unsigned long per = sizeof buf / size;
  const unsigned char* src = static_cast<const unsigned char*>(data);
  unsigned long done = 0;
  while (done < n) {
    unsigned long k = n - done < per ? n - done : per;
    std::memcpy(buf, src + done * size, k * size);
    reverseEach(buf, k, size);
    unsigned long w = std::fwrite(buf, size, k, asFile(file));
    // The digest takes the reversed copy, as the file does, so equal data gives equal digests on
    // either kind of host.
    moved(file, buf, w * size);
    done += w;
    if (w != k) break;
  }
  return done;
}

unsigned long readElements(void* data, unsigned long n, size_t size, void* file) {
  unsigned long got = std::fread(data, size, n, asFile(file));
  // This must come before the reversal below, because the digest covers the bytes in file order,
  // not the host's values.
  moved(file, data, got * size);
  if (n > 0 && !is_in_network_order()) reverseEach(static_cast<unsigned char*>(data), n, size);
  return got;
}

}  // namespace

void* TQ_open(const char* path, const char* mode) {
  if (!std::strchr(mode, 'b')) {
    TQ_MSG("TQ_STREAM " << path << " must be opened in binary mode!");
    return nullptr;
  }
  return std::fopen(path, mode);
}

int TQ_close(void* file) { return std::fclose(asFile(file)); }

int TQ_flush(void* file) { return std::fflush(asFile(file)); }

long TQ_seek(unsigned long offset, void* file) {
  // Digests are marked before the move and whatever lseek answers, so even a failed seek makes
  // Whole() false.
  if (!digests.empty()) tq_streamSeeked(file);
  return static_cast<long>(lseek(fileno(asFile(file)), static_cast<off_t>(offset), SEEK_CUR));
}

unsigned long TQ_write_c(const char* data, unsigned long n, void* file) {
  const unsigned long w = std::fwrite(data, 1, n, asFile(file));
  moved(file, data, w);
  return w;
}
// The sizes given here and below are those of the elements in the file; the array is stepped by
// the same number, so the host's type must have that size.
unsigned long TQ_write_i(const int* data, unsigned long n, void* file) {
  return writeElements(data, n, 4, file);
}
unsigned long TQ_write_u(const unsigned* data, unsigned long n, void* file) {
  return writeElements(data, n, 4, file);
}
unsigned long TQ_write_f(const float* data, unsigned long n, void* file) {
  return writeElements(data, n, 4, file);
}
unsigned long TQ_write_d(const double* data, unsigned long n, void* file) {
  return writeElements(data, n, 8, file);
}

unsigned long TQ_read_c(char* data, unsigned long n, void* file) {
  const unsigned long got = std::fread(data, 1, n, asFile(file));
  moved(file, data, got);
  return got;
}
unsigned long TQ_read_i(int* data, unsigned long n, void* file) {
  return readElements(data, n, 4, file);
}
unsigned long TQ_read_u(unsigned* data, unsigned long n, void* file) {
  return readElements(data, n, 4, file);
}
unsigned long TQ_read_f(float* data, unsigned long n, void* file) {
  return readElements(data, n, 4, file);
}
unsigned long TQ_read_d(double* data, unsigned long n, void* file) {
  return readElements(data, n, 8, file);
}

namespace {

// r must lie in 1 to 63, since shifting a 64-bit value by 64 is undefined.
unsigned long long rotl(unsigned long long x, int r) { return (x << r) | (x >> (64 - r)); }

unsigned long long mixWord(unsigned long long h, unsigned long long w) {
  w *= 0x87C37B91114253D5ULL;
  w = rotl(w, 31) * 0x4CF5AD432745937FULL;
  return rotl(h ^ w, 27) * 5 + 0x52DCE729;
}

// Eight bytes as a word, the first lowest, whatever the host.
unsigned long long wordAt(const unsigned char* p) {
  unsigned long long w;
  // Copied rather than read through a cast pointer, because p may have any alignment.
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

}  // namespace

void TQ_Digest::Add(const void* data, unsigned long n) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  bytes_ += n;
  // An empty tail needs its own branch: the other one would shift right by 64, which is undefined.
  if (tailBytes_ == 0) {
    for (; n >= 8; p += 8, n -= 8) h_ = mixWord(h_, wordAt(p));
  } else {
    // Whole words straddle the pieces: the tail begins each.
    const int shift = 8 * tailBytes_;
    for (; n >= 8; p += 8, n -= 8) {
      const unsigned long long w = wordAt(p);
      h_ = mixWord(h_, tail_ | (w << shift));
      // With 3 bytes in the tail, shift is 24: the word mixed takes the low 5 bytes of w, and its
      // top 3 become the new tail. tailBytes_ therefore stays the same throughout this loop.
      tail_ = w >> (64 - shift);
    }
  }
  // Fewer than 8 bytes are left, but they may still complete the tail: 3 bytes followed by 13 mix
  // one word above and a second one here. The bits of tail_ above tailBytes_ must be zero for the
  // OR to work.
  for (; n > 0; p++, n--) {
    tail_ |= static_cast<unsigned long long>(*p) << (8 * tailBytes_);
    if (++tailBytes_ == 8) {
      h_ = mixWord(h_, tail_);
      tail_ = 0;
      tailBytes_ = 0;
    }
  }
}

// Works on a local copy of the state, so it can be asked for midway and Add can go on afterwards.
unsigned long long TQ_Digest::Value() const {
  unsigned long long h = tailBytes_ > 0 ? mixWord(h_, tail_) : h_;
  // A partial tail is mixed as if padded with zeros; the byte count tells one zero byte from two.
  h ^= bytes_;
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ULL;
  return h ^ (h >> 33);
}

bool TQ_Digest::OfOpenFile(std::FILE* file, unsigned long long& value) {
  if (std::fseek(file, 0, SEEK_SET) != 0) return false;
  TQ_Digest d;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;) d.Add(buf, n);
  // fread answers 0 at the end of the file and on an error alike, so ferror must decide; value is
  // set only on success.
  if (std::ferror(file) || std::fseek(file, 0, SEEK_SET) != 0) return false;
  value = d.Value();
  return true;
}

bool TQ_Digest::OfRegularFile(const TQ_String& path, unsigned long long& value) {
  int notRegular = 0;
  std::FILE* file = TQ_System::OpenRegularFile(path, &notRegular);
  if (!file) return false;
  const bool read = OfOpenFile(file, value);
  std::fclose(file);
  return read;
}

// A stream that failed to open is not registered, and its digest stays that of no bytes.
TQ_StreamDigest::TQ_StreamDigest(const TQ_Stream& s) : file_(s.file) {
  if (file_) digests.push_back(this);
}

// The list is thread-local, so the object must be destroyed in the thread that constructed it, or
// its pointer would stay in the other list.
TQ_StreamDigest::~TQ_StreamDigest() {
  digests.erase(std::remove(digests.begin(), digests.end(), this), digests.end());
}

void tq_streamMoved(void* file, const void* data, unsigned long bytes) {
  for (TQ_StreamDigest* d : digests)
    if (d->file_ == file) d->digest_.Add(data, bytes);
}

void tq_streamSeeked(void* file) {
  for (TQ_StreamDigest* d : digests)
    if (d->file_ == file) d->whole_ = false;
}

void TQ_StreamReadOlderForm(const TQ_Stream& s) {
  for (TQ_StreamDigest* d : digests)
    if (d->file_ == s.file) d->olderForm_ = true;
}

long long tq_stream_detail::remainingBytes(void* file) {
  struct stat st;
  if (fstat(fileno(asFile(file)), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  // ftell allows for what stdio has buffered; the descriptor's own offset may already be further
  // on.
  long pos = std::ftell(asFile(file));
  if (pos < 0) return -1;
  return st.st_size > pos ? static_cast<long long>(st.st_size) - pos : 0;
}

TQ_Stream& operator<<(TQ_Stream& s, const TQ_String& text) {
  int len = static_cast<int>(std::strlen(text.c_str()));
  bool ok = TQ_write_i(&len, 1, s.file) == 1;
  // The write stands left of && so that it is tried even when the length failed. "abc" takes 7
  // bytes, an empty text just the 4 of its length.
  if (len > 0)
    ok = TQ_write_c(text.c_str(), static_cast<unsigned long>(len), s.file) ==
             static_cast<unsigned long>(len) &&
         ok;
  s.status = ok ? 0 : 1;
  return s;
}

TQ_Stream& operator>>(TQ_Stream& s, TQ_String& text) {
  int len = 0;
  s >> len;
  if (s.status) {
    text = "";
    return s;
  }
  long long rest = tq_stream_detail::remainingBytes(s.file);
  // INT_MAX is refused because the string constructor needs len + 1 bytes, counted in an int.
  if (len < 0 || len == INT_MAX || (rest >= 0 && len > rest)) {
    s.status = 1;
    return s;
  }
  // With the file size unknown, memory grows only as bytes actually arrive.
  const size_t piece = rest >= 0 ? static_cast<size_t>(len) : size_t{1} << 16;
  std::vector<char> bytes;
  while (bytes.size() < static_cast<size_t>(len)) {
    size_t old = bytes.size();
    size_t want = std::min(static_cast<size_t>(len) - old, piece);
    bytes.resize(old + want);
    // On a pipe, 150000 bytes arrive as 65536, 65536 and 18928. A short piece fails before text is
    // assigned, though the bytes read are consumed.
    if (TQ_read_c(bytes.data() + old, want, s.file) != want) {
      s.status = 1;
      return s;
    }
  }
  text = len > 0 ? TQ_String(bytes.data(), bytes.data() + bytes.size()) : TQ_String("");
  s.status = 0;
  return s;
}
