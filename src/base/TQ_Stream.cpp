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
#include <cstdio>
#include <cstring>
#include <vector>

#include "TQ_Message.h"

namespace {

// -1 until settled; 1 on a little-endian host (values go to the file as they
// are), 0 on a big-endian one. Every thread that settles it stores the same.
std::atomic<int> _is_in_network_order{-1};

int is_in_network_order() {
  int flag = _is_in_network_order.load(std::memory_order_relaxed);
  if (flag < 0) {
    const unsigned one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    flag = first == 1 ? 1 : 0;
    _is_in_network_order.store(flag, std::memory_order_relaxed);
  }
  return flag;
}

FILE* asFile(void* file) { return static_cast<FILE*>(file); }

void reverseEach(unsigned char* p, unsigned long n, size_t size) {
  for (unsigned long i = 0; i < n; i++, p += size) {
    for (size_t a = 0, b = size - 1; a < b; a++, b--) std::swap(p[a], p[b]);
  }
}

unsigned long writeElements(const void* data, unsigned long n, size_t size, void* file) {
  if (n == 0 || is_in_network_order()) return std::fwrite(data, size, n, asFile(file));
  // Big-endian host: reverse a bounded copy, one piece at a time.
  unsigned char buf[4096];
  const unsigned long per = sizeof buf / size;
  const unsigned char* src = static_cast<const unsigned char*>(data);
  unsigned long done = 0;
  while (done < n) {
    unsigned long k = n - done < per ? n - done : per;
    std::memcpy(buf, src + done * size, k * size);
    reverseEach(buf, k, size);
    unsigned long w = std::fwrite(buf, size, k, asFile(file));
    done += w;
    if (w != k) break;
  }
  return done;
}

unsigned long readElements(void* data, unsigned long n, size_t size, void* file) {
  unsigned long got = std::fread(data, size, n, asFile(file));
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
  return static_cast<long>(lseek(fileno(asFile(file)), static_cast<off_t>(offset), SEEK_CUR));
}

unsigned long TQ_write_c(const char* data, unsigned long n, void* file) {
  return std::fwrite(data, 1, n, asFile(file));
}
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
  return std::fread(data, 1, n, asFile(file));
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

long long tq_stream_detail::remainingBytes(void* file) {
  struct stat st;
  if (fstat(fileno(asFile(file)), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  long pos = std::ftell(asFile(file));
  if (pos < 0) return -1;
  return st.st_size > pos ? static_cast<long long>(st.st_size) - pos : 0;
}

TQ_Stream& operator<<(TQ_Stream& s, const TQ_String& text) {
  int len = static_cast<int>(std::strlen(text.c_str()));
  bool ok = TQ_write_i(&len, 1, s.file) == 1;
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
    if (TQ_read_c(bytes.data() + old, want, s.file) != want) {
      s.status = 1;
      return s;
    }
  }
  text = len > 0 ? TQ_String(bytes.data(), bytes.data() + bytes.size()) : TQ_String("");
  s.status = 0;
  return s;
}
